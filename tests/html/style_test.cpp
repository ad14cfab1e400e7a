/*
 * Tests the style cascade by building styled trees from parsed HTML and stylesheets and checking
 * the winning values, either against fixed expectations or against a simple reference matcher
 * written here. The reference matcher collects matching rules sheet by sheet, sorts them with
 * `sort_matched_rules` and applies their declarations in that order. `expect_plain_cascade` runs
 * it on every element with the reference parent values, and compares the result with both
 * `build_style_tree` and the values that `walk_styled` reports. Random pages and sheets from a
 * seeded generator, one large generated sheet and an example page feed that comparison. Further
 * tests cover specificity, stable sorting, parent links, very deep trees and long selector chains.
 */
#include "html/style.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/html_reference.hpp"

#include "html/net.hpp"
#include "html/sanitize.hpp"
#include "app/readers.hpp"
#include "support/html_steps.hpp"

namespace tavrolin::html {
namespace {

// Parses each text into its own shared stylesheet and keeps the list order, because later sheets
// win ties.
StylesheetList sheets_of(const std::vector<std::string_view>& texts) {
  StylesheetList sheets;
  for (const auto text : texts) sheets.push_back(std::make_shared<const Stylesheet>(parse_stylesheet(text)));
  return sheets;
}

// Pre-order, without recursion.
template <typename Pred>
std::shared_ptr<StyledNode> find_styled(const std::shared_ptr<StyledNode>& root, Pred pred) {
  // Children are pushed in reverse, so the leftmost child is popped first. A predicate that always
  // returns false visits every node and yields nullptr.
  std::vector<std::shared_ptr<StyledNode>> pending{root};
  while (!pending.empty()) {
    auto node = pending.back();
    pending.pop_back();
    if (pred(*node)) return node;
    for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) pending.push_back(*it);
  }
  return nullptr;
}

// Non-elements are rejected before their attributes are read. With several matches, the first one
// in document order is returned.
std::shared_ptr<StyledNode> by_id(const std::shared_ptr<StyledNode>& root, std::string_view id) {
  return find_styled(root, [&](const StyledNode& n) {
    return n.is_element() && n.attributes().get("id") == id;
  });
}

std::string value_text(const StyleValues& values, std::string_view name) {
  const CssValue* value = values.find(name);
  // "(none)" marks an absent property, so the tables can expect absence as an ordinary string.
  return value ? value->text : "(none)";
}
std::string value_text(const StyledNode& node, std::string_view name) {
  return value_text(node.style_values(), name);
}

// One cascade check: the sheets in cascade order, a page, and the text expected for one property
// of the element with id "t".
struct CascadeCase {
  std::vector<std::string_view> sheets;
  std::string html;  // the element looked at has id "t"
  std::string_view property;
  std::string expected;
};

// The "inherit" cases resolve only one level, from the parent's stored value. With "div {color:
// green;} i {color: inherit;} span {color: inherit;}", i stores green taken from div and span then
// takes green from i. Without the div rule, i finds nothing and stores the keyword, so span
// inherits the keyword itself. "Inherit" and "inherit " are not the keyword, so they stay as
// written.
const CascadeCase kCascadeCases[] = {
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

TEST(Cascade, WinningValues) {
  for (const auto& c : kCascadeCases) {
    const auto sheets = sheets_of(c.sheets);
    const HtmlDocument doc = parse_html_document(c.html);
    const auto root = build_style_tree(doc.root, sheets);
    const auto target = by_id(root, "t");
    // ASSERT inside the loop stops the whole test at the first case whose page has no "t".
    ASSERT_TRUE(target) << c.html;
    EXPECT_EQ(value_text(*target, c.property), c.expected) << c.sheets.front() << " on " << c.html;
  }
}

// The plain matcher: every rule of every sheet tried in list order, the matches sorted
// stably by specificity, their declarations applied one after another, "inherit" taken
// from the parent's values.
StyleValues plain_values(const HtmlElement& element, std::span<const ParentStyle> parents,
                         const StylesheetList& sheets) {
  std::vector<MatchedRule> matched;
  for (const auto& sheet : sheets) {
    // Sheets are taken in list order and rules in sheet order. The stable sort relies on this
    // order to let the later rule win at equal specificity.
    const auto more = collect_matching_rules(element, parents, *sheet);
    matched.insert(matched.end(), more.begin(), more.end());
  }
  // Sorted by ascending specificity, so the most specific declarations are applied last and
  // overwrite the rest.
  sort_matched_rules(matched);
  // The keyword is compared by whole value, so "Inherit" or "inherit " never counts as
  // inheritance.
  static const CssValue inherit = CssValue::keyword("inherit");
  StyleValues values;
  for (const auto& match : matched) {
    for (const auto& declaration : match.rule->declarations) {
      const CssValue* value = &declaration.value;
      if (*value == inherit) {
        const CssValue* from_parent = nullptr;
        // Parents are tried in span order. One without stored values is skipped, and one whose
        // stored value is itself "inherit" is passed over for the next.
        for (const auto& parent : parents)
          if (const CssValue* v = parent.style_values ? parent.style_values->find(declaration.name) : nullptr)
            if (*v != inherit) {
              from_parent = v;
              break;
            }
        // With no concrete parent value, the keyword itself is stored, which the cascade table
        // expects for elements whose parent has no value.
        value = from_parent ? from_parent : &inherit;
      }
      // Replacing means a later declaration wins, even inside one rule: "color: red; color: green"
      // leaves green.
      values.insert_or_assign(declaration.name, *value);
    }
  }
  return values;
}

// Records the kind as a number, the text and the argument count of every value. Two values that
// differ only in kind or in arguments therefore still compare unequal.
std::string shown(const StyleValues& values) {
  std::string out;
  for (const auto& [name, value] : values)
    out += fmt::format("{}={}:{}/{};", name, static_cast<int>(value.kind), value.text, value.args.size());
  return out;
}

// Each element's values in document order, "-" for every other node.
class Recorded : public StyledWalk {
 public:
  // One entry per node in the order the walk reports them, in the same format
  // `expect_plain_cascade` builds.
  std::vector<std::string> seen;
  bool enter(const HtmlNode&, const StyleValues& values) override {
    seen.push_back(shown(values));
    return true;
  }
  void leave(const HtmlNode&) override {}
  // Non-elements get "-", matching the placeholder the built list uses.
  void other(const HtmlNode&) override { seen.push_back("-"); }
};

// The indexed cascade of walk_styled, and the styled tree built from it, against the plain
// matcher, for every node of the document; the number of elements compared.
std::size_t expect_plain_cascade(const HtmlNode& root, const StylesheetList& sheets,
                                 const std::string& context) {
  // The styled tree and the walk are computed independently from the same input, so the two can be
  // checked against each other and against the reference.
  const auto styled = build_style_tree(root, sheets);
  Recorded walked;
  walk_styled(root, sheets, walked);
  std::vector<std::string> built;
  // One node of the document paired with its styled node, plus the parent's reference values that
  // inheritance reads.
  struct Pending {
    const HtmlNode* html;
    const StyledNode* styled;
    std::shared_ptr<const StyleValues> parent_values;
    const HtmlNode* parent;
  };
  // The root has no parent, so its reference match gets an empty parent span.
  std::vector<Pending> pending{{&root, styled.get(), nullptr, nullptr}};
  std::size_t elements = 0;
  while (!pending.empty()) {
    // Copied before `pop_back`, since a reference to the back element would dangle.
    const Pending at = pending.back();
    pending.pop_back();
    // Built in pre-order and in the same format as `Recorded`, so the walk can be compared entry
    // by entry.
    built.push_back(at.html->is_element() ? shown(at.styled->style_values()) : "-");
    if (!at.html->is_element()) continue;
    ++elements;
    // The parent values come from the reference matcher's own previous result, not from the styled
    // tree, so an error in the tree cannot hide itself in its children. Only the direct parent is
    // passed.
    ParentStyle parent{at.parent, at.parent_values.get()};
    const auto plain = std::make_shared<const StyleValues>(plain_values(
        at.html->element, at.parent ? std::span(&parent, 1) : std::span<const ParentStyle>(), sheets));
    EXPECT_EQ(shown(at.styled->style_values()), shown(*plain))
        << "<" << at.html->element.tag_name << "> of " << context;
    // Pushed in reverse so children pop in document order. Child i of the document is paired with
    // styled child i, so the styled tree must keep every child in the same position.
    for (std::size_t i = at.html->children.size(); i-- > 0;)
      pending.push_back({&at.html->children[i], at.styled->children()[i].get(), plain, at.html});
  }
  EXPECT_EQ(walked.seen, built) << context;
  // The element count lets callers check that enough elements were really compared.
  return elements;
}

// Pages and sheets made from a few names, so that rules and elements meet often.
class RandomCascade {
 public:
  // A fixed seed makes each page and sheet reproducible from the seed named in the failure
  // context.
  explicit RandomCascade(unsigned seed) : random_(seed) {}

  // Makes 0 to 12 rules, each with 1 to 3 selectors and 0 to 3 declarations drawn from a few
  // names, so rules can be empty and "inherit" appears often.
  std::string sheet() {
    std::string css;
    for (int n = pick(0, 12); n > 0; --n) {
      std::vector<std::string> selectors;
      for (int k = pick(1, 3); k > 0; --k) selectors.push_back(selector());
      css += fmt::format("{} {{", fmt::join(selectors, ", "));
      for (int d = pick(0, 3); d > 0; --d)
        css += fmt::format("{}: {};", one_of({"color", "font-size", "x"}),
                           one_of({"red", "blue", "inherit", "green"}));
      css += "}\n";
    }
    return css;
  }

  // Nodes shallower than depth 4 get a text "t" and 0 to 3 child elements, and nodes at depth 4
  // are left empty, which bounds the page. An id is added one time in four and a class half the
  // time, including an empty class and double spaces.
  std::string page(int depth = 0) {
    const std::string tag = one_of({"p", "div", "span", "b"});
    std::string attributes;
    if (pick(0, 3) == 0) attributes += fmt::format(" id=\"{}\"", one_of({"a", "b"}));
    if (pick(0, 1) == 0) attributes += fmt::format(" class=\"{}\"", one_of({"x", "y z", "x  y", "z x", ""}));
    std::string inner = depth < 4 ? "t" : "";
    for (int n = depth < 4 ? pick(0, 3) : 0; n > 0; --n) inner += page(depth + 1);
    return fmt::format("<{0}{1}>{2}</{0}>", tag, attributes, inner);
  }

  // Both bounds are inclusive: pick(0, 3) yields 0, 1, 2 or 3.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  std::string one_of(std::initializer_list<const char*> names) {
    // Each name is equally likely, so listing a name twice doubles its weight.
    return *(names.begin() + pick(0, static_cast<int>(names.size()) - 1));
  }

  // Tag, id, class and pseudo-class, each there or not, in the order the grammar reads.
  std::string simple() {
    // The two empty entries make a bare id or class selector more likely. A result that stays
    // empty becomes "p", so a selector is never empty.
    std::string out = one_of({"", "", "*", "p", "div", "span", "b"});
    if (pick(0, 3) == 0) out += one_of({"#a", "#b"});
    if (pick(0, 2) == 0) out += one_of({".x", ".y", ".z"});
    if (pick(0, 7) == 0) out += ":hover";
    return out.empty() ? "p" : out;
  }

  std::string selector() {
    std::string out = simple();
    // Adds 0 to 2 compounds on the left, joined by a descendant or child combinator, for example
    // "div > .x p".
    for (int n = pick(0, 2); n > 0; --n) out = simple() + one_of({" ", " > "}) + out;
    return out;
  }

  std::mt19937 random_;
};

TEST(Cascade, IndexedCascadeAgreesWithThePlainMatcher) {
  for (const auto& c : kCascadeCases) {
    const HtmlDocument doc = parse_html_document(c.html);
    // The fixed table goes through the reference comparison too, not only the expected texts.
    expect_plain_cascade(doc.root, sheets_of(c.sheets), c.html);
  }

  std::size_t elements = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    RandomCascade make(seed);
    const HtmlDocument doc = parse_html_document(make.page());
    // A sheet a page imports twice stands in the list twice as one object.
    StylesheetList distinct;
    // Between one and three distinct sheets are parsed.
    for (int n = make.pick(1, 3); n > 0; --n)
      distinct.push_back(std::make_shared<const Stylesheet>(parse_stylesheet(make.sheet())));
    StylesheetList sheets;
    // One to five entries are drawn from the distinct sheets, so the same object can appear more
    // than once and its rules are then collected more than once.
    for (int n = make.pick(1, 5); n > 0; --n)
      sheets.push_back(distinct[static_cast<std::size_t>(make.pick(0, static_cast<int>(distinct.size()) - 1))]);
    elements += expect_plain_cascade(doc.root, sheets, fmt::format("seed {}", seed));
  }
  // A floor on compared elements, so a broken generator cannot pass by producing almost nothing.
  EXPECT_GT(elements, 3000u);
}

TEST(Cascade, ManyDistinctRulesAgreeWithThePlainMatcher) {
  // Thousands of names and groups, where the random pages above give a few dozen: the
  // index's tables grow many times over. Ids, "*" and the parent rules recur far apart,
  // so groups meet their equals again and again.
  std::string css;
  for (int i = 0; i < 1000; ++i) {
    // For i = 301 this gives ".c301 {color: a301;} #i1 {font-size: b301;} t1 .c301 {x: c301;}".
    // Ids repeat every 300 and tags every 50.
    css += fmt::format(".c{0} {{color: a{0};}} #i{1} {{font-size: b{0};}} t{2} .c{0} {{x: c{0};}}\n", i, i % 300, i % 50);
    // Here the class in the first selector is i*7 mod 1000, while the one in the third is i, so
    // one rule pairs different classes.
    css += fmt::format("p.c{0}, t{1} > *, *.c{2} {{y: d{2}; x: e{2};}}\n", i * 7 % 1000, i % 50, i);
    // Every seventh i adds a universal rule and an id-and-tag parent rule.
    if (i % 7 == 0) css += fmt::format("* {{z: f{0};}} #i{1} t{2} {{z: g{0};}}\n", i, i % 300, i % 50);
  }
  std::string page;
  // 150 tag elements, each with two classes and an id, and each holding one p with its own class
  // and id.
  for (int k = 0; k < 150; ++k)
    page += fmt::format(R"(<t{0} class="c{1} c{2}" id="i{3}"><p class="c{4}" id="i{5}">x</p></t{0}>)", k % 50,
                        k * 3 % 1000, k * 11 % 1000, k % 300, k * 7 % 1000, k * 5 % 300);
  // The wrapping div has id "i7", so the "#i7" rules also reach the root.
  const HtmlDocument doc = parse_html_document("<div id=\"i7\">" + page + "</div>");
  // The page has 150 × 2 + 1 = 301 elements, hence the floor of 300.
  EXPECT_GT(expect_plain_cascade(doc.root, sheets_of({css}), "many distinct rules"), 300u);
}

TEST(Cascade, ExamplePageAgreesWithThePlainMatcher) {
  // The example folder is found relative to the fixture folder given by the build.
  const auto folder = std::filesystem::path(TAVROLIN_FIXTURES) / ".." / ".." / "examples" / "report";
  std::ifstream in(folder / "report.html", std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const HtmlDocument doc = parse_html_document(sanitize_html(page));
  const auto previous = std::filesystem::current_path();
  // Relative stylesheet paths in the page are read from the current directory, so it is switched
  // to the page's folder for collection and restored right after.
  std::filesystem::current_path(folder);
  const StylesheetList sheets = collect_stylesheets(doc.root, "report.html", tavrolin::app::read_stylesheet);
  std::filesystem::current_path(previous);
  ASSERT_EQ(sheets.size(), 4u);  // built-in, base.css, report.css, the style element
  EXPECT_GT(expect_plain_cascade(doc.root, sheets, "report.html"), 20u);
}

TEST(Cascade, OnlyElementsCarryValues) {
  const auto sheets = sheets_of({"* {color: red;}"});
  const HtmlDocument doc = parse_html_document(
      "<html><head><meta charset='utf-8'></head><body>a<!--b--><![CDATA[c]]><p></p></body></html>");
  const auto root = build_style_tree(doc.root, sheets);
  std::vector<std::string> seen;
  // The predicate always returns false, so every node is visited in pre-order and its kind and
  // color are recorded.
  find_styled(root, [&](const StyledNode& n) {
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
  // An element that no rule matches ends up with an empty value set, not with placeholder entries.
  EXPECT_TRUE(root->style_values().empty());
}

TEST(Cascade, ParentLinks) {
  const HtmlDocument doc = parse_html_document("<html><body><p>a<b>b</b></p>c</body></html>");
  // An empty sheet list still builds the full tree with its parent links.
  const auto root = build_style_tree(doc.root, {});
  // Parent links are weak, so the root's link is empty and a child's link resolves with `lock`.
  EXPECT_TRUE(root->parent.expired());
  std::size_t checked = 0;
  find_styled(root, [&](const StyledNode& n) {
    for (const auto& child : n.children()) {
      EXPECT_EQ(child->parent.lock().get(), &n);
      ++checked;
    }
    return false;
  });
  EXPECT_EQ(checked, 6u);  // body, p, a, b, b's text, c
  EXPECT_EQ(root->tag_name(), "html");
  // html → body → p → its first text node.
  EXPECT_EQ(root->children()[0]->children()[0]->children()[0]->text(), "a");
}

TEST(Cascade, MatchingRulesOfOneSheet) {
  const Stylesheet sheet =
      parse_stylesheet("h1, .x {color: red;} @x *{color: blue;} .x h1 {a: b;} *.x {a: b;}");
  const HtmlDocument doc = parse_html_document(R"(<h1 class="x"></h1>)");
  // No parents are given, so ".x h1" cannot match. "@x *" is skipped, and the first rule is
  // entered once, through "h1", at (0,0,1). The other match is "*.x" at (0,1,1).
  const auto matched = collect_matching_rules(doc.root.element, {}, sheet);
  ASSERT_EQ(matched.size(), 2u);
  EXPECT_EQ(matched[0].specificity, (Specificity{0, 0, 1}));
  EXPECT_EQ(matched[0].rule, sheet.rules[0].style());
  EXPECT_EQ(matched[1].specificity, (Specificity{0, 1, 1}));
}

// Specificity is read from the leftmost compound only, with "*" and tags in the last place and
// pseudo-classes not counted.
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
    const Stylesheet sheet = parse_stylesheet(fmt::format("{} {{}}", c.selector));
    ASSERT_EQ(sheet.rules.size(), 1u) << c.selector;
    EXPECT_EQ(selector_specificity(sheet.rules[0].style()->selectors[0]), c.expected) << c.selector;
  }
  // Specificities order place by place, from the first place to the last.
  EXPECT_LT((Specificity{0, 0, 0}), (Specificity{0, 0, 1}));
  EXPECT_LT((Specificity{0, 1, 1}), (Specificity{0, 2, 0}));
  EXPECT_LT((Specificity{0, 2, 0}), (Specificity{1, 0, 0}));
}

TEST(Cascade, SortKeepsCollectionOrderAtEqualSpecificity) {
  StyleRule rules[4];
  std::vector<MatchedRule> list{{{0, 1, 0}, &rules[0]},
                                {{0, 0, 1}, &rules[1]},
                                {{0, 1, 0}, &rules[2]},
                                {{0, 0, 1}, &rules[3]}};
  // Stable ascending sort: the two (0,0,1) entries keep their order, then the two (0,1,0) entries
  // keep theirs.
  sort_matched_rules(list);
  std::vector<const StyleRule*> order;
  for (const auto& m : list) order.push_back(m.rule);
  EXPECT_EQ(order, (std::vector<const StyleRule*>{&rules[1], &rules[3], &rules[0], &rules[2]}));
}

// Nested to the right: "div div ... div p".
Selector long_chain(std::size_t lefts, std::string_view left_tag) {
  // Starts from a bare "p". Each loop step wraps the chain so far as the right side, under a new
  // left compound.
  Selector chain(SimpleSelector{std::string("p"), {}, {}, {}});
  for (std::size_t i = 0; i < lefts; ++i) {
    auto combined = std::make_unique<CombinedSelector>();
    combined->left = Selector(SimpleSelector{std::string(left_tag), {}, {}, {}});
    combined->right = std::move(chain);
    // The moved-from chain is reset to a fresh selector before its value is replaced.
    chain = Selector();
    chain.value = std::move(combined);
  }
  return chain;
}

TEST(Cascade, LongSelectorChainsAndDeepTrees) {
  // The tree is built bottom-up from an innermost p, alternating div at even i and p at odd i,
  // which makes the outermost node (i = 99999) a p.
  constexpr std::size_t kDepth = 100'000;
  HtmlNode root = HtmlNode::make_element("p");
  for (std::size_t i = 0; i < kDepth; ++i) {
    std::vector<HtmlNode> children;
    children.push_back(std::move(root));
    root = HtmlNode::make_element(i % 2 ? "p" : "div", {}, std::move(children));
  }
  auto sheet = std::make_shared<Stylesheet>();
  StyleRule matching;
  matching.selectors.push_back(long_chain(kDepth, "div"));
  matching.declarations.push_back({"color", CssValue::keyword("red")});
  StyleRule contradicting;
  contradicting.selectors.push_back(long_chain(kDepth, "div"));
  // Only the outermost combination's left compound becomes "span". No span exists in the tree, so
  // this chain must never match.
  auto* chain = std::get<std::unique_ptr<CombinedSelector>>(contradicting.selectors[0].value).get();
  chain->left = Selector(SimpleSelector{std::string("span"), {}, {}, {}});
  contradicting.declarations.push_back({"color", CssValue::keyword("blue")});
  sheet->rules.push_back({std::move(matching)});
  sheet->rules.push_back({std::move(contradicting)});
  const StylesheetList sheets{sheet};

  // 100000 levels of nesting, deep enough to exercise deep recursion in building, matching and
  // release.
  auto styled = build_style_tree(root, sheets);
  // Every p under a div matches the first chain (one parent, many demands); none the second.
  std::size_t red = 0, blue = 0, depth = 0;
  // Follows first children down iteratively, counting nodes and colors on the way.
  for (auto node = styled; node; node = node->children().empty() ? nullptr : node->children()[0]) {
    ++depth;
    const std::string color = value_text(*node, "color");
    red += color == "red";
    blue += color == "blue";
  }
  EXPECT_EQ(depth, kDepth + 1);
  // The p elements under a div are the innermost p and the p at each odd i up to 99997: 1 + 49999
  // = 50000 = kDepth / 2. The outermost p has no parent.
  EXPECT_EQ(red, kDepth / 2);
  EXPECT_EQ(blue, 0u);
  const HtmlNode* div = &root.children[0];
  const HtmlNode* p_in_div = &div->children[0];
  // No stored values are needed here, because the rules declare no "inherit".
  const ParentStyle parent{div, nullptr};
  EXPECT_TRUE(selector_matches(p_in_div->element, sheet->rules[0].style()->selectors[0],
                               std::span(&parent, 1)));
  EXPECT_FALSE(selector_matches(p_in_div->element, sheet->rules[1].style()->selectors[0],
                                std::span(&parent, 1)));
  styled.reset();  // released without nesting destructor calls
}

TEST(Cascade, NodeHeldElsewhereKeepsItsSubtree) {
  const HtmlDocument doc = parse_html_document("<html><body><p>a</p></body></html>");
  auto root = build_style_tree(doc.root, {});
  // Holding a child keeps its subtree alive after the root is released. Its weak parent link then
  // expires.
  std::shared_ptr<StyledNode> body = root->children()[0];
  root.reset();
  ASSERT_EQ(body->children().size(), 1u);
  EXPECT_EQ(body->children()[0]->children()[0]->text(), "a");
  EXPECT_TRUE(body->parent.expired());
}

TEST(Cascade, PlainMatcherTakesTheGivenParents) {
  const auto sheets = sheets_of({"span {color: inherit;} div span {font-size: 1pt;}"});
  const HtmlDocument parent_doc = parse_html_document("<div></div>");
  StyleValues parent_values;
  parent_values.insert_or_assign("color", CssValue::keyword("green"));
  // A hand-made parent whose stored color is green, given to the reference matcher in place of a
  // real tree.
  const ParentStyle parent{&parent_doc.root, &parent_values};
  const HtmlDocument doc = parse_html_document("<span>x</span>");
  const StyleValues values = plain_values(doc.root.element, std::span(&parent, 1), sheets);
  // "inherit" takes green from the given values, and "div span" matches through the given div.
  EXPECT_EQ(value_text(values, "color"), "green");
  EXPECT_EQ(value_text(values, "font-size"), "1pt");
  // The styled tree built from the span alone keeps its text child.
  const auto styled = build_style_tree(doc.root, sheets);
  ASSERT_EQ(styled->children().size(), 1u);
  EXPECT_EQ(styled->children()[0]->text(), "x");
}

}  // namespace
}  // namespace tavrolin::html
