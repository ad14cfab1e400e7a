/*
 * Tests the reference cascade: the winning value per property, which nodes carry values, parent
 * links and ownership, rule collection, specificity and the stable sort. It also covers a
 * 100000-deep tree with equally long selector chains, and compute_styles with parents handed in.
 * Helpers parse the sheets in order, find a styled node by id in pre-order, and read one stored
 * value as text, with "(none)" when nothing is stored.
 */
#include "html/style.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "html/net.hpp"

namespace tavrolin::html {
namespace {

// The sheets stay in the order of the texts, which the cases where the later sheet wins depend on.
std::vector<Stylesheet> sheets_of(const std::vector<std::string_view>& texts) {
  std::vector<Stylesheet> sheets;
  for (const auto text : texts) sheets.push_back(parse_stylesheet(text));
  return sheets;
}

// Pre-order, without recursion.
template <typename Pred>
std::shared_ptr<StyledNode> find_styled(const std::shared_ptr<StyledNode>& root, Pred pred) {
  // Children are pushed in reverse so the first child pops first. The first node the predicate
  // accepts is returned; a predicate that always returns false turns this into a walk over every
  // node, which several tests use.
  std::vector<std::shared_ptr<StyledNode>> pending{root};
  while (!pending.empty()) {
    auto node = pending.back();
    pending.pop_back();
    if (pred(*node)) return node;
    for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) pending.push_back(*it);
  }
  return nullptr;
}

std::shared_ptr<StyledNode> by_id(const std::shared_ptr<StyledNode>& root, std::string_view id) {
  return find_styled(root, [&](const StyledNode& n) {
    // is_element is checked first, so a Meta node with an id attribute is never found.
    return n.is_element() && n.attributes().get("id") == id;
  });
}

std::string value_text(const StyledNode& node, std::string_view name) {
  // Reads only the node's own stored values, with no inheritance and no tag default, so an
  // unresolved "inherit" shows as written.
  const CssValue* value = node.style_values().find(name);
  return value ? value->text : "(none)";
}

// One case: the sheets in cascade order, the page, the property read, and its expected stored
// text.
struct CascadeCase {
  std::vector<std::string_view> sheets;
  std::string html;  // the element looked at has id "t"
  std::string_view property;
  std::string expected;
};

TEST(Cascade, WinningValues) {
  // Every simple selector left of a combinator is checked against the direct parent. So "div span
  // p" on div>span>p fails, because the parent span is not a div. "span.a span p" on span.a>p
  // passes, since its one parent meets both demands. "* html" fails on the root, which has no
  // parent. Only the leftmost simple selector counts toward specificity.
  const CascadeCase cases[] = {
      // Higher specificity wins whatever the order.
      {{"p {color: red;} .x {color: blue;}"}, R"(<p class="x" id="t"></p>)", "color", "blue"},
      {{".x {color: blue;} p {color: red;}"}, R"(<p class="x" id="t"></p>)", "color", "blue"},
      {{"#t {color: red;} p.x {color: blue;}"}, R"(<p class="x" id="t"></p>)", "color", "red"},
      // At equal specificity the later rule, the later sheet wins.
      {{"p {color: red;} p {color: blue;}"}, R"(<p id="t"></p>)", "color", "blue"},
      {{"p {color: red;}", "p {color: blue;}"}, R"(<p id="t"></p>)", "color", "blue"},
      {{"mark {background-color: yellow;}", "mark {background-color: red;}"},
       R"(<mark id="t"></mark>)", "background-color", "red"},
      {{"p {color: red; color: green;}"}, R"(<p id="t"></p>)", "color", "green"},
      // "*" counts as a tag.
      {{"p {color: red;} * {color: blue;}"}, R"(<p id="t"></p>)", "color", "blue"},
      {{"* {color: blue;} p {color: red;}"}, R"(<p id="t"></p>)", "color", "red"},
      {{"*.x {color: red;} .x {color: blue;}"}, R"(<p class="x" id="t"></p>)", "color", "red"},
      // Only the leftmost simple selector counts: ".box p" is (0,1,0), "div .note" (0,0,1).
      {{".box p {color: red;} p {color: blue;}"}, R"(<div class="box"><p id="t"></p></div>)",
       "color", "red"},
      {{".note {color: red;} div .note {color: blue;}"},
       R"(<div><p class="note" id="t"></p></div>)", "color", "red"},
      // Only the direct parent is looked at, whatever the combinator.
      {{"div p {color: red;}"}, R"(<div><p id="t"></p></div>)", "color", "red"},
      {{"div p {color: red;}"}, R"(<div><span><p id="t"></p></span></div>)", "color", "(none)"},
      {{"div > p {color: red;}"}, R"(<div><p id="t"></p></div>)", "color", "red"},
      {{"div > p {color: red;}"}, R"(<div><span><p id="t"></p></span></div>)", "color", "(none)"},
      {{"div span p {color: red;}"}, R"(<div><span><p id="t"></p></span></div>)", "color",
       "(none)"},
      {{"span.a span p {color: red;}"}, R"(<span class="a"><p id="t"></p></span>)", "color",
       "red"},
      {{"* html {color: red;}"}, R"(<html id="t"></html>)", "color", "(none)"},
      {{"* > html {color: red;}"}, R"(<html id="t"></html>)", "color", "(none)"},
      // Pseudo-classes never restrict.
      {{"p:first-child {color: red;}"}, R"(<div><p></p><p id="t"></p></div>)", "color", "red"},
      {{"p:first-child {color: red;} p {color: blue;}"}, R"(<p id="t"></p>)", "color", "blue"},
      // The first selector of a list that matches; the rule is entered once.
      {{"span, p {color: red;}"}, R"(<p id="t"></p>)", "color", "red"},
      // Tags, ids and classes compare byte for byte.
      {{"P {color: red;}"}, R"(<p id="t"></p>)", "color", "(none)"},
      {{"#T {color: red;}"}, R"(<p id="t"></p>)", "color", "(none)"},
      {{".x {color: red;}"}, R"(<p class="y  x" id="t"></p>)", "color", "red"},
      // At-rules never apply, and neither does a rule nested in one.
      {{"@x *{color: red;}"}, R"(<p id="t"></p>)", "color", "(none)"},
      // "inherit" takes the parent's stored value.
      {{"p {color: green;} span {color: inherit;}"}, R"(<p><span id="t"></span></p>)", "color",
       "green"},
      {{"span {font-weight: inherit;}"}, R"(<b><span id="t"></span></b>)", "font-weight",
       "inherit"},
      {{"div {color: green;} span {color: inherit;}"}, R"(<div><i><span id="t"></span></i></div>)",
       "color", "inherit"},
      {{"i {color: inherit;} span {color: inherit;}"},
       R"(<div><i><span id="t"></span></i></div>)", "color", "inherit"},
      {{"div {color: green;} i {color: inherit;} span {color: inherit;}"},
       R"(<div><i><span id="t"></span></i></div>)", "color", "green"},
      {{"html {color: inherit;}"}, R"(<html id="t"></html>)", "color", "inherit"},
      {{"p {color: green;} span {color: Inherit;}"}, R"(<p><span id="t"></span></p>)", "color",
       "Inherit"},
      {{"p {color: green;} span {color: inherit ;}"}, R"(<p><span id="t"></span></p>)", "color",
       "inherit "},
  };
  for (const auto& c : cases) {
    const auto sheets = sheets_of(c.sheets);
    const HtmlDocument doc = parse_html_document(c.html);
    const auto root = build_style_tree(doc.root, sheets);
    const auto target = by_id(root, "t");
    ASSERT_TRUE(target) << c.html;
    // "inherit" takes the direct parent's stored value. Under div>i>span with only div green, i
    // stores nothing, so span keeps "inherit"; once i is also "inherit", i stores green and span
    // takes it. b stores no font-weight. "Inherit" and "inherit " are not the keyword and are kept
    // byte for byte.
    EXPECT_EQ(value_text(*target, c.property), c.expected) << c.sheets.front() << " on " << c.html;
  }
}

TEST(Cascade, OnlyElementsCarryValues) {
  const auto sheets = sheets_of({"* {color: red;}"});
  const HtmlDocument doc = parse_html_document(
      "<html><head><meta charset='utf-8'></head><body>a<!--b--><![CDATA[c]]><p></p></body></html>");
  const auto root = build_style_tree(doc.root, sheets);
  std::vector<std::string> seen;
  find_styled(root, [&](const StyledNode& n) {
    // The kind prints as its number; in the order html, head, meta, body, text, comment, CDATA, p,
    // elements are 3, Meta 4, text 0, comment 1 and CDATA 2. "*" reaches every element, yet no
    // other kind gets values.
    seen.push_back(fmt::format("{}:{}", static_cast<int>(n.kind()), value_text(n, "color")));
    return false;
  });
  // html, head, meta, body, text, comment, CDATA, p
  EXPECT_EQ(seen, (std::vector<std::string>{"3:red", "3:red", "4:(none)", "3:red", "0:(none)",
                                            "1:(none)", "2:(none)", "3:red"}));
}

TEST(Cascade, ElementWithoutMatchingRuleHasNoValues) {
  const auto sheets = sheets_of({"div {color: red;}"});
  const HtmlDocument doc = parse_html_document("<p>x</p>");
  const auto root = build_style_tree(doc.root, sheets);
  // Here doc.root is the p itself, and with no matching rule its values have no entries.
  EXPECT_TRUE(root->style_values().empty());
}

TEST(Cascade, ParentLinks) {
  const HtmlDocument doc = parse_html_document("<html><body><p>a<b>b</b></p>c</body></html>");
  const auto root = build_style_tree(doc.root, {});
  EXPECT_TRUE(root->parent.expired());
  std::size_t checked = 0;
  // Each parent link, once locked, must give back the very node whose children list holds it.
  find_styled(root, [&](const StyledNode& n) {
    for (const auto& child : n.children()) {
      EXPECT_EQ(child->parent.lock().get(), &n);
      ++checked;
    }
    return false;
  });
  EXPECT_EQ(checked, 6u);  // body, p, a, b, b's text, c
  EXPECT_EQ(root->tag_name(), "html");
  EXPECT_EQ(root->children()[0]->children()[0]->children()[0]->text(), "a");
}

TEST(Cascade, MatchingRulesOfOneSheet) {
  const Stylesheet sheet =
      parse_stylesheet("h1, .x {color: red;} @x *{color: blue;} .x h1 {a: b;} *.x {a: b;}");
  const HtmlDocument doc = parse_html_document(R"(<h1 class="x"></h1>)");
  // No parents are passed, so ".x h1" cannot match. "h1, .x" is entered once, with its first
  // matching selector h1 at (0,0,1) rather than the higher .x. The at-rule is skipped, and "*.x"
  // gives (0,1,1). Results stay in sheet order, unsorted.
  const auto matched = collect_matching_rules(doc.root.element, {}, sheet);
  ASSERT_EQ(matched.size(), 2u);
  EXPECT_EQ(matched[0].specificity, (Specificity{0, 0, 1}));
  EXPECT_EQ(matched[0].rule, sheet.rules[0].style());
  EXPECT_EQ(matched[1].specificity, (Specificity{0, 1, 1}));
}

// Specificity reads as (ids, classes, tags): "*" counts as a tag, pseudo-classes count nothing,
// and in "a b > #c" only the leftmost a counts. The comparisons show it orders field by field from
// the left.
TEST(Cascade, Specificity) {
  const struct {
    std::string_view selector;
    Specificity expected;
  } cases[] = {
      {"*", {0, 0, 1}},          {"p", {0, 0, 1}},       {".x", {0, 1, 0}},
      {"p.x", {0, 1, 1}},        {"#a", {1, 0, 0}},      {"#a.b:c", {1, 1, 0}},
      {":root", {0, 0, 0}},      {"div .note", {0, 0, 1}}, {".box p", {0, 1, 0}},
      {"a b > #c", {0, 0, 1}},   {"p:first-child", {0, 0, 1}},
  };
  for (const auto& c : cases) {
    // The doubled braces print one pair, so each selector gets a rule with no declarations.
    const Stylesheet sheet = parse_stylesheet(fmt::format("{} {{}}", c.selector));
    ASSERT_EQ(sheet.rules.size(), 1u) << c.selector;
    EXPECT_EQ(selector_specificity(sheet.rules[0].style()->selectors[0]), c.expected) << c.selector;
  }
  EXPECT_LT((Specificity{0, 0, 0}), (Specificity{0, 0, 1}));
  EXPECT_LT((Specificity{0, 1, 1}), (Specificity{0, 2, 0}));
  EXPECT_LT((Specificity{0, 2, 0}), (Specificity{1, 0, 0}));
}

TEST(Cascade, SortKeepsCollectionOrderAtEqualSpecificity) {
  // These default rules serve only as four distinct addresses.
  StyleRule rules[4];
  std::vector<MatchedRule> list{{{0, 1, 0}, &rules[0]},
                                {{0, 0, 1}, &rules[1]},
                                {{0, 1, 0}, &rules[2]},
                                {{0, 0, 1}, &rules[3]}};
  // Lowest specificity comes first. The two (0,0,1) entries keep their order, 1 then 3, and so do
  // the two (0,1,0) entries, 0 then 2.
  sort_matched_rules(list);
  std::vector<const StyleRule*> order;
  for (const auto& m : list) order.push_back(m.rule);
  EXPECT_EQ(order, (std::vector<const StyleRule*>{&rules[1], &rules[3], &rules[0], &rules[2]}));
}

// Nested to the right: "div div ... div p".
Selector long_chain(std::size_t lefts, std::string_view left_tag) {
  // Each pass makes the chain so far the right side of a new combination, with left_tag on the
  // left. After two passes it reads div (div p), and the leftmost simple selector is the outermost
  // left. The moved-from chain is reset before it takes the new node.
  Selector chain(SimpleSelector{std::string("p"), {}, {}, {}});
  for (std::size_t i = 0; i < lefts; ++i) {
    auto combined = std::make_unique<CombinedSelector>();
    combined->left = Selector(SimpleSelector{std::string(left_tag), {}, {}, {}});
    combined->right = std::move(chain);
    chain = Selector();
    chain.value = std::move(combined);
  }
  return chain;
}

TEST(Cascade, LongSelectorChainsAndDeepTrees) {
  constexpr std::size_t kDepth = 100'000;
  // Built from the inside out: the innermost p, then a div at each even i and a p at each odd i.
  // The root is the p from i = 99999, and the path alternates down to the innermost p, kDepth + 1
  // nodes in all.
  HtmlNode root = HtmlNode::make_element("p");
  for (std::size_t i = 0; i < kDepth; ++i) {
    std::vector<HtmlNode> children;
    children.push_back(std::move(root));
    root = HtmlNode::make_element(i % 2 ? "p" : "div", {}, std::move(children));
  }
  std::vector<Stylesheet> sheets(1);
  StyleRule matching;
  matching.selectors.push_back(long_chain(kDepth, "div"));
  matching.declarations.push_back({"color", CssValue::keyword("red")});
  StyleRule contradicting;
  contradicting.selectors.push_back(long_chain(kDepth, "div"));
  // The outermost combination's left is the leftmost simple selector. Setting it to span fails
  // against the direct parent, which is a div.
  auto* chain = std::get<std::unique_ptr<CombinedSelector>>(contradicting.selectors[0].value).get();
  chain->left = Selector(SimpleSelector{std::string("span"), {}, {}, {}});
  contradicting.declarations.push_back({"color", CssValue::keyword("blue")});
  sheets[0].rules.push_back({std::move(matching)});
  sheets[0].rules.push_back({std::move(contradicting)});

  const auto start = std::chrono::steady_clock::now();
  auto styled = build_style_tree(root, sheets);
  // Every p under a div matches the first chain (one parent, many demands); none the second.
  std::size_t red = 0, blue = 0, depth = 0;
  // Each node here has at most one child, so following the first child visits the whole path.
  for (auto node = styled; node; node = node->children().empty() ? nullptr : node->children()[0]) {
    ++depth;
    const std::string color = value_text(*node, "color");
    red += color == "red";
    blue += color == "blue";
  }
  EXPECT_EQ(depth, kDepth + 1);
  // That makes 50000 red nodes: the innermost p plus the p from every odd i below 99999 sit under
  // a div, while the root p has no parent.
  EXPECT_EQ(red, kDepth / 2);
  EXPECT_EQ(blue, 0u);
  const HtmlNode* div = &root.children[0];
  const HtmlNode* p_in_div = &div->children[0];
  // A parent with a null values pointer, checked straight through selector_matches. The root's
  // first child is the div from i = 99998, and its child is the p from 99997.
  const ParentStyle parent{div, nullptr};
  EXPECT_TRUE(selector_matches(p_in_div->element, sheets[0].rules[0].style()->selectors[0],
                               std::span(&parent, 1)));
  EXPECT_FALSE(selector_matches(p_in_div->element, sheets[0].rules[1].style()->selectors[0],
                                std::span(&parent, 1)));
  styled.reset();  // released without nesting destructor calls
  // The time limit covers both building and releasing the tree.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(Cascade, NodeHeldElsewhereKeepsItsSubtree) {
  const HtmlDocument doc = parse_html_document("<html><body><p>a</p></body></html>");
  auto root = build_style_tree(doc.root, {});
  std::shared_ptr<StyledNode> body = root->children()[0];
  // body's shared pointer keeps its subtree alive after the html node is freed, and its weak
  // parent link expires. The texts still view into doc, which is still alive.
  root.reset();
  ASSERT_EQ(body->children().size(), 1u);
  EXPECT_EQ(body->children()[0]->children()[0]->text(), "a");
  EXPECT_TRUE(body->parent.expired());
}

TEST(Cascade, ComputeStylesTakesTheGivenParents) {
  const auto sheets = sheets_of({"span {color: inherit;} div span {font-size: 1pt;}"});
  const HtmlDocument parent_doc = parse_html_document("<div></div>");
  StyleValues parent_values;
  parent_values.insert_or_assign("color", CssValue::keyword("green"));
  const ParentStyle parent{&parent_doc.root, &parent_values};
  const HtmlDocument doc = parse_html_document("<span>x</span>");
  // The given parent stands above the span: "inherit" takes green from its values, and "div span"
  // matches through its element.
  const auto styled = compute_styles(doc.root, sheets, std::span(&parent, 1));
  EXPECT_EQ(value_text(*styled, "color"), "green");
  EXPECT_EQ(value_text(*styled, "font-size"), "1pt");
  // With no parents, only the root's children become styled nodes, here the one text "x".
  const auto children = collect_styled_children(doc.root.children, sheets, {});
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->text(), "x");
}

}  // namespace
}  // namespace tavrolin::html
