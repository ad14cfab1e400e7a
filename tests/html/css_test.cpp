/*
 * Checks the stylesheet parser by turning each parsed stylesheet into one line of text and
 * comparing it with an expected line, row by row. The helpers value, simple, selector and rule
 * call themselves over the parsed values, selectors and rules, and sheet joins the rules it gets.
 * An expected "" means the parser kept no rules. A bad rule drops itself and everything after it,
 * while earlier rules stay. Further tests cover copying and moving of the text, optional-text and
 * list types, and parsing of very deep input.
 */
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/shown_blanks.hpp"

#include "html/css.hpp"
#include "html/net.hpp"
#include "support/html_steps.hpp"

namespace tavrolin::html {
namespace {

// Keywords in brackets (no value byte is a bracket), Str in double quotes, functions as
// name(args).
std::string value(const CssValue& v) {
  // Keywords and strings return here; Function breaks out to the argument printing below.
  switch (v.kind) {
    case CssValue::Kind::Keyword: return "[" + shown(v.text) + "]";
    case CssValue::Kind::Str: return "\"" + shown(v.text) + "\"";
    case CssValue::Kind::Function: break;
  }
  std::vector<std::string> args;
  // Arguments are printed by calling value again, so nested functions print as name(arg, arg). An
  // @import url(a.css) argument is a Str, so it prints as url("a.css").
  for (const auto& a : v.args) args.push_back(value(a));
  return fmt::format("{}({})", v.text, fmt::join(args, ", "));
}

std::string simple(const SimpleSelector& s) {
  // An absent tag prints as nothing, so "#a.b:c" prints back unchanged. Only pseudo-class names
  // are kept, so "li:nth-child(2)" prints as "li:nth-child".
  std::string out = s.tag.value_or("");
  if (s.id) out += "#" + *s.id;
  for (const auto& c : s.classes) out += "." + c;
  for (const auto& p : s.pseudo_class) out += ":" + p;
  return out;
}

// Combinations as [left child right] and [left desc right], so a ">" in a tag stays
// apart from the Child combinator.
std::string selector(const Selector& s) {
  // A selector is either simple or a combination whose two sides are themselves selectors. The
  // rows show chains nesting to the right: "a b > c" prints as [a desc [b child c]].
  if (const auto* one = s.simple()) return simple(*one);
  const auto* c = s.combined();
  return fmt::format("[{} {} {}]", selector(c->left),
                     c->combinator == Combinator::Child ? "child" : "desc", selector(c->right));
}

std::string rule(const CssRule& r) {
  if (const auto* style = r.style()) {
    std::vector<std::string> selectors, declarations;
    for (const auto& s : style->selectors) selectors.push_back(selector(s));
    for (const auto& d : style->declarations) declarations.push_back(d.name + ": " + value(d.value));
    // "{{" and "}}" are fmt's escapes for literal braces around the declarations.
    return fmt::format("{}{{{}}}", fmt::join(selectors, ", "), fmt::join(declarations, "; "));
  }
  // Not a style rule, so an at-rule: its name, an optional "=value", then each nested rule after a
  // space. "@font-face { font-family: x; }" has a nested rule with no selectors, printed as
  // "{font-family: [x]}".
  const auto* at = r.at();
  std::string out = "@" + at->name;
  if (at->value) out += "=" + value(*at->value);
  for (const auto& inner : at->rules) out += " " + rule(inner);
  return out;
}

// A stylesheet in one line, its rules separated by " | ".
std::string sheet(std::string_view css) {
  std::vector<std::string> rules;
  // parse_stylesheet is not expected to throw here; a rejected input shows only as fewer rules.
  for (const auto& r : parse_stylesheet(css).rules) rules.push_back(rule(r));
  return fmt::format("{}", fmt::join(rules, " | "));
}

// One input stylesheet and its expected one-line form.
struct Row {
  std::string_view css;
  std::string_view sheet;
};

TEST(ParseStylesheet, StyleRules) {
  // A value keeps every byte up to its ";", blanks included, so "red ; " prints as [red ]. Bytes
  // outside the value set, such as "%", "/", "!" or a non-ASCII letter, reject the rule.
  constexpr Row rows[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"p { color : red ; }", "p{color: [red ]}"},
      {"p{color:red;}", "p{color: [red]}"},
      {"h1, h2 {font-size: 12pt;}", "h1, h2{font-size: [12pt]}"},
      {"h1 ,h2{a:b;}", "h1, h2{a: [b]}"},
      {"{color: red;}", "{color: [red]}"},
      {"p {}", "p{}"},
      {"*{color: red;}", "*{color: [red]}"},
      {"p {a:b;c:d;a:e;}", "p{a: [b]; c: [d]; a: [e]}"},
      {"p {a:b;}\nq {c:d;}\n", "p{a: [b]} | q{c: [d]}"},
      // Every declaration needs its ";".
      {"p {color: red}", ""},
      {"a {x: y;} p {color: red} b {x: y;}", "a{x: [y]}"},
      {"p {a: b\n c: d;}", ""},
      {"p, {color: red;}", ""},
      {"p {color: ;}", ""},
      {"p ; {a:b;}", ""},
      // A value ends at the first byte outside the value bytes.
      {"p {margin: 0 auto;}", "p{margin: [0 auto]}"},
      {"p {font-family: 'Times New Roman', serif;}", "p{font-family: ['Times New Roman', serif]}"},
      {"p {font-family: \"A B\";}", "p{font-family: [\"A B\"]}"},
      {"p {background: url(a.png);}", "p{background: [url(a.png)]}"},
      {"p {color: #FF0000;}", "p{color: [#FF0000]}"},
      {"p {a: 1.5 -2,\t3\n;}", "p{a: [1.5 -2,\\t3\\n]}"},
      {"p {width: 50%;}", ""},
      {"a {x:y;} p {width: 50%;} b {x:y;}", "a{x: [y]}"},
      {"p {font: 12px/1.5 serif;}", ""},
      {"p {color: red !important;}", ""},
      {"p {font-family: Caf\xC3\xA9;}", ""},
      {"p {a: b_c;}", ""},
      // Names: an optional "-", a letter, then letters, digits and "-".
      {"p {-webkit-box-flex: 1;}", "p{-webkit-box-flex: [1]}"},
      {"p {--main: 1;}", ""},
      {"p {a_b: 1;}", ""},
      {"p {1a: 1;}", ""},
      {"p {h2o: 1;}", "p{h2o: [1]}"},
  };
  // On failure the input is printed through shown, the same form in which the expected lines show
  // tabs and newlines.
  for (const auto& row : rows) EXPECT_EQ(sheet(row.css), row.sheet) << shown(row.css);
}

TEST(ParseStylesheet, Selectors) {
  // ">" is the Child combinator only with blanks on both sides. "div>p" stays one tag, and "div>
  // p" reads "div>" as a tag. Pseudo-class arguments must close every parenthesis they open, and
  // only one pseudo-class, id and class per simple selector is accepted.
  constexpr Row rows[] = {
      {"div > p {a:b;}", "[div child p]{a: [b]}"},
      {"div p {a:b;}", "[div desc p]{a: [b]}"},
      {"div>p {a:b;}", "div>p{a: [b]}"},
      {"div> p {a:b;}", "[div> desc p]{a: [b]}"},
      {"div >p {a:b;}", "[div desc >p]{a: [b]}"},
      {"a b > c {a:b;}", "[a desc [b child c]]{a: [b]}"},
      {"a > b c {a:b;}", "[a child [b desc c]]{a: [b]}"},
      {"a\n>\tb {a:b;}", "[a child b]{a: [b]}"},
      // A lone ">" after blanks that no simple selector follows is a tag.
      {"a > {a:b;}", "[a desc >]{a: [b]}"},
      {"a > > b {a:b;}", "[a child [> desc b]]{a: [b]}"},
      {"#a.b:c {a:b;}", "#a.b:c{a: [b]}"},
      {"p#a.b:c {a:b;}", "p#a.b:c{a: [b]}"},
      {":root {a:b;}", ":root{a: [b]}"},
      {".my_class-2 {a:b;}", ".my_class-2{a: [b]}"},
      {"*.x {a:b;}", "*.x{a: [b]}"},
      {"** {a:b;}", ""},
      {"li:nth-child(2) {a:b;}", "li:nth-child{a: [b]}"},
      {"li:not(.x) {a:b;}", "li:not{a: [b]}"},
      {"li:not(:not(:not(a))) {a:b;}", "li:not{a: [b]}"},
      {"li:not(:not(:not(a)) {a:b;}", ""},
      {"li:not(:not(:not(a)))) {a:b;}", ""},
      {"li:not(:not(:not())) {a:b;}", ""},
      {"li:not(:not) x {a:b;}", "[li:not desc x]{a: [b]}"},
      {"li:nth-child(2n+1) {a:b;} p {c:d;}", ""},
      {"li:a( x) {a:b;}", ""},
      {".a.b {a:b;}", ""},
      {"#main-nav {a:b;}", ""},
      {".a#b {a:b;}", ""},
      {"input[type=text] {a:b;}", ""},
      {"p::before {a:b;}", ""},
      {"a + b {a:b;}", ""},
      {"a ~ b {a:b;}", ""},
      {"a:hover, a:focus > b, c {a:b;}", "a:hover, [a:focus child b], c{a: [b]}"},
      // Names on both sides of the size a text keeps in place.
      {"abcdefghijklmno#idofsixteenbytes.class_of_sixteen:pseudo-sixteen-b > abcdefghijklmnop "
       "{name-of-15-byte: sixteen byte val; name-of-sixteen-b: v;}",
       "[abcdefghijklmno#idofsixteenbytes.class_of_sixteen:pseudo-sixteen-b child abcdefghijklmnop]"
       "{name-of-15-byte: [sixteen byte val]; name-of-sixteen-b: [v]}"},
      {"\xC3\xA9 {a:b;}", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(sheet(row.css), row.sheet) << shown(row.css);
}

TEST(ParseStylesheet, AtRules) {
  // A value is kept only for url(...) followed directly by ";". Its inside is kept verbatim as a
  // Str, quotes and blanks included. Any other form keeps just the name. Blanks after "@" are
  // dropped, and the name's case is kept.
  constexpr Row rows[] = {
      {"@import url(a.css);", "@import=url(\"a.css\")"},
      {"@import url('a.css');", "@import=url(\"'a.css'\")"},
      {"@import url( \"a b.css\" );", "@import=url(\" \"a b.css\" \")"},
      {"\n@import url(a.css);\n@import url(b.css);", "@import=url(\"a.css\") | @import=url(\"b.css\")"},
      {"@import url(a.css);@import url(b.css);", "@import=url(\"a.css\") | @import=url(\"b.css\")"},
      {"p{}@import url(b.css);", "p{} | @import=url(\"b.css\")"},
      {"@import url(a.css) ;", "@import"},
      {"@import url(a.css) screen;", "@import"},
      {"@import 'a.css';", "@import"},
      {"@import url();", "@import"},
      {"@import url(a>b);", "@import"},
      {"@import url (a.css);", "@import"},
      {"@charset 'UTF-8';", "@charset"},
      {"@font-face { font-family: x; }", "@font-face {font-family: [x]}"},
      {"@page :first { margin: 1in; }", "@page :first{margin: [1in]}"},
      {"@media print { p { color: red; } } h1 {a:b;}", "@media"},
      {"@media print { p { color: red; } }", "@media"},
      {"@ import url(a.css);", "@import=url(\"a.css\")"},
      {"@IMPORT url(a.css);", "@IMPORT=url(\"a.css\")"},
      {"@a@b;@c", "@a | @b | @c"},
      {"@1x;", ""},
      {"@--x;", ""},
      {"@x url(a;@y url(b;", "@x | @y"},
      {"@x y {a:b;};p{}", "@x {a: [b]} | p{}"},
  };
  for (const auto& row : rows) EXPECT_EQ(sheet(row.css), row.sheet) << shown(row.css);
}

TEST(ParseStylesheet, InlineStyleWrapped) {
  // An inline style wrapped in "*{...}" follows the same rules, so a missing final ";" still
  // yields no rule.
  EXPECT_EQ(sheet("*{color: red; font-size: 12pt;}"), "*{color: [red]; font-size: [12pt]}");
  EXPECT_EQ(sheet("*{color: red}"), "");
}

// Copies, moves and assignments between texts kept in place and in a block of their own.
TEST(CssModel, TextsOwnTheirBytes) {
  // Lengths 15 and 16 sit on either side of the in-place limit that the 15- and 16-byte selector
  // names also straddle, so every pairing below crosses between the two forms.
  const std::string texts[] = {"", "a", std::string(15, 'b'), std::string(16, 'c'), std::string(100, 'd')};
  for (const std::string& from : texts) {
    CssText text(from);
    EXPECT_EQ(text.view(), from);
    EXPECT_EQ(text.size(), from.size());
    CssText copy = text;
    CssText moved = std::move(copy);
    // A moved-from text is expected to be empty.
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved, from);
    for (const std::string& over : texts) {
      CssText target(over);
      // Each from/over pair assigns across the two storage forms in both directions, by copy and
      // by move.
      target = moved;
      EXPECT_EQ(target, from) << over.size();
      CssText source(over);
      target = std::move(source);
      EXPECT_EQ(target, over) << from.size();
      // Self-assignment through a const reference must leave the text as it was.
      target = static_cast<const CssText&>(target);
      EXPECT_EQ(target, over);
    }
  }
  // Comparison and concatenation with plain strings, including texts that differ only in length.
  EXPECT_FALSE(CssText("ab") == "abc");
  EXPECT_EQ("x" + CssText("yz") + "!", "xyz!");
}

TEST(CssModel, OptionalTextTellsAbsentFromEmpty) {
  // An absent text and an empty text must stay distinct through comparison, copy, move and reset.
  const CssOptionalText absent, empty(""), long_one(std::string(20, 'x'));
  EXPECT_FALSE(absent);
  EXPECT_TRUE(empty);
  EXPECT_NE(absent, empty);
  EXPECT_NE(absent, "");
  EXPECT_EQ(empty, "");
  EXPECT_EQ(absent.value_or("-"), "-");
  for (const CssOptionalText* one : {&absent, &empty, &long_one}) {
    CssOptionalText copy = *one;
    EXPECT_EQ(copy, *one);
    CssOptionalText target(std::string(30, 'y'));
    target = copy;
    EXPECT_EQ(target, *one);
    CssOptionalText moved = std::move(copy);
    EXPECT_EQ(moved, *one);
    // reset turns any value, empty or long, back into absent.
    target.reset();
    EXPECT_FALSE(target);
  }
}

TEST(CssModel, ListsGrowAndCompareByItems) {
  CssList<CssText> list;
  std::vector<std::string> expected;
  // Forty pushes with lengths 0 to 39 mix in-place and block texts while the list grows.
  for (std::size_t i = 0; i < 40; ++i) {
    expected.push_back(std::string(i, 'a' + static_cast<char>(i % 26)));
    list.push_back(expected.back());
  }
  ASSERT_EQ(list.size(), expected.size());
  EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end(),
                         [](const CssText& a, const std::string& b) { return a == b; }));
  CssList<CssText> copy = list;
  EXPECT_EQ(copy, list);
  // Changing one item makes the lists unequal, so equality compares the items and not just the
  // sizes.
  copy.back() = "changed";
  EXPECT_NE(copy, list);
  copy = list;
  EXPECT_EQ(copy, list);
  const CssList<CssText> moved = std::move(copy);
  // The moved-from list is expected to be empty, and the moved-to one equal to the original.
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(moved, list);
  // Index 40 is one past the end, and at reports it as std::out_of_range.
  EXPECT_THROW(moved.at(40), std::out_of_range);
  EXPECT_NE(moved, CssList<CssText>{});
}

// Long chains and deep pseudo-class arguments are read without recursion, and the
// stylesheet is released without it too.
TEST(ParseStylesheet, LongChainsNeedNoStack) {
  // 300000 links, either "a " for descendant or "a > " for child. A parser or destructor that
  // recursed once per link would need that many stack frames.
  constexpr std::size_t kLinks = 300000;
  for (std::string_view link : {"a ", "a > "}) {
    std::string css;
    for (std::size_t i = 0; i < kLinks; ++i) css += link;
    css += "b {x:y;}";
    const Stylesheet parsed = parse_stylesheet(css);
    ASSERT_EQ(parsed.rules.size(), 1u);
    const Selector* s = &parsed.rules[0].style()->selectors.at(0);
    std::size_t links = 0;
    // Links nest to the right, so following right sides counts every link once and ends at the
    // final "b".
    while (const auto* c = s->combined()) {
      ++links;
      s = &c->right;
    }
    EXPECT_EQ(links, kLinks);
    EXPECT_EQ(s->simple()->tag, "b");
  }

  std::string nested = "li";
  // 300000 nested ":not(" around "a". Closing all of them keeps the rule as "li:not", and one ")"
  // short rejects the whole sheet.
  for (std::size_t i = 0; i < kLinks; ++i) nested += ":not(";
  nested += "a";
  std::string closed = nested + std::string(kLinks, ')') + " {x:y;}";
  EXPECT_EQ(sheet(closed), "li:not{x: [y]}");
  std::string short_one = nested + std::string(kLinks - 1, ')') + " {x:y;}";
  EXPECT_EQ(sheet(short_one), "");
}

}  // namespace
}  // namespace tavrolin::html
