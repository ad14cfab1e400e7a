// libFuzzer harness for the sanitiser: any bytes give serialised HTML or a fatal error
// (not UTF-8, or refused as too costly); the serialised text is UTF-8 and goes through
// the sanitiser again, as the HTML pipeline sends it.
//
// Build and run (from the source folder):
//   CXX=clang++-14 cmake -S . -B build-fuzz -DTAVROLIN_FUZZ=ON && cmake --build build-fuzz --target sanitize_fuzz
//   build-fuzz/sanitize_fuzz -max_len=65536 -rss_limit_mb=4096 -timeout=30 -max_total_time=600 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/sanitize.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "support/html_steps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrolin;
  base::log::g_max_level = base::log::Level::Off;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string html;
  try {
    html = html::sanitize_html(bytes);
  } catch (const base::FatalError&) {
    return 0;
  }
  if (!base::utf8::is_valid(html)) std::abort();
  if (html.find("<html>") == std::string::npos && html.find("<html ") == std::string::npos) std::abort();
  try {
    (void)html::sanitize_html(html);
  } catch (const base::FatalError&) {
  }
  return 0;
}
