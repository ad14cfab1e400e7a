/*
 * Reads JSON text into a tree of trivially copyable 16-byte Values and writes values back out as
 * text. parse runs one Parser over the input. Strings are unescaped into a single buffer sized to
 * the input. The children of each open container wait on scratch stacks until its closing bracket,
 * then are copied into one contiguous block taken from the Storage chunk allocator. Parsed Values
 * only point into that Storage, so they stay usable only while the Document that owns it lives.
 * Reader failures are thrown as ParseFailure inside the reader and turned into the result's error
 * text; the writers format numbers from their digits-and-exponent form and walk containers without
 * recursion.
 */
#include "base/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavrolin::base::json {

// ---------------------------------------------------------------------------
// Value

Number Value::as_number() const {
  // A Number is rebuilt from the three fields that make_number spread over the value; any other
  // kind gives a default-constructed Number.
  if (kind_ != Kind::Number) return {};
  return Number{negative_, bits_.digits, exponent_};
}

// The view covers size_ bytes at bits_.chars with no terminator assumed; for parsed text those
// bytes live in the document's string buffer.
std::string_view Value::as_string() const {
  if (kind_ != Kind::String) return {};
  return {bits_.chars, size_};
}

// Empty containers are built with a null pointer, as run does for [] and {}, so a size of 0
// returns an empty span and never one over that pointer.
std::span<const Value> Value::elements() const {
  if (kind_ != Kind::Array || size_ == 0) return {};
  return {bits_.elements, size_};
}

std::span<const Member> Value::members() const {
  if (kind_ != Kind::Object || size_ == 0) return {};
  return {bits_.members, size_};
}

// Strings report 0 here, although their size_ is set, because only arrays and objects count as
// having a length.
std::size_t Value::length() const {
  return kind_ == Kind::Array || kind_ == Kind::Object ? size_ : 0;
}

// A missing key, or a lookup on a non-object, returns the shared null, so chains such as
// config["transform"]["libreoffice_path"] never fail part way and simply yield null.
const Value& Value::operator[](std::string_view key) const {
  // Objects have no repeated names after reading, so the first match is the member.
  for (const Member& m : members())
    if (m.name == key) return m.value;
  return null();
}

// An index out of range, or a non-array, gives the shared null rather than undefined behaviour.
const Value& Value::operator[](std::size_t index) const {
  if (kind_ != Kind::Array || index >= size_) return null();
  return bits_.elements[index];
}

// A function-local static, so every failed lookup can return a reference that outlives any
// document; a default Value is the null kind, as run relies on for the literal null.
const Value& Value::null() {
  static const Value kNull;
  return kNull;
}

Value Value::make_bool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bits_.boolean = b;
  return v;
}

Value Value::make_number(Number n) {
  Value v;
  v.kind_ = Kind::Number;
  v.negative_ = n.negative;
  v.exponent_ = n.exponent;
  v.bits_.digits = n.digits;
  return v;
}

// The value borrows data and owns nothing, so those bytes must live at least as long as the value.
Value Value::make_string(const char* data, std::uint32_t size) {
  Value v;
  v.kind_ = Kind::String;
  v.size_ = size;
  v.bits_.chars = data;
  return v;
}

Value Value::make_array(const Value* elements, std::uint32_t count) {
  Value v;
  v.kind_ = Kind::Array;
  v.size_ = count;
  v.bits_.elements = elements;
  return v;
}

Value Value::make_object(const Member* members, std::uint32_t count) {
  Value v;
  v.kind_ = Kind::Object;
  v.size_ = count;
  v.bits_.members = members;
  return v;
}

// Trivial copyability is what lets the scratch stacks move Values and Members by memcpy or mremap
// and copy them into raw storage blocks without running constructors.
static_assert(sizeof(Value) == 16);
static_assert(std::is_trivially_copyable_v<Value> && std::is_trivially_copyable_v<Member>);

// ---------------------------------------------------------------------------
// Document storage

namespace {

// Large blocks are mapped with transparent huge pages where the system offers them:
// on virtual machines a 4 KiB page fault can cost more than parsing the bytes that
// fill the page. Only whole 2 MiB ranges inside a mapping become huge pages, so the
// mapping is aligned and nothing is rounded up.
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

// On Linux, a request of 1 MiB or more is rounded up to whole pages and mapped with 2 MiB of
// slack, so that a 2 MiB-aligned start exists inside it; the slack before and after that start is
// then unmapped. Example: if mmap returns an address 1 MiB past a 2 MiB boundary, aligned is the
// next boundary, the 1 MiB head is unmapped, and the tail is base + kHuge - aligned = 1 MiB.
void* allocate_bytes(std::size_t bytes) {
#if defined(__linux__)
  if (bytes >= kLargeBlock) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t length = (bytes + page - 1) / page * page;
    void* mapped = mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto base = reinterpret_cast<std::uintptr_t>(mapped);
    auto aligned = (base + kHuge - 1) & ~(kHuge - 1);
    if (aligned > base) munmap(mapped, aligned - base);
    if (std::size_t tail = base + length + kHuge - (aligned + length))
      munmap(reinterpret_cast<void*>(aligned + length), tail);
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }
#endif
  // malloc(0) may return null, so a zero-byte request asks for one byte, keeping a null result a
  // sure sign of failure.
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The caller must pass the size it allocated with, because that size alone chooses between munmap
// and free; the rounded length matches what allocate_bytes left mapped after trimming.
void release_bytes(void* p, std::size_t bytes) {
#if defined(__linux__)
  if (bytes >= kLargeBlock) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    munmap(p, (bytes + page - 1) / page * page);
    return;
  }
#endif
  std::free(p);
}

// Grows a block to a larger size, keeping its contents. Large blocks are remapped,
// so their pages are neither copied nor touched again.
void* grow_bytes(void* p, std::size_t old_bytes, std::size_t new_bytes) {
#if defined(__linux__)
  // The path is chosen by the old size. A small block that grows past 1 MiB goes through the
  // copying fallback below into a fresh mapping, and only its later growth is remapped.
  if (old_bytes >= kLargeBlock) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t old_length = (old_bytes + page - 1) / page * page;
    const std::size_t new_length = (new_bytes + page - 1) / page * page;
    void* moved = mremap(p, old_length, new_length, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    madvise(moved, new_length, MADV_HUGEPAGE);
    return moved;
  }
#endif
  // On a first growth p is null and old_bytes is 0, so nothing is copied or released.
  void* q = allocate_bytes(new_bytes);
  if (old_bytes != 0) std::memcpy(q, p, old_bytes);
  if (p != nullptr) release_bytes(p, old_bytes);
  return q;
}

// The reader's scratch stacks: they grow as large as the largest open array or object.
template <typename T>
class ScratchStack {
  // Items are moved by raw byte copies or by remapping and are never destroyed, which is only
  // sound for trivially copyable types.
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ScratchStack() = default;
  ScratchStack(const ScratchStack&) = delete;
  ScratchStack& operator=(const ScratchStack&) = delete;
  ~ScratchStack() {
    if (data_ != nullptr) release_bytes(data_, capacity_ * sizeof(T));
  }

  void push_back(const T& item) {
    if (size_ == capacity_) grow();
    data_[size_++] = item;
  }
  // Undefined on an empty stack; place calls it only while an object frame is open, and such a
  // frame always has the member that read_member_name pushed.
  T& back() { return data_[size_ - 1]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  std::size_t size() const { return size_; }
  // Only shrinks; dropped items need no destruction, and their capacity is kept for the next
  // container.
  void shrink_to(std::size_t n) { size_ = n; }

 private:
  void grow() {
    // The first growth takes one 4 KiB page worth of items (256 Values at 16 bytes each), then
    // capacity doubles, so a stack that reaches 1 MiB switches to the remapping path.
    std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 4096 / sizeof(T));
    data_ = static_cast<T*>(grow_bytes(data_, capacity_ * sizeof(T), capacity * sizeof(T)));
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

// String bytes go into one buffer sized to the input (unescaping never makes a string
// longer, so it cannot overflow; pages never written are never made resident).
// Element and member blocks go into chunks.
struct Document::Storage {
  // Move-only owner of raw bytes. Move assignment swaps, so the block that was held before is
  // freed when the moved-from object dies.
  struct Block {
    std::byte* data = nullptr;
    std::size_t size = 0;
    Block() = default;
    explicit Block(std::size_t bytes)
        : data(static_cast<std::byte*>(allocate_bytes(bytes))), size(bytes) {}
    Block(Block&& other) noexcept
        : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}
    Block& operator=(Block&& other) noexcept {
      std::swap(data, other.data);
      std::swap(size, other.size);
      return *this;
    }
    ~Block() {
      if (data != nullptr) release_bytes(data, size);
    }
  };

  // chars is the string buffer; blocks holds every chunk and every oversized block until the
  // Storage dies; cursor and left describe the free tail of the newest chunk.
  Block chars;
  std::vector<Block> blocks;
  std::byte* cursor = nullptr;
  std::size_t left = 0;
  // Chunks start at 16 KiB and double up to a 4 MiB cap.
  std::size_t next_chunk = std::size_t{1} << 14;

  void* allocate(std::size_t bytes) {
    // Sizes are rounded up to 8 bytes so that each block carved from a chunk stays 8-aligned,
    // given that the chunk itself starts aligned; a 20-byte request takes 24.
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes > left) {
      // A block larger than a quarter chunk gets its own allocation, so the tail of
      // the current chunk is not thrown away for it.
      if (bytes > next_chunk / 4) {
        // Example: with next_chunk at 16 KiB the limit is 4 KiB, so a 5 KiB block gets its own
        // allocation while cursor and left stay on the current chunk.
        blocks.emplace_back(bytes);
        return blocks.back().data;
      }
      // Whatever remained in the previous chunk (left bytes) is abandoned here.
      blocks.emplace_back(next_chunk);
      cursor = blocks.back().data;
      left = next_chunk;
      if (next_chunk < (std::size_t{1} << 22)) next_chunk *= 2;
    }
    void* p = cursor;
    cursor += bytes;
    left -= bytes;
    return p;
  }
};

// Defaulted in this file, where Storage is a complete type, so the document's storage can be moved
// and destroyed.
Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// ---------------------------------------------------------------------------
// Reader

namespace {

// Only non-empty containers push a frame, so empty [] and {} never count toward the depth limit.
constexpr std::size_t kDepthLimit = 512;
constexpr std::size_t kPadding = 16;

// UnexpectedCharacter is the only failure whose message uses the offset.
enum class Failure : std::uint8_t { UnexpectedCharacter, UnexpectedEnd, DepthLimit, Utf8 };

struct ParseFailure {
  Failure failure;
  std::size_t offset;  // of the unexpected character
};

// Byte classes for the string scanner: 0 plain, 1 ends the fast copy.
constexpr auto kStringStop = [] {
  std::array<std::uint8_t, 256> t{};
  // Raw control bytes below 0x20 are not allowed inside strings, so they stop the fast copy and
  // read_string rejects them.
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}();

constexpr auto kWhitespace = [] {
  std::array<bool, 256> t{};
  // Besides JSON's four whitespace bytes, vertical tab and form feed are also skipped.
  for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'}) t[c] = true;
  return t;
}();

// Value keeps sizes in 32 bits. The length_error thrown here is not a ParseFailure, so it passes
// through parse_into's catch and out of parse to its caller.
std::uint32_t checked_size(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("JSON string, array or object larger than 4 GiB");
  return static_cast<std::uint32_t>(n);
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes one to four bytes for a code point up to 0x10FFFF. Example: U+00E9 is below 0x800, so it
// becomes 0xC0|(0xE9>>6) = 0xC3 followed by 0x80|(0xE9&0x3F) = 0xA9.
char* put_utf8(char* out, std::uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Length of the UTF-8 sequence starting at p (1 for a byte that starts none).
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  // The lead byte picks the length: 110xxxxx gives two, 1110xxxx three, 11110xxx four. A
  // continuation byte, a truncated sequence or a bad continuation all count as 1, so callers
  // always advance at least one byte.
  std::size_t n = *p < 0x80            ? 1
                  : (*p >> 5) == 0x6   ? 2
                  : (*p >> 4) == 0xE   ? 3
                  : (*p >> 3) == 0x1E  ? 4
                                       : 1;
  if (static_cast<std::size_t>(end - p) < n) return 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 1;
  return n;
}

// "Unexpected character: {} at ({}:{})". Lines split at LF; a CR before an LF belongs
// to no line; a final LF opens no further line.
std::string unexpected_character_message(std::string_view text, std::size_t offset) {
  // Example: for text "1\nx" with the error at offset 2, before is "1\n" with one LF, so line is
  // 1; the LF is stripped, last is "1", and the column comes out as 2, giving "Unexpected
  // character: x at (1:2)".
  std::string_view before = text.substr(0, offset);
  std::size_t line = 1;
  if (!before.empty()) {
    std::size_t feeds = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    line = before.back() == '\n' ? feeds : feeds + 1;
  }
  std::string_view last = before;
  if (!last.empty() && last.back() == '\n') {
    last.remove_suffix(1);
    if (!last.empty() && last.back() == '\r') last.remove_suffix(1);
  }
  if (std::size_t lf = last.rfind('\n'); lf != std::string_view::npos) last.remove_prefix(lf + 1);
  std::size_t column = 1;
  // The column counts characters, not bytes, so a two-byte é before the error moves it by one.
  for (std::size_t i = 0; i < last.size();) {
    i += utf8_length(reinterpret_cast<const unsigned char*>(last.data()) + i,
                     reinterpret_cast<const unsigned char*>(last.data()) + last.size());
    ++column;
  }
  auto p = reinterpret_cast<const unsigned char*>(text.data()) + offset;
  std::size_t n = utf8_length(p, reinterpret_cast<const unsigned char*>(text.data()) + text.size());
  // A byte that starts no character is shown as the replacement character.
  std::string_view shown = (n == 1 && *p >= 0x80) ? std::string_view("\xEF\xBF\xBD")
                                                   : text.substr(offset, n);
  return fmt::format("Unexpected character: {} at ({}:{})", shown, line, column);
}

}  // namespace

// An explicit stack machine in place of recursion. frames records the open containers, and the
// values and members scratch stacks hold the pending children of all open containers at once, each
// frame's start marking where its own children begin.
struct Parser {
  enum class Open : std::uint8_t { Array, Object };
  struct Frame {
    Open open;
    std::size_t start;  // first element on `values` or member on `members`
  };

  const char* begin;
  const char* p;
  const char* end;
  Document::Storage& store;
  char* chars;  // next free byte of the string buffer
  std::vector<Frame> frames;
  ScratchStack<Value> values;
  ScratchStack<Member> members;

  // The offset is taken at p, which each caller leaves on the offending byte.
  [[noreturn]] void fail(Failure f) const {
    throw ParseFailure{f, static_cast<std::size_t>(p - begin)};
  }
  [[noreturn]] void unexpected() const {
    fail(p == end ? Failure::UnexpectedEnd : Failure::UnexpectedCharacter);
  }

  void skip_whitespace() {
    while (p != end && kWhitespace[static_cast<unsigned char>(*p)]) ++p;
  }

  // Copies bytes up to the next quote, backslash or control character. The string
  // buffer has kPadding spare bytes, so whole 16-byte blocks may be stored.
  void copy_plain(char*& out) {
#if defined(__SSE2__)
    // A byte is at most 0x1F exactly when its unsigned maximum with 0x1F equals 0x1F, so this
    // single compare finds every control byte. The block is stored before it is tested, so bytes
    // past the stop are written and then overwritten by what follows.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                                  _mm_cmpeq_epi8(_mm_max_epu8(block, below_space), below_space));
      if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop))) {
        // The lowest set mask bit is the first stop byte; a mask of 0b100 keeps two plain bytes
        // and leaves p on the third.
        int n = __builtin_ctz(mask);
        p += n;
        out += n;
        return;
      }
      p += 16;
      out += 16;
    }
#endif
    while (p != end && !kStringStop[static_cast<unsigned char>(*p)]) *out++ = *p++;
  }

  // At the opening quote; leaves p after the closing one.
  std::string_view read_string() {
    ++p;
    // Strings are written one after another into the shared buffer, and a unescaped string is
    // never longer than its source, so out stays behind the input.
    char* const out_begin = chars;
    char* out = chars;
    for (;;) {
      copy_plain(out);
      if (p == end) unexpected();
      char c = *p;
      if (c == '"') {
        ++p;
        break;
      }
      // copy_plain stops only at a quote, a backslash or a control byte, so reaching here with no
      // backslash means a raw control character.
      if (c != '\\') unexpected();  // a raw control character
      ++p;
      if (p == end) unexpected();
      switch (*p) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '/': *out++ = '/'; break;
        case 'b': *out++ = '\b'; break;
        case 'f': *out++ = '\f'; break;
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'u': {
          ++p;
          std::uint32_t cp = read_hex4();
          if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate must be followed by another \u escape, and the two must
            // form a high + low pair.
            if (p == end || *p != '\\') unexpected();
            ++p;
            if (p == end || *p != 'u') unexpected();
            ++p;
            std::uint32_t low = read_hex4();
            if (cp > 0xDBFF || low < 0xDC00 || low > 0xDFFF) fail(Failure::Utf8);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          out = put_utf8(out, cp);
          // read_hex4 has already moved p past the digits, so the ++p at the bottom of the loop
          // must be skipped.
          continue;
        }
        default: unexpected();
      }
      ++p;
    }
    // Advancing the shared cursor keeps every earlier string's view valid and lets the next string
    // start right after it.
    chars = out;
    return {out_begin, static_cast<std::size_t>(out - out_begin)};
  }

  std::uint32_t read_hex4() {
    std::uint32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
      if (p == end) unexpected();
      int h = hex_value(static_cast<unsigned char>(*p));
      if (h < 0) unexpected();
      cp = (cp << 4) | static_cast<std::uint32_t>(h);
      ++p;
    }
    return cp;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Sign, 64-bit digits, 16-bit exponent. Digits past 64 bits are dropped (those
  // before the point still count in the exponent); exponents saturate at the
  // int16 bounds.
  Number read_number() {
    // Example: "12.5e3" gives digits 125 and exponent -1 + 3 = 2.
    Number n;
    if (*p == '-') {
      n.negative = true;
      ++p;
    }
    std::uint64_t digits = 0;
    bool full = false;
    std::int64_t exponent = 0;
    auto take = [&](bool before_point) {
      unsigned d = static_cast<unsigned>(*p - '0');
      // Adds the digit only if digits * 10 + d cannot pass the uint64 maximum, and the value is
      // truncated, not rounded. Example: twenty 9s stop after nineteen, so digits is nineteen 9s
      // and exponent is 1.
      if (!full && digits <= (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        digits = digits * 10 + d;
        if (!before_point) --exponent;
      } else {
        full = true;
        if (before_point) ++exponent;
      }
      ++p;
    };
    if (p == end) unexpected();
    // A leading 0 is consumed alone; in "01" the 1 is left for the caller, where it is rejected as
    // an unexpected character.
    if (*p == '0') {
      ++p;
    } else if (is_digit(*p)) {
      while (p != end && is_digit(*p)) take(true);
    } else {
      unexpected();
    }
    if (p != end && *p == '.') {
      ++p;
      if (p == end || !is_digit(*p)) unexpected();
      // Exponent grows by at most one per input byte; clamp so it cannot overflow.
      while (p != end && is_digit(*p)) {
        take(false);
        if (exponent < -(std::int64_t{1} << 40)) exponent = -(std::int64_t{1} << 40);
      }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
      ++p;
      bool minus = false;
      if (p != end && (*p == '+' || *p == '-')) {
        minus = *p == '-';
        ++p;
      }
      if (p == end || !is_digit(*p)) unexpected();
      std::int64_t written = 0;
      while (p != end && is_digit(*p)) {
        // Digits past 2^40 are still consumed but no longer added, so an exponent written with
        // many digits cannot overflow.
        if (written < (std::int64_t{1} << 40)) written = written * 10 + (*p - '0');
        ++p;
      }
      exponent += minus ? -written : written;
    }
    n.digits = digits;
    // Saturating keeps huge exponents representable; "1e99999" becomes digits 1 with exponent
    // 32767.
    n.exponent = static_cast<std::int16_t>(
        std::clamp<std::int64_t>(exponent, std::numeric_limits<std::int16_t>::min(),
                                 std::numeric_limits<std::int16_t>::max()));
    return n;
  }

  // The switch in run has already matched the first letter, so the check starts at the second;
  // text that stops mid-word reports an unexpected end.
  void expect_word(std::string_view rest) {
    ++p;
    for (char c : rest) {
      if (p == end || *p != c) unexpected();
      ++p;
    }
  }

  // Hands a finished value to the open container, or makes it the root.
  void place(const Value& v, Value& root) {
    if (frames.empty()) {
      root = v;
    } else if (frames.back().open == Open::Array) {
      values.push_back(v);
    } else {
      // The member's value slot was pushed with a null placeholder by read_member_name, and it is
      // filled here.
      members.back().value = v;
    }
  }

  // Called only for non-empty arrays, so count is at least 1; the children are copied from the
  // scratch stack into storage, and the stack drops back to the frame's start.
  Value close_array() {
    std::size_t start = frames.back().start;
    std::size_t count = values.size() - start;
    auto* block = static_cast<Value*>(store.allocate(count * sizeof(Value)));
    std::uninitialized_copy(values.begin() + start, values.end(), block);
    values.shrink_to(start);
    frames.pop_back();
    return Value::make_array(block, checked_size(count));
  }

  // A repeated name keeps the place of its first occurrence and the value of its last.
  Value close_object() {
    std::size_t start = frames.back().start;
    Member* first = members.begin() + start;
    Member* out = first;
    auto keep = [&](Member* earlier, const Member& m) {
      if (earlier != nullptr)
        earlier->value = m.value;
      else
        *out++ = m;
    };
    // Sixteen members or fewer use a linear scan of the kept prefix instead of a hash map.
    if (members.size() - start <= 16) {
      for (Member* m = first; m != members.end(); ++m) {
        Member* same = std::find_if(first, out, [&](const Member& k) { return k.name == m->name; });
        keep(same != out ? same : nullptr, *m);
      }
    } else {
      // A map of its own for each large object: clearing one sized for an earlier,
      // larger object would cost its whole bucket array every time.
      std::unordered_map<std::string_view, Member*> seen;
      seen.reserve(members.size() - start);
      for (Member* m = first; m != members.end(); ++m) {
        // The map records out, the slot this member will take if its name is new, so a later
        // duplicate writes its value there.
        auto [at, inserted] = seen.try_emplace(m->name, out);
        keep(inserted ? nullptr : at->second, *m);
      }
    }
    const std::size_t kept = static_cast<std::size_t>(out - first);
    auto* block = static_cast<Member*>(store.allocate(kept * sizeof(Member)));
    std::uninitialized_copy(first, first + kept, block);
    members.shrink_to(start);
    frames.pop_back();
    return Value::make_object(block, checked_size(kept));
  }

  // Called once the container is known to be non-empty (text that ends here is
  // incomplete rather than too deep).
  void open(Open what) {
    if (p == end) unexpected();
    // The limit is checked before pushing, so at most 512 frames can be open at once.
    if (frames.size() >= kDepthLimit) fail(Failure::DepthLimit);
    frames.push_back({what, what == Open::Array ? values.size() : members.size()});
  }

  // At the opening quote of a member name: reads name and colon, leaves p at the value.
  void read_member_name() {
    if (p == end || *p != '"') unexpected();
    std::string_view name = read_string();
    skip_whitespace();
    if (p == end || *p != ':') unexpected();
    ++p;
    // The value starts as null and is replaced by place once the member's value has been read.
    members.push_back({name, Value()});
  }

  // Each pass of the outer loop reads one value. Opening a non-empty container continues straight
  // to its first child, while the inner loop places each finished value and closes as many
  // containers as the closing brackets that follow.
  Value run() {
    Value root;
    for (;;) {
      // A value.
      skip_whitespace();
      if (p == end) unexpected();
      Value v;
      bool have_value = true;
      switch (*p) {
        case '[':
          ++p;
          skip_whitespace();
          if (p != end && *p == ']') {
            ++p;
            v = Value::make_array(nullptr, 0);
          } else {
            open(Open::Array);
            have_value = false;
          }
          break;
        case '{':
          ++p;
          skip_whitespace();
          if (p != end && *p == '}') {
            ++p;
            v = Value::make_object(nullptr, 0);
          } else {
            open(Open::Object);
            read_member_name();
            have_value = false;
          }
          break;
        case '"': {
          std::string_view s = read_string();
          v = Value::make_string(s.data(), checked_size(s.size()));
          break;
        }
        case 't': expect_word("rue"); v = Value::make_bool(true); break;
        case 'f': expect_word("alse"); v = Value::make_bool(false); break;
        case 'n': expect_word("ull"); v = Value(); break;
        default:
          if (*p == '-' || is_digit(*p)) {
            v = Value::make_number(read_number());
          } else {
            unexpected();
          }
      }
      // An opened container has no value yet; the next outer pass reads its first child.
      if (!have_value) continue;
      // After a value: close containers or move on to the next element.
      for (;;) {
        place(v, root);
        if (frames.empty()) {
          skip_whitespace();
          // After the root, only whitespace may remain; anything else is an unexpected character.
          if (p != end) unexpected();
          return root;
        }
        skip_whitespace();
        if (p == end) unexpected();
        Open top = frames.back().open;
        // After a comma, control goes back to read the next value, so a trailing comma as in
        // "[1,]" fails at the ].
        if (*p == ',') {
          ++p;
          if (top == Open::Object) {
            skip_whitespace();
            read_member_name();
          }
          break;
        }
        if (top == Open::Array && *p == ']') {
          ++p;
          v = close_array();
        } else if (top == Open::Object && *p == '}') {
          ++p;
          v = close_object();
        } else {
          unexpected();
        }
      }
    }
  }

  // The document's fields are private; the reader is their only writer.
  static void parse_into(ParseResult& result, std::string_view text) {
    auto store = std::make_unique<Document::Storage>();
    // The buffer is sized to the whole input plus kPadding, which covers the 16-byte stores in
    // copy_plain.
    store->chars = Document::Storage::Block(text.size() + kPadding);
    Parser parser{text.data(), text.data(), text.data() + text.size(), *store,
                  reinterpret_cast<char*>(store->chars.data), {}, {}, {}};
    try {
      // root_ is assigned only when run returns. On a failure the storage is freed by its owning
      // pointer, and the result carries the error text.
      result.document.root_ = parser.run();
      result.document.storage_ = std::move(store);
    } catch (const ParseFailure& f) {
      switch (f.failure) {
        case Failure::UnexpectedCharacter:
          result.error = unexpected_character_message(text, f.offset);
          break;
        case Failure::UnexpectedEnd: result.error = "Unexpected end of JSON"; break;
        case Failure::DepthLimit: result.error = "Exceeded depth limit"; break;
        case Failure::Utf8: result.error = "Failed to parse UTF-8 bytes"; break;
      }
    }
  }
};

ParseResult parse(std::string_view text) {
  ParseResult result;
  Parser::parse_into(result, text);
  return result;
}

// ---------------------------------------------------------------------------
// Writers

namespace {

// Example: digits "125" with exponent 4 gives "1.25e4".
void append_scientific(std::string& out, std::string_view digits, int exponent) {
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits.substr(1));
  }
  out += 'e';
  out += std::to_string(exponent);
}

}  // namespace

// The value is digits times 10 to the exponent. Example: 125 with exponent -1 gives "12.5", with
// -5 gives "0.00125", and with 20 gives "1.25e22", because 3 + 20 passes 20 digits and the
// scientific exponent is 20 + 3 - 1.
std::string number_text(const Number& n) {
  // 24 bytes hold the 20 decimal digits of the largest uint64.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n.digits);
  std::string_view digits(buf, static_cast<std::size_t>(end - buf));
  const int count = static_cast<int>(digits.size());
  const int e = n.exponent;

  std::string out;
  if (n.negative) out += '-';
  if (e == 0) {
    out.append(digits);
  } else if (e > 0) {
    if (n.digits == 0) {
      out += '0';  // 0e5 is zero, not a run of zeros
    } else if (count + e <= 20) {
      out.append(digits);
      out.append(static_cast<std::size_t>(e), '0');
    } else {
      append_scientific(out, digits, e + count - 1);
    }
  } else if (e >= -17) {
    const int after = -e;
    if (count > after) {
      out.append(digits.substr(0, static_cast<std::size_t>(count - after)));
      out += '.';
      out.append(digits.substr(static_cast<std::size_t>(count - after)));
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(after - count), '0');
      out.append(digits);
    }
  } else {
    append_scientific(out, digits, e + count - 1);
  }
  return out;
}

// Strings come back raw and unquoted. Containers also fall to the default and give "null", so
// message_form sends them to to_compact first.
std::string scalar_text(const Value& v) {
  switch (v.kind()) {
    case Kind::String: return std::string(v.as_string());
    case Kind::Number: return number_text(v.as_number());
    case Kind::Bool: return v.as_bool() ? "true" : "false";
    default: return "null";
  }
}

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
  }
  out.append(s.substr(run));
  out += '"';
}

namespace {

void append_scalar(std::string& out, const Value& v) {
  if (v.is_string())
    append_quoted(out, v.as_string());
  else
    out += scalar_text(v);
}

}  // namespace

// Each frame holds a container and the index of its next child. Example: [1,{"a":true}] is written
// back as [1,{"a":true}] with no spaces.
std::string to_compact(const Value& v) {
  // Iterative, so hand-built trees of any depth are safe to write.
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  std::string out;
  std::vector<Frame> stack;
  auto enter = [&](const Value& x) {
    if (x.is_array()) {
      out += '[';
      stack.push_back({&x, 0});
    } else if (x.is_object()) {
      out += '{';
      stack.push_back({&x, 0});
    } else {
      append_scalar(out, x);
    }
  };
  enter(v);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Value& c = *top.container;
    // A container is closed only once all its children are written; an empty one closes on its
    // first visit.
    if (top.next == c.length()) {
      out += c.is_array() ? ']' : '}';
      stack.pop_back();
      continue;
    }
    std::size_t i = top.next++;
    // A comma goes before every child except the first.
    if (i > 0) out += ',';
    if (c.is_array()) {
      enter(c.elements()[i]);
    } else {
      const Member& m = c.members()[i];
      append_quoted(out, m.name);
      out += ':';
      enter(m.value);
    }
  }
  return out;
}

// Scalars, including strings, are written bare, while containers are written as compact JSON.
std::string message_form(const Value& v) {
  if (v.is_array() || v.is_object()) return to_compact(v);
  return scalar_text(v);
}

}  // namespace tavrolin::base::json
