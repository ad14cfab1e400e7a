// What the tests check the run's HTML code against: the styled tree (the values the
// cascade gives, kept as a tree), the plain matcher, the property lookup that climbs the
// tree, and the conversion of a styled tree or subtree. The run itself computes each
// element's values as its one walk reaches the element; these are the plain algorithms
// that walk must agree with. Tests and benchmarks only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html/convert.hpp"
#include "html/css.hpp"
#include "html/dom.hpp"
#include "html/links.hpp"
#include "html/properties.hpp"
#include "html/style.hpp"

namespace tavrolin::html {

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


// The styled tree of root, each element with the values walk_styled gives it.
std::shared_ptr<StyledNode> build_style_tree(const HtmlNode& root, const StylesheetList& stylesheets);

// The plain matcher: every simple selector left of a combinator asks the element's direct
// parent, whatever the combinator; pseudo-classes ask nothing.
bool selector_matches(const HtmlElement& element, const Selector& selector,
                      std::span<const ParentStyle> parents);

struct MatchedRule {
  Specificity specificity;
  const StyleRule* rule = nullptr;
};

// The style rules of the sheet, in order, that the element matches, each with the
// specificity of its first matching selector.
std::vector<MatchedRule> collect_matching_rules(const HtmlElement& element,
                                                std::span<const ParentStyle> parents,
                                                const Stylesheet& stylesheet);
// Stable: equal specificities keep their order.
void sort_matched_rules(std::vector<MatchedRule>& rules);

// The plain lookup of a property for one node: its inline style (the first declaration),
// its cascade values, its tag's default, and for the inherited properties the same on the
// parent, climbing with a loop.
std::optional<CssValue> css_property(const std::shared_ptr<StyledNode>& node, std::string_view name);

// What the writers read of a styled node.
NodeView view_of(const StyledNode& node);

// One Property from the node alone: inline style (already read), cascade values, tag
// default.
const CssValue* own_property(const NodeView& node, const InlineStyle& inline_style, Property property);

// The w:pPr block for a paragraph made from node (the paragraph mark's w:rPr included),
// and the w:rPr block for a run formatted from node, with css_property's values.
std::string paragraph_properties(const std::shared_ptr<StyledNode>& node);
std::string run_properties(const std::shared_ptr<StyledNode>& node);

// node and its subtree through the run's writer; a subtree still inherits from the
// ancestors above it, and a text at its top takes the run properties of its parent.
std::string html_node_to_ooxml(ConversionContext& context, const std::shared_ptr<StyledNode>& node,
                               const DocumentLinks& links);

}  // namespace tavrolin::html
