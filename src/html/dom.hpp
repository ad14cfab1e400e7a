// The program's own HTML tree, and the grammar that reads the sanitiser's output into it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/url.hpp"

namespace tavrolin::html {

// Byte classes shared by the HTML and CSS grammars; bytes from 128 up belong to none.
constexpr bool alnum_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
constexpr bool name_char(unsigned char c) { return alnum_char(c) || c == '_' || c == '-'; }
constexpr bool blank_char(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Attribute name -> value. A later value for a name replaces the earlier one. The entries
// keep no order that anything may depend on.
class HtmlAttributes {
 public:
  struct Entry {
    std::string_view name;
    std::string_view value;
  };

  HtmlAttributes() = default;
  HtmlAttributes(std::initializer_list<Entry> entries);
  HtmlAttributes(const HtmlAttributes& other);
  HtmlAttributes& operator=(const HtmlAttributes& other);
  HtmlAttributes(HtmlAttributes&&) noexcept = default;
  HtmlAttributes& operator=(HtmlAttributes&&) noexcept = default;

  void insert_or_assign(std::string_view name, std::string_view value);
  std::optional<std::string_view> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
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
struct HtmlNode {
  HtmlNodeKind kind = HtmlNodeKind::Text;
  std::string_view text;        // Text, Comment, CData
  HtmlElement element;          // Element: tag and attributes; Meta: attributes, no tag
  std::vector<HtmlNode> children;  // only an Element read with an end tag has children

  static HtmlNode make_text(std::string_view text, HtmlNodeKind kind = HtmlNodeKind::Text);
  static HtmlNode make_element(std::string_view tag, HtmlAttributes attributes = {},
                               std::vector<HtmlNode> children = {});
  static HtmlNode make_meta(HtmlAttributes attributes);

  bool is_element() const { return kind == HtmlNodeKind::Element; }
  // The node without its children (kind, text, tag and attributes).
  HtmlNode payload_copy() const;

  HtmlNode() = default;
  HtmlNode(const HtmlNode&) = default;
  HtmlNode& operator=(const HtmlNode&) = default;
  HtmlNode(HtmlNode&&) noexcept = default;
  HtmlNode& operator=(HtmlNode&&) noexcept = default;
  // Releases deep subtrees without recursion.
  ~HtmlNode();
};

// The fixed local address that documents and stylesheets carry; nothing reads it.
const platform::Url& local_base_url();

struct HtmlDocument {
  HtmlNode root;  // always an Element
  const platform::Url* base_url = &local_base_url();
  // The text the tree's views point into; it lives as long as the document.
  std::shared_ptr<const std::string> source;
};

// Reads the document rule from the first byte; bytes after the root element are never
// looked at. Text the grammar cannot read ends the run (fatal, no line of its own).
HtmlDocument parse_html_document(std::string html);

// The first element named `name` (exact bytes) in pre-order, the node itself included;
// nullptr when there is none.
const HtmlNode* find_first_element(const HtmlNode& node, std::string_view name);

// The "class" value split at every space (32), empty pieces included; empty without one.
std::unordered_set<std::string_view> element_classes(const HtmlElement& element);

}  // namespace tavrolin::html
