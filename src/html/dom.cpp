#include "html/dom.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"

namespace tavrolin::html {

namespace {
constexpr std::size_t kIndexFrom = 16;
constexpr std::size_t kMaxChunk = std::size_t{4} << 20;
}  // namespace

TreeMemory::~TreeMemory() {
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    std::free(chunks_);
    chunks_ = next;
  }
}

void* TreeMemory::allocate(std::size_t size, std::size_t alignment) {
  const auto aligned = [alignment](const char* at) {
    return (reinterpret_cast<std::uintptr_t>(at) + alignment - 1) & ~(alignment - 1);
  };
  if (free_ != nullptr) {
    const std::uintptr_t at = aligned(free_);
    if (at + size <= reinterpret_cast<std::uintptr_t>(end_)) {
      free_ = reinterpret_cast<char*>(at + size);
      return reinterpret_cast<void*>(at);
    }
  }
  const std::size_t header = (sizeof(Chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  const std::size_t needed = size + alignment + header;
  // A block larger than a chunk gets one of its own, and the chunk in use stays in use.
  const std::size_t chunk_size = std::max(next_chunk_, needed);
  auto* chunk = static_cast<Chunk*>(std::malloc(chunk_size));
  if (chunk == nullptr) throw std::bad_alloc();
  chunk->next = chunks_;
  chunk->size = chunk_size;
  chunks_ = chunk;
  char* const start = reinterpret_cast<char*>(chunk) + header;
  const std::uintptr_t at = aligned(start);
  if (needed > next_chunk_ && free_ != nullptr) return reinterpret_cast<void*>(at);
  free_ = reinterpret_cast<char*>(at + size);
  end_ = reinterpret_cast<char*>(chunk) + chunk_size;
  next_chunk_ = std::min(next_chunk_ * 2, kMaxChunk);
  if (chunk_size > kMaxChunk) next_chunk_ = kMaxChunk;
  return reinterpret_cast<void*>(at);
}

HtmlDocument& HtmlDocument::operator=(HtmlDocument&& other) noexcept {
  // The tree first: its vectors may live in the memory that goes next.
  root = std::move(other.root);
  base_url = other.base_url;
  source = std::move(other.source);
  memory = std::move(other.memory);
  return *this;
}

HtmlAttributes::HtmlAttributes(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) insert_or_assign(e.name, e.value);
}

HtmlAttributes::HtmlAttributes(const HtmlAttributes& other) : entries_(other.entries_) {
  if (other.index_) index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>(*other.index_);
}

HtmlAttributes& HtmlAttributes::operator=(const HtmlAttributes& other) {
  if (this != &other) {
    HtmlAttributes copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void HtmlAttributes::insert_or_assign(std::string_view name, std::string_view value) {
  if (index_) {
    auto [it, added] = index_->try_emplace(name, entries_.size());
    if (!added) {
      entries_[it->second].value = value;
      return;
    }
    entries_.push_back({name, value});
    return;
  }
  for (auto& entry : entries_) {
    if (entry.name == name) {
      entry.value = value;
      return;
    }
  }
  entries_.push_back({name, value});
  if (entries_.size() >= kIndexFrom) {
    index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].name, i);
  }
}

std::optional<std::string_view> HtmlAttributes::get(std::string_view name) const {
  if (index_) {
    auto it = index_->find(name);
    if (it == index_->end()) return std::nullopt;
    return entries_[it->second].value;
  }
  for (const auto& entry : entries_)
    if (entry.name == name) return entry.value;
  return std::nullopt;
}

HtmlNode HtmlNode::make_text(std::string_view text, HtmlNodeKind kind) {
  HtmlNode node;
  node.kind = kind;
  node.text = text;
  return node;
}

HtmlNode HtmlNode::make_element(std::string_view tag, HtmlAttributes attributes,
                                std::vector<HtmlNode> children) {
  HtmlNode node;
  node.kind = HtmlNodeKind::Element;
  node.element.tag_name = tag;
  node.element.attributes = std::move(attributes);
  node.children.reserve(children.size());
  for (auto& child : children) node.children.push_back(std::move(child));
  return node;
}

HtmlNode HtmlNode::make_meta(HtmlAttributes attributes) {
  HtmlNode node;
  node.kind = HtmlNodeKind::Meta;
  node.element.attributes = std::move(attributes);
  return node;
}

HtmlNode::~HtmlNode() {
  // Emptied from the bottom up with a stack of our own, so that no destructor call nests
  // another: documents nest deeper than the call stack allows.
  const auto has_children = [](const HtmlNode& node) { return !node.children.empty(); };
  if (std::none_of(children.begin(), children.end(), has_children)) return;
  struct Level {
    HtmlNode* node;
    std::size_t next_child;
  };
  std::vector<Level> stack{{this, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    HtmlNodes& nodes = level.node->children;
    while (level.next_child < nodes.size() && nodes[level.next_child].children.empty())
      ++level.next_child;
    if (level.next_child < nodes.size()) {
      stack.push_back({&nodes[level.next_child++], 0});
      continue;
    }
    nodes.clear();  // leaves only by now
    stack.pop_back();
  }
}

const base::url::Url& local_base_url() {
  static const base::url::Url url = *base::url::parse_url("http://127.0.0.1/").url;
  return url;
}

namespace {

// Bytes of a name as the serialiser writes one: it ends a tag name at white space, "/"
// and ">", an attribute name at "=" as well (except for its first byte).
constexpr bool tag_name_char(unsigned char c) {
  return !blank_char(c) && c != '\f' && c != '/' && c != '>';
}
constexpr bool attribute_name_char(unsigned char c) { return tag_name_char(c) && c != '='; }

// How the grammar reads an element, by its whole name.
enum class ElementKind : std::uint8_t {
  Normal,
  Void,       // no end tag, no children
  RawText,    // its text, "<" included, up to its own end tag
  PlainText,  // raw text that ran to the end of the page being sanitised
  NoScript,   // markup whose texts the serialiser writes raw
};

ElementKind element_kind(std::string_view name) {
  struct Entry {
    std::string_view name;
    ElementKind kind;
  };
  using enum ElementKind;
  // Sorted by length: the search stops at the first longer name.
  static constexpr Entry kEntries[] = {
      {"br", Void},         {"hr", Void},          {"col", Void},        {"img", Void},
      {"wbr", Void},        {"xmp", RawText},      {"area", Void},       {"base", Void},
      {"link", Void},       {"meta", Void},        {"embed", Void},      {"frame", Void},
      {"input", Void},      {"param", Void},       {"track", Void},      {"style", RawText},
      {"keygen", Void},     {"source", Void},      {"script", RawText},  {"iframe", RawText},
      {"bgsound", Void},    {"noembed", RawText},  {"basefont", Void},   {"noframes", RawText},
      {"noscript", NoScript}, {"plaintext", PlainText},
  };
  for (const Entry& entry : kEntries) {
    if (entry.name.size() > name.size()) break;
    if (entry.name.size() == name.size() && entry.name == name) return entry.kind;
  }
  return Normal;
}

// A tag name that merely begins with one of these is read as that void element followed
// by attributes ("<imgx>" is an img with the attribute x), unless an end tag of the whole
// name turns up later.
constexpr std::string_view kVoidPrefixes[] = {"img", "link", "input", "hr", "br"};

std::string_view void_prefix(std::string_view name) {
  if (name[0] != 'i' && name[0] != 'l' && name[0] != 'h' && name[0] != 'b') return {};
  for (const std::string_view prefix : kVoidPrefixes)
    if (name.size() > prefix.size() && name.starts_with(prefix)) return prefix;
  return {};
}

// The grammar's rules over one text. A rule takes the position to read from and, when it
// matches, moves that position past what it read; a rule that fails leaves it alone.
//
// Elements are read with a stack of open elements rather than by recursion. The text
// alternative takes every byte but "<" and comes first, so an element is only tried
// where "<" stands; once its start tag has matched, a later failure inside it leaves
// each ancestor at a "<" followed by a name, where no end tag can match either. The
// first element that finds no end tag therefore fails the whole document.
//
// The text is the sanitiser's, which writes an element of a void name in SVG or MathML
// with an end tag, and the texts in a noscript element unescaped. So an end tag that
// does not name the open element but the whole name of a void element read among its
// children makes that one an element holding the nodes after it; and inside noscript,
// a "<" that begins no node, an end tag that closes nothing, or a start tag left open
// at "</noscript>" is text.
class HtmlGrammar {
 public:
  HtmlGrammar(std::string_view text, TreeMemory* memory)
      : text_(text), limit_(text.size()), memory_(memory) {}

  std::optional<HtmlNode> document() {
    std::size_t at = blanks(0);
    doctype(at);
    at = blanks(at);
    // The serialiser writes the comments before the html element there; they are dropped.
    while (comment(at)) at = blanks(at);
    return element(at);
  }

 private:
  static constexpr std::string_view kNoScriptEnd = "</noscript>";

  bool byte_is(std::size_t at, char c) const { return at < limit_ && text_[at] == c; }
  bool literal(std::size_t at, std::string_view s) const {
    return at <= limit_ && limit_ - at >= s.size() && text_.substr(at, s.size()) == s;
  }
  std::size_t blanks(std::size_t at) const {
    while (at < limit_ && blank_char(static_cast<unsigned char>(text_[at]))) ++at;
    return at;
  }
  template <class Class>
  std::size_t run(std::size_t at, Class in_class) const {
    while (at < limit_ && in_class(static_cast<unsigned char>(text_[at]))) ++at;
    return at;
  }
  std::string_view span(std::size_t from, std::size_t to) const {
    return text_.substr(from, to - from);
  }

  // The next `c` at or after `at` before the limit, or npos. The last answer is kept: an
  // unclosed quote or comment tried again further on would otherwise scan to the end
  // every time.
  std::size_t next(char c, std::size_t at) {
    Memo& memo = memo_[static_cast<unsigned char>(c)];
    if (!(memo.valid && memo.from <= at && at <= memo.found)) memo = {true, at, text_.find(c, at)};
    return memo.found < limit_ ? memo.found : std::string_view::npos;
  }
  std::size_t next(std::string_view delimiter, std::size_t at) {
    for (;; ++at) {
      at = next(delimiter[0], at);
      if (at == std::string_view::npos || literal(at, delimiter)) return at;
    }
  }

  // "<!DOCTYPE" in any letter case, any bytes but ">", ">"; optional, so no failure.
  void doctype(std::size_t& at) {
    constexpr std::string_view kKeyword = "<!doctype";
    if (text_.size() - at < kKeyword.size()) return;
    if (!base::text::equal_ignoring_ascii_case(text_.substr(at, kKeyword.size()), kKeyword)) return;
    const std::size_t close = next('>', at + kKeyword.size());
    if (close != std::string_view::npos) at = close + 1;
  }

  // Valued: blanks, a name, "=", blanks, then a single-quoted, double-quoted or bare
  // value; the bare form matches even no bytes, so this fails only without "=".
  // Bare: blanks and a name, whose value is the name itself. A name may begin with "="
  // ("<p =x>" gives the attribute "=x"), but then only in the valued form.
  std::optional<HtmlAttributes::Entry> attribute(std::size_t& at) {
    const std::size_t name_from = blanks(at);
    if (name_from == limit_ || !tag_name_char(static_cast<unsigned char>(text_[name_from])))
      return std::nullopt;
    const std::size_t name_to = run(name_from + 1, attribute_name_char);
    const std::string_view name = span(name_from, name_to);
    if (!byte_is(name_to, '=')) {
      if (name[0] == '=') return std::nullopt;
      at = name_to;
      return HtmlAttributes::Entry{name, name};
    }
    const std::size_t value_from = blanks(name_to + 1);
    for (const char quote : {'\'', '"'}) {
      if (!byte_is(value_from, quote)) continue;
      const std::size_t close = next(quote, value_from + 1);
      if (close == std::string_view::npos) break;
      at = close + 1;
      return HtmlAttributes::Entry{name, span(value_from + 1, close)};
    }
    const std::size_t value_to = std::min(next(' ', value_from), next('>', value_from));
    at = std::min(value_to, limit_);
    return HtmlAttributes::Entry{name, span(value_from, at)};
  }

  HtmlAttributes attributes(std::size_t& at, TreeMemory* memory) {
    HtmlAttributes result(memory);
    while (auto entry = attribute(at)) result.insert_or_assign(entry->name, entry->value);
    return result;
  }

  // "<![CDATA[", bytes up to the first "]]>", "]]>".
  std::optional<HtmlNode> cdata(std::size_t& at) {
    constexpr std::string_view kOpen = "<![CDATA[";
    if (!literal(at, kOpen)) return std::nullopt;
    const std::size_t close = next("]]>", at + kOpen.size());
    if (close == std::string_view::npos) return std::nullopt;
    HtmlNode node = HtmlNode::make_text(span(at + kOpen.size(), close), HtmlNodeKind::CData);
    at = close + 3;
    return node;
  }

  // "<!--", bytes up to the first "-->", "-->".
  std::optional<HtmlNode> comment(std::size_t& at) {
    if (!literal(at, "<!--")) return std::nullopt;
    const std::size_t close = next("-->", at + 4);
    if (close == std::string_view::npos) return std::nullopt;
    HtmlNode node = HtmlNode::make_text(span(at + 4, close), HtmlNodeKind::Comment);
    at = close + 3;
    return node;
  }

  // "<meta " (with its blank), attributes, then ">" or "/>" with no blank before.
  std::optional<HtmlNode> meta(std::size_t& at) {
    if (!literal(at, "<meta ")) return std::nullopt;
    std::size_t p = at + 6;
    HtmlAttributes attrs = attributes(p, memory_);
    if (byte_is(p, '>')) {
      p += 1;
    } else if (literal(p, "/>")) {
      p += 2;
    } else {
      return std::nullopt;
    }
    at = p;
    return HtmlNode::make_meta(std::move(attrs));
  }

  // After a void name: attributes, then blanks and "/>" (slash form) or ">" with no blank
  // before it (plain form). The end of the tag, or npos.
  std::size_t void_tag_end(std::size_t after_name, HtmlAttributes& attrs, bool& plain) {
    std::size_t p = after_name;
    attrs = attributes(p, memory_);
    const std::size_t slash = blanks(p);
    plain = false;
    if (literal(slash, "/>")) return slash + 2;
    plain = byte_is(p, '>');
    return plain ? p + 1 : std::string_view::npos;
  }

  // After a tag name: attributes, blanks, ">". The end of the tag, or npos.
  std::size_t start_tag_end(std::size_t after_name, HtmlAttributes& attrs, TreeMemory* memory) {
    std::size_t p = after_name;
    attrs = attributes(p, memory);
    p = blanks(p);
    return byte_is(p, '>') ? p + 1 : std::string_view::npos;
  }

  // The end of a tag name at "<", or npos: an alnum byte, then any name bytes.
  std::size_t tag_name_end(std::size_t lt) const {
    if (lt + 1 >= limit_ || !alnum_char(static_cast<unsigned char>(text_[lt + 1])))
      return std::string_view::npos;
    return run(lt + 2, tag_name_char);
  }

  // "</", a name, ">"; the name, or nothing.
  std::optional<std::string_view> end_tag(std::size_t& at) const {
    if (!literal(at, "</")) return std::nullopt;
    const std::size_t name_to = tag_name_end(at + 1);
    if (name_to == std::string_view::npos || !byte_is(name_to, '>')) return std::nullopt;
    const std::string_view name = span(at + 2, name_to);
    at = name_to + 1;
    return name;
  }

  // Where the text of a plaintext element ends. The sanitiser's parser took everything
  // after its start tag as text, so its end tag is followed by the end tags of its
  // ancestors alone; the first "</plaintext>" among the end tags that end the text,
  // else the last one of all.
  std::size_t plaintext_end(std::size_t from) {
    constexpr std::string_view kEnd = "</plaintext>";
    if (!plaintext_ends_) {
      const std::size_t limit = std::exchange(limit_, text_.size());
      std::size_t tail = text_.size();
      while (tail > 0 && text_[tail - 1] == '>') {
        const std::size_t lt = text_.rfind("</", tail - 1);
        if (lt == std::string_view::npos || tag_name_end(lt + 1) != tail - 1) break;
        tail = lt;
      }
      plaintext_ends_ = {text_.find(kEnd, tail), text_.rfind(kEnd)};
      limit_ = limit;
    }
    for (const std::size_t end : {plaintext_ends_->first, plaintext_ends_->second})
      if (end != std::string_view::npos && end >= from) return end;
    return std::string_view::npos;
  }

  // Where the text of a script element ends. The parser read it in the script data
  // states: after "<!--" a "<script" opens a stretch in which "</script" does not end the
  // element but closes the stretch, and "-->" ends both. The text holds no end tag that
  // ended it anywhere else, so its end is the first "</script>" outside such a stretch. A
  // text that ran to the end of the page inside one is followed by the serialiser's
  // "</script>", the last of the text.
  std::size_t script_end(std::size_t from) {
    enum class State { Data, Escaped, DoubleEscaped } state = State::Data;
    std::size_t dashes = 0;  // in a row, right before `at`; "<!--" counts its two
    const auto names_script = [&](std::size_t name) {
      constexpr std::string_view kScript = "script";
      if (name + kScript.size() >= limit_) return false;
      if (!base::text::equal_ignoring_ascii_case(text_.substr(name, kScript.size()), kScript)) return false;
      return !tag_name_char(static_cast<unsigned char>(text_[name + kScript.size()]));
    };
    for (std::size_t at = from; at < limit_; ++at) {
      if (state == State::Data) {
        at = next('<', at);
        if (at == std::string_view::npos) break;
        if (literal(at, "<!--")) {
          state = State::Escaped;
          dashes = 2;
          at += 3;
        } else if (literal(at, "</script>")) {
          return at;
        }
        continue;
      }
      const char c = text_[at];
      if (c == '-') {
        ++dashes;
        continue;
      }
      const bool closes = c == '>' && dashes >= 2;
      dashes = 0;
      if (closes) {
        state = State::Data;
      } else if (c == '<' && state == State::Escaped) {
        if (literal(at, "</script>")) return at;
        if (names_script(at + 1)) state = State::DoubleEscaped;
      } else if (c == '<' && byte_is(at + 1, '/') && names_script(at + 2)) {
        state = State::Escaped;
      }
    }
    const std::size_t last = text_.substr(0, limit_).rfind("</script>");
    return last != std::string_view::npos && last >= from ? last : std::string_view::npos;
  }

  struct Open {
    std::size_t node;   // index into nodes_
    std::size_t tag;    // where its start tag begins
    std::size_t inner;  // where its content begins, after the dropped blanks
  };
  // A void element read in plain form, which an end tag of its whole name may reopen.
  struct Reopenable {
    std::size_t node;
    std::size_t tag;
    std::string_view name;
  };
  // A closed noscript element whose parent is still open: a "</noscript>" in its text
  // may have closed it early.
  struct ClosedNoScript {
    Open open;
    std::size_t end_tag;
  };

  // A text node; one that directly follows another (only inside noscript) joins it.
  void add_text(std::size_t from, std::size_t to) {
    HtmlNode text = HtmlNode::make_text(span(from, to));
    if (!nodes_.empty() && joins(nodes_.back(), text))
      extend(nodes_.back(), text.text);
    else
      nodes_.push_back(std::move(text));
  }

  // Moves the nodes after the open element into it and closes it; its end tag is at
  // `end_tag`.
  void close_innermost(std::size_t end_tag) {
    const Open closed = open_.back();
    open_.pop_back();
    while (!reopenable_.empty() && reopenable_.back().node > closed.node) reopenable_.pop_back();
    while (!closed_noscripts_.empty() && closed_noscripts_.back().open.node > closed.node)
      closed_noscripts_.pop_back();
    if (!noscripts_.empty() && noscripts_.back() == open_.size()) {
      noscripts_.pop_back();
      closed_noscripts_.push_back({closed, end_tag});
    }
    auto first = nodes_.begin() + static_cast<std::ptrdiff_t>(closed.node + 1);
    auto& children = nodes_[closed.node].children;
    // A reopened noscript element has children already; a text may go on in the next.
    if (!children.empty() && first != nodes_.end() && joins(children.back(), *first)) {
      extend(children.back(), first->text);
      ++first;
    }
    children.reserve(children.size() + static_cast<std::size_t>(nodes_.end() - first));
    std::move(first, nodes_.end(), std::back_inserter(children));
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(closed.node + 1), nodes_.end());
  }

  static bool joins(const HtmlNode& last, const HtmlNode& next) {
    return last.kind == HtmlNodeKind::Text && next.kind == HtmlNodeKind::Text &&
           last.text.data() + last.text.size() == next.text.data();
  }
  static void extend(HtmlNode& text, std::string_view next) {
    text.text = std::string_view(text.text.data(), text.text.size() + next.size());
  }

  // Opens the element whose start tag ends at `end`; raw text is read at once.
  // False where a raw text finds no end tag.
  bool open_element(HtmlNode node, ElementKind kind, std::size_t lt, std::size_t end, std::size_t& at) {
    const std::size_t inner = blanks(end);
    if (kind == ElementKind::RawText || kind == ElementKind::PlainText) {
      std::size_t close;
      const std::string_view name = node.element.tag_name;
      if (kind == ElementKind::PlainText) {
        close = plaintext_end(inner);
      } else if (name == "script") {
        close = script_end(inner);
      } else {
        const std::string end_tag = fmt::format("</{}>", name);
        close = next(end_tag, inner);
      }
      if (close == std::string_view::npos) return false;
      node.children = HtmlNodes(NodeAllocator<HtmlNode>(memory_));
      if (close > inner) node.children.push_back(HtmlNode::make_text(span(inner, close)));
      nodes_.push_back(std::move(node));
      at = close + name.size() + 3;
      return true;
    }
    node.children = HtmlNodes(NodeAllocator<HtmlNode>(memory_));
    if (kind == ElementKind::NoScript) {
      noscripts_.push_back(open_.size());
      seen_noscript_ = true;
    }
    open_.push_back({nodes_.size(), lt, inner});
    nodes_.push_back(std::move(node));
    at = inner;
    return true;
  }

  // A tag at "<" followed by an alnum byte: a meta tag, a void element or a start tag.
  bool tag(std::size_t& at) {
    if (at + 1 < limit_ && text_[at + 1] == 'm') {
      if (auto node = meta(at)) {
        nodes_.push_back(std::move(*node));
        return true;
      }
    }
    const std::size_t name_to = tag_name_end(at);
    const std::string_view name = span(at + 1, name_to);
    const ElementKind kind = element_kind(name);
    const std::string_view void_name = kind == ElementKind::Void ? name : void_prefix(name);
    HtmlAttributes attrs;
    if (!void_name.empty()) {
      bool plain = false;
      const std::size_t end = void_tag_end(at + 1 + void_name.size(), attrs, plain);
      // Read as an element, a tag with a longer name must end at the same ">", so that
      // its end tag can reopen it.
      const auto same_as_element = [&] {
        HtmlAttributes scratch;
        const std::size_t element_end = start_tag_end(name_to, scratch, nullptr);
        return element_end == end || element_end == std::string_view::npos;
      };
      if (end != std::string_view::npos && (kind == ElementKind::Void || same_as_element())) {
        if (plain) reopenable_.push_back({nodes_.size(), at, name});
        nodes_.push_back(HtmlNode::make_element(span(at + 1, at + 1 + void_name.size()), std::move(attrs)));
        at = end;
        return true;
      }
    }
    return open_start_tag(at, name_to, kind, at);
  }

  // The start tag at lt whose name ends at name_to, opened as an element whatever the
  // name's kind (a void name too); false when the tag does not end.
  bool open_start_tag(std::size_t lt, std::size_t name_to, ElementKind kind, std::size_t& at) {
    HtmlAttributes attrs;
    const std::size_t end = start_tag_end(name_to, attrs, memory_);
    if (end == std::string_view::npos) return false;
    return open_element(HtmlNode::make_element(span(lt + 1, name_to), std::move(attrs)),
                        kind == ElementKind::Void ? ElementKind::Normal : kind, lt, end, at);
  }

  // The latest void element among the open element's children whose whole name is this,
  // made an element holding the nodes after it; false when there is none.
  bool reopen(std::string_view name) {
    const std::size_t parent = open_.back().node;
    for (std::size_t i = reopenable_.size(); i > 0 && reopenable_[i - 1].node > parent; --i) {
      const Reopenable found = reopenable_[i - 1];
      if (found.name != name) continue;
      reopenable_.resize(i - 1);
      HtmlAttributes attrs;
      const std::size_t end = start_tag_end(found.tag + 1 + name.size(), attrs, memory_);
      HtmlNode node = HtmlNode::make_element(found.name, std::move(attrs));
      node.children = HtmlNodes(NodeAllocator<HtmlNode>(memory_));
      nodes_[found.node] = std::move(node);
      open_.push_back({found.node, found.tag, end});
      return true;
    }
    return false;
  }

  // Inside noscript: the elements open above open_[keep] become the text of their start
  // tags, their children staying where they are.
  void unwind_to(std::size_t keep) {
    if (open_.size() <= keep + 1) return;
    const std::size_t first = open_[keep + 1].node;
    for (std::size_t i = keep + 1; i < open_.size(); ++i)
      nodes_[open_[i].node] = HtmlNode::make_text(span(open_[i].tag, open_[i].inner));
    open_.resize(keep + 1);
    // Nodes from `first` on move.
    while (!reopenable_.empty() && reopenable_.back().node >= first) reopenable_.pop_back();
    while (!closed_noscripts_.empty() && closed_noscripts_.back().open.node >= first) closed_noscripts_.pop_back();
    // Texts that now meet become one.
    std::size_t kept = first;
    for (std::size_t i = first; i < nodes_.size(); ++i) {
      HtmlNode& last = nodes_[kept - 1];
      if (kept - 1 > open_[keep].node && joins(last, nodes_[i])) {
        extend(last, nodes_[i].text);
        continue;
      }
      if (kept != i) nodes_[kept] = std::move(nodes_[i]);
      ++kept;
    }
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(kept), nodes_.end());
  }

  // Where the serialiser's text was misread, the noscript element closed last, open
  // again: its end tag was text, and what came after it is its content. False when there
  // is none.
  bool reopen_noscript() {
    if (closed_noscripts_.empty()) return false;
    const ClosedNoScript found = closed_noscripts_.back();
    closed_noscripts_.pop_back();
    std::size_t keep = open_.size() - 1;
    while (open_[keep].node > found.open.node) --keep;
    unwind_to(keep);
    auto& children = nodes_[found.open.node].children;
    const HtmlNode end_tag = HtmlNode::make_text(span(found.end_tag, found.end_tag + kNoScriptEnd.size()));
    if (!children.empty() && joins(children.back(), end_tag))
      extend(children.back(), end_tag.text);
    else
      children.push_back(end_tag);
    noscripts_.push_back(open_.size());
    open_.push_back(found.open);
    return true;
  }

  // An end tag at "</"; false where none can be read.
  bool end_tag_here(std::size_t& at) {
    std::size_t p = at;
    const auto name = end_tag(p);
    if (!name) return false;
    if (nodes_[open_.back().node].element.tag_name != *name && !reopen(*name)) {
      if (!noscripts_.empty()) {
        // Closes the innermost element of that name opened inside the noscript element,
        // or is text.
        std::size_t i = open_.size() - 1;
        while (i > noscripts_.back() && nodes_[open_[i].node].element.tag_name != *name) --i;
        if (i == noscripts_.back()) return false;
        unwind_to(i);
      } else if (reopen_noscript()) {
        return true;  // the end tag is read again inside it
      }
    }
    close_innermost(at);
    at = p;
    return true;
  }

  // Start tag, dropped blanks, children, blanks, end tag.
  std::optional<HtmlNode> element(std::size_t& at) {
    // Each open element followed by the children it has so far, innermost last. When an
    // element closes, its children move into a vector of their exact size and it stays
    // in place as a child of its parent.
    std::size_t p = blanks(at);
    {
      const std::size_t name_to = byte_is(p, '<') ? tag_name_end(p) : std::string_view::npos;
      if (name_to == std::string_view::npos ||
          !open_start_tag(p, name_to, element_kind(span(p + 1, name_to)), p))
        return std::nullopt;
    }
    // The next "</noscript>" from where it was looked for; none there means none further on.
    std::optional<std::size_t> noscript_end;
    while (!open_.empty()) {
      const bool in_noscript = !noscripts_.empty();
      if (in_noscript) {
        // Nothing inside reaches past the next "</noscript>", which ends the innermost.
        if (!noscript_end || *noscript_end < p) noscript_end = next(kNoScriptEnd, p);
        if (*noscript_end == p) {
          unwind_to(noscripts_.back());
          end_tag_here(p);
          continue;
        }
        limit_ = std::min(*noscript_end, text_.size());
      }
      if (read_node(p)) {
        limit_ = text_.size();
        continue;
      }
      limit_ = text_.size();
      if (!in_noscript && reopen_noscript()) continue;
      if (!seen_noscript_) return std::nullopt;
      // After a noscript element the text may hold raw texts that read as markup in ways
      // no rule can untangle: what is left unreadable is text, and the end closes all.
      if (p < text_.size()) {
        add_text(p, p + 1);
        ++p;
        continue;
      }
      while (!open_.empty()) close_innermost(p);
    }
    at = p;
    return std::move(nodes_.front());
  }

  // One node at `at`, or the end tag of the open element.
  bool read_node(std::size_t& at) {
    if (at >= limit_) return false;
    if (text_[at] != '<') {
      // One or more bytes other than "<".
      const std::size_t end = std::min(next('<', at), limit_);
      add_text(at, end);
      at = end;
      return true;
    }
    const unsigned char after = at + 1 < limit_ ? static_cast<unsigned char>(text_[at + 1]) : 0;
    if (after == '!') {
      auto node = cdata(at);
      if (!node) node = comment(at);
      if (!node) return false;
      nodes_.push_back(std::move(*node));
      return true;
    }
    if (after == '/') return end_tag_here(at);
    return alnum_char(after) && tag(at);
  }

  struct Memo {
    bool valid = false;
    std::size_t from = 0;
    std::size_t found = 0;
  };

  std::string_view text_;
  std::size_t limit_;  // nothing is read from here on
  TreeMemory* memory_;
  Memo memo_[256];
  std::vector<HtmlNode> nodes_;
  std::vector<Open> open_;
  std::vector<std::size_t> noscripts_;  // indexes into open_ of the open noscript elements
  std::vector<Reopenable> reopenable_;
  std::vector<ClosedNoScript> closed_noscripts_;
  bool seen_noscript_ = false;
  std::optional<std::pair<std::size_t, std::size_t>> plaintext_ends_;
};

// Room for the tree of a text, roughly: a node for every "<" that starts no end tag and
// every ">" that some text follows, an entry for every "=". Sixteen bytes at a time, with
// counters per byte lane that are added up before they can overflow.
std::size_t tree_size_estimate(std::string_view text) {
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  const char* const p = text.data();
  std::size_t nodes = 1;
  std::size_t entries = 0;
  std::size_t i = 0;
  while (i + 17 <= text.size()) {
    Bytes node_lanes{};
    Bytes entry_lanes{};
    for (int round = 0; round < 127 && i + 17 <= text.size(); ++round, i += 16) {
      Bytes here;
      Bytes next;
      std::memcpy(&here, p + i, sizeof here);
      std::memcpy(&next, p + i + 1, sizeof next);
      // Comparisons give all-ones lanes: subtracting counts one.
      node_lanes -= reinterpret_cast<Bytes>((here == '<') & (next != '/'));
      node_lanes -= reinterpret_cast<Bytes>((here == '>') & (next != '<'));
      entry_lanes -= reinterpret_cast<Bytes>(here == '=');
    }
    for (std::size_t lane = 0; lane < sizeof(Bytes); ++lane) {
      nodes += node_lanes[lane];
      entries += entry_lanes[lane];
    }
  }
  for (; i + 1 < text.size(); ++i) {
    nodes += (p[i] == '<' && p[i + 1] != '/') + (p[i] == '>' && p[i + 1] != '<');
    entries += p[i] == '=';
  }
  return nodes * sizeof(HtmlNode) + entries * sizeof(HtmlAttributes::Entry);
}

}  // namespace

HtmlDocument parse_html_document(std::string html) {
  HtmlDocument document;
  document.source = std::make_shared<const std::string>(std::move(html));
  document.memory = std::make_unique<TreeMemory>(tree_size_estimate(*document.source));
  auto root = HtmlGrammar(*document.source, document.memory.get()).document();
  if (!root) base::fatal("the HTML grammar cannot read the document");
  document.root = std::move(*root);
  return document;
}

std::vector<const HtmlNode*> find_first_elements(const HtmlNode& node,
                                                 std::initializer_list<std::string_view> names) {
  std::vector<const HtmlNode*> found(names.size(), nullptr);
  std::size_t missing = names.size();
  const auto note = [&](const HtmlNode& n) {
    if (n.kind != HtmlNodeKind::Element) return;
    std::size_t i = 0;
    for (const std::string_view name : names) {
      if (!found[i] && n.element.tag_name == name) {
        found[i] = &n;
        --missing;
      }
      ++i;
    }
  };
  // Pre-order with a stack of its own: documents nest deeper than the call stack allows.
  note(node);
  struct Level {
    const HtmlNode* node;
    std::size_t next_child;
  };
  std::vector<Level> stack{{&node, 0}};
  while (missing > 0 && !stack.empty()) {
    Level& level = stack.back();
    if (level.next_child == level.node->children.size()) {
      stack.pop_back();
      continue;
    }
    const HtmlNode& child = level.node->children[level.next_child++];
    note(child);
    if (!child.children.empty()) stack.push_back({&child, 0});
  }
  return found;
}

std::unordered_set<std::string_view> element_classes(const HtmlElement& element) {
  std::unordered_set<std::string_view> classes;
  const auto value = element.attributes.get("class");
  if (!value) return classes;
  std::string_view rest = *value;
  for (;;) {
    const std::size_t space = rest.find(' ');
    classes.insert(rest.substr(0, space));
    if (space == std::string_view::npos) return classes;
    rest.remove_prefix(space + 1);
  }
}

}  // namespace tavrolin::html
