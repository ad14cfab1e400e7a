// The program's own HTML tree, and the grammar that reads the sanitiser's output into it.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/url.hpp"

namespace tavrolin::html {

// Byte classes shared by the HTML and CSS grammars; bytes from 128 up belong to none.
constexpr bool alnum_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
constexpr bool name_char(unsigned char c) { return alnum_char(c) || c == '_' || c == '-'; }
constexpr bool blank_char(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Memory for the nodes of one parsed document: blocks are taken from large chunks and
// never given back one by one; the chunks go when the memory goes. A page's tree is many
// small vectors, and taking them apart one free at a time costs more than building them.
class TreeMemory {
 public:
  // The first chunk takes this many bytes: a tree whose size is known roughly in advance
  // then lies in one piece, and leaves one piece free when it goes.
  explicit TreeMemory(std::size_t first_chunk) : next_chunk_(first_chunk) {}
  TreeMemory(const TreeMemory&) = delete;
  TreeMemory& operator=(const TreeMemory&) = delete;
  ~TreeMemory();

  void* allocate(std::size_t size, std::size_t alignment);

 private:
  struct Chunk {
    Chunk* next;
    std::size_t size;
  };
  Chunk* chunks_ = nullptr;
  char* free_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_chunk_;
};

// The allocator of the tree's vectors: from a TreeMemory, or from the heap without one.
// It moves with the vector it belongs to, and a copy of a vector takes the heap, so a
// tree built by hand or copied never depends on some document's memory.
template <class T>
class NodeAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  NodeAllocator() = default;
  explicit NodeAllocator(TreeMemory* memory) : memory_(memory) {}
  template <class U>
  NodeAllocator(const NodeAllocator<U>& other) : memory_(other.memory()) {}

  T* allocate(std::size_t n) {
    if (!memory_) return std::allocator<T>().allocate(n);
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(memory_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (!memory_) std::allocator<T>().deallocate(p, n);
  }
  NodeAllocator select_on_container_copy_construction() const { return {}; }

  TreeMemory* memory() const { return memory_; }
  template <class U>
  bool operator==(const NodeAllocator<U>& other) const { return memory_ == other.memory(); }

 private:
  TreeMemory* memory_ = nullptr;
};

// Attribute name -> value. A later value for a name replaces the earlier one. The entries
// keep no order that anything may depend on.
class HtmlAttributes {
 public:
  struct Entry {
    std::string_view name;
    std::string_view value;
  };

  HtmlAttributes() = default;
  explicit HtmlAttributes(TreeMemory* memory) : entries_(NodeAllocator<Entry>(memory)) {}
  HtmlAttributes(std::initializer_list<Entry> entries);
  HtmlAttributes(const HtmlAttributes& other);
  HtmlAttributes& operator=(const HtmlAttributes& other);
  HtmlAttributes(HtmlAttributes&&) noexcept = default;
  HtmlAttributes& operator=(HtmlAttributes&&) noexcept = default;

  void insert_or_assign(std::string_view name, std::string_view value);
  std::optional<std::string_view> get(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry, NodeAllocator<Entry>> entries_;
  // Built once an element has many attributes, so a hostile tag stays linear.
  std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
};

struct HtmlElement {
  std::string_view tag_name;  // as written; for a void element, the void name that matched
  HtmlAttributes attributes;
};

enum class HtmlNodeKind : std::uint8_t { Text, Comment, CData, Element, Meta };

// One node. Texts are views into the document's text (or into literals, for trees built
// by hand); nothing in them is decoded, trimmed or case-folded.
struct HtmlNode;
using HtmlNodes = std::vector<HtmlNode, NodeAllocator<HtmlNode>>;

struct HtmlNode {
  HtmlNodeKind kind = HtmlNodeKind::Text;
  std::string_view text;        // Text, Comment, CData
  HtmlElement element;          // Element: tag and attributes; Meta: attributes, no tag
  HtmlNodes children;           // only an Element read with an end tag has children

  static HtmlNode make_text(std::string_view text, HtmlNodeKind kind = HtmlNodeKind::Text);
  static HtmlNode make_element(std::string_view tag, HtmlAttributes attributes = {},
                               std::vector<HtmlNode> children = {});
  static HtmlNode make_meta(HtmlAttributes attributes);

  bool is_element() const { return kind == HtmlNodeKind::Element; }

  HtmlNode() = default;
  HtmlNode(const HtmlNode&) = default;
  HtmlNode& operator=(const HtmlNode&) = default;
  HtmlNode(HtmlNode&&) noexcept = default;
  HtmlNode& operator=(HtmlNode&&) noexcept = default;
  // Releases deep subtrees without recursion.
  ~HtmlNode();
};

// The fixed local address that documents and stylesheets carry; nothing reads it.
const base::url::Url& local_base_url();

struct HtmlDocument {
  // The tree's memory, when it has its own; the tree goes before it.
  std::unique_ptr<TreeMemory> memory;
  HtmlNode root;  // always an Element
  const base::url::Url* base_url = &local_base_url();
  // The text the tree's views point into; it lives as long as the document.
  std::shared_ptr<const std::string> source;

  HtmlDocument() = default;
  HtmlDocument(HtmlDocument&&) noexcept = default;
  HtmlDocument& operator=(HtmlDocument&& other) noexcept;
};

// Reads the document rule from the first byte; bytes after the root element are never
// looked at. Text the grammar cannot read ends the run (base::fatal, no line of its own).
HtmlDocument parse_html_document(std::string html);

// The first element of each name (exact bytes) in pre-order, the node itself included,
// in one walk; nullptr for a name with none.
std::vector<const HtmlNode*> find_first_elements(const HtmlNode& node,
                                                 std::initializer_list<std::string_view> names);

// The "class" value split at every space (32), empty pieces included; empty without one.
std::unordered_set<std::string_view> element_classes(const HtmlElement& element);

}  // namespace tavrolin::html
