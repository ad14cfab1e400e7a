// libFuzzer harness for the whole HTML pipeline: any text gives a fragment of valid UTF-8
// that XML can hold, or a fatal error (a page the grammar refuses, CSS that cannot be
// minified), and inserting the fragment never crashes.
//
// Build and run (from the source folder):
//   CXX=clang++-14 cmake -S . -B build-fuzz -DTAVROLIN_FUZZ=ON && cmake --build build-fuzz --target pipeline_fuzz
//   cd "$(mktemp -d)" && /path/to/build-fuzz/pipeline_fuzz -max_len=4096 -rss_limit_mb=4096 -max_total_time=600 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docx.hpp"
#include "html/pipeline.hpp"
#include "log.hpp"
#include "parsers.hpp"
#include "utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrolin::log::g_max_level = tavrolin::log::Level::Off;
  static const tavrolin::structures::PackageParts kTemplate =
      tavrolin::parsers::parse_template("defaultbasetemplate");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Inputs reach the pipeline as text; a link to another file would read it, so keep to
  // pages without one.
  if (bytes.find("link") != std::string_view::npos || bytes.find("@import") != std::string_view::npos)
    return 0;
  tavrolin::structures::PackageParts parts = kTemplate;
  std::string fragment;
  try {
    fragment = tavrolin::html::parse_html(tavrolin::parsers::decode_utf8_lossy(bytes), "page.html", parts);
  } catch (const tavrolin::FatalError&) {
    return 0;
  }
  if (!tavrolin::utf8::is_valid(fragment) || tavrolin::utf8::has_xml_disallowed(fragment)) std::abort();
  // Nothing checks that the fragment is well-formed (an "a" holding a paragraph, markup
  // inside a script read as elements): inserting it may end the run, but never crash.
  try {
    tavrolin::docx::insert_content(parts, fragment);
  } catch (const tavrolin::FatalError&) {
  }
  return 0;
}
