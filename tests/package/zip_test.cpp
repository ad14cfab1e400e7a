/*
 * Tests the ZIP reader and writer behind packages, the expansion limit, checksum and DOS time
 * helpers, and the built-in default template. Fixture archives are assembled field by field with
 * little-endian put helpers, zlib and bzip2, so a test can plant one wrong field or a lying size.
 * Failures are observed through capture, which runs a call, collects what the logger wrote to
 * standard output with time stamps removed, and returns the message of any base::FatalError. The
 * Zip fixture sends logging to standard output before each test, and SaveZip also creates a
 * temporary directory that it removes afterwards. Reader tests check both the error text and which
 * log lines come before the run ends, and writer tests compare whole byte layouts, including after
 * a save to disk.
 */
#include "package/zip.hpp"

#include <bzlib.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "package/default_template.hpp"
#include "base/log.hpp"
#include "app/readers.hpp"
#include "platform/console.hpp"

using namespace tavrolin;
using package::PackageParts;

namespace {

// ---- Fixture archives, built byte by byte ------------------------------------------

void put16(std::string& s, std::uint32_t v) {
  // Little-endian order, as ZIP fields use: low byte first.
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  // A 32-bit field is two 16-bit halves, low half first. put64 does the same with 32-bit halves.
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}
// Reads back a little-endian field at a byte offset. The bytes are widened from unsigned char so
// that high bytes do not sign-extend.
std::uint16_t get16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}
std::uint32_t get32(std::string_view s, std::size_t at) {
  // Joins the low and high halves.
  return get16(s, at) | static_cast<std::uint32_t>(get16(s, at + 2)) << 16;
}

// zlib's crc32 serves as the reference value written into fixture headers.
std::uint32_t crc(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A negative window size asks zlib for raw deflate with no zlib header or trailer, which is the
// form ZIP method 8 stores. The buffer is sized by deflateBound, so a single Z_FINISH call writes
// the whole stream, and total_out trims the buffer to it.
std::string deflate_raw(std::string_view data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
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

std::string bzip2(std::string_view data) {
  // The destination gets the input size plus 1% plus 600 bytes. BZ2_bzBuffToBuffCompress then sets
  // size to the bytes it wrote, and out is trimmed to that.
  unsigned size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                           static_cast<unsigned>(data.size()), 9, 0, 0);
  out.resize(size);
  return out;
}

// One fixture entry. Method 0 stores the content, 8 deflates it and 12 uses bzip2. The flags go
// into the general-purpose field, where bit 0 marks encryption. The overrides let the headers
// declare a wrong CRC or uncompressed size while the data stays real.
struct Fx {
  Fx(std::string name, std::string content, std::uint16_t method = 0, std::uint16_t flags = 0,
     std::optional<std::uint32_t> crc_override = {},
     std::optional<std::uint32_t> usize_override = {})
      : name(std::move(name)),
        content(std::move(content)),
        method(method),
        flags(flags),
        crc_override(crc_override),
        usize_override(usize_override) {}
  std::string name;
  std::string content;
  std::uint16_t method;
  std::uint16_t flags;
  std::optional<std::uint32_t> crc_override;
  std::optional<std::uint32_t> usize_override;
};

// A plain archive: local entries, central directory, end record (optionally ZIP64).
std::string build_zip(const std::vector<Fx>& entries, bool zip64 = false) {
  // Local headers and data go to out while central headers collect in central, which is appended
  // after the last entry. The end records come last.
  std::string out, central;
  for (const Fx& e : entries) {
    std::string data = e.method == 8    ? deflate_raw(e.content)
                       : e.method == 12 ? bzip2(e.content)
                                        : e.content;
    // The CRC and uncompressed size come from the real content unless overridden, and the same
    // values go into both the local and the central header.
    std::uint32_t c = e.crc_override.value_or(crc(e.content));
    std::uint32_t usize = e.usize_override.value_or(static_cast<std::uint32_t>(e.content.size()));
    // The entry's offset is taken before its local header is written, so it points at that
    // header's signature.
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    // Modification time and date are both written as zero.
    put32(out, 0);
    put32(out, c);
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, usize);
    // Name length, then an extra length of zero. The local header never carries the ZIP64 extra
    // field, even in ZIP64 mode.
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += data;

    std::string extra;
    // ZIP64 extra field with id 1 and 24 bytes of data: uncompressed size, compressed size and
    // local header offset. These are the three central fields saturated below.
    if (zip64) {
      put16(extra, 1);
      put16(extra, 24);
      put64(extra, usize);
      put64(extra, data.size());
      put64(extra, offset);
    }
    put32(central, 0x02014b50);
    // Version made by.
    put16(central, 0x031E);
    put16(central, 20);
    put16(central, e.flags);
    put16(central, e.method);
    put32(central, 0);
    put32(central, c);
    // In ZIP64 mode the sizes are saturated to 0xFFFFFFFF, so a reader must take them from the
    // extra field.
    put32(central, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size()));
    put32(central, zip64 ? 0xFFFFFFFF : usize);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, static_cast<std::uint32_t>(extra.size()));
    // Comment length, starting disk, internal attributes and external attributes are all zero.
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    // The offset is saturated in ZIP64 mode as well.
    put32(central, zip64 ? 0xFFFFFFFF : offset);
    central += e.name;
    central += extra;
  }
  std::uint64_t central_offset = out.size();
  out += central;
  // The ZIP64 end record is followed by the locator, which records where that record starts and
  // sits just before the classic end record.
  if (zip64) {
    std::uint64_t end64 = out.size();
    put32(out, 0x06064b50);
    // The record's size counts the bytes after this field: 56 in all minus the 12 of signature and
    // size gives 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, central.size());
    put64(out, central_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, end64);
    // The total number of disks is one.
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // In ZIP64 mode the counts, the directory size and the directory offset are all saturated, so
  // only the ZIP64 records give the real values.
  put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(central_offset));
  put16(out, 0);
  return out;
}

// An end record alone, with chosen fields.
std::string end_record(std::uint16_t disk, std::uint16_t count, std::uint32_t size,
                       std::uint32_t offset) {
  // The disk with the central directory and the comment length are always zero. The other fields
  // are chosen by the caller, so the directory's declared position and count can point anywhere.
  std::string s;
  put32(s, 0x06054b50);
  put16(s, disk);
  put16(s, 0);
  put16(s, count);
  put16(s, count);
  put32(s, size);
  put32(s, offset);
  put16(s, 0);
  return s;
}

// ---- Log capture ---------------------------------------------------------------------

std::string line(base::log::Level level, std::string_view target, std::string_view message) {
  // One expected log line. It is formatted with an empty final argument and a newline, to match a
  // line of capture's output.
  return base::log::format_log_line(level, target, message, "") + "\n";
}
// Most failures log two lines at Error level under one target: first what was being done, then the
// cause.
std::string error_lines(std::string_view target, std::string_view first, std::string_view second) {
  return line(base::log::Level::Error, target, first) + line(base::log::Level::Error, target, second);
}

// Standard output of f with each time stamp cut off, and the cause if f ended the run.
std::pair<std::string, std::optional<std::string>> capture(const std::function<void()>& f) {
  // gtest's internal stdout capture collects what the logger writes while f runs. A
  // base::FatalError is caught and its message kept; any other exception passes through.
  testing::internal::CaptureStdout();
  std::optional<std::string> fatal;
  try {
    f();
  } catch (const base::FatalError& e) {
    fatal = e.what();
  }
  std::string out = testing::internal::GetCapturedStdout();
  std::string masked;
  std::istringstream lines(out);
  // Each line is kept from its first " [" onward, so the time stamp before it is dropped and
  // expected lines can be compared exactly.
  for (std::string l; std::getline(lines, l);) masked += l.substr(l.find(" [")) + "\n";
  return {masked, fatal};
}

class Zip : public testing::Test {
 protected:
  // Logging is set up to write to standard output, where capture reads it.
  void SetUp() override { base::log::init_logging(2, tavrolin::platform::write_stdout); }
};

// ---- Reader ----------------------------------------------------------------------------

TEST_F(Zip, ArchivesThatCannotBeOpenedGiveTheReadersDescription) {
  // Each archive fails while being opened. The run ends, and two Error lines name the file and the
  // reader's description.
  std::string good = build_zip({{"a.xml", "<a/>"}});
  // The good archive ends in a 22-byte end record, preceded by one central header of 46 bytes plus
  // the 5-byte name "a.xml".
  std::string cd = good.substr(good.size() - 22 - 51, 51);  // the one central header
  std::string bad_sig_cd = "XXXX" + cd.substr(4);
  // A locator whose ZIP64 end offset, 1000, lies past the end of the file.
  std::string locator_far;
  put32(locator_far, 0x07064b50);
  put32(locator_far, 0);
  put64(locator_far, 1000);
  put32(locator_far, 1);
  // Sixty filler bytes, then a locator whose offset 0 points at the filler, where no ZIP64 end
  // record is.
  std::string locator_wrong = std::string(60, 'x');
  put32(locator_wrong, 0x07064b50);
  put32(locator_wrong, 0);
  put64(locator_wrong, 0);
  put32(locator_wrong, 1);
  std::string locator_disks = locator_wrong;
  // The locator's total-disks field starts 16 bytes in; setting it to 2 makes the archive
  // multi-disk.
  locator_disks[60 + 16] = 2;
  // In order: too short for an end record; no end record at all; the end record cut by 5 bytes; a
  // directory placed past the end of the file; a directory holding no valid signature; a renamed
  // signature; a count of 2 with one header; a header one byte short of its declared 51; disk
  // number 1; and saturated fields with a missing, unreachable, wrong or multi-disk ZIP64 locator.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Invalid Zip archive: Invalid zip header"},
      {"PK\x05\x06 short", "Invalid Zip archive: Invalid zip header"},
      {"<html><body>404 Not Found</body></html>",
       "Invalid Zip archive: Could not find central directory end"},
      {good.substr(0, good.size() - 5),
       "Invalid Zip archive: Could not find central directory end"},
      {end_record(0, 1, 46, 10), "Invalid Zip archive: Invalid central directory size or offset"},
      {std::string(46, 'x') + end_record(0, 1, 46, 0),
       "Invalid Zip archive: Invalid Central Directory header"},
      {bad_sig_cd + end_record(0, 1, 51, 0),
       "Invalid Zip archive: Invalid Central Directory header"},
      {cd + end_record(0, 2, 51, 0), "Invalid Zip archive: Invalid Central Directory header"},
      {cd.substr(0, 50) + end_record(0, 1, 50, 0),
       "Invalid Zip archive: Invalid Central Directory header"},
      {cd + end_record(1, 1, 51, 0),
       "Unsupported Zip archive: Support for multi-disk files is not implemented"},
      {end_record(0, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
       "Invalid Zip archive: Invalid zip64 locator digital signature header"},
      {locator_far + end_record(0, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
       "Invalid Zip archive: File cannot contain ZIP64 central directory end"},
      {locator_wrong + end_record(0, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
       "Invalid Zip archive: Could not find ZIP64 central directory end"},
      {locator_disks + end_record(0, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
       "Unsupported Zip archive: Support for multi-disk files is not implemented"},
  };
  // The file name given to read_package appears in the first logged line.
  for (const auto& [bytes, description] : cases) {
    auto [out, fatal] = capture([&] { package::read_package(bytes, "in.docx"); });
    EXPECT_TRUE(fatal) << description;
    EXPECT_EQ(out, error_lines(base::log::kParsers, "Opening in.docx as ZIP", description));
  }
}

// These failures surface only when entries are opened. The run ends with the cause as the
// FatalError message, and nothing is logged.
TEST_F(Zip, EntriesThatCannotBeOpenedEndTheRunWithoutALine) {
  std::string zero_data = build_zip({{"a.xml", "abc"}});
  std::string bad_local = zero_data;
  bad_local[0] = 'X';
  std::string far_offset = build_zip({{"a.xml", "abc"}});
  // The central header is the last 22 + 5 + 46 bytes. Its local header offset occupies the 4 bytes
  // before the 5-byte name, and 0x7F in its low byte points past the data.
  far_offset[far_offset.size() - 22 - 5 - 4] = 0x7F;  // local header offset
  std::string long_data = build_zip({{"a.xml", "abc"}});
  // The compressed size field sits 26 bytes before the name, at header offset 20. Raising it makes
  // the data run past its neighbours.
  long_data[long_data.size() - 22 - 5 - 26] = 0x7F;  // compressed size
  std::string overlap = build_zip({{"a.xml", "abc"}, {"b.xml", "def"}});
  // The last central header belongs to b, and b's local header starts at 38 (30 + 5 + 3), which
  // fits in one byte. Zeroing that byte makes b start where a does.
  overlap[overlap.size() - 22 - 5 - 4] = 0;  // b's local header is a's
  const std::string encrypted = "Unsupported Zip archive: Encrypted files are not supported";
  const std::string bad_header = "Invalid Zip archive: Invalid local file header";
  const std::pair<std::string, std::string> cases[] = {
      {build_zip({{"docProps/thumbnail.jpeg", "x", 0, 1}, {"a.xml", "a"}}), encrypted},
      // Left out in the second pass, but opened (and refused) in the first.
      {build_zip({{"a.xml", "a"}, {"\\skipped.bin", "x", 0, 1}}), encrypted},
      {build_zip({{"a.xml", "a", 14}}), "Unsupported Zip archive: Compression method not supported"},
      {bad_local, bad_header},
      {far_offset, bad_header},
      {long_data, bad_header},
      {overlap, "Invalid Zip archive: Overlapping entries"},
  };
  // The optional FatalError message must equal the cause, which also requires that one was thrown.
  for (const auto& [bytes, cause] : cases) {
    auto [out, fatal] = capture([&] { package::read_package(bytes, "in.docx"); });
    EXPECT_EQ(fatal, cause);
    EXPECT_EQ(out, "") << cause;
  }
}

// The same for an XML part, decompressed as it is read, and for an image, which is read
// through and left compressed: a damaged entry ends the run either way.
TEST_F(Zip, ReadingFailuresNameTheEntryAndTheCause) {
  // One MiB of a single letter compresses to a small stream, so a header can declare far less or
  // far more than it holds.
  std::string big(1 << 20, 'z');
  // The same damage is checked for an XML part and a media part, so both read paths must log the
  // entry name and the cause.
  for (const std::string name : {"word/document.xml", "word/media/image1.png"}) {
    std::string bad_stream = build_zip({{name, std::string(5000, 'q'), 8}});
    // The first byte of the deflate data follows the 30-byte local header and the name. Its bits 1
    // and 2 hold the block type, so OR-ing 0x06 sets them to 3.
    bad_stream[30 + name.size()] |= 0x06;  // block type 3 does not exist
    const std::pair<std::string, std::string> cases[] = {
        {build_zip({{name, "<w:document/>", 8, 0, 0x12345678}}), "Invalid checksum"},
        {build_zip({{name, "<w:document/>", 12, 0, 0x12345678}}), "Invalid checksum"},
        {build_zip({{name, "<w:document/>", 0, 0, 0x12345678}}), "Invalid checksum"},
        {build_zip({{name, "<w:document/>", 0, 0, std::nullopt, 5}}),
         "entry size does not match its header"},
        // A bomb: the stream inflates past what the header declares.
        {build_zip({{name, big, 8, 0, std::nullopt, 1000}}), "entry size does not match its header"},
        {build_zip({{name, big, 12, 0, std::nullopt, 1000}}), "entry size does not match its header"},
        // A header that declares more than the stream holds.
        {build_zip({{name, big, 8, 0, std::nullopt, 10'000'000}}),
         "entry size does not match its header"},
        {bad_stream, "corrupt deflate stream: invalid block type"},
    };
    // Every case ends the run with two Error lines: "Reading ZIP content" with the entry name,
    // then the cause.
    for (const auto& [bytes, cause] : cases) {
      auto [out, fatal] = capture([&] { package::read_package(bytes, "in.docx"); });
      EXPECT_TRUE(fatal) << name << ": " << cause;
      EXPECT_EQ(out, error_lines(base::log::kParsers, "Reading ZIP content " + name, cause));
    }
  }
}

// Declared sizes that no saved package can hold are refused before any entry is
// decompressed; entries that are not read do not count.
TEST_F(Zip, DeclaredSizesBeyondWhatCanBeSavedAreRefusedAtOnce) {
  // An entry whose data is one deflated "x" but whose header declares the given uncompressed size.
  const auto lying = [](std::string name, std::uint32_t declared) {
    return Fx(std::move(name), "x", 8, 0, std::nullopt, declared);
  };
  std::string zip64 = build_zip({{"a.xml", "x", 8}}, true);
  // Finds the ZIP64 extra field by its id 1 and length 24. The uncompressed size starts 4 bytes
  // later, and 4 more reach its high word. Setting that word's low byte to 1 adds 4294967296 to
  // the real size of 1, giving the 4294967297 expected below.
  zip64[zip64.find(std::string("\x01\x00\x18\x00", 4)) + 4 + 4] = 1;  // 4 GiB + 1 byte
  const std::string refused = "Unsupported Zip archive: its entries declare {} bytes in all; "
                              "a package without ZIP64 holds at most 4294967295";
  // Declared sizes are summed over the entries that will be read, and the sum may not exceed
  // 4294967295. Two entries of 0x80000000 make 4294967296, so the archive is refused when opened.
  // Equal names count once, because only the later one is read. Names that are not in normal form
  // count not at all, so three large ones give no line.
  const std::pair<std::string, std::string> cases[] = {
      {build_zip({lying("a.xml", 0x80000000), lying("b.xml", 0x80000000)}),
       error_lines(base::log::kParsers, "Opening in.docx as ZIP",
                   fmt::format(fmt::runtime(refused), 4294967296))},
      {build_zip({lying("a", 0xC0000000), lying("b", 0xC0000000), lying("c", 0xC0000000),
                  lying("d", 0xC0000000)}),
       error_lines(base::log::kParsers, "Opening in.docx as ZIP",
                   fmt::format(fmt::runtime(refused), 12884901888))},
      {zip64, error_lines(base::log::kParsers, "Opening in.docx as ZIP",
                          fmt::format(fmt::runtime(refused), 4294967297))},
      // Within the bound the entry is looked at, and expands too far.
      {build_zip({lying("a.xml", 0xFFFFFFFE)}),
       error_lines(base::log::kParsers, "Reading ZIP content a.xml",
                   "Unsupported Zip archive: entry expands 3 bytes to 4294967294, more than 10000 times")},
      // Of two equal names only the later is read; left-out names are never read.
      {build_zip({lying("a.xml", 0xC0000000), lying("a.xml", 0xC0000000)}),
       error_lines(base::log::kParsers, "Reading ZIP content a.xml",
                   "Unsupported Zip archive: entry expands 3 bytes to 3221225472, more than 10000 times")},
      {build_zip({lying("\\a.bin", 0xC0000000), lying("/b.bin", 0xC0000000), lying("c/", 0xC0000000)}),
       ""},
  };
  // A FatalError is expected exactly when log lines are expected.
  for (const auto& [bytes, lines] : cases) {
    auto [out, fatal] = capture([&] { package::read_package(bytes, "in.docx"); });
    EXPECT_EQ(fatal.has_value(), !lines.empty()) << lines;
    EXPECT_EQ(out, lines);
  }
}

// Entries up to 1 MiB are never refused. Above that, the uncompressed size may be at most 10000
// times the compressed size. For example, 104 bytes allow 1040000, less than 1048577, so that
// entry is refused, while 105 bytes allow 1050000, so it passes. Both sizes at UINT64_MAX are
// accepted, and a zero compressed size is refused once past 1 MiB.
TEST(Expansion, BeyondOneMebibyteAnEntryExpandsAtMostTenThousandTimes) {
  struct Case {
    std::uint64_t compressed, uncompressed;
    const char* refusal;
  };
  const Case cases[] = {
      {1, 1 << 20, nullptr},
      {0, 1 << 20, nullptr},
      {104, (1 << 20) + 1, "entry expands 104 bytes to 1048577, more than 10000 times"},
      {105, (1 << 20) + 1, nullptr},
      {1000, 10'000'000, nullptr},
      {1000, 10'000'001, "entry expands 1000 bytes to 10000001, more than 10000 times"},
      {0, 0xFFFFFFFF, "entry expands 0 bytes to 4294967295, more than 10000 times"},
      {1, UINT64_MAX, "entry expands 1 bytes to 18446744073709551615, more than 10000 times"},
      {UINT64_MAX, UINT64_MAX, nullptr},
  };
  // Only the two sizes are set. check_expansion returns nothing when the entry is acceptable, and
  // otherwise an error whose description starts with the unsupported-archive prefix.
  for (const Case& c : cases) {
    package::Entry entry;
    entry.compressed_size = c.compressed;
    entry.uncompressed_size = c.uncompressed;
    const auto error = package::check_expansion(entry);
    EXPECT_EQ(error ? error->description : "",
              c.refusal ? std::string("Unsupported Zip archive: ") + c.refusal : "")
        << c.compressed << " " << c.uncompressed;
  }
}

// A BZIP2 bomb is refused from its header; DEFLATE at its ceiling and anything up to
// 1 MiB are read.
TEST_F(Zip, EntriesThatExpandTooFarAreRefusedBeforeAnyIsRead) {
  // Sixteen MiB of zeros compress under bzip2 to a few bytes, far beyond the 10000-times ratio.
  const std::string zeros(16 << 20, '\0');
  const std::string bomb = bzip2(zeros);
  const std::string refused = error_lines(
      base::log::kParsers, "Reading ZIP content word/media/bomb.bin",
      fmt::format("Unsupported Zip archive: entry expands {} bytes to 16777216, more than 10000 times",
                  bomb.size()));
  // Exactly 1 MiB, so its extreme ratio is still within the limit.
  const std::string_view grace(zeros.data(), 1 << 20);
  const std::string deflate_ceiling(4 << 20, ' ');
  // Deflate cannot reach the 10000-times ratio. Checking that this text compresses over 1000 times
  // makes the case exercise a part near deflate's ceiling, and the part must still be read.
  ASSERT_GT(deflate_ceiling.size() / deflate_raw(deflate_ceiling).size(), 1000u);
  // In the first case the entry with the bad CRC comes before the bomb. Only the bomb is reported,
  // so every entry is checked before any is read.
  const struct {
    std::vector<Fx> entries;
    std::string lines;
  } cases[] = {
      // Refused before the damaged entry that comes first is read.
      {{{"a.xml", "a", 8, 0, 0xBAD}, {"word/media/bomb.bin", zeros, 12}}, refused},
      {{{"word/media/bomb.bin", zeros, 12}}, refused},
      {{{"word/media/grace.bin", std::string(grace), 12}, {"word/document.xml", deflate_ceiling, 8}},
       ""},
  };
  // The parts are compared inside capture. When the archive is refused, the FatalError skips the
  // comparison and capture keeps its message.
  for (const auto& c : cases) {
    auto [out, fatal] = capture([&] {
      const PackageParts parts = package::read_package(build_zip(c.entries), "in.docx");
      for (const Fx& e : c.entries) EXPECT_EQ(parts.at(e.name).bytes(), e.content) << e.name;
    });
    EXPECT_EQ(fatal.has_value(), !c.lines.empty());
    EXPECT_EQ(out, c.lines);
  }
}

// open_archive and open_entries return an error only on failure, so ASSERT_FALSE means success.
TEST_F(Zip, TruncatedStreamsAreReported) {
  for (std::uint16_t method : {8, 12}) {
    std::string content(3000, 'a');
    // A repeating 26-letter pattern gives a compressed stream long enough to cut in half.
    for (std::size_t i = 0; i < content.size(); ++i)
      content[i] = static_cast<char>('a' + i * 7 % 26);
    std::string bytes = build_zip({{"a.xml", content, method}});
    package::Archive archive;
    ASSERT_FALSE(package::open_archive(bytes, archive));
    ASSERT_FALSE(package::open_entries(archive));
    package::Entry cut = archive.entries[0];
    cut.compressed_size /= 2;
    std::string out;
    auto error = package::read_entry(archive, cut, out);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description,
              method == 8 ? "unexpected end of deflate stream" : "unexpected end of bzip2 stream");
  }
}

// Only entries whose stored name equals its normal form are kept, and the others are dropped
// without a line or a failure. That drops the directory entry "word/", because its normal form is
// "word". The name stored without the UTF-8 flag comes back in UTF-8, with 0x82 and 0x9C read as
// the characters shown in the expected map. The flagged name is kept as given.
TEST_F(Zip, KeepsEntriesWhoseStoredNameIsInNormalForm) {
  std::string bytes = build_zip({
      {"[Content_Types].xml", "types"},
      {"word/", ""},
      {"word/document.xml", "doc", 8},
      {"../evil.xml", "x"},
      {"/abs.xml", "x"},
      {"word\\back.xml", "x"},
      {"C:x.xml", "x"},
      {"c:/drive.xml", "x"},
      {"word//double.xml", "x"},
      {"./dot.xml", "x"},
      {"a/../b.xml", "x"},
      {std::string("nul\0.xml", 8), "x"},
      {"//server/share/x.xml", "x"},
      {"caf\x82 \x9C.xml", "cp437", 12},
      {"caf\xC3\xA9.xml", "utf8", 0, 0x0800},
  });
  auto [out, fatal] = capture([&] {
    PackageParts parts = package::read_package(bytes, "in.docx");
    PackageParts expected{{"[Content_Types].xml", "types"},
                          {"word/document.xml", "doc"},
                          {"caf\xC3\xA9 \xC2\xA3.xml", "cp437"},
                          {"caf\xC3\xA9.xml", "utf8"}};
    EXPECT_EQ(parts, expected);
  });
  EXPECT_FALSE(fatal);
  EXPECT_EQ(out, "");
}

// Parts a run may never read (images, stored entries) are held as the archive holds them
// until something reads them; the saved package is the same byte for byte.
TEST_F(Zip, PartsNothingReadsStayAsTheArchiveHoldsThem) {
  // Deflated and bzip2 XML parts are read at once. The media entries, the stored entry and the
  // empty entry are kept packed.
  const std::vector<Fx> entries = {
      {"word/document.xml", "<w:document/>", 8},   {"_rels/.rels", "<Relationships/>", 12},
      {"word/media/a.png", std::string(3000, 'p'), 8}, {"word/media/b.bin", "bzip2", 12},
      {"word/stored.xml", "<stored/>", 0},          {"word/media/empty.bin", "", 8},
  };
  const std::set<std::string> packed = {"word/media/a.png", "word/media/b.bin", "word/stored.xml",
                                        "word/media/empty.bin"};
  // A fixed time and date, so that two builds can be compared byte for byte.
  const package::DosTime when{0x6B2F, 0x5A51};
  PackageParts plain;
  for (const Fx& e : entries) plain.emplace(e.name, e.content);
  // The reference archive is built from parts holding plain bytes.
  const std::string expected = package::build_archive(plain, when);

  PackageParts parts = package::read_package(build_zip(entries), "in.docx");
  // packed() is non-null exactly for the parts named in packed.
  for (const auto& [name, part] : parts)
    EXPECT_EQ(part.packed() != nullptr, packed.contains(name)) << name;
  // Building from packed parts writes the same bytes as building from plain ones, and leaves the
  // parts packed, as the next loop checks.
  EXPECT_EQ(package::build_archive(parts, when), expected);
  for (const auto& [name, part] : parts) EXPECT_EQ(part.packed() != nullptr, packed.contains(name));

  char tmpl[] = "/tmp/zip-packed-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  package::save_zip(parts, dir + "/out.docx");
  std::ifstream file(dir + "/out.docx", std::ios::binary);
  const std::string saved{std::istreambuf_iterator<char>(file), {}};
  std::filesystem::remove_all(dir);
  // save_zip stamps the current time, so the saved bytes are compared with a build using the time
  // and date read from the first local header, at offsets 10 and 12.
  EXPECT_EQ(saved, package::build_archive(parts, {get16(saved, 10), get16(saved, 12)}));
  EXPECT_EQ(package::build_archive(parts, when), expected);

  // Reading a part decompresses it once, for good.
  EXPECT_EQ(parts.at("word/media/a.png").bytes(), std::string(3000, 'p'));
  EXPECT_EQ(parts.at("word/media/a.png").packed(), nullptr);
  EXPECT_EQ(parts, plain);
  EXPECT_EQ(package::build_archive(parts, when), expected);
}

// Backslashes become slashes. Leading slashes, a drive prefix such as "C:" and a "\\server\share"
// prefix are dropped. Empty, "." and ".." components are removed without being resolved, so
// "c/../d" keeps c. A trailing slash goes, and the name ends at its first NUL. "1:x" is kept as it
// is.
TEST_F(Zip, NormalFormOfStoredNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"word/document.xml", "word/document.xml"},
      {"word/", "word"},
      {"../x", "x"},
      {"/x", "x"},
      {"a\\b", "a/b"},
      {"C:x", "x"},
      {"C:\\dir\\x", "dir/x"},
      {"a//b/./c/../d", "a/b/c/d"},
      {"\\\\srv\\share\\x", "x"},
      {std::string_view("a\0/b", 4), "a"},
      {"", ""},
      {"1:x", "1:x"},
  };
  for (auto [stored, normal] : cases) EXPECT_EQ(package::normalize_name(stored), normal) << stored;
}

// The first a.xml carries a bad CRC, so reading it would fail. The result holds the second content
// and no error.
TEST_F(Zip, LaterOfTwoEqualNamesWins) {
  // The earlier entry is damaged but never read: both lookups find the later one.
  std::string bytes =
      build_zip({{"a.xml", "first", 8, 0, 0xBAD}, {"b.xml", "b"}, {"a.xml", "second", 12}});
  PackageParts parts = package::read_package(bytes, "in.docx");
  EXPECT_EQ(parts, (PackageParts{{"a.xml", "second"}, {"b.xml", "b"}}));
}

TEST_F(Zip, ReadsZip64Records) {
  // Both entries come back through the ZIP64 extra fields and records.
  std::string bytes = build_zip({{"word/document.xml", "doc", 8}, {"b.bin", "bb"}}, true);
  EXPECT_EQ(package::read_package(bytes, "in.docx"),
            (PackageParts{{"word/document.xml", "doc"}, {"b.bin", "bb"}}));
  // A saturated field without its extra value is a broken header.
  std::string no_extra = build_zip({{"a", "a"}}, true);
  // A central header's extra field length sits at offset 30. Its value, 24, fits in the low byte,
  // so zeroing that byte removes the field while the sizes stay saturated.
  std::size_t extra_len_at = no_extra.find(std::string("PK\x01\x02", 4)) + 30;
  no_extra[extra_len_at] = 0;
  package::Archive archive;
  auto error = package::open_archive(no_extra, archive);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description, "Invalid Zip archive: Invalid Central Directory header");
}

TEST_F(Zip, EmptyArchiveAndCommentAreFine) {
  // The end record's comment length is at offset 20. Setting it to 3 and appending three bytes
  // gives a valid empty archive with a comment.
  std::string bytes = end_record(0, 0, 0, 0);
  bytes[20] = 3;
  bytes += "abc";
  EXPECT_TRUE(package::read_package(bytes, "in.docx").empty());
}

// ---- Writer ----------------------------------------------------------------------------

TEST_F(Zip, WriterFieldsAreExact) {
  // The names are one ASCII name, one non-ASCII name and one empty part.
  PackageParts parts{{"a.txt", "hello"}, {"\xC3\xA9.xml", "x"}, {"empty", ""}};
  package::DosTime when{0x6B2F, 0x5A51};
  std::string z = package::build_archive(parts, when);

  struct Want {
    std::string name;
    std::string data;
    std::uint16_t flags;
  };
  // Entries are written in the order the parts iterate, which here is byte order, so the non-ASCII
  // name comes last. Only that name carries the UTF-8 name flag 0x0800.
  const Want want[] = {{"a.txt", "hello", 0}, {"empty", "", 0}, {"\xC3\xA9.xml", "x", 0x0800}};
  std::size_t at = 0;
  std::vector<std::uint32_t> offsets;
  // Each local header is checked field by field. Method 0 means every part is stored, so both
  // sizes equal the data length, and the data follows the name at once.
  for (const Want& w : want) {
    offsets.push_back(static_cast<std::uint32_t>(at));
    EXPECT_EQ(get32(z, at), 0x04034b50u);
    EXPECT_EQ(get16(z, at + 4), 20);
    EXPECT_EQ(get16(z, at + 6), w.flags) << w.name;
    EXPECT_EQ(get16(z, at + 8), 0);
    EXPECT_EQ(get16(z, at + 10), 0x6B2F);
    EXPECT_EQ(get16(z, at + 12), 0x5A51);
    // An empty part has a CRC of zero.
    EXPECT_EQ(get32(z, at + 14), w.data.empty() ? 0u : crc(w.data));
    EXPECT_EQ(get32(z, at + 18), w.data.size());
    EXPECT_EQ(get32(z, at + 22), w.data.size());
    EXPECT_EQ(get16(z, at + 26), w.name.size());
    EXPECT_EQ(get16(z, at + 28), 0);
    EXPECT_EQ(z.substr(at + 30, w.name.size()), w.name);
    EXPECT_EQ(z.substr(at + 30 + w.name.size(), w.data.size()), w.data);
    at += 30 + w.name.size() + w.data.size();
  }
  // The central directory starts right after the last entry's data.
  std::size_t central = at;
  for (std::size_t i = 0; i < 3; ++i) {
    const Want& w = want[i];
    EXPECT_EQ(get32(z, at), 0x02014b50u);
    // The writer's version made by differs from the fixtures' 0x031E.
    EXPECT_EQ(get16(z, at + 4), 0x032E);
    EXPECT_EQ(get16(z, at + 6), 20);
    EXPECT_EQ(get16(z, at + 8), w.flags);
    EXPECT_EQ(get16(z, at + 10), 0);
    EXPECT_EQ(get16(z, at + 12), 0x6B2F);
    EXPECT_EQ(get16(z, at + 14), 0x5A51);
    EXPECT_EQ(get32(z, at + 16), w.data.empty() ? 0u : crc(w.data));
    EXPECT_EQ(get32(z, at + 20), w.data.size());
    EXPECT_EQ(get32(z, at + 24), w.data.size());
    EXPECT_EQ(get16(z, at + 28), w.name.size());
    // The twelve bytes from offset 30 are the extra length, comment length, starting disk and
    // internal attributes, all zero, followed by the external attributes. The last two bytes, ED
    // 81, are the little-endian high half that makes the external attributes 0100755 << 16, as the
    // next line checks.
    EXPECT_EQ(z.substr(at + 30, 12), std::string(12, '\0').replace(10, 2, "\xED\x81", 2));
    EXPECT_EQ(get32(z, at + 38), 0100755u << 16);
    EXPECT_EQ(get32(z, at + 42), offsets[i]);
    EXPECT_EQ(z.substr(at + 46, w.name.size()), w.name);
    at += 46 + w.name.size();
  }
  // Expected end record: both disk numbers zero, three entries on this disk and in all, the
  // directory's size and offset, and the archive comment with its length.
  std::string end;
  put32(end, 0x06054b50);
  put32(end, 0);
  put16(end, 3);
  put16(end, 3);
  put32(end, static_cast<std::uint32_t>(at - central));
  put32(end, static_cast<std::uint32_t>(central));
  put16(end, static_cast<std::uint32_t>(package::kArchiveComment.size()));
  end += package::kArchiveComment;
  EXPECT_EQ(z.substr(at), end);
  // The written archive reads back to the same parts.
  EXPECT_EQ(package::read_package(z, "self"), parts);
}

// The writer's checksum is zlib's crc32 for every length, alignment and content.
TEST(Checksum, SameAsZlib) {
  // Pseudo-random bytes from a fixed linear congruential step, so every run checks the same data.
  std::string bytes(70000, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 16);
  }
  const auto zlib = [](std::string_view data) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  };
  const std::string_view all(bytes);
  // Every start offset from 0 to 16 and every length below 300 covers all alignments and short
  // tails.
  for (std::size_t offset = 0; offset < 17; ++offset)
    for (std::size_t size = 0; size < 300; ++size)
      ASSERT_EQ(package::checksum(all.substr(offset, size)), zlib(all.substr(offset, size))) << offset << " " << size;
  // Longer lengths around 4096 and 65536, starting at offset 1, so the data is unaligned.
  for (const std::size_t size : {1000u, 4095u, 4096u, 65536u, 69999u})
    EXPECT_EQ(package::checksum(all.substr(1, size)), zlib(all.substr(1, size))) << size;
  // A run of all-ones bytes, and then the empty input, which must give 0.
  const std::string ones(100000, '\xFF');
  EXPECT_EQ(package::checksum(ones), zlib(ones));
  EXPECT_EQ(package::checksum(""), 0u);
}

// The time packs hour << 11, minute << 5 and seconds / 2. The date packs (year - 1980) << 9, month
// << 5 and day. For example, 2024-02-29 13:45:59 gives seconds 29 and year field 44. Dates before
// 1980 or after 2107, month 13 and second 60 all fall back to time 0 and date 0x21, which is
// 1980-01-01. One second past midnight rounds down to time 0.
TEST_F(Zip, DosTimeClampsToItsRange) {
  auto tm_of = [](int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
  };
  struct Case {
    std::tm when;
    std::uint16_t time, date;
  };
  const Case cases[] = {
      {tm_of(2024, 2, 29, 13, 45, 59), 13 << 11 | 45 << 5 | 29, 44 << 9 | 2 << 5 | 29},
      {tm_of(1980, 1, 1, 0, 0, 1), 0, 0x21},
      {tm_of(2107, 12, 31, 23, 59, 58), 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31},
      {tm_of(1975, 6, 1, 12, 0, 0), 0, 0x21},
      {tm_of(2108, 1, 1, 0, 0, 0), 0, 0x21},
      {tm_of(2020, 13, 1, 0, 0, 0), 0, 0x21},
      {tm_of(2020, 1, 1, 0, 0, 60), 0, 0x21},
  };
  for (const Case& c : cases) {
    package::DosTime t = package::dos_time(c.when);
    EXPECT_EQ(t.time, c.time) << c.when.tm_year;
    EXPECT_EQ(t.date, c.date) << c.when.tm_year;
  }
}

// Each test gets its own temporary directory, removed in TearDown, so the file listings below are
// exact.
class SaveZip : public Zip {
 protected:
  void SetUp() override {
    Zip::SetUp();
    char tmpl[] = "/tmp/zip-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Lists the directory's entries except "." and "..", sorted, so a leftover temporary file shows
  // up.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' ||
          (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != ".."))
        names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  std::string dir_;
};

// A longer file already at the path must be replaced wholly. The listing afterwards shows only
// out.docx, so no temporary file is left beside it.
TEST_F(SaveZip, WritesThroughATemporaryFileAndReplacesAnEarlierOne) {
  std::string path = dir_ + "/out.docx";
  { std::ofstream(path) << "an older, longer file that must disappear completely"; }
  PackageParts parts{{"word/document.xml", "<doc/>"}, {"[Content_Types].xml", "t"}};
  auto [out, fatal] = capture([&] { package::save_zip(parts, path); });
  EXPECT_FALSE(fatal);
  EXPECT_EQ(out, "");
  EXPECT_EQ(files(), std::vector<std::string>{"out.docx"});
  std::string saved = slurp(path);
  EXPECT_EQ(package::read_package(saved, path), parts);
  // Same layout as the in-memory writer, whatever the clock said.
  package::Archive archive;
  ASSERT_FALSE(package::open_archive(saved, archive));
  std::uint16_t t = get16(saved, 10), d = get16(saved, 12);
  EXPECT_EQ(saved, package::build_archive(parts, {t, d}));
  // The end record starts 22 bytes plus the comment length before the end, and its directory
  // offset is 16 bytes into it. The first central header's time is 12 bytes into that header and
  // must equal the local header's time.
  EXPECT_EQ(get16(saved, get32(saved, saved.size() - 22 - package::kArchiveComment.size() + 16) + 12),
            t);
}

// Saving through a symbolic link writes the link's target and leaves the link in place.
TEST_F(SaveZip, ALinkIsFollowedAndAPipeIsWrittenInPlace) {
  PackageParts parts{{"a.xml", "<a/>"}};
  std::string real = dir_ + "/real.docx", link = dir_ + "/link.docx";
  { std::ofstream(real) << "old"; }
  // The link target is relative, so it resolves inside the test directory.
  ASSERT_EQ(symlink("real.docx", link.c_str()), 0);
  package::save_zip(parts, link);
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(package::read_package(slurp(real), real), parts);

  // A link to a file that does not exist yet creates that file and stays a link.
  std::string dangling = dir_ + "/dangling.docx";
  ASSERT_EQ(symlink("made.docx", dangling.c_str()), 0);
  package::save_zip(parts, dangling);
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(package::read_package(slurp(dir_ + "/made.docx"), "made.docx"), parts);

  std::string fifo = dir_ + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing blocks until a reader opens it, so a thread reads concurrently
  // while save_zip writes into the pipe directly.
  std::thread reader([&] { received = slurp(fifo); });
  package::save_zip(parts, fifo);
  reader.join();
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(package::read_package(received, fifo), parts);
  // Only the files the test made exist; saving left no temporary files.
  EXPECT_EQ(files(), (std::vector<std::string>{"dangling.docx", "link.docx", "made.docx", "pipe",
                                               "real.docx"}));
}

TEST_F(SaveZip, FailuresLeaveNoFileBehind) {
  std::string keep = dir_ + "/keep.docx";
  { std::ofstream(keep) << "earlier"; }
  // 0x10000 parts is one more than the 16-bit entry count of a non-ZIP64 end record can hold.
  PackageParts too_many;
  for (int i = 0; i < 0x10000; ++i) too_many.emplace(fmt::format("p{}", i), "");
  struct Case {
    std::string path;
    const PackageParts& parts;
    std::string lines;
  };
  PackageParts small{{"a", "b"}};
  const std::string loop = dir_ + "/loop.docx";
  // A link to itself, so opening it fails with a loop error.
  ASSERT_EQ(symlink("loop.docx", loop.c_str()), 0);
  // Failures to create the file log "Creating file" with the system's error text. The package too
  // large for a non-ZIP64 archive logs "Saving file".
  const Case cases[] = {
      {loop, small,
       error_lines(base::log::kZip, "Creating file " + loop, "Too many levels of symbolic links")},
      {dir_ + "/missing/out.docx", small,
       error_lines(base::log::kZip, "Creating file " + dir_ + "/missing/out.docx",
                   "No such file or directory")},
      {dir_, small, error_lines(base::log::kZip, "Creating file " + dir_, "Is a directory")},
      {"", small, error_lines(base::log::kZip, "Creating file ", "No such file or directory")},
      {keep, too_many,
       error_lines(base::log::kZip, "Saving file " + keep,
                   "Unsupported Zip archive: the package does not fit an archive without ZIP64")},
  };
  for (const Case& c : cases) {
    auto [out, fatal] = capture([&] { package::save_zip(c.parts, c.path); });
    EXPECT_TRUE(fatal) << c.path;
    EXPECT_EQ(out, c.lines);
  }
  // After all five failures, keep.docx still holds its old content and the self-link is still a
  // link, so no failure touched or replaced an existing file.
  EXPECT_EQ(files(), (std::vector<std::string>{"keep.docx", "loop.docx"}));
  EXPECT_EQ(slurp(keep), "earlier");
  struct stat st {};
  ASSERT_EQ(lstat(loop.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A full disk while entries are written ends the run without a line; only finishing the
// archive (here: a package without entries) reports "Saving file".
TEST_F(SaveZip, OutputErrorsWhileWritingEntriesAndWhileFinishing) {
  // /dev/full accepts an open but fails every write for lack of space.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const struct {
    PackageParts parts;
    std::string lines;
  } cases[] = {
      {{{"a.xml", "<a/>"}, {"b.xml", "<b/>"}}, ""},
      {{}, error_lines(base::log::kZip, "Saving file /dev/full", "Io Error: No space left on device")},
  };
  // Both packages end the run. Only the empty one logs two lines, because its failure comes when
  // the archive is finished rather than while entries are written.
  for (const auto& c : cases) {
    auto [out, fatal] = capture([&] { package::save_zip(c.parts, "/dev/full"); });
    EXPECT_TRUE(fatal);
    EXPECT_EQ(out, c.lines);
  }
}

// ---- Templates -------------------------------------------------------------------------

pugi::xml_document parse_part(const PackageParts& parts, const std::string& name) {
  // Parses a part's bytes with pugixml. A parse failure is recorded with the part name, but the
  // document is still returned.
  pugi::xml_document doc;
  auto result = doc.load_string(parts.at(name).bytes().c_str());
  EXPECT_TRUE(result) << name << ": " << result.description();
  return doc;
}

// Element names of a node's children, in document order.
std::vector<std::string> child_names(pugi::xml_node node) {
  std::vector<std::string> names;
  for (auto c : node.children()) names.push_back(c.name());
  return names;
}

// One attribute's value from each node of an XPath result, in order. A missing attribute gives an
// empty string.
std::vector<std::string> attributes_of(pugi::xpath_node_set nodes, const char* attribute) {
  std::vector<std::string> values;
  for (auto n : nodes) values.push_back(n.node().attribute(attribute).value());
  return values;
}

// Each of the eleven parts starts with the same XML declaration, holds no line break, and parses.
// The names come back in byte order.
TEST(DefaultTemplate, HasTheElevenPartsAsSingleLines) {
  PackageParts parts = package::default_base_template();
  std::vector<std::string> names;
  for (const auto& [name, part] : parts) {
    const std::string& bytes = part.bytes();
    names.push_back(name);
    EXPECT_TRUE(bytes.starts_with(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"))
        << name;
    EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos) << name;
    parse_part(parts, name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                       "docProps/core.xml", "word/_rels/document.xml.rels", "word/document.xml",
                       "word/fontTable.xml", "word/settings.xml", "word/styles.xml",
                       "word/theme/theme1.xml", "word/webSettings.xml"}));
}

// The body holds one section's properties and no paragraph. The page size, margins, columns and
// grid values are checked as written, and so are the namespace declarations in their order and the
// list of ignorable prefixes.
TEST(DefaultTemplate, DocumentIsOneA4SectionAndNoParagraph) {
  PackageParts parts = package::default_base_template();
  auto doc = parse_part(parts, "word/document.xml");
  EXPECT_EQ(doc.select_nodes("//w:sectPr").size(), 1u);
  EXPECT_EQ(doc.select_nodes("/w:document/w:body/w:sectPr").size(), 1u);
  EXPECT_EQ(doc.select_nodes("//w:p").size(), 0u);
  EXPECT_EQ(child_names(doc.child("w:document").child("w:body")),
            std::vector<std::string>{"w:sectPr"});
  auto sect = doc.select_node("//w:sectPr").node();
  EXPECT_STREQ(sect.attribute("w:rsidR").value(), "00B65810");
  EXPECT_EQ(child_names(sect),
            (std::vector<std::string>{"w:pgSz", "w:pgMar", "w:cols", "w:docGrid"}));
  // Joins each margin attribute as name=value followed by a space, in document order.
  std::string margins;
  for (auto a : sect.child("w:pgMar").attributes())
    margins += fmt::format("{}={} ", a.name(), a.value());
  EXPECT_EQ(
      margins,
      "w:top=1417 w:right=1701 w:bottom=1417 w:left=1701 w:header=708 w:footer=708 w:gutter=0 ");
  EXPECT_STREQ(sect.child("w:pgSz").attribute("w:w").value(), "11906");
  EXPECT_STREQ(sect.child("w:pgSz").attribute("w:h").value(), "16838");
  EXPECT_STREQ(sect.child("w:cols").attribute("w:space").value(), "708");
  EXPECT_STREQ(sect.child("w:docGrid").attribute("w:linePitch").value(), "360");
  std::string prefixes;
  for (auto a : doc.child("w:document").attributes()) prefixes += std::string(a.name()) + " ";
  EXPECT_EQ(prefixes,
            "xmlns:wpc xmlns:cx xmlns:cx1 xmlns:cx2 xmlns:cx3 xmlns:cx4 xmlns:cx5 xmlns:cx6 "
            "xmlns:cx7 xmlns:cx8 xmlns:mc xmlns:aink xmlns:am3d xmlns:o xmlns:r xmlns:m xmlns:v "
            "xmlns:wp14 xmlns:wp xmlns:w10 xmlns:w xmlns:w14 xmlns:w15 xmlns:w16cex xmlns:w16cid "
            "xmlns:w16 xmlns:w16se xmlns:wpg xmlns:wpi xmlns:wne xmlns:wps mc:Ignorable ");
  EXPECT_STREQ(doc.child("w:document").attribute("mc:Ignorable").value(),
               "w14 w15 w16se w16cid w16 w16cex wp14");
}

// Styles are compared as type:id in document order. There are 376 latent-style exceptions, all
// with different names, and the count attribute agrees.
TEST(DefaultTemplate, StylesInTheirOrder) {
  PackageParts parts = package::default_base_template();
  auto doc = parse_part(parts, "word/styles.xml");
  std::vector<std::string> styles;
  for (auto s : doc.select_nodes("/w:styles/w:style"))
    styles.push_back(fmt::format("{}:{}", s.node().attribute("w:type").value(),
                                 s.node().attribute("w:styleId").value()));
  EXPECT_EQ(styles,
            (std::vector<std::string>{
                "paragraph:Normal", "paragraph:Heading1", "paragraph:Heading2",
                "paragraph:Heading3", "paragraph:Heading4", "paragraph:Heading5",
                "paragraph:Heading6", "character:DefaultParagraphFont", "character:Heading1Char",
                "character:Heading2Char", "character:Heading3Char", "character:Heading4Char",
                "character:Heading5Char", "character:Heading6Char", "character:Hyperlink",
                "table:TableNormal", "numbering:NoList"}));
  auto latent = doc.select_nodes("/w:styles/w:latentStyles/w:lsdException");
  EXPECT_EQ(latent.size(), 376u);
  EXPECT_STREQ(doc.select_node("//w:latentStyles").node().attribute("w:count").value(), "376");
  std::set<std::string> distinct;
  for (auto n : latent) distinct.insert(n.node().attribute("w:name").value());
  EXPECT_EQ(distinct.size(), 376u);
  EXPECT_EQ(child_names(doc.child("w:styles")).front(), "w:docDefaults");

  // Per heading: size, colour, spacing before, outline level, link.
  struct H {
    const char* size;
    const char* colour;
    const char* before;
  };
  const H heads[] = {{"32", "2F5496", "240"}, {"26", "2F5496", "40"}, {"24", "1F3763", "40"},
                     {"", "2F5496", "40"},    {"", "2F5496", "40"},   {"", "1F3763", "40"}};
  // Each heading's paragraph style and its linked character style must carry the same size, colour
  // and major theme font.
  for (int i = 1; i <= 6; ++i) {
    for (const char* id : {"Heading{}", "Heading{}Char"}) {
      std::string sid = fmt::format(fmt::runtime(id), i);
      auto s = doc.select_node(fmt::format("//w:style[@w:styleId='{}']", sid).c_str()).node();
      EXPECT_STREQ(s.select_node("w:rPr/w:sz/@w:val").attribute().value(), heads[i - 1].size)
          << sid;
      EXPECT_STREQ(s.select_node("w:rPr/w:color/@w:val").attribute().value(), heads[i - 1].colour)
          << sid;
      EXPECT_STREQ(s.select_node("w:rPr/w:rFonts/@w:asciiTheme").attribute().value(), "majorHAnsi");
    }
    // Only the paragraph style has the name, base style, link, spacing and outline level. The
    // outline level runs from 0 for Heading1 to 5 for Heading6.
    auto p = doc.select_node(fmt::format("//w:style[@w:styleId='Heading{}']", i).c_str()).node();
    EXPECT_EQ(p.child("w:name").attribute("w:val").value(), fmt::format("heading {}", i));
    EXPECT_STREQ(p.child("w:basedOn").attribute("w:val").value(), "Normal");
    EXPECT_EQ(p.child("w:link").attribute("w:val").value(), fmt::format("Heading{}Char", i));
    EXPECT_STREQ(p.select_node("w:pPr/w:spacing/@w:before").attribute().value(),
                 heads[i - 1].before);
    EXPECT_STREQ(p.select_node("w:pPr/w:spacing/@w:after").attribute().value(), "0");
    EXPECT_EQ(p.select_node("w:pPr/w:outlineLvl/@w:val").attribute().as_int(), i - 1);
  }
  auto link = doc.select_node("//w:style[@w:styleId='Hyperlink']/w:rPr").node();
  EXPECT_STREQ(link.child("w:color").attribute("w:val").value(), "0563C1");
  EXPECT_STREQ(link.child("w:color").attribute("w:themeColor").value(), "hyperlink");
  EXPECT_STREQ(link.child("w:u").attribute("w:val").value(), "single");
  // The table cell margins' widths, in the order the child elements appear.
  auto margins = doc.select_node("//w:style[@w:styleId='TableNormal']//w:tblCellMar").node();
  EXPECT_EQ(attributes_of(margins.select_nodes("*"), "w:w"),
            (std::vector<std::string>{"0", "108", "0", "108"}));
  auto defaults = doc.select_node("//w:rPrDefault/w:rPr").node();
  EXPECT_STREQ(defaults.child("w:lang").attribute("w:val").value(), "es-ES");
  EXPECT_STREQ(defaults.child("w:sz").attribute("w:val").value(), "22");
  EXPECT_STREQ(doc.select_node("//w:pPrDefault//w:spacing/@w:line").attribute().value(), "259");
}

TEST(DefaultTemplate, OtherPartsCarryTheirListedValues) {
  PackageParts parts = package::default_base_template();
  auto settings = parse_part(parts, "word/settings.xml");
  EXPECT_EQ(child_names(settings.child("w:settings")),
            (std::vector<std::string>{
                "w:zoom", "w:proofState", "w:defaultTabStop", "w:hyphenationZone",
                "w:characterSpacingControl", "w:compat", "w:rsids", "m:mathPr", "w:themeFontLang",
                "w:clrSchemeMapping", "w:shapeDefaults", "w:decimalSymbol", "w:listSeparator",
                "w14:docId", "w15:chartTrackingRefBased", "w15:docId"}));
  EXPECT_EQ(attributes_of(settings.select_nodes("//w:compatSetting"), "w:name"),
            (std::vector<std::string>{
                "compatibilityMode", "overrideTableStyleFontSizeAndJustification",
                "enableOpenTypeFeatures", "doNotFlipMirrorIndents",
                "differentiateMultirowTableHeaders", "useWord2013TrackBottomHyphenation"}));
  EXPECT_EQ(attributes_of(settings.select_nodes("//w:compatSetting"), "w:val"),
            (std::vector<std::string>{"15", "1", "1", "1", "1", "0"}));

  auto rels = parse_part(parts, "word/_rels/document.xml.rels");
  // Relationship ids are in the order written, not in numeric order.
  EXPECT_EQ(attributes_of(rels.select_nodes("//Relationship"), "Id"),
            (std::vector<std::string>{"rId3", "rId2", "rId1", "rId5", "rId4"}));
  EXPECT_EQ(attributes_of(rels.select_nodes("//Relationship"), "Target"),
            (std::vector<std::string>{"webSettings.xml", "settings.xml", "styles.xml",
                                      "theme/theme1.xml", "fontTable.xml"}));
  auto package_rels = parse_part(parts, "_rels/.rels");
  EXPECT_EQ(
      attributes_of(package_rels.select_nodes("//Relationship"), "Target"),
      (std::vector<std::string>{"docProps/app.xml", "docProps/core.xml", "word/document.xml"}));

  auto types = parse_part(parts, "[Content_Types].xml");
  EXPECT_EQ(attributes_of(types.select_nodes("//Override"), "PartName"),
            (std::vector<std::string>{"/word/document.xml", "/word/styles.xml",
                                      "/word/settings.xml", "/word/webSettings.xml",
                                      "/word/fontTable.xml", "/word/theme/theme1.xml",
                                      "/docProps/core.xml", "/docProps/app.xml"}));

  auto fonts = parse_part(parts, "word/fontTable.xml");
  EXPECT_EQ(attributes_of(fonts.select_nodes("//w:font"), "w:name"),
            (std::vector<std::string>{"Calibri", "Times New Roman", "Calibri Light"}));

  auto theme = parse_part(parts, "word/theme/theme1.xml");
  EXPECT_STREQ(theme.child("a:theme").attribute("name").value(), "Office Theme");
  std::vector<std::string> colours;
  // Takes lastClr where an entry has it and val otherwise, giving one value per colour slot in
  // scheme order.
  for (auto c : theme.select_nodes("//a:clrScheme/*/*"))
    colours.push_back(c.node().attribute("lastClr") ? c.node().attribute("lastClr").value()
                                                    : c.node().attribute("val").value());
  EXPECT_EQ(colours,
            (std::vector<std::string>{"000000", "FFFFFF", "44546A", "E7E6E6", "4472C4", "ED7D31",
                                      "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"}));
  EXPECT_STREQ(theme.select_node("//a:majorFont/a:latin/@typeface").attribute().value(),
               "Calibri Light");
  EXPECT_STREQ(theme.select_node("//a:minorFont/a:latin/@typeface").attribute().value(), "Calibri");

  auto app = parse_part(parts, "docProps/app.xml");
  EXPECT_EQ(child_names(app.child("Properties")),
            (std::vector<std::string>{
                "Template", "TotalTime", "Pages", "Words", "Characters", "Application",
                "DocSecurity", "Lines", "Paragraphs", "ScaleCrop", "Company", "LinksUpToDate",
                "CharactersWithSpaces", "SharedDoc", "HyperlinksChanged", "AppVersion"}));
  // core.xml is checked as raw text, so the empty elements, the creator and the fixed created and
  // modified times must appear exactly in this order.
  const std::string& core = parts.at("docProps/core.xml").bytes();
  EXPECT_NE(
      core.find(
          "<dc:title></dc:title><dc:subject></dc:subject><dc:creator>tavrolin</dc:creator>"
          "<cp:keywords></cp:keywords><dc:description></dc:description>"
          "<cp:lastModifiedBy></cp:lastModifiedBy><cp:revision>1</cp:revision>"
          "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2000-01-01T00:00:00Z</dcterms:created>"
          "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2000-01-01T00:00:00Z</dcterms:modified>"),
      std::string::npos);
}

// The name "defaultbasetemplate" gives the built-in template and logs one Info line.
TEST_F(Zip, ParseTemplateLogsWhichTemplateItOpens) {
  auto [out, fatal] = capture(
      [] { EXPECT_EQ(app::parse_template("defaultbasetemplate"), package::default_base_template()); });
  EXPECT_FALSE(fatal);
  EXPECT_EQ(out, line(base::log::Level::Info, base::log::kParsers, "Default template"));

  char tmpl[] = "/tmp/zip-tpl-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = dir + "/t.docx";
  { std::ofstream(path, std::ios::binary) << build_zip({{"word/document.xml", "doc", 8}}); }
  // Any other text is read as a path. Two Info lines come before the archive is parsed.
  std::tie(out, fatal) = capture([&] {
    EXPECT_EQ(app::parse_template(path), (PackageParts{{"word/document.xml", "doc"}}));
  });
  EXPECT_FALSE(fatal);
  // The custom-template message ends with a blank after the path.
  EXPECT_EQ(out, line(base::log::Level::Info, base::log::kParsers, "Custom template: " + path + " ") +
                     line(base::log::Level::Info, base::log::kParsers, "Parse ZIP " + path));
  { std::ofstream(path, std::ios::binary) << "not a zip at all, just text"; }
  std::tie(out, fatal) = capture([&] { app::parse_template(path); });
  EXPECT_TRUE(fatal);
  // ends_with, because the Info lines logged before the opening failure come first.
  EXPECT_TRUE(
      out.ends_with(error_lines(base::log::kParsers, "Opening " + path + " as ZIP",
                                "Invalid Zip archive: Could not find central directory end")));
  // Removes the temporary directory and the template file inside it.
  std::filesystem::remove_all(dir);
}

}  // namespace
