// Opens and saves a large template the way a run does, and reports the time taken and
// the peak memory against the package's size.
//
//   zip_bench make PATH     writes a ~50 MB template: one large image, many small XML parts
//   zip_bench run PATH OUT  reads PATH as a template and saves it to OUT
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "base/log.hpp"
#include "app/readers.hpp"
#include "package/zip.hpp"

namespace {

// Values are written little-endian, as ZIP headers require; put16 keeps only the low 16 bits of v.
void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, unsigned v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

std::string deflate_raw(const std::string& data) {
  z_stream z{};
  // Window bits of -15 give raw deflate data with no zlib header or trailer, the form a ZIP entry
  // stores.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer so that one Z_FINISH call ends the stream, after which the
  // string is cut to total_out.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A template as a word processor writes it: small parts deflated, the image stored.
int make(const char* path) {
  // The fixed seed makes the 48 MiB (50,331,648-byte) image the same on every run; random bytes do
  // not shrink under deflate, and the image is added stored.
  std::mt19937_64 rng(42);
  std::string image(48u << 20, '\0');
  // The size is a multiple of 8, so eight-byte steps fill every byte.
  for (std::size_t i = 0; i + 8 <= image.size(); i += 8) {
    std::uint64_t v = rng();
    std::memcpy(image.data() + i, &v, 8);
  }
  std::string out, central;
  unsigned count = 0;
  auto add = [&](const std::string& name, const std::string& data, bool compress) {
    std::string stored = compress ? deflate_raw(data) : data;
    // The CRC is taken over the uncompressed data, while the two size fields give the stored and
    // original lengths.
    unsigned crc =
        static_cast<unsigned>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    unsigned offset = static_cast<unsigned>(out.size());
    // `fields` holds the run from version-needed through extra-field length that the local header
    // and the central directory record share, so it is built once and appended to both.
    std::string fields;
    put16(fields, 20);
    put16(fields, 0);
    // Method 8 is deflate and 0 is stored; the zero 32-bit value after it fills the time and date.
    put16(fields, compress ? 8 : 0);
    put32(fields, 0);
    put32(fields, crc);
    put32(fields, static_cast<unsigned>(stored.size()));
    put32(fields, static_cast<unsigned>(data.size()));
    put16(fields, static_cast<unsigned>(name.size()));
    put16(fields, 0);
    put32(out, 0x04034b50);
    out += fields;
    out += name;
    out += stored;
    // The central record adds a version-made-by field before the shared fields, and the entry's
    // local header offset after them.
    put32(central, 0x02014b50);
    put16(central, 20);
    central += fields;
    central += std::string(10, '\0');  // comment, disk, attributes
    put32(central, offset);
    central += name;
    ++count;
  };
  add("word/media/image1.png", image, false);
  for (int i = 0; i < 2000; ++i) {
    std::string xml = "<?xml version=\"1.0\"?><w:p>";
    for (int j = 0; j < 40; ++j)
      xml += "<w:r><w:t>part " + std::to_string(i * 40 + j) + "</w:t></w:r>";
    add("word/parts/part" + std::to_string(i) + ".xml", xml + "</w:p>", true);
  }
  // The end record follows the central directory and gives the entry count (2001 here, on this
  // disk and in total), the directory's size and its offset; its 16- and 32-bit fields cap the
  // file at 65,535 entries and offsets under 4 GiB.
  unsigned central_offset = static_cast<unsigned>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, static_cast<unsigned>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
  std::printf("wrote %s: %zu bytes, %u entries\n", path, out.size(), count);
  return 0;
}

int run(const char* path, const char* output) {
  struct stat st {};
  // A path that cannot be stat'ed returns 2 with no message.
  if (::stat(path, &st) != 0) return 2;
  auto package_size = static_cast<std::size_t>(st.st_size);
  auto start = std::chrono::steady_clock::now();
  // Opening and saving are timed separately; the peak RSS read afterwards covers both and is set
  // against the package size on disk.
  auto parts = tavrolin::app::parse_template(path);
  auto opened = std::chrono::steady_clock::now();
  tavrolin::package::save_zip(parts, output);
  auto saved = std::chrono::steady_clock::now();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  std::printf(
      "package %.1f MB, %zu parts: open %.1f ms, save %.1f ms, total %.1f ms; "
      "peak RSS %.1f MB = %.2fx the package\n",
      package_size / 1e6, parts.size(), ms(opened - start), ms(saved - opened), ms(saved - start),
      peak / 1e6, peak / static_cast<double>(package_size));
  return 0;
}

}  // namespace

// A FatalError from opening or saving ends the program with 101; any other argument shape falls
// through to the usage text and exit code 2.
int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string_view(argv[1]) == "make") return make(argv[2]);
    if (argc == 4 && std::string_view(argv[1]) == "run") return run(argv[2], argv[3]);
  } catch (const tavrolin::base::FatalError& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 101;
  }
  std::fprintf(stderr, "usage: zip_bench make PATH | zip_bench run PATH OUT\n");
  return 2;
}
