#include "package/zip.hpp"

#include <bzlib.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <unordered_map>

#include "base/log.hpp"
#include "platform/memory.hpp"
#include "base/utf8.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAVROLIN_CRC_FOLDING 1
#endif

namespace tavrolin::package {

namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kMaxCommentSize = 0xFFFF;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kMethodBzip2 = 12;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

// What the writer puts into every entry.
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionMadeBy = 0x032E;               // Unix, format version 4.6
constexpr std::uint32_t kExternalAttributes = 0100755u << 16;  // regular file, rwxr-xr-x

// DEFLATE cannot expand its input more than 1032 times (a 258-byte match in two bits).
constexpr std::uint64_t kDeflateCeiling = 1032;

// Past this size an entry may expand at most kMaxExpansion times. The most repetitive
// documents word processors write stay far below (python-docx: 516 times for 200,000
// empty paragraphs, 291 for one sentence repeated; LibreOffice: 244 for 50,000 repeated
// paragraphs; Word writes DEFLATE too, whose ceiling is kDeflateCeiling), and so does
// such a document recompressed with BZIP2 (3,720); BZIP2 makes a million times of zeros.
constexpr std::uint64_t kExpansionGrace = 1 << 20;
constexpr std::uint64_t kMaxExpansion = 10000;

// Pieces in which an entry that is not kept decompressed is read through.
constexpr std::size_t kPieceSize = 256 << 10;

Error invalid(std::string_view reason) { return {fmt::format("Invalid Zip archive: {}", reason)}; }
Error unsupported(std::string_view reason) {
  return {fmt::format("Unsupported Zip archive: {}", reason)};
}

bool fits(std::string_view bytes, std::uint64_t offset, std::uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

// Little-endian reads; callers check bounds first.
std::uint16_t le16(std::string_view b, std::uint64_t at) {
  auto p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(std::string_view b, std::uint64_t at) {
  return le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}
std::uint64_t le64(std::string_view b, std::uint64_t at) {
  return le32(b, at) | static_cast<std::uint64_t>(le32(b, at + 4)) << 32;
}

constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The end record's position, searching backwards over at most a maximal comment.
std::optional<std::uint64_t> find_end_record(std::string_view b) {
  std::uint64_t last = b.size() - kEndSize;
  std::uint64_t stop = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  for (std::uint64_t pos = last;; --pos) {
    if (le32(b, pos) == kEndSig && le16(b, pos + 20) <= b.size() - pos - kEndSize) return pos;
    if (pos == stop) return std::nullopt;
  }
}

// Replaces the saturated 32-bit fields of a central header by their ZIP64 extra values.
bool apply_zip64_extra(std::string_view extra, Entry& entry, bool need_usize, bool need_csize,
                       bool need_offset) {
  for (std::uint64_t at = 0; at + 4 <= extra.size();) {
    std::uint16_t id = le16(extra, at);
    std::uint16_t size = le16(extra, at + 2);
    at += 4;
    if (size > extra.size() - at) return false;
    if (id == 0x0001) {
      std::string_view field = extra.substr(at, size);
      std::uint64_t f = 0;
      auto take = [&](std::uint64_t& value) {
        if (f + 8 > field.size()) return false;
        value = le64(field, f);
        f += 8;
        return true;
      };
      return (!need_usize || take(entry.uncompressed_size)) &&
             (!need_csize || take(entry.compressed_size)) &&
             (!need_offset || take(entry.header_offset));
    }
    at += size;
  }
  return !need_usize && !need_csize && !need_offset;
}

constexpr std::string_view kSizeMismatch = "entry size does not match its header";

// A decompressor's step: its input and output move along; the stream ended, or failed.
struct Step {
  bool end = false;
  std::optional<Error> error;
};

class Inflater {
 public:
  Inflater() : ready_(inflateInit2(&z_, -15) == Z_OK) {}
  ~Inflater() {
    if (ready_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ready() const { return ready_; }

  Step step(std::string_view& in, std::span<char>& out) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    const uInt in_before = z_.avail_in, out_before = z_.avail_out;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    in.remove_prefix(in_before - z_.avail_in);
    out = out.subspan(out_before - z_.avail_out);
    if (rc == Z_STREAM_END) return {true, {}};
    if (rc == Z_OK) return {};
    // No progress although there was room: the input ran out.
    if (rc == Z_BUF_ERROR) return {false, Error{"unexpected end of deflate stream"}};
    if (rc == Z_MEM_ERROR) return {false, Error{"out of memory"}};
    return {false, Error{fmt::format("corrupt deflate stream: {}", z_.msg ? z_.msg : "unknown error")}};
  }

 private:
  z_stream z_{};
  bool ready_;
};

class Bunzipper {
 public:
  Bunzipper() : ready_(BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK) {}
  ~Bunzipper() {
    if (ready_) BZ2_bzDecompressEnd(&bz_);
  }
  Bunzipper(const Bunzipper&) = delete;
  Bunzipper& operator=(const Bunzipper&) = delete;
  bool ready() const { return ready_; }

  Step step(std::string_view& in, std::span<char>& out) {
    bz_.next_in = const_cast<char*>(in.data());
    bz_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), UINT_MAX));
    bz_.next_out = out.data();
    bz_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), UINT_MAX));
    const unsigned in_before = bz_.avail_in, out_before = bz_.avail_out;
    const int rc = BZ2_bzDecompress(&bz_);
    in.remove_prefix(in_before - bz_.avail_in);
    out = out.subspan(out_before - bz_.avail_out);
    if (rc == BZ_STREAM_END) return {true, {}};
    if (rc == BZ_OK) {
      const bool stuck = in.empty() && in_before == bz_.avail_in && out_before == bz_.avail_out;
      return {false, stuck ? std::optional<Error>(Error{"unexpected end of bzip2 stream"}) : std::nullopt};
    }
    return {false, Error{rc == BZ_MEM_ERROR          ? "out of memory"
                         : rc == BZ_DATA_ERROR_MAGIC ? "corrupt bzip2 stream: bad signature"
                                                     : "corrupt bzip2 stream"}};
  }

 private:
  bz_stream bz_{};
  bool ready_;
};

// Runs a decompressor over a whole entry into what sink.room() offers, handing each piece
// made to sink.produced(). The stream must end with exactly the declared size: output
// beyond it stops the run at once.
template <typename Decompressor, typename Sink>
std::optional<Error> decompress(std::string_view in, std::uint64_t declared, Sink& sink) {
  Decompressor stream;
  if (!stream.ready()) return Error{"out of memory"};
  std::uint64_t total = 0;
  for (;;) {
    const std::span<char> room = sink.room();
    std::span<char> left = room;
    Step step = stream.step(in, left);
    const std::size_t made = room.size() - left.size();
    total += made;
    if (total > declared) return Error{std::string(kSizeMismatch)};
    if (!sink.produced(room.first(made))) return Error{"output refused"};
    if (step.error) return step.error;
    if (step.end) break;
  }
  if (total != declared) return Error{std::string(kSizeMismatch)};
  return std::nullopt;
}

template <typename Sink>
std::optional<Error> decompress(std::uint16_t method, std::string_view in, std::uint64_t declared,
                                Sink& sink) {
  if (method == kMethodDeflate) return decompress<Inflater>(in, declared, sink);
  if (method == kMethodBzip2) return decompress<Bunzipper>(in, declared, sink);
  return unsupported("Compression method not supported");
}

// Fills one text, taken at its final size up front when the header can be believed: no
// second copy of a part is ever made while it grows.
class TextSink {
 public:
  TextSink(std::string& out, std::uint64_t declared, std::uint64_t believable)
      : out_(out), limit_(declared == UINT64_MAX ? declared : declared + 1) {
    out_.clear();
    platform::reserve_large(out_, static_cast<std::size_t>(std::min(believable, limit_ - 1) + 1));
  }
  std::span<char> room() {
    if (used_ == out_.size()) {
      // Zero-filled a step at a time, so a header that claims more than the stream holds
      // costs only what the stream fills.
      const std::size_t next = static_cast<std::size_t>(
          std::min<std::uint64_t>(limit_, std::max<std::size_t>(used_ * 2, kPieceSize)));
      if (next > out_.capacity()) platform::grow_text(out_, next, limit_);
      out_.resize(next);
    }
    return {out_.data() + used_, out_.size() - used_};
  }
  bool produced(std::span<const char> piece) {
    used_ += piece.size();
    return true;
  }
  void finish() { out_.resize(used_); }

 private:
  std::string& out_;
  std::uint64_t limit_;  // one byte more than declared shows a longer stream
  std::size_t used_ = 0;
};

// Hands each piece to a function (which may refuse it) through one small buffer.
template <typename Take>
class PieceSink {
 public:
  explicit PieceSink(Take& take) : buffer_(new char[kPieceSize]), take_(take) {}
  std::span<char> room() { return {buffer_.get(), kPieceSize}; }
  bool produced(std::span<const char> piece) {
    return piece.empty() || take_(std::string_view(piece.data(), piece.size()));
  }

 private:
  std::unique_ptr<char[]> buffer_;
  Take& take_;
};

#ifdef TAVROLIN_CRC_FOLDING
// The CRC register (inverted form) over whole 16-byte blocks, at least four of them, by
// carry-less multiplication: four blocks are folded forward at a time, then into one, then
// reduced to 32 bits (Intel's "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction"; the constants are those of its bit-reflected CRC-32).
#define TAVROLIN_CRC_TARGET __attribute__((target("pclmul,sse4.1")))

TAVROLIN_CRC_TARGET inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x folded forward over 128 or 512 bits (keys k), plus the block that was there.
TAVROLIN_CRC_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i block) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                       block);
}

TAVROLIN_CRC_TARGET std::uint32_t crc_folded(const unsigned char* data, std::size_t size,
                                             std::uint32_t crc) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(data + 16);
  __m128i x3 = load(data + 32);
  __m128i x4 = load(data + 48);
  data += 64;
  size -= 64;
  for (; size >= 64; data += 64, size -= 64) {
    x1 = fold(x1, k1k2, load(data));
    x2 = fold(x2, k1k2, load(data + 16));
    x3 = fold(x3, k1k2, load(data + 32));
    x4 = fold(x4, k1k2, load(data + 48));
  }
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  for (; size >= 16; data += 16, size -= 16) x1 = fold(x1, k3k4, load(data));

  // 128 bits to 64, then to 32 by Barrett reduction.
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5k0, 0x00), _mm_srli_si128(x, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}
#endif

}  // namespace

std::uint32_t checksum(std::string_view data, std::uint32_t crc) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t size = data.size();
#ifdef TAVROLIN_CRC_FOLDING
  // A large part's checksum is a good share of saving it; the folding runs ten times as fast
  // as zlib's tables, where the processor has the instructions.
  static const bool folding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (folding && size >= 64) {
    const std::size_t blocks = size & ~std::size_t{15};
    crc = ~crc_folded(bytes, blocks, ~crc);
    bytes += blocks;
    size -= blocks;
  }
#endif
  return static_cast<std::uint32_t>(crc32_z(crc, bytes, size));
}

namespace {

// Code page 437 bytes as UTF-8.
std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes)
    base::utf8::append(out, c < 0x80 ? static_cast<char16_t>(c) : kCp437High[c - 0x80]);
  return out;
}

}  // namespace

std::string normalize_name(std::string_view stored) {
  stored = stored.substr(0, stored.find('\0'));
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  std::size_t at = 0;
  if (stored.size() >= 2 && is_sep(stored[0]) && is_sep(stored[1])) {
    // A network share: "//server/share/..." loses server and share.
    at = 2;
    for (int skip = 0; skip < 2; ++skip) {
      while (at < stored.size() && !is_sep(stored[at])) ++at;
      while (at < stored.size() && is_sep(stored[at])) ++at;
    }
  } else if (stored.size() >= 2 && stored[1] == ':' &&
             ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'))) {
    at = 2;
  }
  std::string out;
  while (at < stored.size()) {
    std::size_t end = at;
    while (end < stored.size() && !is_sep(stored[end])) ++end;
    std::string_view part = stored.substr(at, end - at);
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out += part;
    }
    at = end + 1;
  }
  return out;
}

std::optional<Error> open_archive(std::string_view b, Archive& archive) {
  archive = Archive{b, {}, 0};
  if (b.size() < kEndSize) return invalid("Invalid zip header");
  auto end = find_end_record(b);
  if (!end) return invalid("Could not find central directory end");
  std::uint64_t pos = *end;

  std::uint64_t disk = le16(b, pos + 4);
  std::uint64_t central_disk = le16(b, pos + 6);
  std::uint64_t entries_here = le16(b, pos + 8);
  std::uint64_t entry_count = le16(b, pos + 10);
  std::uint64_t central_size = le32(b, pos + 12);
  std::uint64_t central_offset = le32(b, pos + 16);
  std::uint64_t central_limit = pos;  // the central directory ends before this

  bool has_locator =
      pos >= kZip64LocatorSize && le32(b, pos - kZip64LocatorSize) == kZip64LocatorSig;
  if (has_locator) {
    std::uint64_t locator = pos - kZip64LocatorSize;
    std::uint32_t end64_disk = le32(b, locator + 4);
    std::uint64_t end64_offset = le64(b, locator + 8);
    std::uint32_t disks = le32(b, locator + 16);
    if (end64_disk != 0 || disks > 1)
      return unsupported("Support for multi-disk files is not implemented");
    if (locator < kZip64EndSize || end64_offset > locator - kZip64EndSize)
      return invalid("File cannot contain ZIP64 central directory end");
    if (le32(b, end64_offset) != kZip64EndSig)
      return invalid("Could not find ZIP64 central directory end");
    disk = le32(b, end64_offset + 16);
    central_disk = le32(b, end64_offset + 20);
    entries_here = le64(b, end64_offset + 24);
    entry_count = le64(b, end64_offset + 32);
    central_size = le64(b, end64_offset + 40);
    central_offset = le64(b, end64_offset + 48);
    central_limit = end64_offset;
  } else if (central_offset == 0xFFFFFFFF || central_size == 0xFFFFFFFF) {
    return invalid("Invalid zip64 locator digital signature header");
  }
  if (disk != 0 || central_disk != 0 || entries_here != entry_count)
    return unsupported("Support for multi-disk files is not implemented");
  if (central_offset > central_limit || central_size > central_limit - central_offset)
    return invalid("Invalid central directory size or offset");
  if (entry_count > central_size / kCentralHeaderSize)
    return invalid("Invalid Central Directory header");

  std::string_view dir = b.substr(central_offset, central_size);
  archive.central_offset = central_offset;
  archive.entries.reserve(entry_count);
  std::uint64_t at = 0;
  for (std::uint64_t i = 0; i < entry_count; ++i) {
    if (!fits(dir, at, kCentralHeaderSize) || le32(dir, at) != kCentralHeaderSig)
      return invalid("Invalid Central Directory header");
    std::uint16_t name_len = le16(dir, at + 28);
    std::uint16_t extra_len = le16(dir, at + 30);
    std::uint16_t comment_len = le16(dir, at + 32);
    std::uint64_t record = kCentralHeaderSize + name_len + extra_len + comment_len;
    if (!fits(dir, at, record)) return invalid("Invalid Central Directory header");
    Entry e;
    e.flags = le16(dir, at + 8);
    e.method = le16(dir, at + 10);
    e.crc32 = le32(dir, at + 16);
    e.compressed_size = le32(dir, at + 20);
    e.uncompressed_size = le32(dir, at + 24);
    e.header_offset = le32(dir, at + 42);
    std::string_view raw_name = dir.substr(at + kCentralHeaderSize, name_len);
    e.name = (e.flags & kFlagUtf8) ? std::string(raw_name) : cp437_to_utf8(raw_name);
    bool need_usize = e.uncompressed_size == 0xFFFFFFFF;
    bool need_csize = e.compressed_size == 0xFFFFFFFF;
    bool need_offset = e.header_offset == 0xFFFFFFFF;
    if (!apply_zip64_extra(dir.substr(at + kCentralHeaderSize + name_len, extra_len), e, need_usize,
                           need_csize, need_offset))
      return invalid("Invalid Central Directory header");
    archive.entries.push_back(std::move(e));
    at += record;
  }
  return std::nullopt;
}

namespace {

// Checks one entry so it can be read (not encrypted, a supported method, a sound local
// header whose data lies inside the archive) and sets its data_offset.
std::optional<Error> open_entry(const Archive& archive, Entry& entry) {
  std::string_view b = archive.bytes;
  if (entry.flags & kFlagEncrypted) return unsupported("Encrypted files are not supported");
  if (entry.method != kMethodStored && entry.method != kMethodDeflate &&
      entry.method != kMethodBzip2)
    return unsupported("Compression method not supported");
  if (!fits(b, entry.header_offset, kLocalHeaderSize) ||
      le32(b, entry.header_offset) != kLocalHeaderSig)
    return invalid("Invalid local file header");
  std::uint64_t data = entry.header_offset + kLocalHeaderSize + le16(b, entry.header_offset + 26) +
                       le16(b, entry.header_offset + 28);
  if (data > archive.central_offset || entry.compressed_size > archive.central_offset - data)
    return invalid("Invalid local file header");
  entry.data_offset = data;
  return std::nullopt;
}

}  // namespace

std::optional<Error> open_entries(Archive& archive) {
  for (Entry& e : archive.entries)
    if (auto error = open_entry(archive, e)) return error;
  // Entries that share bytes would let a small archive expand without bound.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(archive.entries.size());
  for (const Entry& e : archive.entries)
    spans.emplace_back(e.header_offset, e.data_offset + e.compressed_size);
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) return invalid("Overlapping entries");
  return std::nullopt;
}

namespace {

std::string_view entry_data(std::string_view bytes, const Entry& entry) {
  return bytes.substr(entry.data_offset, entry.compressed_size);
}

std::optional<Error> read_whole(std::string_view bytes, const Entry& entry, std::string& out) {
  const std::string_view in = entry_data(bytes, entry);
  const std::uint64_t declared = entry.uncompressed_size;
  std::optional<Error> error;
  if (entry.method == kMethodStored) {
    if (in.size() != declared) return Error{std::string(kSizeMismatch)};
    out.clear();
    platform::reserve_large(out, in.size());
    out.append(in);
  } else {
    // A DEFLATE header that claims more than its stream can make is not believed.
    const std::uint64_t believable =
        entry.method == kMethodDeflate ? in.size() * kDeflateCeiling + kPieceSize : declared;
    TextSink sink(out, declared, believable);
    error = decompress(entry.method, in, declared, sink);
    sink.finish();
  }
  if (error) return error;
  if (checksum(out) != entry.crc32) return Error{"Invalid checksum"};
  return std::nullopt;
}

// Reads an entry through in pieces, handing each to `take` (which may refuse one, ending
// the read with an error), and checks its size and CRC-32. Nothing is kept.
template <typename Take>
std::optional<Error> read_through(std::string_view bytes, const Entry& entry, Take&& take) {
  const std::string_view in = entry_data(bytes, entry);
  std::uint32_t crc = 0;
  auto check_and_take = [&](std::string_view piece) {
    crc = checksum(piece, crc);
    return take(piece);
  };
  if (entry.method == kMethodStored) {
    if (in.size() != entry.uncompressed_size) return Error{std::string(kSizeMismatch)};
    if (!check_and_take(in)) return Error{"output refused"};
  } else {
    PieceSink sink(check_and_take);
    if (auto error = decompress(entry.method, in, entry.uncompressed_size, sink)) return error;
  }
  if (crc != entry.crc32) return Error{"Invalid checksum"};
  return std::nullopt;
}

}  // namespace

// The entry was checked when the template was read: a failure now means its bytes
// changed in memory.
std::string PackedBytes::unpack() const {
  std::string out;
  if (auto error = read_whole(*archive_, entry_, out)) base::fatal(error->description);
  return out;
}

bool PackedBytes::unpack_to(const std::function<bool(std::string_view)>& write) const {
  bool refused = false;
  auto error = read_through(*archive_, entry_, [&](std::string_view piece) {
    refused = !write(piece);
    return !refused;
  });
  if (refused) return false;
  if (error) base::fatal(error->description);
  return true;
}

std::optional<Error> read_entry(const Archive& archive, const Entry& entry, std::string& out) {
  return read_whole(archive.bytes, entry, out);
}

std::optional<Error> check_expansion(const Entry& entry) {
  const std::uint64_t from = entry.compressed_size, to = entry.uncompressed_size;
  const std::uint64_t least = to / kMaxExpansion + (to % kMaxExpansion != 0);
  if (to <= kExpansionGrace || from >= least) return std::nullopt;
  return unsupported(
      fmt::format("entry expands {} bytes to {}, more than {} times", from, to, kMaxExpansion));
}

namespace {

// What the parts of a package may add up to: the writer has no ZIP64 records.
constexpr std::uint64_t kMaxPackageSize = 0xFFFFFFFF;

std::optional<Error> check_declared_sizes(const Archive& archive,
                                          std::span<const std::size_t> kept) {
  std::uint64_t total = 0;
  for (std::size_t i : kept) {
    const std::uint64_t size = archive.entries[i].uncompressed_size;
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
  }
  if (total <= kMaxPackageSize) return std::nullopt;
  return unsupported(fmt::format(
      "its entries declare {} bytes in all; a package without ZIP64 holds at most {}", total,
      kMaxPackageSize));
}

// Steps read XML parts only (the content types, relationships and the parts they name):
// those are decompressed at once. Any other part (an image, a font, an embedded file)
// stays as the archive holds it until something reads it, and so does every stored entry,
// which the archive already holds as it is.
bool decompressed_at_once(const Entry& entry, std::string_view part_name) {
  return entry.method != kMethodStored &&
         (part_name.ends_with(".xml") || part_name.ends_with(".rels"));
}

}  // namespace

package::PackageParts read_package(std::string archive_bytes, std::string_view name) {
  const auto bytes = std::make_shared<const std::string>(std::move(archive_bytes));
  Archive archive;
  const auto fail_opening = [&](const Error& error) {
    LOG_ERROR(base::log::kParsers, "Opening {} as ZIP", name);
    LOG_ERROR(base::log::kParsers, "{}", error.description);
    base::fatal(error.description);
  };
  if (auto error = open_archive(*bytes, archive)) fail_opening(*error);

  // The entries that become parts, in the order they are read: a name in normal form,
  // stored under that name (the later of two equal names).
  std::vector<std::string> names;
  std::vector<std::size_t> kept;
  std::unordered_map<std::string_view, std::size_t> by_stored_name;
  for (std::size_t i = 0; i < archive.entries.size(); ++i)
    by_stored_name[archive.entries[i].name] = i;
  std::vector<bool> taken(archive.entries.size());
  for (const Entry& entry : archive.entries) {
    std::string part_name = normalize_name(entry.name);
    auto found = by_stored_name.find(part_name);
    if (found == by_stored_name.end() || taken[found->second]) continue;
    taken[found->second] = true;
    kept.push_back(found->second);
    names.push_back(std::move(part_name));
  }
  // Refused before anything is decompressed: what these entries would take could never
  // be saved, and reading them could exhaust memory first.
  if (auto error = check_declared_sizes(archive, kept)) fail_opening(*error);
  // An entry that cannot be opened ends the run even if it would not be kept.
  if (auto error = open_entries(archive)) base::fatal(error->description);

  const auto fail_reading = [&](std::size_t k, const Error& error) {
    LOG_ERROR(base::log::kParsers, "Reading ZIP content {}", base::log::escape_controls(names[k]));
    LOG_ERROR(base::log::kParsers, "{}", error.description);
    base::fatal(error.description);
  };
  for (std::size_t k = 0; k < kept.size(); ++k)
    if (auto error = check_expansion(archive.entries[kept[k]])) fail_reading(k, *error);

  // Every kept entry is read through here, so a damaged one ends the run now, whether or
  // not a step reads it later.
  package::PackageParts parts;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const Entry& entry = archive.entries[kept[k]];
    package::Part part;
    std::optional<Error> error;
    if (decompressed_at_once(entry, names[k])) {
      std::string content;
      error = read_entry(archive, entry, content);
      part = std::move(content);
    } else {
      error = read_through(*bytes, entry, [](std::string_view) { return true; });
      part = package::Part(std::make_shared<const PackedBytes>(bytes, entry));
    }
    if (error) fail_reading(k, *error);
    parts.insert_or_assign(std::move(names[k]), std::move(part));
  }
  return parts;
}

// ---- Writer -------------------------------------------------------------------------

DosTime dos_time(const std::tm& t) {
  int year = t.tm_year + 1900;
  bool in_range = year >= 1980 && year <= 2107 && t.tm_mon >= 0 && t.tm_mon <= 11 &&
                  t.tm_mday >= 1 && t.tm_mday <= 31 && t.tm_hour >= 0 && t.tm_hour <= 23 &&
                  t.tm_min >= 0 && t.tm_min <= 59 && t.tm_sec >= 0 && t.tm_sec <= 59;
  if (!in_range) return {0, (1 << 5) | 1};
  return {static_cast<std::uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2),
          static_cast<std::uint16_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday)};
}

namespace {

void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Per entry: what both headers share, and where the local header starts.
struct Planned {
  std::string_view name;
  const package::Part* part;
  std::uint64_t size;
  std::uint16_t flags;
  std::uint32_t crc;
  std::uint32_t offset;
};

// Hands an entry's bytes to `write`: a part nothing has read comes from the template's
// archive, decompressed piece by piece. False when `write` refused a piece.
bool write_data(const Planned& e, const std::function<bool(std::string_view)>& write) {
  if (const PackedBytes* packed = e.part->packed()) return packed->unpack_to(write);
  return write(e.part->bytes());
}

// Lays out the entries; nothing when they do not fit the 32-bit records.
std::optional<std::vector<Planned>> plan(const package::PackageParts& parts) {
  if (parts.size() > 0xFFFF) return std::nullopt;
  std::vector<Planned> out;
  out.reserve(parts.size());
  std::uint64_t offset = 0;
  std::uint64_t central = 0;
  for (const auto& [name, part] : parts) {
    const PackedBytes* packed = part.packed();
    const std::uint64_t size = packed ? packed->size() : part.bytes().size();
    if (name.size() > 0xFFFF || size > 0xFFFFFFFF || offset > 0xFFFFFFFF) return std::nullopt;
    out.push_back({name, &part, size, static_cast<std::uint16_t>(is_ascii(name) ? 0 : kFlagUtf8),
                   packed ? packed->crc32() : checksum(part.bytes()),
                   static_cast<std::uint32_t>(offset)});
    offset += kLocalHeaderSize + name.size() + size;
    central += kCentralHeaderSize + name.size();
  }
  if (offset > 0xFFFFFFFF || central > 0xFFFFFFFF || offset + central > 0xFFFFFFFF)
    return std::nullopt;
  return out;
}

void header_fields(std::string& s, const Planned& e, DosTime when) {
  put16(s, kVersionNeeded);
  put16(s, e.flags);
  put16(s, kMethodStored);
  put16(s, when.time);
  put16(s, when.date);
  put32(s, e.crc);
  put32(s, static_cast<std::uint32_t>(e.size));
  put32(s, static_cast<std::uint32_t>(e.size));
  put16(s, static_cast<std::uint16_t>(e.name.size()));
  put16(s, 0);  // extra field length
}

std::string local_header(const Planned& e, DosTime when) {
  std::string s;
  put32(s, kLocalHeaderSig);
  header_fields(s, e, when);
  s += e.name;
  return s;
}

std::string central_directory(const std::vector<Planned>& entries, DosTime when) {
  std::string s;
  std::uint64_t central_offset = 0;
  for (const Planned& e : entries) {
    put32(s, kCentralHeaderSig);
    put16(s, kVersionMadeBy);
    header_fields(s, e, when);
    put16(s, 0);  // comment length
    put16(s, 0);  // disk number start
    put16(s, 0);  // internal attributes
    put32(s, kExternalAttributes);
    put32(s, e.offset);
    s += e.name;
    central_offset = e.offset + kLocalHeaderSize + e.name.size() + e.size;
  }
  std::size_t central_size = s.size();
  put32(s, kEndSig);
  put16(s, 0);
  put16(s, 0);
  put16(s, static_cast<std::uint16_t>(entries.size()));
  put16(s, static_cast<std::uint16_t>(entries.size()));
  put32(s, static_cast<std::uint32_t>(central_size));
  put32(s, static_cast<std::uint32_t>(central_offset));
  put16(s, static_cast<std::uint16_t>(kArchiveComment.size()));
  s += kArchiveComment;
  return s;
}

constexpr std::string_view kTooLarge =
    "Unsupported Zip archive: the package does not fit an archive without ZIP64";

std::string os_error_text(int code) { return std::strerror(code); }

// Buffers small writes; large ones go straight to the file.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }
  bool write(std::string_view data) {
    if (buffer_.size() + data.size() <= kBufferSize) {
      buffer_ += data;
      return true;
    }
    return flush() && (data.size() < kBufferSize ? (buffer_ += data, true) : write_all(data));
  }
  bool flush() {
    bool ok = write_all(buffer_);
    buffer_.clear();
    return ok;
  }
  int error() const { return error_; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;
  // A large part goes out in pieces: one write of a hundred megabytes took the kernel
  // several times as long as the same bytes a megabyte at a time.
  static constexpr std::size_t kPiece = 1 << 20;
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), std::min(data.size(), kPiece));
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  int fd_;
  int error_ = 0;
  std::string buffer_;
};

// Follows the symbolic links that path may be, link after link, to the file at the end of
// the chain: the one that writing through them replaces, or creates when the last link
// dangles. A relative target is taken against the folder of the link that holds it.
// errno on failure (ELOOP for a loop), 0 on success.
int follow_links(std::string& path) {
  // Linux's own limit on the links one lookup follows.
  constexpr int kMaxLinks = 40;
  std::string named;
  for (int followed = 0;; ++followed) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (followed == kMaxLinks) return ELOOP;
    named.resize(PATH_MAX);
    const ssize_t n = ::readlink(path.c_str(), named.data(), named.size());
    if (n <= 0) return n < 0 ? errno : ENOENT;
    if (static_cast<std::size_t>(n) >= named.size()) return ENAMETOOLONG;
    named.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (named.front() == '/' || slash == std::string::npos)
      path = named;
    else
      path.replace(slash + 1, std::string::npos, named);
  }
}

// A hidden name for the temporary file beside base, with a random part. Where the folder
// takes names of at most name_max bytes, base is cut short, at a character boundary, so
// that an output name near the limit still gets a temporary file.
std::string temp_name(std::string_view base, long name_max, std::uint32_t random) {
  const auto name = [&](std::string_view kept) {
    return fmt::format(".{}.{:08x}.tmp", kept, random);
  };
  std::string whole = name(base);
  const auto limit = static_cast<std::size_t>(name_max);
  if (name_max <= 0 || whole.size() <= limit) return whole;
  std::size_t keep = base.size() - std::min(base.size(), whole.size() - limit);
  while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  return name(base.substr(0, keep));
}

// The temporary file being written, for the handler of the signals that end the process:
// it must not end and leave the file behind. Set and cleared with those signals blocked,
// and read only by the handler.
char g_temp_path[PATH_MAX];
volatile sig_atomic_t g_temp_set = 0;

extern "C" void remove_temp_and_end(int signal) {
  if (g_temp_set) ::unlink(g_temp_path);
  // The handler was reset on entry and the signal is held back while it runs: raised
  // again, it ends the process as it would have without us once the handler returns.
  ::raise(signal);
}

// Every signal that can be caught and whose default action ends the process; the
// real-time ones join them at run time, where their range is known. The faults among them
// (SIGSEGV, SIGBUS, ...) still end it with their status and core, only without the
// temporary file.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
    SIGSYS};

// Installs the handler on first use, for each of those signals whose default action
// stands; one that is ignored (nohup, or SIGPIPE and SIGXFSZ, which main ignores so that
// they become write errors) or handled already (the sanitizers' SIGSEGV, SIGBUS and
// SIGFPE) is left as it is. The signals it handles.
const sigset_t& cleanup_signals() {
  static const sigset_t handled = [] {
    std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    sigset_t set;
    sigemptyset(&set);
    for (int signal : signals) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        sigaddset(&set, signal);
    }
    struct sigaction action {};
    action.sa_handler = remove_temp_and_end;
    action.sa_mask = set;  // one handler at a time
    action.sa_flags = SA_RESETHAND;
    for (int signal : signals)
      if (sigismember(&set, signal)) ::sigaction(signal, &action, nullptr);
    return set;
  }();
  return handled;
}

// Holds the handled signals back for its lifetime (installing the handler first), so the
// handler never sees a file that is being created, renamed or removed.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() { ::pthread_sigmask(SIG_BLOCK, &cleanup_signals(), &old_); }
  ~EndingSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// Where the archive is written. A regular file (or a new one) is written as a temporary
// file beside it and renamed into place at the end, so a failure never leaves a partial
// archive or destroys an earlier file. Anything else (a device, a pipe) is written directly.
class OutputFile {
 public:
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) {
      EndingSignalsBlocked blocked;
      ::unlink(temp_.c_str());
      g_temp_set = 0;
    }
  }
  // errno on failure, 0 on success.
  int open(const std::string& path) {
    // An empty path names no file; without this the temporary file would be made and
    // only the final rename would fail.
    if (path.empty()) return ENOENT;
    target_ = path;
    // Writing through symbolic links replaces the file they lead to; the links stay. A
    // loop names no file at all: writing would replace a link.
    if (int code = follow_links(target_)) return code;
    struct stat st {};
    bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    if (exists && ::access(target_.c_str(), W_OK) != 0) return errno;
    if (exists && !S_ISREG(st.st_mode)) {
      fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      return fd_ >= 0 ? 0 : errno;
    }
    std::size_t slash = target_.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // A name the folder refuses fails now, before anything is written, not at the rename.
    const long name_max = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    if (name_max > 0 && base.size() > static_cast<std::size_t>(name_max)) return ENAMETOOLONG;
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = dir + temp_name(base, name_max, rd());
      if (temp.size() >= sizeof g_temp_path) return ENAMETOOLONG;
      EndingSignalsBlocked blocked;
      int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_ = fd;
        temp_ = std::move(temp);
        std::memcpy(g_temp_path, temp_.c_str(), temp_.size() + 1);
        g_temp_set = 1;
        if (exists) ::fchmod(fd_, st.st_mode & 07777);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
  int fd() const { return fd_; }
  // A regular file, so the process's file size limit applies to it.
  bool regular() const { return !temp_.empty(); }
  // Closes the file and moves it into place; errno on failure, 0 on success.
  int commit() {
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return errno;
    if (temp_.empty()) return 0;
    EndingSignalsBlocked blocked;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return errno;
    temp_.clear();
    g_temp_set = 0;
    return 0;
  }

 private:
  int fd_ = -1;
  std::string target_;
  std::string temp_;
};

// Bytes of the archive that save_zip writes for these entries.
std::uint64_t archive_size(const std::vector<Planned>& entries) {
  std::uint64_t size = kEndSize + kArchiveComment.size();
  for (const Planned& e : entries)
    size += kLocalHeaderSize + kCentralHeaderSize + 2 * e.name.size() + e.size;
  return size;
}

// Whether the process's file size limit (ulimit -f) lets a file grow to size bytes.
bool within_file_size_limit(std::uint64_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return size <= limit.rlim_cur;
}

[[noreturn]] void fail_creating(std::string_view path, int code) {
  LOG_ERROR(base::log::kZip, "Creating file {}", base::log::escape_controls(path));
  LOG_ERROR(base::log::kZip, "{}", os_error_text(code));
  base::fatal(os_error_text(code));
}

[[noreturn]] void fail_saving(std::string_view path, const std::string& description) {
  LOG_ERROR(base::log::kZip, "Saving file {}", base::log::escape_controls(path));
  LOG_ERROR(base::log::kZip, "{}", description);
  base::fatal(description);
}

}  // namespace

std::string build_archive(const package::PackageParts& parts, DosTime when) {
  auto entries = plan(parts);
  if (!entries) return {};
  std::string out;
  for (const Planned& e : *entries) {
    out += local_header(e, when);
    write_data(e, [&](std::string_view piece) {
      out += piece;
      return true;
    });
  }
  out += central_directory(*entries, when);
  return out;
}

void save_zip(const package::PackageParts& parts, std::string_view path_view) {
  std::string path(path_view);
  OutputFile file;
  if (int code = file.open(path)) fail_creating(path, code);

  auto entries = plan(parts);
  if (!entries) fail_saving(path, std::string(kTooLarge));
  // The write that crossed the limit would fail (the signal it raises is ignored); found
  // now, nothing is written at all.
  const std::uint64_t size = archive_size(*entries);
  if (file.regular() && !within_file_size_limit(size))
    fail_saving(path, "Io Error: " + os_error_text(EFBIG));

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  DosTime when = dos_time(local);

  // The blocks are taken at once rather than page by page as the writes come, and a file
  // that replaces another is not flushed to disk on the rename. Where the file system
  // cannot do this, the writes take the blocks as before (and report what fails).
  if (file.regular()) (void)::fallocate(file.fd(), 0, 0, static_cast<off_t>(size));
  FileWriter out(file.fd());
  // Each entry reaches the file before the next starts, so an output error while writing
  // entries is told apart from one while finishing the archive.
  for (const Planned& e : *entries) {
    const auto write = [&](std::string_view piece) { return out.write(piece); };
    if (!out.write(local_header(e, when)) || !write_data(e, write) || !out.flush())
      base::fatal(fmt::format("Writing ZIP entry {}: {}", e.name, os_error_text(out.error())));
  }
  if (!out.write(central_directory(*entries, when)) || !out.flush())
    fail_saving(path, "Io Error: " + os_error_text(out.error()));
  if (int code = file.commit()) fail_saving(path, "Io Error: " + os_error_text(code));
}

}  // namespace tavrolin::package
