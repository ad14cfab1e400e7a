// libFuzzer harness for the whole HTML pipeline: whatever the sanitiser accepts, the
// grammar reads; any text gives a fragment of valid UTF-8 that XML can hold, and the only
// early ends are the sanitiser's refusal of too deep nesting and CSS that cannot be
// minified; inserting the fragment never crashes.
//
// Build and run (from the source folder):
//   CXX=clang++-14 cmake -S . -B build-fuzz -DTAVROLIN_FUZZ=ON && cmake --build build-fuzz --target pipeline_fuzz
//   cd "$(mktemp -d)" && /path/to/build-fuzz/pipeline_fuzz -max_len=4096 -rss_limit_mb=4096 -max_total_time=600 CORPUS_DIR
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "document/document.hpp"
#include "document/links.hpp"
#include "html/dom.hpp"
#include "html/pipeline.hpp"
#include "html/sanitize.hpp"
#include "base/log.hpp"
#include "app/readers.hpp"
#include "base/utf8.hpp"
#include "support/html_steps.hpp"

namespace {

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool allowed_early_end(std::string_view message) {
  return message.starts_with("Problem parsing HTML content: elements nested or reopened too often") ||
         message == "the CSS of a style element could not be minified";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrolin::base::log::g_max_level = tavrolin::base::log::Level::Off;
  static const tavrolin::package::PackageParts kTemplate =
      tavrolin::app::parse_template("defaultbasetemplate");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = tavrolin::app::decode_utf8_lossy(bytes);

  std::string sanitized;
  try {
    sanitized = tavrolin::html::sanitize_html(text);
  } catch (const tavrolin::base::FatalError& error) {
    if (!allowed_early_end(error.what())) fail("the sanitiser ended the run", error.what());
    return 0;
  }
  try {
    (void)tavrolin::html::parse_html_document(sanitized);
  } catch (const tavrolin::base::FatalError&) {
    fail("the grammar refused the sanitiser's text", sanitized);
  }

  tavrolin::package::PackageParts parts = kTemplate;
  std::string fragment;
  try {
    tavrolin::document::PageLinks links(parts);
    // Every stylesheet a page links or imports reads as empty: the harness opens no file.
    const auto read_nothing = [](std::string_view, std::uint64_t) { return std::optional<std::string>(""); };
    fragment = tavrolin::html::parse_html(text, "page.html", read_nothing,
                                          tavrolin::html::DocumentLinks::of(links));
    links.store();
  } catch (const tavrolin::base::FatalError& error) {
    if (!allowed_early_end(error.what())) fail("the pipeline ended the run", error.what());
    return 0;
  }
  if (!tavrolin::base::utf8::is_valid(fragment) || tavrolin::base::utf8::has_xml_disallowed(fragment)) std::abort();
  // Nothing checks that the fragment is well-formed (an "a" holding a paragraph): inserting
  // it may end the run, but never crash.
  try {
    tavrolin::document::insert_content(parts, fragment);
  } catch (const tavrolin::base::FatalError&) {
  }
  return 0;
}
