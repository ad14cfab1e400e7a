// The styled tree: selector matching, specificity and the cascade.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/css.hpp"
#include "html/dom.hpp"

namespace tavrolin::html {

// Property name -> winning value. Keeps no order that anything may depend on.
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

struct StyledNode {
  HtmlNode node;  // the HTML node's kind, text, tag and attributes (not its children)
  std::vector<std::shared_ptr<StyledNode>> children;
  std::weak_ptr<StyledNode> parent;  // empty for the root
  StyleValues style_values;          // empty for every node but an element

  StyledNode() = default;
  StyledNode(const StyledNode&) = delete;
  StyledNode& operator=(const StyledNode&) = delete;
  // Releases deep trees without recursion.
  ~StyledNode();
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
                                             const std::vector<Stylesheet>& stylesheets);
std::shared_ptr<StyledNode> compute_styles(const HtmlNode& node,
                                           const std::vector<Stylesheet>& stylesheets,
                                           std::span<const ParentStyle> parents);
std::vector<std::shared_ptr<StyledNode>> collect_styled_children(
    const std::vector<HtmlNode>& children, const std::vector<Stylesheet>& stylesheets,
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
