// Paragraph and run properties from CSS, and the property values and value
// conversions they rest on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/css.hpp"
#include "html/dom.hpp"
#include "html/style.hpp"

namespace tavrolin::html {

// Hexadecimal digits without "#" (case as written, upper case for keywords and rgb()).
std::optional<std::string> parse_color(std::string_view text);

// A w:jc value for a CSS text-align value.
std::optional<std::string_view> text_align_to_jc(std::string_view text);

// Whole points, truncated toward zero and clamped to 32 bits.
std::optional<std::int32_t> css_length_to_points(std::string_view text);

// Without double quotes and without white space at both ends.
std::string clean_font_name(std::string_view text);

// The pieces between commas, each through clean_font_name.
std::vector<std::string> collect_list_items(std::string_view text);

// The properties the writers read. The inherited ones come first, in the order the
// lookup climbs them.
enum class Property : std::uint8_t {
  BackgroundColor,
  Color,
  FontFamily,
  FontSize,
  FontStyle,
  FontWeight,
  TextAlign,
  TextDecoration,
  VerticalAlign,
  PageBreakBefore,
  Height,
  Width,
};
inline constexpr std::size_t kPropertyCount = 12;
inline constexpr std::size_t kInheritedPropertyCount = 8;

inline constexpr std::array<std::string_view, kPropertyCount> kPropertyNames{
    "background-color", "color",          "font-family",    "font-size",
    "font-style",       "font-weight",    "text-align",     "text-decoration",
    "vertical-align",   "page-break-before", "height",      "width"};

// The property of that name; nothing for a property the writers do not read.
std::optional<Property> property_of(std::string_view name);

// "h1" to "h6".
constexpr bool is_heading_tag(std::string_view tag) {
  return tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6';
}

// The tags' built-in values (b gives font-weight bold, ...); for a tag and property the
// first row counts.
struct TagDefault {
  std::string_view tag;
  Property property;
  std::string_view value;
};
constexpr std::array<TagDefault, 12> kTagDefaults{{
    {"b", Property::FontWeight, "bold"},
    {"strong", Property::FontWeight, "bold"},
    {"i", Property::FontStyle, "italic"},
    {"em", Property::FontStyle, "italic"},
    {"cite", Property::FontStyle, "italic"},
    {"s", Property::TextDecoration, "line-through"},
    {"del", Property::TextDecoration, "line-through"},
    {"strike", Property::TextDecoration, "line-through"},
    {"u", Property::TextDecoration, "underline"},
    {"ins", Property::TextDecoration, "underline"},
    {"sub", Property::VerticalAlign, "sub"},
    {"sup", Property::VerticalAlign, "sup"},
}};

// A node's value of each Property: its inline style, its cascade values, its tag's
// default, and for the inherited properties (the first kInheritedPropertyCount) the same
// on the parent; nullptr where there is none. The writers below take these.
using PropertyValues = std::array<const html::CssValue*, kPropertyCount>;

// The first declaration of each Property in an element's style attribute, read as
// "*{" + value + "}".
class InlineStyle {
 public:
  InlineStyle() = default;
  explicit InlineStyle(std::string_view style_attribute);
  const html::CssValue* find(Property property) const;
  bool empty() const { return values_.empty(); }
  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }

 private:
  std::vector<std::pair<Property, html::CssValue>> values_;
};

// What own_properties and the writers read of a node: whether it is an element, its tag,
// attributes and cascade values. A view: the node and its values must outlive it.
struct NodeView {
  bool element = false;
  std::string_view tag;  // elements only
  const html::HtmlAttributes* attributes = nullptr;
  const html::StyleValues* values = nullptr;

  // An HTML node with the values the cascade gave it.
  static NodeView of(const html::HtmlNode& node, const html::StyleValues& values);
};

// Every Property from the node alone: inline style (already read), cascade values, tag
// default, in that order of precedence.
PropertyValues own_properties(const NodeView& node, const InlineStyle& inline_style);

// The properties append_run_properties reads.
inline constexpr std::array<Property, 8> kRunProperties{
    Property::BackgroundColor, Property::Color,      Property::FontFamily,    Property::FontSize,
    Property::FontStyle,       Property::FontWeight, Property::VerticalAlign, Property::TextDecoration};

void append_paragraph_properties(std::string& out, const NodeView& node,
                                 const PropertyValues& values);
void append_run_properties(std::string& out, const NodeView& node, const PropertyValues& values);

// Length of the Unicode White_Space character (one of 25) that starts text; 0 when none.
std::size_t unicode_white_space_length(std::string_view text);
// text without Unicode White_Space at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

// An attribute value as it goes into WordprocessingML: "&nbsp;" as "&#160;" (XML has no
// such entity), a bare double quote as "&quot;" (the serialiser escapes them, but a
// noscript element's text is read as it stands) and the characters XML cannot hold left
// out, with a warn line.
std::string attribute_for_xml(std::string_view tag, std::string_view name, std::string_view value);

}  // namespace tavrolin::html
