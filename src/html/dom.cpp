#include "html/dom.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "log.hpp"
#include "text.hpp"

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

const platform::Url& local_base_url() {
  static const platform::Url url = *platform::parse_url("http://127.0.0.1/").url;
  return url;
}

namespace {

// Tried in this order; only the start of a tag name has to match one.
constexpr std::string_view kVoidNames[] = {"img", "link", "input", "hr", "br"};
constexpr std::array<bool, 256> kVoidNameStarts = [] {
  std::array<bool, 256> starts{};
  for (const std::string_view name : kVoidNames) starts[static_cast<unsigned char>(name[0])] = true;
  return starts;
}();
static_assert(!kVoidNameStarts['m'] && !kVoidNameStarts['!'], "meta, CDATA and comments come first");

// The grammar's rules over one text. A rule takes the position to read from and, when it
// matches, moves that position past what it read; a rule that fails leaves it alone.
//
// Elements are read with a stack of open elements rather than by recursion. The text
// alternative takes every byte but "<" and comes first, so an element is only tried
// where "<" stands; once its start tag has matched, a later failure inside it leaves
// each ancestor at a "<" followed by a name, where no end tag can match either. The
// first element that finds no end tag therefore fails the whole document.
class HtmlGrammar {
 public:
  HtmlGrammar(std::string_view text, TreeMemory* memory) : text_(text), memory_(memory) {}

  std::optional<HtmlNode> document() {
    std::size_t at = blanks(0);
    doctype(at);
    at = blanks(at);
    return element(at);
  }

 private:
  bool byte_is(std::size_t at, char c) const { return at < text_.size() && text_[at] == c; }
  bool literal(std::size_t at, std::string_view s) const {
    return at <= text_.size() && text_.substr(at).starts_with(s);
  }
  std::size_t blanks(std::size_t at) const {
    while (at < text_.size() && blank_char(static_cast<unsigned char>(text_[at]))) ++at;
    return at;
  }
  template <class Class>
  std::size_t run(std::size_t at, Class in_class) const {
    while (at < text_.size() && in_class(static_cast<unsigned char>(text_[at]))) ++at;
    return at;
  }
  std::string_view span(std::size_t from, std::size_t to) const {
    return text_.substr(from, to - from);
  }

  // The next `c` at or after `at`, or npos. The last answer is kept: an unclosed quote
  // or comment tried again further on would otherwise scan to the end every time.
  std::size_t next(char c, std::size_t at) {
    Memo& memo = memo_[static_cast<unsigned char>(c)];
    if (memo.valid && memo.from <= at && at <= memo.found) return memo.found;
    const std::size_t found = text_.find(c, at);
    memo = {true, at, found};
    return found;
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
    if (!text::equal_ignoring_ascii_case(text_.substr(at, kKeyword.size()), kKeyword)) return;
    const std::size_t close = next('>', at + kKeyword.size());
    if (close != std::string_view::npos) at = close + 1;
  }

  // Valued: blanks, a name, "=", blanks, then a single-quoted, double-quoted or bare
  // value; the bare form matches even no bytes, so this fails only without "=".
  // Bare: blanks and a name, whose value is the name itself.
  std::optional<HtmlAttributes::Entry> attribute(std::size_t& at) {
    const std::size_t name_from = blanks(at);
    const std::size_t name_to = run(name_from, name_char);
    if (name_to == name_from) return std::nullopt;
    const std::string_view name = span(name_from, name_to);
    if (!byte_is(name_to, '=')) {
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
    at = std::min(value_to, text_.size());
    return HtmlAttributes::Entry{name, span(value_from, at)};
  }

  HtmlAttributes attributes(std::size_t& at) {
    HtmlAttributes result(memory_);
    while (auto entry = attribute(at)) result.insert_or_assign(entry->name, entry->value);
    return result;
  }

  // The name is taken from the text, like every other text in the tree.
  std::optional<std::string_view> void_name(std::size_t& at) const {
    for (const std::string_view name : kVoidNames) {
      if (literal(at, name)) {
        at += name.size();
        return span(at - name.size(), at);
      }
    }
    return std::nullopt;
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
    HtmlAttributes attrs = attributes(p);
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

  // One or more bytes other than "<".
  std::optional<HtmlNode> text(std::size_t& at) {
    const std::size_t end = std::min(next('<', at), text_.size());
    if (end == at) return std::nullopt;
    HtmlNode node = HtmlNode::make_text(span(at, end));
    at = end;
    return node;
  }

  // Slash form: blanks, "<", a void name, attributes, blanks, "/>". Plain form: the same
  // up to the attributes, then ">" with no blank before it.
  std::optional<HtmlNode> void_element(std::size_t& at) {
    std::size_t p = blanks(at);
    if (!byte_is(p, '<')) return std::nullopt;
    ++p;
    const auto name = void_name(p);
    if (!name) return std::nullopt;
    HtmlAttributes attrs = attributes(p);
    const std::size_t slash = blanks(p);
    if (literal(slash, "/>")) {
      p = slash + 2;
    } else if (byte_is(p, '>')) {
      p += 1;
    } else {
      return std::nullopt;
    }
    at = p;
    return HtmlNode::make_element(*name, std::move(attrs));
  }

  // The node alternatives that read no children, in the grammar's order.
  std::optional<HtmlNode> leaf(std::size_t& at) {
    // Every other alternative begins with "<", and each with a byte of its own after it
    // (text cannot match at "<"): that byte rules the others out without trying them.
    if (!byte_is(at, '<')) return text(at);
    const unsigned char next = at + 1 < text_.size() ? static_cast<unsigned char>(text_[at + 1]) : 0;
    if (next == '!') {
      if (auto node = cdata(at)) return node;
      return comment(at);
    }
    if (next == 'm') return meta(at);
    if (kVoidNameStarts[next]) return void_element(at);
    return std::nullopt;
  }

  // Blanks, "<", one or more alnum bytes, attributes, blanks, ">".
  std::optional<HtmlNode> start_tag(std::size_t& at) {
    std::size_t p = blanks(at);
    if (!byte_is(p, '<')) return std::nullopt;
    const std::size_t name_from = p + 1;
    const std::size_t name_to = run(name_from, alnum_char);
    if (name_to == name_from) return std::nullopt;
    p = name_to;
    HtmlAttributes attrs = attributes(p);
    p = blanks(p);
    if (!byte_is(p, '>')) return std::nullopt;
    at = p + 1;
    HtmlNode node = HtmlNode::make_element(span(name_from, name_to), std::move(attrs));
    node.children = HtmlNodes(NodeAllocator<HtmlNode>(memory_));
    return node;
  }

  // Blanks, "<", "/", one or more alnum bytes, ">"; the name is not compared.
  bool end_tag(std::size_t& at) const {
    const std::size_t p = blanks(at);
    if (!literal(p, "</")) return false;
    const std::size_t name_to = run(p + 2, alnum_char);
    if (name_to == p + 2 || !byte_is(name_to, '>')) return false;
    at = name_to + 1;
    return true;
  }

  // Start tag, dropped blanks, children, blanks, end tag.
  std::optional<HtmlNode> element(std::size_t& at) {
    // Each open element followed by the children it has so far, innermost last. When an
    // element closes, its children move into a vector of their exact size and it stays
    // in place as a child of its parent.
    std::vector<HtmlNode> nodes;
    std::vector<std::size_t> open;  // indexes into `nodes`
    std::size_t p = at;
    auto root = start_tag(p);
    if (!root) return std::nullopt;
    open.push_back(nodes.size());
    nodes.push_back(std::move(*root));
    p = blanks(p);
    for (;;) {
      if (auto node = leaf(p)) {
        nodes.push_back(std::move(*node));
        continue;
      }
      if (auto node = start_tag(p)) {
        open.push_back(nodes.size());
        nodes.push_back(std::move(*node));
        p = blanks(p);
        continue;
      }
      p = blanks(p);
      if (!end_tag(p)) return std::nullopt;
      const std::size_t closed = open.back();
      open.pop_back();
      const auto first = nodes.begin() + static_cast<std::ptrdiff_t>(closed + 1);
      auto& children = nodes[closed].children;
      children.reserve(static_cast<std::size_t>(nodes.end() - first));
      std::move(first, nodes.end(), std::back_inserter(children));
      nodes.erase(first, nodes.end());
      if (open.empty()) {
        at = p;
        return std::move(nodes.front());
      }
    }
  }

  struct Memo {
    bool valid = false;
    std::size_t from = 0;
    std::size_t found = 0;
  };

  std::string_view text_;
  TreeMemory* memory_;
  Memo memo_[256];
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
  if (!root) fatal("the HTML grammar cannot read the document");
  document.root = std::move(*root);
  return document;
}

const HtmlNode* find_first_element(const HtmlNode& node, std::string_view name) {
  return find_first_elements(node, {name}).front();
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
