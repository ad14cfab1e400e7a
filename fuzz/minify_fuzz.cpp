// libFuzzer harness for the HTML minifier and its CSS and script minifiers.
//
// Checks beyond "no crash, no hang": valid UTF-8 in gives valid UTF-8 out; the output is
// no longer than the input but for the bytes the rules add (a SPACE after an at-rule
// name, the "!" and LF of a kept CSS comment, a SPACE between attributes written without
// one); minifying again changes nothing. That last check leaves out what joining lines
// may read differently the second time, which only broken text has: CSS with line feeds
// (a quoted string that its line ends) and scripts (a "/" that the line end made a
// division, or a string that it ended).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "html/minify.hpp"
#include "base/utf8.hpp"
#include "support/html_steps.hpp"

namespace {

using namespace tavrolin::html;

std::size_t added_at_most(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '@' || c == '"' || c == '\'') ++n;
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') ++n;
  }
  return n;
}

void check(std::string_view in, const std::optional<std::string>& out, bool again_too,
           std::optional<std::string> (*minify)(std::string_view)) {
  if (!out) return;
  if (out->size() > in.size() + added_at_most(in)) std::abort();
  if (tavrolin::base::utf8::is_valid(in) && !tavrolin::base::utf8::is_valid(*out)) std::abort();
  if (again_too) {
    const std::optional<std::string> again = minify(*out);
    if (!again || *again != *out) std::abort();
  }
}

std::optional<std::string> script(std::string_view s) { return minify_script(s); }

bool mentions(std::string_view text, std::string_view lower) {
  for (std::size_t i = 0; i + lower.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < lower.size() && (text[i + k] | 0x20) == lower[k]) ++k;
    if (k == lower.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // What minify_html reads after deleting control bytes, and what the CSS and script
  // minifiers are given by it.
  std::string raw;
  raw.reserve(in.size());
  for (char c : in)
    if (!((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7F))
      raw += c;
  const bool stable_css = raw.find('\n') == std::string::npos;
  check(in, minify_html(in), !mentions(raw, "script") && (stable_css || !mentions(raw, "style")),
        minify_html);
  check(raw, minify_css(raw), stable_css, minify_css);
  check(raw, script(raw), false, script);
  return 0;
}
