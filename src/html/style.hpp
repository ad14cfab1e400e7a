// The cascade: selector matching, specificity, and each element's winning values, worked
// out as a walk over the HTML tree reaches the element.
#pragma once

#include <cstddef>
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

struct Specificity {
  std::size_t ids = 0;
  std::size_t classes = 0;
  std::size_t tags = 0;
  auto operator<=>(const Specificity&) const = default;
};

// The parent an element is matched against.
struct ParentStyle {
  const HtmlNode* node = nullptr;                // the parent in the HTML tree
  const StyleValues* style_values = nullptr;     // its finished values
};

// A walk over an HTML tree in document order that gives each element the winning value of
// each property its matching rules declare, without building a styled tree: an element's
// values live until the walk leaves the element.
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

// From the leftmost simple selector alone.
Specificity selector_specificity(const Selector& selector);

}  // namespace tavrolin::html
