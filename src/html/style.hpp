// The styled tree: selector matching, specificity and the cascade.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/css.hpp"
#include "html/dom.hpp"

namespace tavrolin::html {

// Property name -> winning value. Kept sorted by name for lookups; no reader may depend
// on the order.
class StyleValues {
 public:
  const CssValue* find(std::string_view name) const;
  void insert_or_assign(std::string_view name, CssValue value);
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::pair<std::string, CssValue>> entries_;
};

// One node of the styled tree: what the readers use of its HTML node (kind, text or tag
// name, attributes; views into the document's text, like the HTML tree's), its styled
// children, a weak link to its parent and, for an element, the winning value of each
// property its matching rules declare. A page has many nodes, so a node is kept small:
// the children are an array of fixed length, and attributes and values live apart, only
// for the elements that have any.
class StyledNode {
 public:
  using Child = std::shared_ptr<StyledNode>;

  std::weak_ptr<StyledNode> parent;  // empty for the root

  StyledNode() = default;
  // The node's kind and payload, not its HTML children.
  explicit StyledNode(const HtmlNode& node);
  StyledNode(const StyledNode&) = delete;
  StyledNode& operator=(const StyledNode&) = delete;
  // Releases deep trees without recursion.
  ~StyledNode();

  HtmlNodeKind kind() const { return kind_; }
  bool is_element() const { return kind_ == HtmlNodeKind::Element; }
  // Text, Comment and CData: the text; empty for the other kinds.
  std::string_view text() const { return is_element() ? std::string_view() : text_; }
  // Element: the tag name; empty for the other kinds.
  std::string_view tag_name() const { return is_element() ? text_ : std::string_view(); }
  // Element and Meta; empty for the other kinds.
  const HtmlAttributes& attributes() const;
  // Empty for every node but an element.
  const StyleValues& style_values() const;
  // In document order.
  std::span<const Child> children() const { return {children_.get(), child_count_}; }

  // For building the tree: the values once, and the list of count children, filled in
  // through the span (replacing any earlier list).
  void set_style_values(StyleValues values);
  std::span<Child> make_children(std::size_t count);

 private:
  struct Details {
    HtmlAttributes attributes;
    StyleValues style_values;
  };
  Details& details();

  std::string_view text_;
  std::unique_ptr<Details> details_;
  std::unique_ptr<Child[]> children_;
  std::uint32_t child_count_ = 0;
  HtmlNodeKind kind_ = HtmlNodeKind::Text;
};

struct Specificity {
  std::size_t ids = 0;
  std::size_t classes = 0;
  std::size_t tags = 0;
  auto operator<=>(const Specificity&) const = default;
};

struct MatchedRule {
  Specificity specificity;
  const StyleRule* rule = nullptr;
};

struct ParentStyle {
  const HtmlNode* node = nullptr;                // the parent in the HTML tree
  const StyleValues* style_values = nullptr;     // its finished values
};

std::shared_ptr<StyledNode> build_style_tree(const HtmlNode& root,
                                             const StylesheetList& stylesheets);

// A walk over an HTML tree in document order that gives each element the values
// build_style_tree would give it, without building a styled tree: an element's values
// live until the walk leaves the element.
class StyledWalk {
 public:
  virtual ~StyledWalk() = default;
  // An element and its values; when this gives true its children are walked and then
  // leave is called.
  virtual bool enter(const HtmlNode& element, const StyleValues& values) = 0;
  virtual void leave(const HtmlNode& element) = 0;
  // A node that is not an element.
  virtual void other(const HtmlNode& node) = 0;
};

void walk_styled(const HtmlNode& root, const StylesheetList& stylesheets, StyledWalk& walk);
std::shared_ptr<StyledNode> compute_styles(const HtmlNode& node,
                                           const StylesheetList& stylesheets,
                                           std::span<const ParentStyle> parents);
std::vector<std::shared_ptr<StyledNode>> collect_styled_children(
    std::span<const HtmlNode> children, const StylesheetList& stylesheets,
    std::span<const ParentStyle> parents);
std::vector<MatchedRule> collect_matching_rules(const HtmlElement& element,
                                                std::span<const ParentStyle> parents,
                                                const Stylesheet& stylesheet);
bool selector_matches(const HtmlElement& element, const Selector& selector,
                      std::span<const ParentStyle> parents);
void sort_matched_rules(std::vector<MatchedRule>& rules);
// From the leftmost simple selector alone.
Specificity selector_specificity(const Selector& selector);

}  // namespace tavrolin::html
