/*
 * Checks the layer that turns CSS into document properties. It covers the value parsers for
 * colours, alignment, lengths and font names, the lookup that walks a styled tree for one
 * property, the bulk lookup measured against the one-property lookup, and the run and paragraph
 * property blocks written for a node. Table-driven cases feed each input through a function and
 * compare the result with expected text, with kNone standing for an empty optional. Trees come
 * either from parsed HTML and stylesheets through Styled, or from lone nodes whose cascade values
 * element_with sets directly, so no parent or inheritance takes part.
 */
#include "html/properties.hpp"

#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/html_reference.hpp"
#include "support/log_capture.hpp"

#include "html/net.hpp"
#include "base/log.hpp"

namespace tavrolin::html {
namespace {

using html::CssValue;
using html::StyledNode;

// Printed in place of an absent result so that optional outputs compare as plain strings; no case
// expects this text as a real value.
constexpr std::string_view kNone = "(none)";

// Named colours match in any case and come out as upper-case hex, and so do rgb() values, while
// hex input keeps its own case. A hex form takes its first six or first three digits, so "#abcd"
// doubles a, b and c into "aabbcc" and "#ff0000zz" keeps "ff0000". Six digits need no "#" but
// three do. rgb() needs exactly three integers in 0..255 separated by commas, lets whitespace sit
// anywhere between them, ignores trailing text, and must be lower-case. rgba passes with three
// arguments and fails with four.
TEST(ParseColor, Forms) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"Red", "FF0000"}, {"RED", "FF0000"}, {"red", "FF0000"}, {"red ", kNone},
      {"transparent", kNone}, {"rebeccapurple", kNone}, {"currentcolor", kNone},
      {"grey", "808080"}, {"gray", "808080"}, {"aliceblue", "F0F8FF"},
      {"yellowgreen", "9ACD32"}, {"LightGoldenRodYellow", "FAFAD2"},
      {"darkslategrey", "2F4F4F"}, {"green", "008000"}, {"greenyellow", "ADFF2F"},
      // KELVIN SIGN lower-cases to "k".
      {"dar\u212Akhaki", "BDB76B"}, {"\u212Ahaki", "F0E68C"},
      {"\uFF32ed", kNone},  // a full-width letter stays what it is
      {"#FF8000", "FF8000"}, {"#ff8000", "ff8000"}, {"#abc", "aabbcc"}, {"#aBc", "aaBBcc"},
      {"#abcd", "aabbcc"}, {"#12345", "112233"}, {"#ff0000zz", "ff0000"}, {"abcdef", "abcdef"},
      {"abcdef01", "abcdef"}, {"abc", kNone}, {"#ab", kNone}, {"#", kNone}, {"", kNone},
      {"12345g", kNone}, {" #abc", kNone},
      {"rgb(255, 0, 0)", "FF0000"}, {"rgb(0,0,255)", "0000FF"}, {"rgb (1,2,3)", "010203"},
      {"rgb( 1 , 2 , 3 )", "010203"}, {"rgba(255,0,0)", "FF0000"}, {"rgb(1,2,3)xyz", "010203"},
      {"rgb(\t1,\n2,\r3)", "010203"}, {"rgb(007,8,15)", "07080F"}, {"rgb(1,2,3,4)", kNone},
      {"rgba(255,0,0,1)", kNone}, {"rgba(255,0,0,0.5)", kNone}, {"rgb(10%,0,0)", kNone},
      {"rgb(1,2,3", kNone}, {"rgb(1 2 3)", kNone}, {"rgb(1,2)", kNone}, {"RGB(1,2,3)", kNone},
      {"rgb(1,,2)", kNone}, {"rgb(1 2,3,4)", kNone}, {"rgb(256,0,0)", kNone},
      {"rgb(99999999999999999999,0,0)", kNone}, {"rgb(  1)", kNone}, {"rgb()", kNone},
  };
  // value_or turns a failed parse into kNone; the input is streamed on failure so the output names
  // the case.
  for (const auto& c : cases)
    EXPECT_EQ(parse_color(c.in).value_or(std::string(kNone)), c.out) << c.in;
}

// Only the five exact lower-case keywords map. justify becomes "both", and any change of case or a
// trailing space gives no match.
TEST(TextAlignToJc, Table) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"left", "left"},       {"right", "right"}, {"center", "center"},
      {"distribute", "distribute"}, {"justify", "both"}, {"Left", kNone},
      {"start", kNone},       {"justify ", kNone}, {"", kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(text_align_to_jc(c.in).value_or(kNone), c.out) << c.in;
}

// Results truncate toward zero: 10px is 7.5pt and gives 7, 0.1cm is about 2.83pt and gives 2, and
// -2px is -1.5 and gives -1. A bare number counts as px, so "16" gives 12 and the
// ideographic-space "12" gives 9. Keywords, percentages, em and upper-case units give no value.
TEST(CssLengthToPoints, UnitsAndLimits) {
  // The int32 limits; the minimum is spelled so that no literal leaves the int range.
  constexpr std::int32_t kMax = 2147483647;
  constexpr std::int32_t kMin = -2147483647 - 1;
  const struct {
    std::string_view in;
    std::optional<std::int32_t> out;
  } cases[] = {
      {"12pt", 12}, {"16px", 12}, {"16", 12}, {"10px", 7}, {"1cm", 28}, {"2.54cm", 72},
      {"3mm", 8}, {"0.5in", 36}, {"1pc", 12}, {"-2px", -1}, {" 12 pt ", 12}, {"0.1cm", 2},
      {"inherit", {}}, {"auto", {}}, {"100%", {}}, {"1.5em", {}}, {"12PX", {}},
      // The first unit found anywhere; every occurrence of it goes.
      {"1ptpt", 1}, {"pt1", 1}, {"1cmm", {}}, {"2 in", 144}, {"1 2pt", {}},
      {"12\u00A0pt", 12}, {"\u300012", 9},
      // Number forms.
      {"+5pt", 5}, {".5in", 36}, {"5.pt", 5}, {"1e1pt", 10}, {"1E+1pt", 10}, {".", {}},
      {"1e", {}}, {"e5", {}}, {"--1", {}}, {"0x10", {}}, {"", {}}, {"1_0", {}},
      // Limits: clamped, not-a-number gives 0.
      {"1e10pt", kMax}, {"-1e10pt", kMin}, {"1e39", kMax}, {"-1e39pt", kMin},
      {"1e999999999999pt", kMax}, {"1e-50pt", 0}, {"-1e-999999pt", 0}, {"nan", 0},
      {"NaN", 0}, {"-nan", 0}, {"INF", kMax}, {"-INFINITY", kMin}, {"2147483647pt", kMax},
      {"2147483520pt", 2147483520}, {"-2147483648pt", kMin}, {"-2147483904pt", kMin},
      {"2147483647", 1610612736},
  };
  // The last case matches single-precision rounding: 2147483647 becomes 2147483648, and times 0.75
  // that gives 1610612736 rather than 1610612735. Likewise 2147483520pt survives exactly while
  // 2147483647pt clamps to kMax.
  for (const auto& c : cases) EXPECT_EQ(css_length_to_points(c.in), c.out) << c.in;
}

// clean_font_name drops every double quote and trims ASCII, no-break and ideographic spaces at
// both ends, but keeps single quotes and commas. collect_list_items does the same for each
// comma-separated item and keeps empty items, so "Arial," gives two items, ",," gives three and
// the empty string gives one.
TEST(FontNames, CleanAndList) {
  const struct {
    std::string_view in;
    std::string_view clean;
    std::vector<std::string> items;
  } cases[] = {
      {R"("Times New Roman", serif)", "Times New Roman, serif", {"Times New Roman", "serif"}},
      {"'Arial'", "'Arial'", {"'Arial'"}},
      {"Arial,", "Arial,", {"Arial", ""}},
      {"", "", {""}},
      {",,", ",,", {"", "", ""}},
      {" \u3000Arial\u00A0\t", "Arial", {"Arial"}},
      {R"(a"b , "c)", "ab , c", {"ab", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_font_name(c.in), c.clean) << c.in;
    EXPECT_EQ(collect_list_items(c.in), c.items) << c.in;
  }
}

// A styled tree from HTML text and CSS texts; the document's text stays alive with it.
struct Styled {
  // Declared before root, so it is built first and destroyed after the style tree, which keeps the
  // document alive for as long as the tree uses it.
  html::HtmlDocument doc;
  std::shared_ptr<StyledNode> root;

  // Each CSS text becomes its own stylesheet, kept in the given order, before the style tree is
  // built over doc.root; an empty list builds the tree with no stylesheets at all.
  Styled(std::string html, const std::vector<std::string_view>& css = {})
      : doc(html::parse_html_document(std::move(html))) {
    html::StylesheetList sheets;
    for (const auto text : css) sheets.push_back(std::make_shared<const html::Stylesheet>(html::parse_stylesheet(text)));
    root = html::build_style_tree(doc.root, sheets);
  }

  // The node with id "t", or the first text node when there is none.
  std::shared_ptr<StyledNode> target() const {
    // Depth-first in document order with an explicit stack, so deep trees cost no recursion.
    std::vector<std::shared_ptr<StyledNode>> pending{root};
    std::shared_ptr<StyledNode> first_text;
    while (!pending.empty()) {
      auto node = pending.back();
      pending.pop_back();
      // An id match returns at once, even after a text node has been seen, so the id wins wherever
      // it sits in the tree.
      if (node->is_element() && node->attributes().get("id") == "t") return node;
      if (!first_text && node->kind() == html::HtmlNodeKind::Text) first_text = node;
      // Children are pushed in reverse so that the first child is popped next.
      for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
        pending.push_back(*it);
    }
    // Null when the tree has neither an id match nor a text node; the callers' ASSERT_TRUE catches
    // that.
    return first_text;
  }
};

// Gives the stored text, or kNone when the property has no value anywhere.
std::string shown(const std::optional<CssValue>& value) {
  if (!value) return std::string(kNone);
  return value->text;
}

// Each case builds a tree, finds its target and reads one property. The cases show that width
// stays on its own element while background-color reaches a child, and that a text node without an
// id inherits font-size from a div rule. They also show that an inline declaration without a
// closing semicolon is dropped so the rule applies, that the text before ';' keeps its trailing
// space, and that a '}' inside a style attribute lets the text after it declare properties.
TEST(CssProperty, Sources) {
  const struct {
    std::string html;
    std::vector<std::string_view> css;
    std::string_view property;
    std::string_view expected;
  } cases[] = {
      // Tag defaults, and inheritance of the eight properties.
      {R"(<b id="t"></b>)", {}, "font-weight", "bold"},
      {R"(<strong><span id="t"></span></strong>)", {}, "font-weight", "bold"},
      {R"(<i><span id="t"></span></i>)", {}, "font-style", "italic"},
      {R"(<sub id="t"></sub>)", {}, "vertical-align", "sub"},
      {R"(<sub><span id="t"></span></sub>)", {}, "vertical-align", kNone},
      {R"(<ins><del id="t"></del></ins>)", {}, "text-decoration", "line-through"},
      {R"(<div style="width: 1pt;"><p id="t"></p></div>)", {}, "width", kNone},
      {R"(<div style="background-color: red;"><p id="t"></p></div>)", {}, "background-color",
       "red"},
      {R"(<div><p>x</p></div>)", {"div {font-size: 3pt;}"}, "font-size", "3pt"},
      // The inline style: first declaration wins, and it beats every rule.
      {R"(<p style="color: red; color: blue;" id="t"></p>)", {}, "color", "red"},
      {R"(<p style="color: red;" id="t"></p>)", {"#t {color: blue;}"}, "color", "red"},
      {R"(<p style="color:red ;" id="t"></p>)", {}, "color", "red "},
      {R"(<p style="color: red" id="t"></p>)", {"p {color: blue;}"}, "color", "blue"},
      {R"(<p style="color: red;} a {font-size: 2pt;" id="t"></p>)", {}, "font-size", "2pt"},
      {R"(<p style="@x *{color: red;}" id="t"></p>)", {}, "color", kNone},
      {R"(<b style="font-weight: normal;"><span id="t"></span></b>)", {}, "font-weight",
       "normal"},
      // A stored "inherit" ends the lookup.
      {R"(<div style="color: red;"><span id="t"></span></div>)", {"span {color: inherit;}"},
       "color", "inherit"},
      // The root has no parent.
      {R"(<html id="t"></html>)", {}, "color", kNone},
      {R"(<html id="t"></html>)", {"html {color: red;}"}, "color", "red"},
  };
  for (const auto& c : cases) {
    const Styled styled(c.html, c.css);
    const auto target = styled.target();
    ASSERT_TRUE(target) << c.html;
    EXPECT_EQ(shown(css_property(target, c.property)), c.expected) << c.html << " " << c.property;
  }
}

// The lookup hands back the literal keyword "inherit", so a caller that parses it as a colour gets
// nothing rather than the parent's red.
TEST(CssProperty, StoredInheritGivesNoColour) {
  const Styled styled(R"(<div style="color: red;"><span id="t"></span></div>)",
                      {"span {color: inherit;}"});
  const auto value = css_property(styled.target(), "color");
  ASSERT_TRUE(value);
  EXPECT_FALSE(parse_color(value->text));
}

// Builds the chain bottom-up. The text comes first, and each pass wraps the current root as the
// only child of a new span; the last pass makes a b, so the b sits 100,000 levels above the text.
TEST(CssProperty, DeepClimbIsALoop) {
  constexpr std::size_t kDepth = 100'000;
  html::HtmlNode root = html::HtmlNode::make_text("x");
  for (std::size_t i = 0; i < kDepth; ++i) {
    std::vector<html::HtmlNode> children;
    // root is moved into the child list before it is reassigned, so no copy of the growing tree is
    // made.
    children.push_back(std::move(root));
    root = html::HtmlNode::make_element(i + 1 == kDepth ? "b" : "span", {}, std::move(children));
  }
  auto styled = html::build_style_tree(root, {});
  auto leaf = styled;
  while (!leaf->children().empty()) leaf = leaf->children()[0];
  // font-weight must climb every level to reach the b's tag default; color climbs to the top and
  // finds nothing.
  EXPECT_EQ(shown(css_property(leaf, "font-weight")), "bold");
  EXPECT_EQ(shown(css_property(leaf, "color")), kNone);
}

// A node whose cascade values are set by hand.
std::shared_ptr<StyledNode> element_with(std::string_view tag, html::HtmlAttributes attributes,
                                         std::vector<std::pair<std::string_view, CssValue>> values) {
  // The node has no parent, so only its own tag, attributes and these values count.
  // insert_or_assign lets a later pair with the same name replace an earlier one.
  auto node = std::make_shared<StyledNode>(html::HtmlNode::make_element(tag, std::move(attributes)));
  html::StyleValues style_values;
  for (auto& [name, value] : values) style_values.insert_or_assign(name, std::move(value));
  node->set_style_values(std::move(style_values));
  return node;
}

// Wraps text as a keyword value, the only kind most property writers below read.
CssValue kw(std::string_view text) { return CssValue::keyword(std::string(text)); }

// All properties at once are each property on its own: every tag with a default, values
// from the cascade and from the inline style, for the same property and for others.
TEST(OwnProperties, SameAsEachPropertyOnItsOwn) {
  // 16 tags, 5 cascades and 5 inline styles make 400 nodes, and each node is compared on every
  // property index.
  const std::vector<std::string_view> tags = {"b", "strong", "i", "em", "cite", "s", "del", "strike",
                                              "u", "ins", "sub", "sup", "span", "p", "a", "h1"};
  const std::vector<std::vector<std::pair<std::string_view, CssValue>>> cascades = {
      {},
      {{"font-weight", kw("normal")}},
      {{"color", kw("red")}, {"width", kw("2pt")}, {"unknown", kw("x")}},
      {{"text-decoration", kw("none")}, {"vertical-align", kw("baseline")}, {"height", kw("1pt")}},
      {{"background-color", CssValue::function("rgb", {kw("1")})}, {"page-break-before", kw("always")}}};
  const std::vector<std::string_view> inline_styles = {
      "", "color: blue;", "font-weight: 700; font-weight: 800;", "text-decoration: underline; width: 3pt;",
      "vertical-align: super; font-style: normal; text-align: left;"};
  for (const auto tag : tags) {
    for (const auto& cascade : cascades) {
      for (const auto style : inline_styles) {
        const auto node = element_with(tag, {}, cascade);
        const InlineStyle inline_style(style);
        const NodeView view = view_of(*node);
        const PropertyValues all = own_properties(view, inline_style);
        for (std::size_t i = 0; i < kPropertyCount; ++i) {
          // The same value, or the same tag default (the reference keeps its own copies).
          const CssValue* one = own_property(view, inline_style, static_cast<Property>(i));
          // Pointer equality covers both null and the same stored value; otherwise both pointers
          // must be set and equal in content.
          EXPECT_TRUE(all[i] == one || (all[i] && one && *all[i] == *one))
              << tag << " " << style << " " << kPropertyNames[i];
        }
      }
    }
  }
  // A text node has no tag defaults.
  const auto text = std::make_shared<StyledNode>(html::HtmlNode::make_text("b"));
  const NodeView view = view_of(*text);
  // A default-constructed InlineStyle and an all-null PropertyValues show that nothing at all
  // comes from a text node.
  EXPECT_EQ(own_properties(view, InlineStyle()), PropertyValues{});
}

// The elements appear in a fixed order whatever order the map holds: style, shading, colour,
// fonts, size, italic, bold, position and vertical alignment, then underline or strike. Size is in
// half-points, so 16px is 12pt and is written as 24. text-bottom gives subscript with position -4,
// while text-top and sup give superscript with 4; "super" gives nothing. Only the first font
// family is used, with its single quotes kept. Keyword case and spelling matter, so Italic and 600
// give nothing, and string and function values give nothing for these properties.
TEST(Properties, RunBlocks) {
  const struct {
    std::string_view tag;
    html::HtmlAttributes attributes;
    std::vector<std::pair<std::string_view, CssValue>> values;
    std::string_view expected;
  } cases[] = {
      {"span", {}, {}, "<w:rPr></w:rPr>"},
      {"a", {}, {}, R"(<w:rPr><w:rStyle w:val="Hyperlink" /></w:rPr>)"},
      {"a", {{"data-style", "Quote"}}, {}, R"(<w:rPr><w:rStyle w:val="Quote" /></w:rPr>)"},
      {"span", {{"data-style", ""}}, {}, R"(<w:rPr><w:rStyle w:val="" /></w:rPr>)"},
      {"span", {{"data-style", "A&amp;B&quot;"}}, {},
       R"(<w:rPr><w:rStyle w:val="A&amp;B&quot;" /></w:rPr>)"},
      {"span", {{"data-style", "a&nbsp;b"}}, {}, R"(<w:rPr><w:rStyle w:val="a&#160;b" /></w:rPr>)"},
      {"b", {}, {}, R"(<w:rPr><w:b w:val="true" /></w:rPr>)"},
      {"sup", {}, {}, R"(<w:rPr><w:position w:val="4"/><w:vertAlign w:val="superscript" /></w:rPr>)"},
      {"span",
       {{"data-style", "S"}},
       {{"background-color", kw("#abc")},
        {"color", kw("rgb(1,2,3)")},
        {"font-family", kw(R"( "Times New Roman" , serif)")},
        {"font-size", kw("16px")},
        {"font-style", kw("oblique")},
        {"font-weight", kw("900")},
        {"vertical-align", kw("text-bottom")},
        {"text-decoration", kw("underline")},
        {"text-align", kw("center")},
        {"page-break-before", kw("always")}},
       R"(<w:rPr><w:rStyle w:val="S" /><w:shd w:val="clear" w:color="auto" w:fill="aabbcc" />)"
       R"(<w:color w:val="010203" /><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" )"
       R"(w:eastAsia="Times New Roman" w:cs="Times New Roman" /><w:sz w:val="24" /><w:szCs w:val="24" />)"
       R"(<w:i w:val="true" /><w:b w:val="true" /><w:position w:val="-4"/><w:vertAlign w:val="subscript" />)"
       R"(<w:u w:val="single" /></w:rPr>)"},
      {"span",
       {},
       {{"font-style", kw("normal")},
        {"font-weight", kw("normal")},
        {"vertical-align", kw("baseline")},
        {"text-decoration", kw("none")}},
       R"(<w:rPr><w:i w:val="false" /><w:b w:val="false" /><w:vertAlign w:val="baseline" />)"
       R"(<w:u w:val="none" /></w:rPr>)"},
      {"span", {}, {{"font-weight", kw("bolder")}, {"text-decoration", kw("line-through")}},
       R"(<w:rPr><w:b w:val="true" /><w:strike w:val="true" /></w:rPr>)"},
      {"span", {}, {{"vertical-align", kw("sup")}, {"font-family", kw("'Arial', x")}},
       R"(<w:rPr><w:rFonts w:ascii="'Arial'" w:hAnsi="'Arial'" w:eastAsia="'Arial'" w:cs="'Arial'" />)"
       R"(<w:position w:val="4"/><w:vertAlign w:val="superscript" /></w:rPr>)"},
      {"span", {}, {{"vertical-align", kw("text-top")}, {"font-size", kw("12pt")}},
       R"(<w:rPr><w:sz w:val="24" /><w:szCs w:val="24" /><w:position w:val="4"/><w:vertAlign w:val="superscript" /></w:rPr>)"},
      // Nothing for values that mean nothing here.
      {"span",
       {},
       {{"background-color", kw("transparent")},
        {"color", kw("red ")},
        {"font-size", kw("auto")},
        {"font-style", kw("Italic")},
        {"font-weight", kw("600")},
        {"vertical-align", kw("super")},
        {"text-decoration", kw("overline")}},
       "<w:rPr></w:rPr>"},
      {"span",
       {},
       {{"color", CssValue::function("rgb", {kw("1"), kw("2"), kw("3")})},
        {"font-family", CssValue::str("Arial")},
        {"font-weight", CssValue::str("bold")}},
       "<w:rPr></w:rPr>"},
      // Half-points wrap in 32 bits.
      {"span", {}, {{"font-size", kw("2000000000pt")}},
       R"(<w:rPr><w:sz w:val="-294967296" /><w:szCs w:val="-294967296" /></w:rPr>)"},
      {"span", {}, {{"font-size", kw("-3pt")}},
       R"(<w:rPr><w:sz w:val="-6" /><w:szCs w:val="-6" /></w:rPr>)"},
  };
  // Streams the expected block on failure, which shows which case differed.
  for (const auto& c : cases)
    EXPECT_EQ(run_properties(element_with(c.tag, c.attributes, c.values)), c.expected) << c.expected;
}

// The paragraph block holds the paragraph style, shading, page break and justification, then the
// run block of the same node. Only lower-case h1 to h6 map to HeadingN; data-style replaces that
// style and also becomes the run style. page-break-before gives a break for auto as it does for
// always, and none for avoid. Shading appears in both blocks but colour only in the run block, and
// named colours match in any case, so Navy is 000080.
TEST(Properties, ParagraphBlocks) {
  const struct {
    std::string_view tag;
    html::HtmlAttributes attributes;
    std::vector<std::pair<std::string_view, CssValue>> values;
    std::string_view expected;
  } cases[] = {
      {"p", {}, {}, "<w:pPr><w:rPr></w:rPr></w:pPr>"},
      {"h2", {}, {}, R"(<w:pPr><w:pStyle w:val="Heading2" /><w:rPr></w:rPr></w:pPr>)"},
      {"h6", {}, {}, R"(<w:pPr><w:pStyle w:val="Heading6" /><w:rPr></w:rPr></w:pPr>)"},
      {"h7", {}, {}, "<w:pPr><w:rPr></w:rPr></w:pPr>"},
      {"H1", {}, {}, "<w:pPr><w:rPr></w:rPr></w:pPr>"},
      {"h2", {{"data-style", "Title"}}, {},
       R"(<w:pPr><w:pStyle w:val="Title" /><w:rPr><w:rStyle w:val="Title" /></w:rPr></w:pPr>)"},
      {"p", {{"data-style", ""}}, {},
       R"(<w:pPr><w:pStyle w:val="" /><w:rPr><w:rStyle w:val="" /></w:rPr></w:pPr>)"},
      {"p", {}, {{"page-break-before", kw("auto")}},
       R"(<w:pPr><w:pageBreakBefore w:val="true" /><w:rPr></w:rPr></w:pPr>)"},
      {"p", {}, {{"page-break-before", kw("always")}},
       R"(<w:pPr><w:pageBreakBefore w:val="true" /><w:rPr></w:rPr></w:pPr>)"},
      {"p", {}, {{"page-break-before", kw("avoid")}}, "<w:pPr><w:rPr></w:rPr></w:pPr>"},
      {"p", {}, {{"text-align", kw("justify")}},
       R"(<w:pPr><w:jc w:val="both" /><w:rPr></w:rPr></w:pPr>)"},
      {"p",
       {},
       {{"text-align", kw("right")},
        {"background-color", kw("Navy")},
        {"page-break-before", kw("auto")},
        {"color", kw("#FFF")}},
       R"(<w:pPr><w:shd w:val="clear" w:color="auto" w:fill="000080" /><w:pageBreakBefore w:val="true" />)"
       R"(<w:jc w:val="right" /><w:rPr><w:shd w:val="clear" w:color="auto" w:fill="000080" />)"
       R"(<w:color w:val="FFFFFF" /></w:rPr></w:pPr>)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paragraph_properties(element_with(c.tag, c.attributes, c.values)), c.expected)
        << c.expected;
}

// The b takes its colour from the a rule through inheritance and its bold from its own tag, but
// the a's Hyperlink style does not reach it. The p's centring appears only in the paragraph block,
// not in either run block.
TEST(Properties, ThroughTheTree) {
  // The run style comes from the text's own parent only; formatting is inherited.
  const Styled styled(R"(<p style="text-align: center;"><a href="x"><b id="t">x</b></a></p>)",
                      {"a {color: blue;}"});
  EXPECT_EQ(run_properties(styled.target()),
            R"(<w:rPr><w:color w:val="0000FF" /><w:b w:val="true" /></w:rPr>)");
  EXPECT_EQ(paragraph_properties(styled.target()),
            R"(<w:pPr><w:jc w:val="center" /><w:rPr><w:color w:val="0000FF" /><w:b w:val="true" /></w:rPr></w:pPr>)");
}

TEST(Properties, CharactersXmlCannotHoldLeftOut) {
  LogCapture capture;
  const std::string block =
      run_properties(element_with("span", {{"data-style", "a\uFFFEb\uFFFF"}}, {}));
  EXPECT_EQ(capture.lines(),
            "[\x1b[33mWARN\x1b[0m] tavrolin::structures Left out characters XML cannot hold from "
            "attribute data-style of <span>: U+FFFE, U+FFFF\n");
  EXPECT_EQ(block, R"(<w:rPr><w:rStyle w:val="ab" /></w:rPr>)");
}

}  // namespace
}  // namespace tavrolin::html
