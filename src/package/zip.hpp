// Our own small ZIP reader and writer (stored, deflate and BZIP2 entries).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/package.hpp"

namespace tavrolin::package {

// Writes every part as a stored entry into a new archive at path (through a temporary
// file renamed into place). Failures end the run with their error lines.
void save_zip(const package::PackageParts& parts, std::string_view path);

// The archive comment every saved package carries.
inline constexpr std::string_view kArchiveComment = "stored package";

// MS-DOS time and date of a local time; 1980-01-01 00:00:00 when it cannot be
// represented (year before 1980 or after 2107, a field out of range).
struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
DosTime dos_time(const std::tm& local);

// The CRC-32 of the data (zlib's crc32), as the writer records it; given the CRC-32 of
// the bytes before, that of the whole.
std::uint32_t checksum(std::string_view data, std::uint32_t crc = 0);

// The archive bytes save_zip writes, for the given entry time.
std::string build_archive(const package::PackageParts& parts, DosTime when);

// One central directory entry. Offsets are into the archive's bytes.
struct Entry {
  std::string name;  // UTF-8 (flag bit 11) or decoded from code page 437
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t header_offset = 0;  // local header
  std::uint64_t data_offset = 0;    // set by open_entries
};

// A template entry that was read through and checked, kept as the archive holds it (an
// image need not be held both compressed and decompressed). The parts of one package share
// the archive's bytes. The package writer copies the entry from there; the first read of
// the part decompresses it.
class PackedBytes {
 public:
  PackedBytes(std::shared_ptr<const std::string> archive, const Entry& entry)
      : archive_(std::move(archive)), entry_(entry) {}

  std::uint64_t size() const { return entry_.uncompressed_size; }
  std::uint32_t crc32() const { return entry_.crc32; }
  std::string unpack() const;
  // Hands the decompressed bytes to `write` piece by piece; false as soon as `write` is.
  bool unpack_to(const std::function<bool(std::string_view)>& write) const;

 private:
  std::shared_ptr<const std::string> archive_;
  Entry entry_;
};

// An opened archive: views the bytes, which must outlive it.
struct Archive {
  std::string_view bytes;
  std::vector<Entry> entries;        // central directory order
  std::uint64_t central_offset = 0;  // entry data must end before it
};

// Reader failures carry the description a log line shows.
struct Error {
  std::string description;
};

// Locates the end record (ZIP64 included) and reads the central directory.
// Descriptions: "Invalid Zip archive: <reason>", "Unsupported Zip archive: <reason>".
std::optional<Error> open_archive(std::string_view bytes, Archive& archive);

// Checks every entry so it can be read (not encrypted, a supported method, a sound local
// header whose data lies inside the archive) and sets its data_offset, in order; also
// rejects entries whose data overlap.
std::optional<Error> open_entries(Archive& archive);

// Decompresses an opened entry, checking its size and CRC-32.
std::optional<Error> read_entry(const Archive& archive, const Entry& entry, std::string& out);

// Refuses an entry that expands more than any document's entry does (beyond a size
// every entry may have): "Unsupported Zip archive: entry expands ...".
std::optional<Error> check_expansion(const Entry& entry);

// A stored name brought into normal form: cut at NUL, "/" and "\" separators, no empty,
// "." or ".." components, no drive or share prefix, joined with "/".
std::string normalize_name(std::string_view stored);

// The parts of a template archive: every entry whose stored name is in normal form
// (the later one of two equal names). Failures log their lines (under the template's
// name) and end the run; so does a package whose entries declare more than an archive without
// ZIP64 can hold, or an entry that expands too far, before any entry is decompressed.
// Parts that steps do not read stay compressed in the archive bytes, which they keep.
package::PackageParts read_package(std::string bytes, std::string_view name);

}  // namespace tavrolin::package
