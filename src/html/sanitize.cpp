#include "html/sanitize.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/well_nested.hpp"
#include "base/log.hpp"
#include "platform/memory.hpp"
#include "base/text.hpp"
#include "base/text_writer.hpp"
#include "base/utf8.hpp"

namespace tavrolin::html {

namespace {

// Every failure of this step is one error line with its cause.
[[noreturn]] void fail_html_content(std::string_view cause) {
  LOG_ERROR(base::log::kParsers, "Problem parsing HTML content: {}", cause);
  base::fatal(fmt::format("Problem parsing HTML content: {}", cause));
}

[[noreturn]] void fail_html_utf8(std::string_view bytes) {
  fail_html_content(base::utf8::error_description(bytes));
}

// ---- Parser memory ------------------------------------------------------------------

}  // namespace

// gumbo allocates one small block per node, attribute and string, and frees some of them
// (names and buffers of the tokens) as it goes. This arena is faster than malloc, smaller
// than its per-block headers, and drops the whole tree at once; its chunks are kept from
// one parse to the next, so a page sanitised twice touches fresh memory once. Chunks are
// cut into pages, each holding blocks of one size class: a freed small block goes to its
// class's free list (the page tells the class) and is handed out again, so token garbage
// takes no room of its own. Larger blocks are never reused. gumbo never checks for a
// failed allocation, so running out of memory jumps back to the parse call instead.
class ParserArena {
 public:
  ParserArena() = default;
  ParserArena(const ParserArena&) = delete;
  ParserArena& operator=(const ParserArena&) = delete;
  ~ParserArena() { release(); }

  // Makes every block handed out so far free again, keeping the chunks for the next parse;
  // the first chunk of an arena that has none yet is sized for an input of this size.
  void rewind(std::size_t input_size) {
    if (first_ == nullptr) next_chunk_ = std::clamp<std::size_t>(input_size * 4, kMinChunk, kMaxChunk);
    for (Chunk* chunk = first_; chunk != nullptr; chunk = chunk->next) {
      chunk->pages_touched = std::max(chunk->pages_touched, chunk->pages_used);
      chunk->pages_used = 0;
    }
    current_ = first_;
    free_lists_ = {};
    runs_ = {};
  }

  // Gives every chunk back, as ordinary pages: the pages no parse took go to the kernel
  // (the huge page a parse only began would otherwise stay resident in full), and the
  // steps after the parse, which reuse this memory, take fresh pages 4 KiB at a time, so
  // that the run's peak is what they use.
  void release() {
    while (first_ != nullptr) {
      Chunk* next = first_->next;
      const std::size_t touched = std::max(first_->pages_touched, first_->pages_used);
      char* const end = first_->pages + first_->page_count * kPage;
      platform::discard_pages(first_->pages + touched * kPage, (first_->page_count - touched) * kPage);
      platform::advise_huge_pages_around(first_, static_cast<std::size_t>(end - reinterpret_cast<char*>(first_)), false);
      std::free(first_);
      first_ = next;
    }
    current_ = nullptr;
    free_lists_ = {};
    runs_ = {};
  }

  GumboOptions options() {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserArena::allocate;
    options.deallocator = &ParserArena::deallocate;
    options.userdata = this;
    // By default every parse error keeps a copy of the open-element stack.
    options.max_errors = 0;
    return options;
  }

  std::jmp_buf out_of_memory;

 private:
  static constexpr std::size_t kPage = std::size_t{1} << 16;
  static constexpr std::size_t kMinChunk = 4 * kPage;
  static constexpr std::size_t kMaxChunk = std::size_t{64} << 20;
  // gumbo's blocks hold pointers and integers, nothing wider.
  static constexpr std::size_t kAlign = alignof(void*);
  static constexpr std::size_t kSmallLimit = 256;
  static constexpr std::size_t kClasses = kSmallLimit / kAlign + 1;  // 0: larger blocks
  static constexpr std::uint8_t kLarge = 0;

  // A chunk begins with this header and its page table (the class of each page), then
  // its pages, aligned to the page size.
  struct Chunk {
    Chunk* next;
    char* pages;
    std::size_t page_count;
    std::size_t pages_used;
    std::size_t pages_touched;  // the most any parse used
    std::uint8_t* page_class() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    const std::uint8_t* page_class() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
    bool holds(const char* at) const { return at >= pages && at < pages + page_count * kPage; }
  };
  struct FreeBlock {
    FreeBlock* next;
  };
  // The pages of one class being filled.
  struct Run {
    char* next = nullptr;
    char* end = nullptr;
  };

  static void* allocate(void* self, std::size_t size) {
    return static_cast<ParserArena*>(self)->take(size);
  }
  static void deallocate(void* self, void* block) {
    if (block != nullptr) static_cast<ParserArena*>(self)->give_back(block);
  }

  // Called for every block gumbo takes: the common cases first, the rest out of line.
  void* take(std::size_t size) {
    size = size <= kAlign ? kAlign : (size + kAlign - 1) & ~(kAlign - 1);
    const std::size_t size_class = size <= kSmallLimit ? size / kAlign : kLarge;
    if (FreeBlock* block = free_lists_[size_class]) {  // never set for larger blocks
      free_lists_[size_class] = block->next;
      return block;
    }
    Run& run = runs_[size_class];
    if (size > static_cast<std::size_t>(run.end - run.next)) [[unlikely]]
      refill(run, size, size_class);
    void* block = run.next;
    run.next += size;
    return block;
  }

  [[gnu::noinline]] void refill(Run& run, std::size_t size, std::size_t size_class) {
    const std::size_t pages = (size + kPage - 1) / kPage;
    run.next = take_pages(pages, static_cast<std::uint8_t>(size_class));
    run.end = run.next + pages * kPage;
  }

  void give_back(void* block) {
    const auto at = static_cast<const char*>(block);
    const Chunk* chunk = current_->holds(at) ? current_ : first_;
    while (chunk != nullptr && !chunk->holds(at)) chunk = chunk->next;
    if (chunk == nullptr) return;
    const std::uint8_t size_class = chunk->page_class()[static_cast<std::size_t>(at - chunk->pages) / kPage];
    if (size_class == kLarge) return;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = free_lists_[size_class];
    free_lists_[size_class] = freed;
  }

  // Pages from the current chunk, else from the next kept one, else from a new chunk
  // placed after the current one.
  char* take_pages(std::size_t count, std::uint8_t size_class) {
    if (current_ == nullptr) insert_chunk(count);
    while (current_->page_count - current_->pages_used < count) {
      Chunk* next = current_->next;
      if (next != nullptr && next->page_count - next->pages_used >= count)
        current_ = next;
      else
        insert_chunk(count);
    }
    char* pages = current_->pages + current_->pages_used * kPage;
    std::fill_n(current_->page_class() + current_->pages_used, count, size_class);
    current_->pages_used += count;
    return pages;
  }

  void insert_chunk(std::size_t min_pages) {
    const std::size_t want = std::max(next_chunk_, min_pages * kPage);
    const std::size_t page_count = want / kPage + (want % kPage != 0);
    const std::size_t header = sizeof(Chunk) + page_count;
    const std::size_t chunk_size = header + kPage + page_count * kPage;
    auto* chunk = static_cast<Chunk*>(std::malloc(chunk_size));
    if (chunk == nullptr) std::longjmp(out_of_memory, 1);
    // Filled from the start: one fault per 2 MiB instead of one per 4 KiB.
    platform::advise_huge_pages_around(chunk, chunk_size, true);
    const auto pages = (reinterpret_cast<std::uintptr_t>(chunk) + header + kPage - 1) & ~(kPage - 1);
    chunk->pages = reinterpret_cast<char*>(pages);
    chunk->page_count = page_count;
    chunk->pages_used = 0;
    chunk->pages_touched = 0;
    if (current_ == nullptr) {
      chunk->next = first_;
      first_ = chunk;
    } else {
      chunk->next = current_->next;
      current_->next = chunk;
    }
    current_ = chunk;
    next_chunk_ = std::min(next_chunk_ * 2, kMaxChunk);
  }

  Chunk* first_ = nullptr;
  Chunk* current_ = nullptr;
  std::array<FreeBlock*, kClasses> free_lists_{};
  std::array<Run, kClasses> runs_{};
  std::size_t next_chunk_ = kMinChunk;
};

namespace {

// The whole document; nullptr when memory ran out (the arena is then still to be released).
GumboOutput* parse_document(ParserArena& arena, std::string_view text) {
  arena.rewind(text.size());
  const GumboOptions options = arena.options();
  if (setjmp(arena.out_of_memory) != 0) return nullptr;
  return gumbo_parse_with_options(&options, text.data(), text.size());
}

// ---- Numeric references past 31 bits --------------------------------------------------
//
// gumbo adds up the digits of a numeric character reference in an int. Past 0x7FFFFFFF
// the value wraps, and the reference becomes some other character, a lone byte, a NUL
// that ends the text, or (at -1, which &#xFFFFFFFF; gives) an "&" that swallows the
// character after the reference. Every value past 0x10FFFF stands for U+FFFD, as gumbo
// decodes it below the wrap. So gumbo parses a copy of the page in which the digits of
// each such reference are replaced by as many digits of a value it decodes to U+FFFD;
// where gumbo keeps the text as written (raw text, CDATA sections, comments, names), the
// serialiser writes the page's digits back. Each spelling gets a value no other reference of the
// page has, so that names gumbo compares stay equal or unequal as they were.
class SourceText {
 public:
  explicit SourceText(std::string_view original);

  // The text for gumbo.
  std::string_view parsed() const { return parsed_; }
  bool replaced_any() const { return !replaced_.empty(); }

  // The page's own bytes where gumbo points into the text it parsed.
  GumboStringPiece original(const GumboStringPiece& piece) const {
    const std::size_t at = offset(piece.data);
    if (!replaced_any() || at > parsed_.size()) return piece;
    return {original_.data() + at, piece.length};
  }

  // Writes the replaced digits back into a text that gumbo copied as it stands (lowered,
  // for a name) from the parsed text at `from`. The "&#" of the text and of the parsed
  // text from there on match one to one, as gumbo's copying changes none. In SVG and
  // MathML one text may join CDATA sections and decoded text, which breaks that match:
  // digits are only written over the replacement, so such a text may keep it.
  void restore(std::string& text, const char* from, bool lowered) const {
    std::size_t at = offset(from);
    if (at > parsed_.size()) return;
    auto next = std::lower_bound(replaced_.begin(), replaced_.end(), at,
                                 [](const Replaced& r, std::size_t position) { return r.at < position; });
    for (std::size_t t = text.find("&#"); t != std::string::npos && next != replaced_.end();
         t = text.find("&#", t + 2), at += 2) {
      at = parsed_.find("&#", at);
      if (at == std::string_view::npos) return;
      while (next != replaced_.end() && next->at < at) ++next;
      if (next == replaced_.end() || next->at != at) continue;
      const std::size_t digits = t + (next->digits - at);
      if (digits > text.size() ||
          std::string_view(text).substr(digits, next->count) != parsed_.substr(next->digits, next->count))
        continue;
      for (std::size_t i = 0; i < next->count; ++i) {
        const char c = original_[next->digits + i];
        text[digits + i] = lowered ? base::text::ascii_lower(c) : c;
      }
    }
  }

 private:
  struct Replaced {
    std::size_t at;  // of the "&#"
    std::size_t digits;
    std::size_t count;
    bool hex;
  };

  std::size_t offset(const char* at) const {
    return reinterpret_cast<std::uintptr_t>(at) - reinterpret_cast<std::uintptr_t>(parsed_.data());
  }

  static bool is_digit(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  }

  // The reference's value, or nothing past 0x7FFFFFFF.
  static std::optional<std::uint32_t> value(std::string_view digits, bool hex) {
    std::uint64_t sum = 0;
    for (const char c : digits) {
      const int digit = c <= '9' ? c - '0' : base::text::ascii_lower(c) - 'a' + 10;
      sum = sum * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
      if (sum > 0x7FFFFFFF) return std::nullopt;
    }
    return static_cast<std::uint32_t>(sum);
  }

  std::string_view original_;
  std::string copy_;
  std::string_view parsed_;
  std::vector<Replaced> replaced_;  // in the order of the text
};

SourceText::SourceText(std::string_view original) : original_(original), parsed_(original) {
  std::unordered_set<std::uint32_t> taken;  // values past 0x10FFFF the page spells out
  for (std::size_t at = original.find("&#"); at != std::string_view::npos; at = original.find("&#", at + 2)) {
    std::size_t end = at + 2;
    const bool hex = end < original.size() && (original[end] == 'x' || original[end] == 'X');
    const std::size_t digits = end += hex;
    while (end < original.size() && is_digit(original[end], hex)) ++end;
    if (end == digits) continue;
    if (const auto v = value(original.substr(digits, end - digits), hex)) {
      if (*v > 0x10FFFF) taken.insert(*v);
      continue;
    }
    replaced_.push_back({at, digits, end - digits, hex});
  }
  if (replaced_.empty()) return;

  copy_.assign(original);
  std::unordered_map<std::string, std::uint32_t> values;  // by spelling, as a name lowers it
  std::uint32_t next = 0x110000;
  for (const Replaced& r : replaced_) {
    std::string spelling = base::text::ascii_lower(std::string(original.substr(r.at, r.digits + r.count - r.at)));
    const auto [it, fresh] = values.try_emplace(std::move(spelling), 0);
    if (fresh) {
      while (taken.contains(next)) ++next;
      it->second = next++;
    }
    const std::string digits =
        r.hex ? fmt::format("{:0{}x}", it->second, r.count) : fmt::format("{:0{}}", it->second, r.count);
    copy_.replace(r.digits, r.count, digits);
  }
  parsed_ = copy_;
}

// ---- Serialiser ---------------------------------------------------------------------

using TagSet = std::array<bool, GUMBO_TAG_LAST + 1>;

constexpr TagSet tag_set(std::initializer_list<GumboTag> tags) {
  TagSet set{};
  for (GumboTag t : tags) set[t] = true;
  return set;
}

// HTML elements written without end tag and without children.
constexpr TagSet kVoidElements = tag_set({
    GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR,
    GUMBO_TAG_COL, GUMBO_TAG_EMBED, GUMBO_TAG_FRAME, GUMBO_TAG_HR, GUMBO_TAG_IMG,
    GUMBO_TAG_INPUT, GUMBO_TAG_KEYGEN, GUMBO_TAG_LINK, GUMBO_TAG_META, GUMBO_TAG_PARAM,
    GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_WBR,
});

// HTML elements whose text is written as it stands; noscript because scripting is on.
constexpr TagSet kRawTextParents = tag_set({
    GUMBO_TAG_STYLE, GUMBO_TAG_SCRIPT, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED,
    GUMBO_TAG_NOFRAMES, GUMBO_TAG_NOSCRIPT, GUMBO_TAG_PLAINTEXT,
});

struct Escape {
  std::string_view from;
  std::string_view to;
};
constexpr std::array<Escape, 4> kTextEscapes{{
    {"&", "&amp;"}, {"\u00A0", "&nbsp;"}, {"<", "&lt;"}, {">", "&gt;"}}};
constexpr std::array<Escape, 3> kAttributeEscapes{{
    {"&", "&amp;"}, {"\u00A0", "&nbsp;"}, {"\"", "&quot;"}}};

using Out = base::text::Writer;

// The bytes where a run of plain text ends: the first bytes of the texts an escape table
// replaces, and the NUL that ends gumbo's strings (gumbo's text holds no NUL of its own).
template <std::size_t N>
constexpr std::array<bool, 256> run_ends(const std::array<Escape, N>& escapes) {
  std::array<bool, 256> ends{};
  ends[0] = true;
  for (const Escape& e : escapes) ends[static_cast<unsigned char>(e.from[0])] = true;
  return ends;
}
constexpr auto kTextRunEnds = run_ends(kTextEscapes);
constexpr auto kAttributeRunEnds = run_ends(kAttributeEscapes);

// Copies gumbo's NUL-terminated text to out in runs between the bytes that may start
// an escape. Comparing with an escape reads at most one byte past the matched first
// byte, and that byte is at most the NUL.
template <std::size_t N>
void append_escaped(Out& out, const char* text, const std::array<Escape, N>& escapes,
                    const std::array<bool, 256>& run_end) {
  const char* run = text;
  const char* p = text;
  for (;;) {
    while (!run_end[static_cast<unsigned char>(*p)]) ++p;
    if (*p == '\0') break;
    bool replaced = false;
    for (const Escape& e : escapes) {
      if (std::char_traits<char>::compare(p, e.from.data(), e.from.size()) == 0) {
        out.append(run, p);
        out += e.to;
        p += e.from.size();
        run = p;
        replaced = true;
        break;
      }
    }
    if (!replaced) ++p;  // the lead byte of some other character
  }
  out.append(run, p);
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// A name as the tokenizer stores it: ASCII upper case lowered and NUL replaced.
template <class Text>
void append_tokenized_name(Text& out, std::string_view name) {
  for (const char c : name) {
    if (c == '\0')
      out += kReplacementCharacter;
    else
      out += base::text::ascii_lower(c);
  }
}

// An unknown tag's name as the tokenizer stored it, from the start tag's text in the page.
// That text can begin with an end tag the tokenizer ignored ("</><my-card>"): the tag
// begins at the first "<" before a letter.
void append_unknown_tag_name(Out& out, const GumboStringPiece& original) {
  std::string_view tag(original.data == nullptr ? "" : original.data, original.length);
  for (std::size_t lt = tag.find('<'); lt != std::string_view::npos; lt = tag.find('<', lt + 1)) {
    if (lt + 1 < tag.size() && base::text::ascii_lower(tag[lt + 1]) >= 'a' && base::text::ascii_lower(tag[lt + 1]) <= 'z') {
      tag.remove_prefix(lt + 1);
      break;
    }
  }
  append_tokenized_name(out, tag.substr(0, tag.find_first_of("\t\n\f\r />")));
}

// gumbo's names of the tags it knows, measured once.
const std::array<std::string_view, GUMBO_TAG_LAST>& tag_names() {
  static const auto names = [] {
    std::array<std::string_view, GUMBO_TAG_LAST> names{};
    for (int tag = 0; tag < GUMBO_TAG_LAST; ++tag)
      names[tag] = gumbo_normalized_tagname(static_cast<GumboTag>(tag));
    return names;
  }();
  return names;
}

// Writes the element's qualified name as the parser stored it.
void append_element_name(Out& out, const GumboElement& element, const SourceText& source) {
  const std::size_t start = out.size();
  if (element.tag == GUMBO_TAG_UNKNOWN)
    append_unknown_tag_name(out, source.original(element.original_tag));
  else
    out += tag_names()[element.tag];
  if (element.tag_namespace != GUMBO_NAMESPACE_SVG) return;
  // SVG keeps the mixed case of its own names (foreignObject, clipPath, ...).
  const GumboStringPiece lowered{out.data() + start, out.size() - start};
  if (const char* svg_name = gumbo_normalize_svg_tagname(&lowered)) {
    out.resize(start);
    out += svg_name;
  }
}

// The attribute's name where it is not gumbo's: repaired, or with replaced digits written
// back. gumbo keeps the name of a repeated attribute without value in its buffer and puts
// it in front of the next attribute's name ("<input disabled disabled type=x>" gives
// "disabledtype"); its source text then spans both names. The name is the last of them,
// as the tokenizer lowers it.
std::optional<std::string> own_attribute_name(const GumboAttribute& attribute, const SourceText& source) {
  const GumboStringPiece piece = source.original(attribute.original_name);
  const std::string_view written(piece.data, piece.length);
  const std::size_t cut = written.find_last_of("\t\n\f\r /");
  std::string name;
  if (!written.empty() && cut != std::string_view::npos) {
    append_tokenized_name(name, written.substr(cut + 1));
    return name;
  }
  if (!source.replaced_any() || std::strstr(attribute.name, "&#") == nullptr) return std::nullopt;
  name = attribute.name;
  source.restore(name, attribute.original_name.data, true);
  return name;
}

void append_attribute(Out& out, std::string_view name, const GumboAttribute& attribute) {
  out += ' ';
  switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_NONE: break;
    case GUMBO_ATTR_NAMESPACE_XLINK: out += "xlink:"; break;
    case GUMBO_ATTR_NAMESPACE_XML: out += "xml:"; break;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      if (name != "xmlns") out += "xmlns:";
      break;
  }
  out += name;
  out += "=\"";
  append_escaped(out, attribute.value, kAttributeEscapes, kAttributeRunEnds);
  out += '"';
}

void append_attributes(Out& out, const GumboVector& attributes, const SourceText& source) {
  // The first of two attributes of one name wins. gumbo keeps names apart itself, but once
  // a name needed repairing, later attributes can repeat it: from there on the names
  // written are kept.
  const auto attribute_at = [&](unsigned i) -> const GumboAttribute& {
    return *static_cast<const GumboAttribute*>(attributes.data[i]);
  };
  std::optional<std::unordered_set<std::string>> written;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const GumboAttribute& attribute = attribute_at(i);
    std::optional<std::string> own = own_attribute_name(attribute, source);
    if (!own && !written) {
      append_attribute(out, attribute.name, attribute);
      continue;
    }
    if (!written) {
      written.emplace();
      for (unsigned k = 0; k < i; ++k)
        written->insert(own_attribute_name(attribute_at(k), source).value_or(attribute_at(k).name));
    }
    const auto [at, fresh] = written->insert(own ? std::move(*own) : std::string(attribute.name));
    if (fresh) append_attribute(out, *at, attribute);
  }
}

// HTML elements whose text gumbo keeps as written.
constexpr TagSet kLiteralTextParents = tag_set({
    GUMBO_TAG_STYLE, GUMBO_TAG_SCRIPT, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED,
    GUMBO_TAG_NOFRAMES, GUMBO_TAG_PLAINTEXT,
});

// Whether gumbo kept some of a text as written: all of it in a raw text element, CDATA
// sections in SVG and MathML.
bool kept_as_written(const GumboText& text, const GumboNode& parent) {
  if (parent.type != GUMBO_NODE_ELEMENT && parent.type != GUMBO_NODE_TEMPLATE) return false;
  if (parent.v.element.tag_namespace == GUMBO_NAMESPACE_HTML) return kLiteralTextParents[parent.v.element.tag];
  const std::string_view source(text.original_text.data, text.original_text.length);
  return source.find("<![CDATA[") != std::string_view::npos;
}

const GumboVector& children_of(const GumboNode& node) {
  return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

bool is_html(const GumboNode& node, const TagSet& tags) {
  return (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) &&
         node.v.element.tag_namespace == GUMBO_NAMESPACE_HTML && tags[node.v.element.tag];
}

// The text of a node that gumbo keeps as written, with replaced digits written back into
// room when there are any.
const char* as_written(const GumboText& text, const SourceText& source, std::string& room) {
  if (!source.replaced_any() || std::strstr(text.text, "&#") == nullptr) return text.text;
  room = text.text;
  source.restore(room, text.original_text.data, false);
  return room.c_str();
}

// The HTML fragment serialisation of the document's children, with an explicit stack
// of open elements so that nesting depth costs heap, not call stack. A template's
// children are its contents.
void serialize_children(const GumboNode& document, std::string& text, const SourceText& source) {
  Out out(text);
  std::string room;
  struct Open {
    const GumboNode* node;
    unsigned next_child;
    bool raw_text;
  };
  std::vector<Open> open{{&document, 0, false}};
  while (!open.empty()) {
    Open& parent = open.back();
    const GumboVector& children = children_of(*parent.node);
    if (parent.next_child == children.length) {
      if (parent.node != &document) {
        out += "</";
        append_element_name(out, parent.node->v.element, source);
        out += '>';
      }
      open.pop_back();
      continue;
    }
    const auto& child = *static_cast<const GumboNode*>(children.data[parent.next_child++]);
    switch (child.type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = child.v.element;
        out += '<';
        append_element_name(out, element, source);
        append_attributes(out, element.attributes, source);
        out += '>';
        if (!is_html(child, kVoidElements)) open.push_back({&child, 0, is_html(child, kRawTextParents)});
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE: {
        const bool as_it_stands = source.replaced_any() && kept_as_written(child.v.text, *parent.node);
        const char* text = as_it_stands ? as_written(child.v.text, source, room) : child.v.text.text;
        if (parent.raw_text)
          out += text;
        else
          append_escaped(out, text, kTextEscapes, kTextRunEnds);
        break;
      }
      case GUMBO_NODE_COMMENT:
        out += "<!--";
        out += as_written(child.v.text, source, room);
        out += "-->";
        break;
      case GUMBO_NODE_DOCUMENT: break;
    }
  }
}

// ---- Parse cost ---------------------------------------------------------------------
//
// gumbo walks its stack of open elements for many tokens (scope checks, the list of
// active formatting elements, templates), so its time grows with tokens times depth:
// 100,000 nested <div> take half a minute. Before parsing, one pass follows the tokens
// with a model of gumbo's stack and adds up the entries gumbo's walks would visit, in
// units of one scope-check step (about 6 ns); input whose sum passes the budget is
// refused. The model covers the rules that keep ordinary pages shallow (implied end
// tags, tables, formatting elements, foreign content) and otherwise errs towards a
// deeper stack. It knows the topmost open element of each kind, so it walks nothing
// itself; the list scans it does are counted too, and so are the attributes gumbo
// compares pairwise. The formatting elements gumbo copies when it reopens them are
// also counted in bytes, against a second budget that grows with the page.

// Three to five seconds of gumbo's time; a 50 MB page of ordinary markup uses 1%.
constexpr std::uint64_t kParseBudget = 500'000'000;
// gumbo looks a formatting element up in the stack from the bottom, for every start tag
// and every character while one is open, and in the adoption agency: some twenty entries
// per scope-check entry.
constexpr std::uint64_t kStackSearchShare = 20;
// Inserting while in a table's mode looks for the last table and template.
constexpr std::uint64_t kFosterSearchShare = 4;
// The check for elements left open at the end of the text, per stack entry.
constexpr std::uint64_t kEndCheckWeight = 4;
// Comparing attribute lists for the Noah's ark clause, per list entry.
constexpr std::uint64_t kNoahsArkWeight = 3;
// A pair of attributes compared: gumbo checks each attribute's name against every
// earlier one of its tag (7-8 ns a pair; 100,000 attributes on one element took 39 s),
// and the Noah's ark clause looks each attribute of an entry up among the new element's.
constexpr std::uint64_t kAttributePairWeight = 1;
// A reopened formatting element is a copy with its attributes, in the tree and in the
// output: half a microsecond.
constexpr std::uint64_t kCopyWeight = 75;
// ... and a few hundred bytes. Reopening many of them for every paragraph makes a small
// page very large (66 KB gave 500 MB), so the bytes the copies add are bounded by the
// page's size: sloppy pages that leave formatting elements open around short
// paragraphs reach a third of this.
constexpr std::uint64_t kCopyBytesPerByte = 128;
constexpr std::uint64_t kCopyBytesFloor = std::uint64_t{4} << 20;
// One copy: gumbo's node with its child list, each attribute's record and list slot
// (besides copies of its name and value), and the start and end tags it adds to the
// serialised page, which is held a few times over and parsed again.
constexpr std::uint64_t kCopyNodeBytes = 144;
constexpr std::uint64_t kCopyAttributeBytes = 128;
constexpr std::uint64_t kCopyTextCopies = 4;

enum TagFlag : std::uint16_t {
  kSpecial = 1 << 0,
  kScopeBoundary = 1 << 1,
  kFormatting = 1 << 2,
  kMarker = 1 << 3,        // opens a level of the formatting list
  kVoid = 1 << 4,          // never stays open
  kRawText = 1 << 5,       // its content up to its end tag is text
  kClosesP = 1 << 6,       // the start tag closes a p in button scope
  kBlockEnd = 1 << 7,      // the end tag closes it when it is in scope
  kModeElement = 1 << 8,   // sets the insertion mode when it is the topmost such element
  kBreakout = 1 << 9,      // the start tag leaves foreign content
  kHeading = 1 << 10,
  kTableSection = 1 << 11, // tbody, thead, tfoot
  kTablePart = 1 << 12,    // caption, col, colgroup, tbody, td, tfoot, th, thead, tr
  kImpliedEnd = 1 << 13,   // closed by "generate implied end tags"
};

using TagFlags = std::array<std::uint16_t, GUMBO_TAG_LAST + 1>;

constexpr void add_flag(TagFlags& flags, std::uint16_t flag, std::initializer_list<GumboTag> tags) {
  for (GumboTag t : tags) flags[t] |= flag;
}

// What the tree builder does with each HTML tag, as far as the stack is concerned.
constexpr TagFlags html_tag_flags() {
  TagFlags f{};
  add_flag(f, kSpecial,
           {GUMBO_TAG_ADDRESS, GUMBO_TAG_APPLET, GUMBO_TAG_AREA, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,
            GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BLOCKQUOTE,
            GUMBO_TAG_BODY, GUMBO_TAG_BR, GUMBO_TAG_BUTTON, GUMBO_TAG_CAPTION, GUMBO_TAG_CENTER,
            GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_DD, GUMBO_TAG_DETAILS, GUMBO_TAG_DIR,
            GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_DT, GUMBO_TAG_EMBED, GUMBO_TAG_FIELDSET,
            GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_FORM,
            GUMBO_TAG_FRAME, GUMBO_TAG_FRAMESET, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3,
            GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_HEAD, GUMBO_TAG_HEADER,
            GUMBO_TAG_HGROUP, GUMBO_TAG_HR, GUMBO_TAG_HTML, GUMBO_TAG_IFRAME, GUMBO_TAG_IMG,
            GUMBO_TAG_INPUT, GUMBO_TAG_ISINDEX, GUMBO_TAG_LI, GUMBO_TAG_LINK, GUMBO_TAG_LISTING,
            GUMBO_TAG_MAIN, GUMBO_TAG_MARQUEE, GUMBO_TAG_MENU, GUMBO_TAG_MENUITEM, GUMBO_TAG_META,
            GUMBO_TAG_NAV, GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES, GUMBO_TAG_NOSCRIPT,
            GUMBO_TAG_OBJECT, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_PARAM, GUMBO_TAG_PLAINTEXT,
            GUMBO_TAG_PRE, GUMBO_TAG_SCRIPT, GUMBO_TAG_SECTION, GUMBO_TAG_SELECT, GUMBO_TAG_SOURCE,
            GUMBO_TAG_STYLE, GUMBO_TAG_SUMMARY, GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_TD,
            GUMBO_TAG_TEMPLATE, GUMBO_TAG_TEXTAREA, GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD,
            GUMBO_TAG_TITLE, GUMBO_TAG_TR, GUMBO_TAG_TRACK, GUMBO_TAG_UL, GUMBO_TAG_WBR,
            GUMBO_TAG_XMP});
  add_flag(f, kScopeBoundary,
           {GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TD,
            GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE});
  add_flag(f, kFormatting,
           {GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM, GUMBO_TAG_FONT,
            GUMBO_TAG_I, GUMBO_TAG_NOBR, GUMBO_TAG_S, GUMBO_TAG_SMALL, GUMBO_TAG_STRIKE,
            GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U});
  add_flag(f, kMarker,
           {GUMBO_TAG_APPLET, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TD, GUMBO_TAG_TH,
            GUMBO_TAG_CAPTION, GUMBO_TAG_TEMPLATE});
  // menuitem and isindex as gumbo's edition of the standard parses them.
  add_flag(f, kVoid,
           {GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR,
            GUMBO_TAG_COL, GUMBO_TAG_EMBED, GUMBO_TAG_FRAME, GUMBO_TAG_HR, GUMBO_TAG_IMG,
            GUMBO_TAG_IMAGE, GUMBO_TAG_INPUT, GUMBO_TAG_ISINDEX, GUMBO_TAG_KEYGEN, GUMBO_TAG_LINK,
            GUMBO_TAG_MENUITEM, GUMBO_TAG_META, GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK,
            GUMBO_TAG_WBR});
  // noscript is markup: gumbo parses with scripting off.
  add_flag(f, kRawText,
           {GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED,
            GUMBO_TAG_NOFRAMES, GUMBO_TAG_TEXTAREA, GUMBO_TAG_TITLE});
  add_flag(f, kClosesP,
           {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE,
            GUMBO_TAG_CENTER, GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL,
            GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER,
            GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_MAIN, GUMBO_TAG_MENU, GUMBO_TAG_NAV,
            GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY, GUMBO_TAG_UL,
            GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6,
            GUMBO_TAG_PRE, GUMBO_TAG_LISTING, GUMBO_TAG_FORM, GUMBO_TAG_LI, GUMBO_TAG_DD,
            GUMBO_TAG_DT, GUMBO_TAG_PLAINTEXT, GUMBO_TAG_TABLE, GUMBO_TAG_HR, GUMBO_TAG_XMP});
  add_flag(f, kBlockEnd,
           {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE,
            GUMBO_TAG_BUTTON, GUMBO_TAG_CENTER, GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV,
            GUMBO_TAG_DL, GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
            GUMBO_TAG_FOOTER, GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_LISTING, GUMBO_TAG_MAIN,
            GUMBO_TAG_MENU, GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_PRE, GUMBO_TAG_SECTION,
            GUMBO_TAG_SUMMARY, GUMBO_TAG_UL, GUMBO_TAG_APPLET, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT,
            GUMBO_TAG_DD, GUMBO_TAG_DT});
  add_flag(f, kModeElement,
           {GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT, GUMBO_TAG_TR,
            GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_CAPTION, GUMBO_TAG_COLGROUP, GUMBO_TAG_SELECT,
            GUMBO_TAG_TEMPLATE});
  add_flag(f, kBreakout,
           {GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY, GUMBO_TAG_BR,
            GUMBO_TAG_CENTER, GUMBO_TAG_CODE, GUMBO_TAG_DD, GUMBO_TAG_DIV, GUMBO_TAG_DL,
            GUMBO_TAG_DT, GUMBO_TAG_EM, GUMBO_TAG_EMBED, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3,
            GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_HEAD, GUMBO_TAG_HR, GUMBO_TAG_I,
            GUMBO_TAG_IMG, GUMBO_TAG_LI, GUMBO_TAG_LISTING, GUMBO_TAG_MENU, GUMBO_TAG_META,
            GUMBO_TAG_NOBR, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_PRE, GUMBO_TAG_RUBY, GUMBO_TAG_S,
            GUMBO_TAG_SMALL, GUMBO_TAG_SPAN, GUMBO_TAG_STRONG, GUMBO_TAG_STRIKE, GUMBO_TAG_SUB,
            GUMBO_TAG_SUP, GUMBO_TAG_TABLE, GUMBO_TAG_TT, GUMBO_TAG_U, GUMBO_TAG_UL, GUMBO_TAG_VAR});
  add_flag(f, kHeading,
           {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6});
  add_flag(f, kTableSection, {GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT});
  add_flag(f, kTablePart,
           {GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_TBODY, GUMBO_TAG_TD,
            GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TR});
  add_flag(f, kImpliedEnd,
           {GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI, GUMBO_TAG_OPTGROUP, GUMBO_TAG_OPTION,
            GUMBO_TAG_P, GUMBO_TAG_RB, GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC});
  return f;
}
constexpr TagFlags kHtmlTagFlags = html_tag_flags();

// Foreign elements that are special and scope boundaries; inside them markup is HTML again.
constexpr TagSet kSvgIntegrationPoints =
    tag_set({GUMBO_TAG_FOREIGNOBJECT, GUMBO_TAG_DESC, GUMBO_TAG_TITLE});
constexpr TagSet kMathIntegrationPoints =
    tag_set({GUMBO_TAG_MI, GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS, GUMBO_TAG_MTEXT,
             GUMBO_TAG_ANNOTATION_XML});

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_tag_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// FNV-1a of the ASCII-lowered bytes: tells names gumbo has no enum for apart.
std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : name) {
    h ^= static_cast<unsigned char>(base::text::ascii_lower(c));
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The tokens the stack model needs: tags with name and attributes as written, and text.
struct Token {
  enum class Kind : std::uint8_t { End, Text, StartTag, EndTag };
  Kind kind = Kind::End;
  std::string_view text;        // a text run, or the tag's name
  std::string_view attributes;  // between the name and ">"
  std::size_t attribute_count = 0;
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  std::uint64_t name = 0;
  bool self_closing = false;
};

// A tokenizer that only finds where tags, comments and text are; references stay as written.
class TagScanner {
 public:
  explicit TagScanner(std::string_view html) : html_(html) {}

  std::size_t offset() const { return at_; }

  // CDATA sections exist only in foreign content.
  Token next(bool foreign) {
    while (at_ < html_.size()) {
      const std::string_view rest = html_.substr(at_);
      if (rest[0] != '<' || rest.size() == 1) return text_to_next_tag(1);
      if (is_ascii_alpha(rest[1])) return tag(Token::Kind::StartTag, 1);
      if (rest[1] == '/') {
        if (rest.size() > 2 && is_ascii_alpha(rest[2])) return tag(Token::Kind::EndTag, 2);
        if (rest.size() == 2) return text_to_next_tag(2);
        skip_past('>', 2);  // "</>" or a bogus comment
      } else if (rest.starts_with("<!--")) {
        skip_comment();
      } else if (foreign && rest.starts_with("<![CDATA[")) {
        const std::size_t close = rest.find("]]>");
        const std::size_t size = close == std::string_view::npos ? rest.size() : close + 3;
        at_ += size;
        return text_token(rest.substr(0, size));
      } else if (rest[1] == '!' || rest[1] == '?') {
        skip_past('>', 2);
      } else {
        return text_to_next_tag(1);
      }
    }
    return {};
  }

  // Past the end tag that closes a raw text element of that name (any letter case);
  // returns that end tag.
  Token skip_raw_text(std::string_view name) {
    while (at_ < html_.size()) {
      const std::size_t lt = html_.find("</", at_);
      if (lt == std::string_view::npos) break;
      const std::string_view candidate = html_.substr(lt + 2);
      at_ = lt + 2;
      if (candidate.size() <= name.size() || !base::text::equal_ignoring_ascii_case(candidate.substr(0, name.size()), name))
        continue;
      const char after = candidate[name.size()];
      if (is_tag_blank(after) || after == '/' || after == '>') {
        at_ = lt;
        return tag(Token::Kind::EndTag, 2);
      }
    }
    at_ = html_.size();
    return {};
  }

  // Everything left is text (plaintext).
  std::size_t skip_rest() {
    const std::size_t size = html_.size() - at_;
    at_ = html_.size();
    return size;
  }

 private:
  static Token text_token(std::string_view text) {
    Token token;
    token.kind = Token::Kind::Text;
    token.text = text;
    return token;
  }

  Token text_to_next_tag(std::size_t skip) {
    const std::size_t lt = html_.find('<', at_ + skip);
    const std::size_t end = lt == std::string_view::npos ? html_.size() : lt;
    const Token token = text_token(html_.substr(at_, end - at_));
    at_ = end;
    return token;
  }

  void skip_past(char c, std::size_t skip) {
    const std::size_t found = html_.find(c, at_ + skip);
    at_ = found == std::string_view::npos ? html_.size() : found + 1;
  }

  // "<!-->", "<!--->", "-->" and "--!>" all end a comment.
  void skip_comment() {
    const std::string_view body = html_.substr(at_ + 4);
    if (body.starts_with('>') || body.starts_with("->")) {
      at_ += 4 + (body[0] == '>' ? 1 : 2);
      return;
    }
    for (std::size_t dash = body.find("--"); dash != std::string_view::npos; dash = body.find("--", dash + 1)) {
      const std::string_view after = body.substr(dash + 2);
      if (after.starts_with('>') || after.starts_with("!>")) {
        at_ += 4 + dash + 2 + (after[0] == '>' ? 1 : 2);
        return;
      }
    }
    at_ = html_.size();
  }

  // A start or end tag from its "<"; the tokenizer's attribute states decide where ">"
  // is. A tag cut off by the end of the text is no token.
  Token tag(Token::Kind kind, std::size_t name_start) {
    std::size_t i = at_ + name_start;
    const std::size_t name_begin = i;
    while (i < html_.size() && !is_tag_blank(html_[i]) && html_[i] != '/' && html_[i] != '>') ++i;
    Token token;
    token.kind = kind;
    token.text = html_.substr(name_begin, i - name_begin);
    token.tag = gumbo_tagn_enum(token.text.data(), static_cast<unsigned>(token.text.size()));
    token.name = name_hash(token.text);
    const std::size_t attributes_begin = i;
    enum class State { BeforeName, Name, AfterName, BeforeValue, Unquoted } state = State::BeforeName;
    for (; i < html_.size(); ++i) {
      const char c = html_[i];
      if (c == '>') break;
      switch (state) {
        case State::BeforeName:
        case State::AfterName:
          if (c == '/') {
            token.self_closing = i + 1 < html_.size() && html_[i + 1] == '>';
            state = State::BeforeName;
          } else if (c == '=' && state == State::AfterName) {
            state = State::BeforeValue;
          } else if (!is_tag_blank(c)) {
            state = State::Name;
            ++token.attribute_count;
          }
          break;
        case State::Name:
          if (is_tag_blank(c)) state = State::AfterName;
          else if (c == '=') state = State::BeforeValue;
          else if (c == '/') --i, state = State::BeforeName;
          break;
        case State::BeforeValue:
          if (c == '"' || c == '\'') {
            const std::size_t close = html_.find(c, i + 1);
            if (close == std::string_view::npos) i = html_.size() - 1;
            else i = close;
            state = State::BeforeName;
          } else if (!is_tag_blank(c)) {
            state = State::Unquoted;
          }
          break;
        case State::Unquoted:
          if (is_tag_blank(c)) state = State::BeforeName;
          break;
      }
    }
    if (i >= html_.size()) {
      at_ = html_.size();
      return {};
    }
    token.attributes = html_.substr(attributes_begin, i - attributes_begin);
    at_ = i + 1;
    return token;
  }

  std::string_view html_;
  std::size_t at_ = 0;
};

// Kinds of open elements whose topmost one the tree builder's walks look for.
enum Kind : std::uint8_t {
  kSpecialKind,
  kBoundaryKind,     // ends the default, list item and button scopes
  kListKind,         // ol and ul, which end the list item scope too
  kButtonKind,       // ends the button scope too
  kTableScopeKind,   // html, table and template
  kItemStopKind,     // special elements other than address, div and p
  kHeadingKind,
  kModeKind,         // decides the insertion mode
  kKindCount
};

using KindTable = std::array<std::uint16_t, GUMBO_TAG_LAST + 1>;

constexpr std::uint16_t bit(Kind kind) { return static_cast<std::uint16_t>(1u << kind); }

constexpr KindTable html_kinds() {
  KindTable kinds{};
  for (std::size_t tag = 0; tag < kinds.size(); ++tag) {
    const std::uint16_t f = kHtmlTagFlags[tag];
    std::uint16_t& k = kinds[tag];
    if (f & kSpecial) k |= bit(kSpecialKind);
    if (f & kScopeBoundary) k |= bit(kBoundaryKind);
    if (f & kHeading) k |= bit(kHeadingKind);
    if (f & kModeElement) k |= bit(kModeKind);
    if ((f & kSpecial) && tag != GUMBO_TAG_ADDRESS && tag != GUMBO_TAG_DIV && tag != GUMBO_TAG_P)
      k |= bit(kItemStopKind);
  }
  kinds[GUMBO_TAG_OL] |= bit(kListKind);
  kinds[GUMBO_TAG_UL] |= bit(kListKind);
  kinds[GUMBO_TAG_BUTTON] |= bit(kButtonKind);
  for (GumboTag tag : {GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE}) kinds[tag] |= bit(kTableScopeKind);
  return kinds;
}
constexpr KindTable kHtmlKinds = html_kinds();

// The stack of open elements and the list of active formatting elements as gumbo would
// keep them for the tokens seen so far, simplified mostly towards a deeper stack.
class StackModel {
 public:
  explicit StackModel(std::string_view html)
      : tokens_(html), copy_budget_(std::max(kCopyBytesFloor, kCopyBytesPerByte * html.size())) {}

  // Follows the whole text; false as soon as the counted work passes the budget.
  bool within_budget() {
    push_html(GUMBO_TAG_HTML);
    push_html(GUMBO_TAG_BODY);
    for (;;) {
      const Token token = tokens_.next(!in_html_content());
      charge(1);
      switch (token.kind) {
        case Token::Kind::End:
          end_of_text();
          return !over_budget();
        case Token::Kind::Text: text(token.text); break;
        case Token::Kind::StartTag:
          check_attribute_names(token);
          start_tag(token);
          break;
        case Token::Kind::EndTag:
          check_attribute_names(token);
          end_tag(token);
          break;
      }
      if (over_budget()) return false;
    }
  }

  std::size_t depth() const { return stack_.size(); }
  std::size_t offset() const { return tokens_.offset(); }

 private:
  enum class Scope : std::uint8_t { Default, ListItem, Button, Table };

  struct Element {
    GumboTag tag;
    GumboNamespaceEnum ns;
    std::uint64_t name;
    std::int32_t entry;  // in the formatting list, or -1
    // A template's contents take the mode their first start tag calls for; a template
    // stands for that mode until then.
    GumboTag contents = GUMBO_TAG_TEMPLATE;
  };
  struct Entry {
    static constexpr std::int32_t kMarker = -2;
    std::int32_t element;  // stack position, -1 when closed, kMarker for a marker
    GumboTag tag;
    std::uint64_t name;
    std::uint64_t key;  // tag and attributes, for the Noah's ark clause
    std::size_t attribute_count;
    std::uint64_t copy_bytes;
  };

  void charge(std::uint64_t work) { cost_ += work; }
  bool over_budget() const { return cost_ > kParseBudget || copied_ > copy_budget_; }

  // Every attribute of a tag, end tags too, is checked against the earlier ones.
  void check_attribute_names(const Token& token) {
    const std::uint64_t count = token.attribute_count;
    if (count > 1) charge(kAttributePairWeight * (count * (count - 1) / 2));
  }

  void skip_raw_text(std::string_view name) { check_attribute_names(tokens_.skip_raw_text(name)); }

  // A formatting element copied into the tree.
  void copy(const Entry& entry) {
    charge(kCopyWeight);
    copied_ += entry.copy_bytes;
  }
  static std::uint64_t copy_bytes(const Token& token) {
    const std::uint64_t attributes = token.attributes.size();
    const std::uint64_t tags = 2 * token.text.size() + 5 + attributes + 3 * token.attribute_count;
    return kCopyNodeBytes + kCopyAttributeBytes * token.attribute_count + attributes + kCopyTextCopies * tags;
  }

  // ---- Elements

  static bool is_html(const Element& e, GumboTag tag) {
    return e.ns == GUMBO_NAMESPACE_HTML && e.tag == tag;
  }
  static std::uint16_t flags(const Element& e) {
    return e.ns == GUMBO_NAMESPACE_HTML ? kHtmlTagFlags[e.tag] : 0;
  }
  static bool is_integration_point(const Element& e) {
    return (e.ns == GUMBO_NAMESPACE_SVG && kSvgIntegrationPoints[e.tag]) ||
           (e.ns == GUMBO_NAMESPACE_MATHML && kMathIntegrationPoints[e.tag]);
  }
  static std::uint16_t kinds(const Element& e) {
    if (e.ns == GUMBO_NAMESPACE_HTML) return kHtmlKinds[e.tag];
    // Integration points are special and end scopes; other foreign elements are neither.
    if (is_integration_point(e)) return bit(kSpecialKind) | bit(kBoundaryKind) | bit(kItemStopKind);
    return 0;
  }

  // Keeps the position indexes in step with the stack.
  void index(std::size_t position) {
    const Element& e = stack_[position];
    const std::uint16_t k = kinds(e);
    for (std::size_t kind = 0; kind < kKindCount; ++kind)
      if (k & (1u << kind)) by_kind_[kind].push_back(static_cast<std::int32_t>(position));
    if (e.ns == GUMBO_NAMESPACE_HTML) by_tag_[e.tag].push_back(static_cast<std::int32_t>(position));
  }
  void unindex_top() { unindex_from(stack_.size() - 1); }
  // Before the stack changes from `position` up.
  void unindex_from(std::size_t position) {
    for (std::size_t i = stack_.size(); i-- > position;) {
      const Element& e = stack_[i];
      const std::uint16_t k = kinds(e);
      for (std::size_t kind = 0; kind < kKindCount; ++kind)
        if (k & (1u << kind)) by_kind_[kind].pop_back();
      if (e.ns == GUMBO_NAMESPACE_HTML) by_tag_[e.tag].pop_back();
    }
  }
  void index_from(std::size_t position) {
    for (std::size_t i = position; i < stack_.size(); ++i) index(i);
  }

  std::int32_t topmost(Kind kind) const { return by_kind_[kind].empty() ? -1 : by_kind_[kind].back(); }
  std::int32_t topmost(GumboTag tag) const { return by_tag_[tag].empty() ? -1 : by_tag_[tag].back(); }

  std::int32_t scope_end(Scope scope) const {
    switch (scope) {
      case Scope::Table: return topmost(kTableScopeKind);
      case Scope::ListItem: return std::max(topmost(kBoundaryKind), topmost(kListKind));
      case Scope::Button: return std::max(topmost(kBoundaryKind), topmost(kButtonKind));
      case Scope::Default: break;
    }
    return topmost(kBoundaryKind);
  }

  // The tree builder walks down from the top until it meets the element at `position`
  // or the stop before it; charges that walk. True when the element comes first.
  bool walk_reaches(std::int32_t position, std::int32_t stop) {
    charge(stack_.size() - static_cast<std::size_t>(std::max({position, stop, std::int32_t{0}})));
    return position >= 0 && position >= stop;
  }

  const Element& top() const { return stack_.back(); }
  bool top_is(GumboTag tag) const { return is_html(top(), tag); }

  bool in_html_content() const {
    return top().ns == GUMBO_NAMESPACE_HTML || is_integration_point(top());
  }

  // The position of the topmost HTML element with the tag when it is in the scope, else -1.
  std::int32_t find_in_scope(GumboTag tag, Scope scope) {
    const std::int32_t position = topmost(tag);
    return walk_reaches(position, scope_end(scope)) ? position : -1;
  }

  // The topmost table part, select or template.
  std::int32_t mode_element() const { return topmost(kModeKind); }

  // The insertion mode, by the mode element.
  GumboTag mode() const {
    const std::int32_t position = mode_element();
    if (position < 0) return GUMBO_TAG_BODY;
    const Element& e = stack_[position];
    return e.tag == GUMBO_TAG_TEMPLATE ? e.contents : e.tag;
  }

  // The mode a template's first start tag sets for its contents; the head elements
  // leave it open.
  static GumboTag template_contents_mode(GumboTag tag) {
    switch (tag) {
      case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_COLGROUP:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_THEAD: return GUMBO_TAG_TABLE;
      case GUMBO_TAG_COL: return GUMBO_TAG_COLGROUP;
      case GUMBO_TAG_TR: return GUMBO_TAG_TBODY;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH: return GUMBO_TAG_TR;
      case GUMBO_TAG_BASE:
      case GUMBO_TAG_BASEFONT:
      case GUMBO_TAG_BGSOUND:
      case GUMBO_TAG_LINK:
      case GUMBO_TAG_META:
      case GUMBO_TAG_NOFRAMES:
      case GUMBO_TAG_SCRIPT:
      case GUMBO_TAG_STYLE:
      case GUMBO_TAG_TEMPLATE:
      case GUMBO_TAG_TITLE: return GUMBO_TAG_TEMPLATE;
      default: return GUMBO_TAG_BODY;
    }
  }

  void push(GumboTag tag, GumboNamespaceEnum ns, std::uint64_t name) {
    stack_.push_back({tag, ns, name, -1});
    index(stack_.size() - 1);
    if (ns == GUMBO_NAMESPACE_HTML && (kHtmlTagFlags[tag] & kMarker))
      entries_.push_back({Entry::kMarker, tag, 0, 0, 0, 0});
  }
  void push_html(GumboTag tag) { push(tag, GUMBO_NAMESPACE_HTML, 0); }
  void push(const Token& token) { push(token.tag, GUMBO_NAMESPACE_HTML, token.name); }

  void pop() {
    unindex_top();
    const Element element = stack_.back();
    stack_.pop_back();
    if (element.entry >= 0) entries_[element.entry].element = -1;
    if (flags(element) & kMarker) clear_to_last_marker();
    if (flags(element) & kModeElement) reset_mode();
  }

  // Leaving a table part, select or template resets the insertion mode by a walk down
  // the stack to the next such element or the body; from a select, on to the bottom.
  void reset_mode() {
    const std::int32_t next = mode_element();
    charge(stack_.size() - static_cast<std::size_t>(std::max(next, 1)));
    if (next > 0 && is_html(stack_[next], GUMBO_TAG_SELECT)) charge(static_cast<std::size_t>(next));
  }
  void pop_through(std::int32_t position) {
    while (static_cast<std::int32_t>(stack_.size()) > position) pop();
  }
  // Keeps the html element: it is never popped.
  void pop_until_top(auto stop) {
    while (stack_.size() > 1 && !stop(top())) pop();
  }

  void close_p() {
    if (const auto p = find_in_scope(GUMBO_TAG_P, Scope::Button); p >= 0) pop_through(p);
  }

  // ---- Active formatting elements

  bool is_marker(std::size_t i) const { return entries_[i].element == Entry::kMarker; }

  void clear_to_last_marker() {
    while (!entries_.empty()) {
      const Entry entry = entries_.back();
      entries_.pop_back();
      if (entry.element == Entry::kMarker) return;
      if (entry.element >= 0) stack_[entry.element].entry = -1;
    }
  }

  void remove_entry(std::size_t index) {
    if (entries_[index].element >= 0) stack_[entries_[index].element].entry = -1;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    charge(entries_.size() - index);
    for (std::size_t i = index; i < entries_.size(); ++i)
      if (entries_[i].element >= 0) stack_[entries_[i].element].entry = static_cast<std::int32_t>(i);
  }

  void push_formatting(const Token& token) {
    const std::uint64_t key = token.name ^ name_hash(token.attributes) * 31;
    int same = 0;
    std::size_t earliest = 0;
    for (std::size_t i = entries_.size(); i-- > 0 && !is_marker(i);) {
      charge(kNoahsArkWeight);
      if (entries_[i].tag != token.tag) continue;
      // At most every attribute of the entry looked up among the token's.
      charge(kAttributePairWeight * entries_[i].attribute_count * token.attribute_count);
      if (entries_[i].key == key) {
        ++same;
        earliest = i;
      }
    }
    if (same >= 3) remove_entry(earliest);
    push(token);
    stack_.back().entry = static_cast<std::int32_t>(entries_.size());
    entries_.push_back({static_cast<std::int32_t>(stack_.size() - 1), token.tag, token.name, key,
                        token.attribute_count, copy_bytes(token)});
  }

  bool formatting_open() const { return !entries_.empty() && !is_marker(entries_.size() - 1); }

  // Reopens the formatting elements that were closed implicitly since the last marker.
  void reconstruct() {
    if (!formatting_open()) return;
    charge(stack_.size() / kStackSearchShare);
    std::size_t i = entries_.size() - 1;
    if (entries_[i].element != -1) return;
    while (i > 0 && entries_[i - 1].element == -1) --i;
    for (; i < entries_.size(); ++i) {
      copy(entries_[i]);
      charge(stack_.size() / kStackSearchShare);
      push(entries_[i].tag, GUMBO_NAMESPACE_HTML, entries_[i].name);
      stack_.back().entry = static_cast<std::int32_t>(i);
      entries_[i].element = static_cast<std::int32_t>(stack_.size() - 1);
    }
  }

  // The last entry for the tag after the last marker, or -1.
  std::int32_t last_entry(GumboTag tag) {
    for (std::size_t i = entries_.size(); i-- > 0 && !is_marker(i);) {
      charge(1);
      if (entries_[i].tag == tag) return static_cast<std::int32_t>(i);
    }
    return -1;
  }

  // Takes one element out of the middle of the stack.
  void remove_from_stack(std::size_t position) {
    charge(stack_.size() - position);
    unindex_from(position);
    if (stack_[position].entry >= 0) entries_[stack_[position].entry].element = -1;
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(position));
    index_from(position);
    for (std::size_t i = position; i < stack_.size(); ++i)
      if (stack_[i].entry >= 0) entries_[stack_[i].entry].element = static_cast<std::int32_t>(i);
  }

  // The adoption agency for an end tag of a formatting element, in one round: the
  // element moves above the furthest block, and what lies between that is not a
  // formatting element leaves the stack.
  void adoption(const Token& token) {
    const std::int32_t found = last_entry(token.tag);
    if (found < 0) return any_other_end_tag(token);
    const std::int32_t position = entries_[found].element;
    charge(stack_.size() / kStackSearchShare);
    if (position < 0) return remove_entry(static_cast<std::size_t>(found));
    if (!walk_reaches(position, scope_end(Scope::Default))) return;
    // The furthest block: the lowest special element above the formatting element.
    const std::vector<std::int32_t>& special = by_kind_[kSpecialKind];
    const auto above = std::upper_bound(special.begin(), special.end(), position);
    if (above == special.end()) {
      pop_through(position);
      return remove_entry(static_cast<std::size_t>(found));
    }
    const auto block = static_cast<std::size_t>(*above);
    charge(block - static_cast<std::size_t>(position));
    unindex_from(static_cast<std::size_t>(position));
    const Element moved = stack_[position];
    auto write = static_cast<std::size_t>(position);
    for (auto i = static_cast<std::size_t>(position) + 1; i <= block; ++i) {
      if (i == block || stack_[i].entry >= 0) stack_[write++] = stack_[i];
      if (stack_[i].entry >= 0) copy(entries_[stack_[i].entry]);
    }
    copy(entries_[found]);
    stack_[write++] = moved;
    for (std::size_t i = block + 1; i < stack_.size(); ++i) stack_[write++] = stack_[i];
    stack_.resize(write);
    index_from(static_cast<std::size_t>(position));
    charge(stack_.size() - static_cast<std::size_t>(position));
    for (auto i = static_cast<std::size_t>(position); i < stack_.size(); ++i)
      if (stack_[i].entry >= 0) entries_[stack_[i].entry].element = static_cast<std::int32_t>(i);
  }

  // ---- Tokens

  void text(std::string_view text) {
    if (!in_html_content()) return;
    const GumboTag m = mode();
    if (m == GUMBO_TAG_SELECT) return;
    const bool in_table = m == GUMBO_TAG_TABLE || m == GUMBO_TAG_TR || (kHtmlTagFlags[m] & kTableSection);
    if (in_table) {
      if (text.find_first_not_of(" \t\n\f\r") == std::string_view::npos) return;
      foster_parenting();
    }
    reconstruct();
    if (formatting_open()) charge(text.size() * (stack_.size() / kStackSearchShare));
  }

  // What a table's mode sends on to the body rules may belong before the table: gumbo
  // looks for the last table and template for every such insertion.
  void foster_parenting() { charge(stack_.size() / kFosterSearchShare); }

  void start_tag(const Token& token) {
    if (in_html_content()) return html_start_tag(token);
    const Element& current = top();
    const bool breakout = (kHtmlTagFlags[token.tag] & kBreakout) ||
                          (token.tag == GUMBO_TAG_FONT && has_font_breakout_attribute(token.attributes));
    if (breakout) {
      pop_until_top([](const Element& e) { return e.ns == GUMBO_NAMESPACE_HTML || is_integration_point(e); });
      return html_start_tag(token);
    }
    if (!token.self_closing) push(token.tag, current.ns, token.name);
  }

  static bool has_font_breakout_attribute(std::string_view attributes) {
    return attributes.find("color") != std::string_view::npos ||
           attributes.find("face") != std::string_view::npos ||
           attributes.find("size") != std::string_view::npos;
  }

  void end_tag(const Token& token) {
    if (in_html_content()) return html_end_tag(token);
    for (auto i = static_cast<std::int32_t>(stack_.size()) - 1; i > 0; --i) {
      charge(1);
      if (stack_[i].ns == GUMBO_NAMESPACE_HTML) return html_end_tag(token);
      if (stack_[i].name == token.name) return pop_through(i);
    }
  }

  void html_start_tag(const Token& token) {
    const GumboTag tag = token.tag;
    const std::uint16_t f = kHtmlTagFlags[tag];
    GumboTag m = mode();
    if (m == GUMBO_TAG_TEMPLATE) m = stack_[mode_element()].contents = template_contents_mode(tag);
    if (m == GUMBO_TAG_SELECT) return select_start_tag(token);
    if (m == GUMBO_TAG_TABLE || m == GUMBO_TAG_TR || (kHtmlTagFlags[m] & kTableSection)) {
      if (table_start_tag(token)) return;
      foster_parenting();
    } else if (((m == GUMBO_TAG_TD || m == GUMBO_TAG_TH) && (f & kTablePart)) ||
               (m == GUMBO_TAG_CAPTION && ((f & kTablePart) || tag == GUMBO_TAG_TABLE))) {
      // A new cell, row or section closes the cell or caption.
      if (find_in_scope(m, Scope::Table) < 0) return;
      pop_through(mode_element());
      return html_start_tag(token);
    } else if (m == GUMBO_TAG_COLGROUP && tag != GUMBO_TAG_TEMPLATE) {
      if (tag == GUMBO_TAG_COL || !top_is(GUMBO_TAG_COLGROUP)) return;
      pop();
      return html_start_tag(token);
    }
    body_start_tag(token);
  }

  // Start tags in a table, a table section or a row; false for those that go into the
  // table's foster parent by the body rules.
  bool table_start_tag(const Token& token) {
    const GumboTag tag = token.tag;
    const GumboTag m = mode();
    const auto table_part = [&](GumboTag t) { return (kHtmlTagFlags[t] & kTablePart) != 0; };
    if (m == GUMBO_TAG_TR && table_part(tag)) {
      if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
        pop_through(mode_element() + 1);
        push(token);
        return true;
      }
      if (find_in_scope(GUMBO_TAG_TR, Scope::Table) >= 0) {
        pop_through(mode_element());
        html_start_tag(token);
      }
      return true;
    }
    if ((kHtmlTagFlags[m] & kTableSection) && table_part(tag)) {
      const std::int32_t section =
          std::max({topmost(GUMBO_TAG_TBODY), topmost(GUMBO_TAG_THEAD), topmost(GUMBO_TAG_TFOOT)});
      if (tag != GUMBO_TAG_TR && tag != GUMBO_TAG_TD && tag != GUMBO_TAG_TH &&
          !walk_reaches(section, scope_end(Scope::Table)))
        return true;
      pop_through(mode_element() + 1);
      if (tag == GUMBO_TAG_TR) {
        push(token);
      } else if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
        push_html(GUMBO_TAG_TR);
        html_start_tag(token);
      } else {
        pop();
        html_start_tag(token);
      }
      return true;
    }
    // In the table itself.
    switch (tag) {
      case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_COLGROUP:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
        pop_until_table();
        push(token);
        return true;
      case GUMBO_TAG_COL:
        pop_until_table();
        push_html(GUMBO_TAG_COLGROUP);
        return true;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_TR:
        pop_until_table();
        push_html(GUMBO_TAG_TBODY);
        html_start_tag(token);
        return true;
      case GUMBO_TAG_TABLE:
        if (const auto table = find_in_scope(GUMBO_TAG_TABLE, Scope::Table); table >= 0) {
          pop_through(table);
          html_start_tag(token);
        }
        return true;
      case GUMBO_TAG_INPUT:
      case GUMBO_TAG_FORM:
        return true;
      default:
        return false;
    }
  }

  void pop_until_table() {
    pop_until_top([](const Element& e) {
      return is_html(e, GUMBO_TAG_TABLE) || is_html(e, GUMBO_TAG_TEMPLATE) || is_html(e, GUMBO_TAG_HTML);
    });
  }

  bool select_in_table() const {
    const std::vector<std::int32_t>& modes = by_kind_[kModeKind];
    if (modes.size() < 2) return false;
    const GumboTag below = stack_[modes[modes.size() - 2]].tag;
    return below != GUMBO_TAG_SELECT && below != GUMBO_TAG_TEMPLATE;
  }

  void select_start_tag(const Token& token) {
    switch (token.tag) {
      case GUMBO_TAG_OPTION:
        if (top_is(GUMBO_TAG_OPTION)) pop();
        return push(token);
      case GUMBO_TAG_OPTGROUP:
        if (top_is(GUMBO_TAG_OPTION)) pop();
        if (top_is(GUMBO_TAG_OPTGROUP)) pop();
        return push(token);
      case GUMBO_TAG_SELECT:
        return pop_through(mode_element());
      case GUMBO_TAG_TEMPLATE:
        return push(token);
      case GUMBO_TAG_SCRIPT:
        return skip_raw_text(token.text);
      default:
        break;
    }
    const bool table_tag = token.tag == GUMBO_TAG_TABLE || (kHtmlTagFlags[token.tag] & kTablePart);
    const bool leaves = token.tag == GUMBO_TAG_INPUT || token.tag == GUMBO_TAG_KEYGEN ||
                        token.tag == GUMBO_TAG_TEXTAREA || (table_tag && select_in_table());
    if (!leaves) return;
    pop_through(mode_element());
    html_start_tag(token);
  }

  void body_start_tag(const Token& token) {
    const GumboTag tag = token.tag;
    const std::uint16_t f = kHtmlTagFlags[tag];
    switch (tag) {
      case GUMBO_TAG_HTML:
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_FRAMESET:
        return look_for_template();  // then merged into the open ones, or ignored
      case GUMBO_TAG_HEAD:
        return;
      case GUMBO_TAG_A:
        // An open a is closed first, and taken out wherever the adoption left it.
        if (last_entry(GUMBO_TAG_A) >= 0) {
          adoption(token);
          if (const auto a = last_entry(GUMBO_TAG_A); a >= 0) {
            if (entries_[a].element >= 0) remove_from_stack(static_cast<std::size_t>(entries_[a].element));
            remove_entry(static_cast<std::size_t>(a));
          }
        }
        reconstruct();
        return push_formatting(token);
      case GUMBO_TAG_NOBR:
        reconstruct();
        charge(stack_.size());  // gumbo's check for these start tags goes through the whole stack
        if (find_in_scope(GUMBO_TAG_NOBR, Scope::Default) >= 0) {
          adoption(token);
          reconstruct();
        }
        return push_formatting(token);
      case GUMBO_TAG_BUTTON:
        charge(stack_.size());
        if (const auto button = find_in_scope(GUMBO_TAG_BUTTON, Scope::Default); button >= 0)
          pop_through(button);
        reconstruct();
        return push(token);
      case GUMBO_TAG_LI:
      case GUMBO_TAG_DD:
      case GUMBO_TAG_DT:
        close_list_item(tag);
        close_p();
        return push(token);
      case GUMBO_TAG_FORM: {
        // Inside a template every form opens; elsewhere only one at a time.
        look_for_template();
        const bool in_template = topmost(GUMBO_TAG_TEMPLATE) > 0;
        if (form_open_ && !in_template) return;
        close_p();
        if (!in_template) form_open_ = true;
        return push(token);
      }
      case GUMBO_TAG_ISINDEX:
        // gumbo's edition makes it a form of its own, closed at once: two looks for a
        // template and one for the form.
        look_for_template();
        if (form_open_) return;
        close_p();
        look_for_template();
        return charge(stack_.size());
      case GUMBO_TAG_PLAINTEXT: {
        close_p();
        push(token);
        const std::size_t rest = tokens_.skip_rest();
        if (formatting_open()) charge(rest * (stack_.size() / kStackSearchShare));
        return;
      }
      case GUMBO_TAG_SVG:
      case GUMBO_TAG_MATH:
        reconstruct();
        if (!token.self_closing)
          push(tag, tag == GUMBO_TAG_SVG ? GUMBO_NAMESPACE_SVG : GUMBO_NAMESPACE_MATHML, token.name);
        return;
      case GUMBO_TAG_OPTION:
      case GUMBO_TAG_OPTGROUP:
        if (top_is(GUMBO_TAG_OPTION)) pop();
        reconstruct();
        return push(token);
      case GUMBO_TAG_RB:
      case GUMBO_TAG_RTC:
      case GUMBO_TAG_RP:
      case GUMBO_TAG_RT:
        charge(stack_.size());
        if (find_in_scope(GUMBO_TAG_RUBY, Scope::Default) >= 0)
          pop_until_top([](const Element& e) { return (flags(e) & kImpliedEnd) == 0; });
        return push(token);
      case GUMBO_TAG_TEMPLATE:
        return push(token);
      default:
        break;
    }
    if (f & kTablePart) return;  // ignored outside tables
    if (f & kClosesP) {
      close_p();
      if ((f & kHeading) && (flags(top()) & kHeading)) pop();
    } else {
      reconstruct();
    }
    if (f & kRawText) return skip_raw_text(token.text);
    if (f & kVoid) return;
    if (f & kFormatting) return push_formatting(token);
    push(token);
  }

  // A new li closes the open one, a new dd or dt the open dd or dt, unless a special
  // element other than address, div and p stands between.
  void close_list_item(GumboTag tag) {
    const std::int32_t item = tag == GUMBO_TAG_LI
                                  ? topmost(GUMBO_TAG_LI)
                                  : std::max(topmost(GUMBO_TAG_DD), topmost(GUMBO_TAG_DT));
    if (walk_reaches(item, topmost(kItemStopKind))) pop_through(item);
  }

  void html_end_tag(const Token& token) {
    const GumboTag tag = token.tag;
    const std::uint16_t f = kHtmlTagFlags[tag];
    const GumboTag m = mode();
    const bool table_mode = m == GUMBO_TAG_TABLE || m == GUMBO_TAG_TR || (kHtmlTagFlags[m] & kTableSection);
    if (tag == GUMBO_TAG_TEMPLATE) return close_template();
    if (m == GUMBO_TAG_SELECT) {
      if (tag == GUMBO_TAG_OPTION || tag == GUMBO_TAG_OPTGROUP) {
        if (top_is(GUMBO_TAG_OPTION)) pop();
        if (tag == GUMBO_TAG_OPTGROUP && top_is(GUMBO_TAG_OPTGROUP)) pop();
      } else if (tag == GUMBO_TAG_SELECT || ((tag == GUMBO_TAG_TABLE || (f & kTablePart)) && select_in_table())) {
        pop_through(mode_element());
        if (tag != GUMBO_TAG_SELECT) html_end_tag(token);
      }
      return;
    }
    if (table_mode || m == GUMBO_TAG_TD || m == GUMBO_TAG_TH || m == GUMBO_TAG_CAPTION ||
        m == GUMBO_TAG_COLGROUP) {
      if (tag == GUMBO_TAG_TABLE || (f & kTablePart)) {
        // Closes the innermost table part of that name, or the whole table.
        if (const auto part = find_in_scope(tag, Scope::Table); part >= 0) pop_through(part);
        return;
      }
      if (tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HTML) return charge(1);
    }
    switch (tag) {
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_HTML:
        return charge(stack_.size());  // a body in scope, that is anywhere
      case GUMBO_TAG_P:
        return close_p();
      case GUMBO_TAG_LI:
        if (const auto li = find_in_scope(GUMBO_TAG_LI, Scope::ListItem); li >= 0) pop_through(li);
        return;
      case GUMBO_TAG_FORM:
        // The form leaves the stack wherever it is, found from the bottom.
        look_for_template();
        charge(stack_.size());
        form_open_ = false;
        return;
      case GUMBO_TAG_BR:
        return reconstruct();
      default:
        break;
    }
    if (f & kHeading) {
      const std::int32_t heading = topmost(kHeadingKind);
      if (walk_reaches(heading, scope_end(Scope::Default))) pop_through(heading);
      return;
    }
    if (f & kFormatting) return adoption(token);
    if (f & kBlockEnd) {
      if (const auto block = find_in_scope(tag, Scope::Default); block >= 0) pop_through(block);
      return;
    }
    any_other_end_tag(token);
  }

  // Closes the innermost template wherever it is, whatever the mode.
  void close_template() {
    look_for_template();
    if (const std::int32_t position = topmost(GUMBO_TAG_TEMPLATE); position > 0) pop_through(position);
  }

  // Whether a template is open: a walk down to the topmost one.
  void look_for_template() {
    charge(stack_.size() - static_cast<std::size_t>(std::max(topmost(GUMBO_TAG_TEMPLATE), 0)));
  }

  // At the end of the text every open template is closed in turn, and each time the
  // whole stack is checked for elements left open.
  void end_of_text() {
    for (std::int32_t position = topmost(GUMBO_TAG_TEMPLATE); position > 0;
         position = topmost(GUMBO_TAG_TEMPLATE)) {
      charge(kEndCheckWeight * stack_.size());
      pop_through(position);
    }
    charge(kEndCheckWeight * stack_.size());
  }

  // Closes the element unless a special element stands above it. gumbo matches an end
  // tag of a tag it has no enum for with any such element.
  void any_other_end_tag(const Token& token) {
    const std::int32_t position = topmost(token.tag);
    if (walk_reaches(position, topmost(kSpecialKind)) && position > 0) pop_through(position);
  }

  TagScanner tokens_;
  std::vector<Element> stack_;
  std::array<std::vector<std::int32_t>, kKindCount> by_kind_;  // positions, bottom to top
  std::array<std::vector<std::int32_t>, GUMBO_TAG_LAST + 1> by_tag_;  // of HTML elements
  std::vector<Entry> entries_;
  bool form_open_ = false;
  std::uint64_t cost_ = 0;
  std::uint64_t copied_ = 0;  // bytes the copies of formatting elements add
  std::uint64_t copy_budget_;
};

// Refuses input on which gumbo would spend more than the budget.
void check_parse_cost(std::string_view html) {
  StackModel model(html);
  if (!model.within_budget())
    fail_html_content(fmt::format(
        "elements nested or reopened too often to parse (stopped at byte {} with {} open)",
        model.offset(), model.depth()));
}

}  // namespace

namespace {

// What refuses a text before it is parsed.
void check_before_parsing(std::string_view bytes) {
  if (!base::utf8::is_valid(bytes)) fail_html_utf8(bytes);
  // gumbo keeps source positions in 32 bits.
  if (bytes.size() > std::numeric_limits<unsigned>::max())
    fail_html_content("the HTML text is larger than 4 GiB");
  check_parse_cost(bytes);
}

}  // namespace

Sanitizer::Sanitizer() : arena_(std::make_unique<ParserArena>()) {}
Sanitizer::~Sanitizer() = default;

std::string Sanitizer::operator()(std::string_view bytes, std::string room) {
  check_before_parsing(bytes);
  return parse(bytes, std::move(room));
}

std::string Sanitizer::again(std::string_view bytes, std::string room) {
  check_before_parsing(bytes);
  try {
    if (serialize_well_nested(bytes, room)) return room;
  } catch (const std::bad_alloc&) {
    room = std::string();
    fail_html_content("out of memory");
  }
  return parse(bytes, std::move(room));
}

std::string Sanitizer::parse(std::string_view bytes, std::string room) {
  const SourceText source(bytes);
  ParserArena& arena = *arena_;
  const GumboOutput* output = parse_document(arena, source.parsed());
  if (output == nullptr) {
    arena.release();
    throw std::bad_alloc();
  }

  std::string html = std::move(room);
  html.clear();
  try {
    html.reserve(bytes.size() + bytes.size() / 8 + 64);
    serialize_children(*output->document, html, source);
  } catch (const std::bad_alloc&) {
    arena.release();
    html = std::string();
    fail_html_content("out of memory");
  }
  return html;
}


}  // namespace tavrolin::html
