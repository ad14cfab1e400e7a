// libFuzzer harness for the ZIP reader: any bytes must give parts or a fatal error,
// and parts that were read must survive a save and a second read unchanged.
//
// Build and run (from the source folder):
//   CXX=clang++-14 cmake -S . -B build-fuzz -DTAVROLIN_FUZZ=ON && cmake --build build-fuzz --target zip_fuzz
//   build-fuzz/zip_fuzz -max_len=65536 -rss_limit_mb=2048 -max_total_time=600 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/log.hpp"
#include "package/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrolin::base::log::g_max_level = tavrolin::base::log::Level::Off;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tavrolin::package::PackageParts parts;
  try {
    parts = tavrolin::package::read_package(std::string(bytes), "fuzz.docx");
  } catch (const tavrolin::base::FatalError&) {
    return 0;
  }
  for (const auto& [name, content] : parts)
    if (tavrolin::package::normalize_name(name) != name) std::abort();
  std::string saved = tavrolin::package::build_archive(parts, {0, 0x21});
  if (saved.empty() && parts.size() <= 0xFFFF) std::abort();
  if (!saved.empty() && tavrolin::package::read_package(saved, "again.docx") != parts) std::abort();
  return 0;
}
