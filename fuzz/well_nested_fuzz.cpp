// Differential libFuzzer harness for the sanitiser's second pass: wherever the reading
// without a parser takes a text, its result must be the parser's, byte for byte. Each
// input is tried as it stands and as the pipeline hands it to the second pass (sanitised,
// minified, newlines cleaned). Any file, an HTML page for one, can be run through it.
//
// Build and run (from the source folder):
//   CXX=clang++-14 cmake -S . -B build-fuzz -DTAVROLIN_FUZZ=ON && cmake --build build-fuzz --target well_nested_fuzz
//   build-fuzz/well_nested_fuzz -max_len=65536 -rss_limit_mb=4096 -timeout=30 -max_total_time=600 CORPUS_DIR
//   build-fuzz/well_nested_fuzz /usr/share/doc/*/*.html      (each file once)
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "html/minify.hpp"
#include "html/pipeline.hpp"
#include "html/sanitize.hpp"
#include "html/sanitize/well_nested.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "support/html_steps.hpp"

namespace {

using namespace tavrolin;

std::optional<std::string> sanitized(std::string_view text) {
  try {
    return html::sanitize_html(text);
  } catch (const base::FatalError&) {
    return std::nullopt;
  }
}

void compare(std::string_view text) {
  std::string fast;
  if (!html::serialize_well_nested(text, fast)) return;
  if (sanitized(text) != fast) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  base::log::g_max_level = base::log::Level::Off;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!base::utf8::is_valid(bytes)) return 0;
  compare(bytes);
  const std::optional<std::string> once = sanitized(bytes);
  if (!once) return 0;
  std::optional<std::string> minified = html::minify_html(*once);
  if (!minified || !base::utf8::is_valid(*minified)) return 0;
  html::clean_newlines(*minified);
  compare(*minified);
  return 0;
}
