/*
 * Tests the HTML-to-WordprocessingML conversion from parsed HTML through a CSS cascade to a
 * document.xml fragment. Bookmark ids and hyperlink relationships are drawn through
 * document::PageLinks over a set of package parts. Every conversion goes through convert, which
 * also runs the tree-walking conversion on a copy of the parts and requires both paths to agree
 * once their random ids are masked. Case tables pin fragments and open-paragraph state, and seeded
 * random documents check run properties and white-space collapse against plain re-derivations. The
 * relationship tests compare the converter's writes with a one-by-one reference that reads,
 * inserts into and stores the part for each link.
 */
#include "html/convert.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/html_reference.hpp"
#include "support/log_capture.hpp"

#include "document/links.hpp"
#include "html/net.hpp"
#include "base/log.hpp"
#include "html/properties.hpp"
#include "xml/xml.hpp"
#include "package/zip.hpp"

namespace tavrolin::html {
namespace {

using package::PackageParts;

// Part names and relationship type used as exact keys and values; the converter's reads and the
// one-by-one reference both go through these.
constexpr std::string_view kRels = "word/_rels/document.xml.rels";
constexpr std::string_view kDocument = "word/document.xml";
constexpr std::string_view kHyperlinkType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

// Rebuilds one captured log line byte for byte: the level wrapped in an escape sequence whose code
// depends on the level (ERROR, WARN, or anything else), then target and message, ending in a
// newline, so it can be compared with LogCapture::lines.
std::string line(std::string_view level, std::string_view target, std::string_view message) {
  const std::string_view colour = level == "ERROR" ? "31" : level == "WARN" ? "33" : "37";
  return fmt::format("[\x1b[{}m{}\x1b[0m] {} {}\n", colour, level, target, message);
}
std::string debug(std::string_view target, std::string_view message) {
  return line("DEBUG", target, message);
}

// Random identifiers shown as N (and rIdN).
std::string masked(const std::string& fragment) {
  // Matches w:id, r:id and Id values that are digits with an optional rId prefix, keeping the
  // attribute name and prefix. For example, w:id="42" becomes w:id="N" and r:id="rId7" becomes
  // r:id="rIdN", while a non-numeric value such as an anchor stays as written.
  static const std::regex ids(R"#((w:id|r:id|Id)="(rId)?\d+")#");
  return std::regex_replace(fragment, ids, R"($1="$2N")");
}

// One conversion's output: the fragment, the context state left after it and the ids handed out.
// The two conversion paths are compared on these, with ids compared only by count.
struct Converted {
  std::string fragment;
  ConversionContext context;
  // As the document's links gave them, in order.
  std::vector<std::string> bookmark_ids;
  std::vector<std::string> relationship_ids;
};

// The document's links, as the run driver gives them, recording the identifiers in out.
DocumentLinks recorded(document::PageLinks& links, Converted& out) {
  // Both lambdas capture links and out by reference, so the returned DocumentLinks must not be
  // called after either is gone. Each forwards to PageLinks and appends the id it returned,
  // keeping the order of requests.
  return {.new_bookmark_id =
              [&links, &out] {
                const std::uint32_t id = links.new_bookmark_id();
                out.bookmark_ids.push_back(std::to_string(id));
                return id;
              },
          .add_hyperlink =
              [&links, &out](std::string_view target) {
                std::string id = links.add_hyperlink(target);
                out.relationship_ids.push_back(id);
                return id;
              }};
}

// Masks every part's bytes, keeping names, so two part sets that differ only in chosen numeric ids
// compare equal.
PackageParts masked(const PackageParts& parts) {
  PackageParts out;
  for (const auto& [name, part] : parts) out.emplace(name, masked(part.bytes()));
  return out;
}

// The conversion that walks the HTML tree without a styled tree, with the logger quiet;
// nothing when it ends the run.
std::optional<Converted> convert_walking(const std::string& html, PackageParts& parts,
                                         const StylesheetList& sheets) {
  // g_max_level is global, so it is saved and put back after the walk. That keeps the walk's lines
  // out of any LogCapture the caller holds; the restore comes after the catch, so it also runs
  // when the walk ends with a FatalError.
  const base::log::Level level = base::log::g_max_level;
  base::log::g_max_level = base::log::Level::Off;
  std::optional<Converted> out;
  try {
    // out is emplaced before converting because recorded writes into *out. On FatalError it is
    // reset, so the caller sees an empty optional for a run that ended.
    out.emplace();
    document::PageLinks links(parts);
    out->fragment = html_document_to_ooxml(out->context, parse_html_document(html), sheets,
                                           recorded(links, *out));
    // store writes the allocated ids back into parts. The caller then compares these parts with
    // those left by the styled conversion.
    links.store();
  } catch (const base::FatalError&) {
    out.reset();
  }
  base::log::g_max_level = level;
  return out;
}

// The document's text, its styled tree and one conversion of it. Every conversion is
// also made by walking the HTML tree without a styled tree, on a copy of the parts, and
// the two must agree but for the random identifiers.
Converted convert(std::string html, PackageParts& parts, const std::vector<std::string_view>& css = {}) {
  StylesheetList sheets;
  // Each CSS text becomes one shared stylesheet, and the same list feeds both the walk and the
  // styled tree.
  for (const auto text : css) sheets.push_back(std::make_shared<const Stylesheet>(parse_stylesheet(text)));
  // The walk gets its own copy of the parts, so both conversions start from the same package and
  // neither sees relationships the other added.
  PackageParts walked_parts = parts;
  const std::optional<Converted> walked = convert_walking(html, walked_parts, sheets);
  // html is moved only here, after the walk has read it through a const reference.
  const HtmlDocument doc = parse_html_document(std::move(html));
  const auto root = build_style_tree(doc.root, sheets);
  Converted out;
  try {
    document::PageLinks links(parts);
    out.fragment = html_node_to_ooxml(out.context, root, recorded(links, out));
    links.store();
  } catch (const base::FatalError&) {
    EXPECT_FALSE(walked) << "the walk did not end the run";
    throw;
  }
  EXPECT_TRUE(walked) << "the walk ended the run";
  if (walked) {
    // Fragments and parts are compared only after masking, since each path draws its own random
    // ids.
    EXPECT_TRUE(masked(walked->fragment) == masked(out.fragment)) << "the walk wrote another fragment";
    EXPECT_EQ(walked->context.in_body, out.context.in_body);
    EXPECT_EQ(walked->context.paragraph_open, out.context.paragraph_open);
    EXPECT_EQ(walked->bookmark_ids.size(), out.bookmark_ids.size());
    EXPECT_EQ(walked->relationship_ids.size(), out.relationship_ids.size());
    EXPECT_TRUE(masked(walked_parts) == masked(parts)) << "the walk left other parts";
  }
  return out;
}

// Starts from an empty package, which has neither a document part nor a relationships part.
Converted convert(std::string html, const std::vector<std::string_view>& css = {}) {
  PackageParts parts;
  return convert(std::move(html), parts, css);
}

std::string body(std::string_view inner) {
  return fmt::format("<html><head></head><body>{}</body></html>", inner);
}

// The opening of a run with empty run properties, as plain text is written; run closes it around
// the given text so expectations stay short.
constexpr std::string_view kEmptyRun = R"(<w:r><w:rPr></w:rPr><w:t xml:space="preserve">)";
std::string run(std::string_view text) { return fmt::format("{}{}</w:t></w:r>", kEmptyRun, text); }
// A plain paragraph's opening with no closing tag; expectations add </w:p> only where the
// converter closes the paragraph.
constexpr std::string_view kPlainParagraph = "<w:p><w:pPr><w:rPr></w:rPr></w:pPr>";
// The rule written for an unstyled <hr>; the <hr> cases show which attributes width, height,
// alignment and colour change.
constexpr std::string_view kDefaultRule =
    R"(<w:r><w:pict><v:rect id="_x0000_i1026" style="height:1.5;width:0" o:hralign="center" o:hrstd="t" o:hr="t" o:hrnoshade="t" fillcolor="#ACA899" stroked="f" /></w:pict></w:r>)";

TEST(Convert, Fragments) {
  // Each case holds the HTML, any extra stylesheets, the masked fragment and whether a paragraph
  // is left open. An empty fragment means nothing in the input produced body content.
  const struct {
    std::string html;
    std::vector<std::string_view> css;
    std::string expected;
    // The expected paragraph_open afterwards: true when the fragment ends inside a <w:p> the
    // converter has not closed, such as text after the last <p>.
    bool open;
  } cases[] = {
      {body("<p>a</p>"), {}, fmt::format("{}{}</w:p>", kPlainParagraph, run("a")), false},
      // Text outside a paragraph opens one that the next paragraph element closes.
      {body("x<p>a</p>"), {},
       fmt::format("<w:p>{}</w:p>{}{}</w:p>", run("x"), kPlainParagraph, run("a")), false},
      {body("<p>a</p>b"), {}, fmt::format("{}{}</w:p><w:p>{}", kPlainParagraph, run("a"), run("b")),
       true},
      {body("<ul><li>a</li><li>b</li></ul>"), {}, fmt::format("<w:p>{}{}", run("a"), run("b")), true},
      {body("<div>a</div>\n<div>b</div>"), {},
       fmt::format("<w:p>{}{}{}", run("a"), run(" "), run("b")), true},
      {body("<p>a</p><p>b</p>"), {},
       fmt::format("{0}{1}</w:p>{0}{2}</w:p>", kPlainParagraph, run("a"), run("b")), false},
      {body("<h1>a<p>b</p>c</h1>"), {},
       fmt::format(R"(<w:p><w:pPr><w:pStyle w:val="Heading1" /><w:rPr></w:rPr></w:pPr>{}</w:p>{}{}</w:p><w:p>{}</w:p>)",
                   run("a"), kPlainParagraph, run("b"), run("c")),
       false},
      // Nothing before the body and nothing from head or style.
      {"<html><head><title>T</title><style>p{color:red;}</style></head><body></body></html>", {},
       "", false},
      {"<html>x<head></head><body></body></html>", {}, "", false},
      {body("<style>p{}</style><div><style>q</style></div>"), {}, "", false},
      {body("<!--c--><![CDATA[d]]>"), {}, "", false},
      {body("<script>var a=1;</script>"), {}, fmt::format("<w:p>{}", run("var a=1;")), true},
      // Raw text is text, its "<" written as a reference.
      {body("<script>if (a<b) f(\"</p>\");</script>"), {},
       fmt::format("<w:p>{}", run("if (a&lt;b) f(\"&lt;/p>\");")), true},
      {body("<xmp><b>x</b> <</xmp>"), {}, fmt::format("<w:p>{}", run("&lt;b>x&lt;/b> &lt;")), true},
      {body("<noscript>a < b <img src=\"x\"></noscript>"), {}, fmt::format("<w:p>{}", run("a &lt; b ")), true},
      // Void elements add no text; other elements let theirs flow.
      {body("<p>a<wbr>b<col><source src=\"x\"></p>"), {},
       fmt::format("{}{}{}</w:p>", kPlainParagraph, run("a"), run("b")), false},
      {body("<p>a <my-card x:y=\"1\">b</my-card> c</p>"), {},
       fmt::format("{}{}{}{}</w:p>", kPlainParagraph, run("a "), run("b"), run(" c")), false},
      // White space: runs of two or more become one SPACE, then &nbsp; and LF do.
      {body("a&nbsp;&nbsp;b"), {}, fmt::format("<w:p>{}", run("a  b")), true},
      {body("a \n b"), {}, fmt::format("<w:p>{}", run("a b")), true},
      {body("a\tb"), {}, fmt::format("<w:p>{}", run("a\tb")), true},
      {body("a\nb"), {}, fmt::format("<w:p>{}", run("a b")), true},
      {body("a\r\nb"), {}, fmt::format("<w:p>{}", run("a b")), true},
      {body("a\rb"), {}, fmt::format("<w:p>{}", run("a\rb")), true},
      {body("a\u3000\u00A0\u2009b\u2028c\u0085d"), {},
       fmt::format("<w:p>{}", run("a b\u2028c\u0085d")), true},
      {body("a\u200Bb"), {}, fmt::format("<w:p>{}", run("a\u200Bb")), true},
      {body("a &nbsp; b&amp;nbsp;&lt;&gt;&amp;"), {},
       fmt::format("<w:p>{}", run("a   b&amp;nbsp;&lt;&gt;&amp;")), true},
      // Links.
      {body("<a>x</a>"), {},
       fmt::format(R"(<w:p><w:hyperlink w:anchor="" w:history="1"><w:r><w:rPr><w:rStyle w:val="Hyperlink" /></w:rPr><w:t xml:space="preserve">x</w:t></w:r></w:hyperlink>)"),
       true},
      {body(R"(<p><a href="#sec-1">x</a></p>)"), {},
       fmt::format(R"({}<w:hyperlink w:anchor="sec-1" w:history="1"><w:r><w:rPr><w:rStyle w:val="Hyperlink" /></w:rPr><w:t xml:space="preserve">x</w:t></w:r></w:hyperlink></w:p>)",
                   kPlainParagraph),
       false},
      {body(R"(<a href="#"></a>)"), {}, R"(<w:p><w:hyperlink w:anchor="" w:history="1"></w:hyperlink>)",
       true},
      {body(R"(<a href=""></a><a href="http://x/"></a>)"), {},
       R"(<w:p><w:hyperlink r:id="N" w:history="1"></w:hyperlink><w:hyperlink r:id="N" w:history="1"></w:hyperlink>)",
       true},
      {body(R"(<a href="#x"><p>t</p></a>)"), {},
       fmt::format(R"(<w:p><w:hyperlink w:anchor="x" w:history="1"></w:p>{}{}</w:p></w:hyperlink>)",
                   kPlainParagraph, run("t")),
       false},
      // Entities in attribute values pass through; a no-break space becomes a reference.
      {body(R"(<p data-style="A&amp;B&quot;" id="i&amp;d"><a href="#a&quot;&amp;b&nbsp;"></a></p>)"),
       {},
       R"(<w:p><w:pPr><w:pStyle w:val="A&amp;B&quot;" /><w:rPr><w:rStyle w:val="A&amp;B&quot;" /></w:rPr></w:pPr>)"
       R"(<w:bookmarkStart w:id="N" w:name="i&amp;d"/><w:bookmarkEnd w:id="N"/>)"
       R"(<w:hyperlink w:anchor="a&quot;&amp;b&#160;" w:history="1"></w:hyperlink></w:p>)",
       false},
      {body(R"(<p id="a&nbsp;b"></p>)"), {},
       R"(<w:p><w:pPr><w:rPr></w:rPr></w:pPr><w:bookmarkStart w:id="N" w:name="a&#160;b"/><w:bookmarkEnd w:id="N"/></w:p>)",
       false},
      // Breaks and rules never close the paragraph.
      {body(R"(<br data-type="page">x<br>)"), {},
       fmt::format(R"(<w:p><w:r><w:br w:type="page"/></w:r>{}<w:r><w:br w:type="textWrapping"/></w:r>)",
                   run("x")),
       true},
      {body(R"(<br data-type="a&nbsp;b">)"), {}, R"(<w:p><w:r><w:br w:type="a&#160;b"/></w:r>)", true},
      {body("<hr>x"), {}, fmt::format("<w:p>{}{}", kDefaultRule, run("x")), true},
      {body("<p>a<hr>b</p>"), {},
       fmt::format("{}{}{}{}</w:p>", kPlainParagraph, run("a"), kDefaultRule, run("b")), false},
      {body(R"(<hr style="width: 300px;">)"), {},
       R"(<w:p><w:r><w:pict><v:rect id="_x0000_i1026" style="height:1.5;width:225" o:hrpct="0" o:hralign="center" o:hrstd="t" o:hr="t" o:hrnoshade="t" fillcolor="#ACA899" stroked="f" /></w:pict></w:r>)",
       true},
      {body(R"(<div style="text-align: right; color: red;"><hr style="height: 4px; width: 0;"></div>)"),
       {"hr {color: #aBc;}"},
       R"(<w:p><w:r><w:pict><v:rect id="_x0000_i1026" style="height:3;width:0" o:hralign="right" o:hrstd="t" o:hr="t" o:hrnoshade="t" fillcolor="#aaBBcc" stroked="f" /></w:pict></w:r>)",
       true},
      {body(R"(<hr style="height: -2pt; width: -1pt; text-align: justify; color: nope;">)"), {},
       R"(<w:p><w:r><w:pict><v:rect id="_x0000_i1026" style="height:-2;width:-1" o:hrpct="0" o:hralign="both" o:hrstd="t" o:hr="t" o:hrnoshade="t" fillcolor="#ACA899" stroked="f" /></w:pict></w:r>)",
       true},
      // Formatting flows through inheritance; the run style is the text parent's own.
      {body(R"(<p class="c" style="font-size: 10pt;"><a href="#t"><b>x</b>y</a><sub>2</sub></p>)"),
       {"p.c {text-align: center; color: green;}"},
       R"(<w:p><w:pPr><w:jc w:val="center" /><w:rPr><w:color w:val="008000" /><w:sz w:val="20" /><w:szCs w:val="20" /></w:rPr></w:pPr>)"
       R"(<w:hyperlink w:anchor="t" w:history="1"><w:r><w:rPr><w:color w:val="008000" /><w:sz w:val="20" /><w:szCs w:val="20" /><w:b w:val="true" /></w:rPr><w:t xml:space="preserve">x</w:t></w:r>)"
       R"(<w:r><w:rPr><w:rStyle w:val="Hyperlink" /><w:color w:val="008000" /><w:sz w:val="20" /><w:szCs w:val="20" /></w:rPr><w:t xml:space="preserve">y</w:t></w:r></w:hyperlink>)"
       R"(<w:r><w:rPr><w:color w:val="008000" /><w:sz w:val="20" /><w:szCs w:val="20" /><w:position w:val="-4"/><w:vertAlign w:val="subscript" /></w:rPr><w:t xml:space="preserve">2</w:t></w:r></w:p>)",
       false},
      {body(R"(<p style="page-break-before: always; vertical-align: sup;">a</p>)"), {},
       R"(<w:p><w:pPr><w:pageBreakBefore w:val="true" /><w:rPr><w:position w:val="4"/><w:vertAlign w:val="superscript" /></w:rPr></w:pPr>)"
       R"(<w:r><w:rPr><w:position w:val="4"/><w:vertAlign w:val="superscript" /></w:rPr><w:t xml:space="preserve">a</w:t></w:r></w:p>)",
       false},
      {body(R"(<div style="vertical-align: sub;"><span>a</span></div>)"), {},
       fmt::format("<w:p>{}", run("a")), true},
  };
  for (const auto& c : cases) {
    const Converted converted = convert(c.html, c.css);
    // Expectations are written with N for every bookmark and relationship id, matching the masked
    // fragment.
    EXPECT_EQ(masked(converted.fragment), c.expected) << c.html;
    EXPECT_EQ(converted.context.paragraph_open, c.open) << c.html;
    // in_body must be set after any input with a body start tag; inputs without one are not
    // checked.
    EXPECT_TRUE(converted.context.in_body || c.html.find("<body>") == std::string::npos);
  }
}

TEST(Convert, SubtreeInheritsFromItsAncestors) {
  const HtmlDocument doc = parse_html_document(body(R"(<p style="color: red;"><span>x</span></p>)"));
  const auto root = build_style_tree(doc.root, {});
  // The indices follow the parsed string: the root's second child is body (head is first), then p,
  // then the span.
  const auto span = root->children()[1]->children()[0]->children()[0];
  ConversionContext context;
  // The context starts as if already inside the body, because conversion begins at the span rather
  // than at the document root.
  context.in_body = true;
  PackageParts parts;
  document::PageLinks links(parts);
  Converted converted;
  // The span has no style of its own, yet its run carries the p's red, so a subtree takes its
  // ancestors' inherited values. The p itself is not converted, so a bare paragraph is opened with
  // no paragraph properties.
  EXPECT_EQ(html_node_to_ooxml(context, span, recorded(links, converted)),
            R"(<w:p><w:r><w:rPr><w:color w:val="FF0000" /></w:rPr><w:t xml:space="preserve">x</w:t></w:r>)");
}

// The run properties the converter writes, worked out element by element and kept for
// repeated combinations, are what css_property gives at each text's parent.
TEST(Convert, RunPropertiesAreThoseOfTheTextsParent) {
  // The rules cover class and child selectors, inherit, properties reset to normal or none, and a
  // link colour, so inherited and overridden values mix across the pieces.
  const std::vector<std::string_view> css = {
      "p.c { text-align: center; color: #1f4e79; } .hl { background-color: yellow; } "
      "span.i { color: inherit; font-size: inherit; } div > em { font-family: Georgia, serif; } "
      "b { font-weight: normal; } .u { text-decoration: none; } a { color: blue; }"};
  const std::vector<std::string> pieces = {
      "plain", "<b>bold</b>", "<i>it</i>", "<u>under</u>", "<s>strike</s>", "<sub>2</sub>",
      "<sup>3</sup>", R"(<span style="color: #c00000; font-family: Arial; font-size: 12pt;">s</span>)",
      R"(<span style="font-size: 12pt; color: #c00000; font-family: Arial;">s2</span>)",
      R"(<span class="hl">h</span>)", R"(<span class="i">inherits</span>)",
      R"(<span class="u"><u>none</u></span>)", R"(<em>em</em>)", R"(<a href="#x">link</a>)",
      R"(<a href="#y" data-style="Own">styled link</a>)", R"(<span data-style="S">d</span>)",
      R"(<b style="font-weight: 900;">heavy</b>)", R"(<strong><em>both</em></strong>)",
      R"(<span style="vertical-align: sub; text-decoration: line-through;">v</span>)"};
  std::string inner;
  // A fixed seed gives the same 400 blocks on every run, so a failing index can be reproduced.
  std::mt19937 random(11);
  for (int i = 0; i < 400; ++i) {
    // Blocks rotate through a classed p, a div and an inline-styled p, so each piece is seen under
    // three parent styles.
    const std::string open = i % 3 == 0 ? R"(<p class="c">)" : i % 3 == 1 ? "<div>" : R"(<p style="color: green;">)";
    const std::string close = i % 3 == 1 ? "</div>" : "</p>";
    inner += open;
    // k starts at 0 to 4 and counts down to 0 inclusive, so each block gets one to five pieces
    // chosen with repetition. For example, random() % 5 == 2 gives three pieces.
    for (int k = static_cast<int>(random() % 5); k >= 0; --k) inner += pieces[random() % pieces.size()];
    inner += close;
  }
  const std::string html = body(inner);
  PackageParts parts;
  const Converted converted = convert(html, parts, css);

  const HtmlDocument doc = parse_html_document(html);
  StylesheetList sheets;
  for (const auto text : css) sheets.push_back(std::make_shared<const Stylesheet>(parse_stylesheet(text)));
  const auto root = build_style_tree(doc.root, sheets);
  // In document order, each text with its parent.
  std::vector<std::string> expected;
  // An explicit stack rather than recursion, with children pushed in reverse so they pop in
  // document order. Each entry carries its parent because run properties are read at the text's
  // parent.
  std::vector<std::pair<std::shared_ptr<StyledNode>, std::shared_ptr<StyledNode>>> pending{{root, nullptr}};
  while (!pending.empty()) {
    const auto [node, parent] = pending.back();
    pending.pop_back();
    if (node->kind() == HtmlNodeKind::Text) expected.push_back(html::run_properties(parent));
    for (auto child = node->children().rbegin(); child != node->children().rend(); ++child)
      pending.emplace_back(*child, node);
  }
  std::vector<std::string> written;
  // The lazy .*? stops at the first </w:rPr>, and requiring <w:t right after keeps out runs
  // without text, such as breaks and rules.
  static const std::regex run_properties(R"(<w:r>(<w:rPr>.*?</w:rPr>)<w:t )");
  for (auto it = std::sregex_iterator(converted.fragment.begin(), converted.fragment.end(), run_properties);
       it != std::sregex_iterator(); ++it)
    written.push_back((*it)[1]);
  // The counts must agree before the element-by-element comparison, so the i-th written run is set
  // against the i-th text.
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], expected[i]) << i;
}

// The rule as it reads, one replacement after the other over the whole text.
std::string collapsed_plainly(std::string_view text) {
  // The helper's result is used as the byte length of a white-space character at the front of the
  // view, with 0 meaning none.
  const auto white_space = [](std::string_view at) { return html::unicode_white_space_length(at); };
  std::string first;
  // First pass: a stretch of two or more white-space characters becomes one space. For example, "a
  // \n b" has three in a row and gives "a b", while the lone tab in "a\tb" stays.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    std::size_t count = 0;
    while (end < text.size() && white_space(text.substr(end)) > 0) {
      end += white_space(text.substr(end));
      ++count;
    }
    if (count >= 2) {
      first += ' ';
      i = end;
    } else {
      // With fewer than two in a row, only the byte at i is copied and the scan resumes at the
      // next byte.
      first += text[i++];
    }
  }
  std::string second;
  // Second pass: each literal "&nbsp;" left in the text becomes a space. It runs after the first
  // pass, so the entity never counts toward a white-space stretch: "a&nbsp;&nbsp;b" gives "a  b"
  // with two spaces.
  for (std::size_t i = 0; i < first.size();) {
    if (std::string_view(first).substr(i).starts_with("&nbsp;")) {
      second += ' ';
      i += 6;
    } else {
      second += first[i++];
    }
  }
  // Last, each remaining LF becomes a space; a lone CR or other single white-space character
  // stays, as in the "a\rb" case of Fragments.
  std::replace(second.begin(), second.end(), '\n', ' ');
  return second;
}

TEST(Convert, WhiteSpaceCollapsesAsTheRuleReads) {
  // Pieces mix single and paired white space, byte sequences of several lengths, the entity,
  // truncated forms of it, a lone ampersand and plain letters, so random joins build both
  // stretches and near misses.
  const std::vector<std::string> pieces = {" ", "  ", "\n", "\t", "\r\n", "\r", "\xC2\xA0", "\xC2\x85",
                                           "\xE2\x80\x83", "\xE2\x80\xAF", "\xE3\x80\x80", "\xE1\x9A\x80",
                                           "&nbsp;", "&nbs", "&", "a", "bc", "\xC3\xA9", "\xE2\x82\xAC"};
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    std::string text = "x";
    for (int k = static_cast<int>(random() % 8); k >= 0; --k) text += pieces[random() % pieces.size()];
    const std::string html = body("<p>" + text + "</p>");
    const Converted converted = convert(html);
    const HtmlDocument doc = parse_html_document(html);
    // Building the expectation from the parsed text node keeps the parser's handling of references
    // out of the check, leaving only the collapse rule under test.
    const HtmlNode& p = doc.root.children[1].children[0];
    ASSERT_EQ(p.children.size(), 1u);
    const std::string expected = R"(<w:t xml:space="preserve">)" + collapsed_plainly(p.children[0].text) + "</w:t>";
    // Searched for rather than compared whole, since the run sits inside paragraph markup that is
    // not restated here.
    EXPECT_NE(converted.fragment.find(expected), std::string::npos) << text;
  }
}

TEST(Convert, CharactersXmlCannotHoldAreLeftOut) {
  // A part already holding rId1, so the href is stored as a relationship and its Target can be
  // checked afterwards.
  PackageParts parts{{std::string(kRels), "<Relationships><Relationship Id=\"rId1\"/></Relationships>"}};
  LogCapture capture(1);
  const Converted converted = convert(
      body("<p id=\"b\uFFFF\">x\uFFFEy\x0By\x0B\x0Bz\uFFFE</p><a href=\"h\uFFFE\"></a>"), parts);
  // One warning for each attribute or text that lost characters, naming each code point once in
  // order of first appearance. U+000B occurs three times in the text but is named once.
  EXPECT_EQ(capture.lines(),
            line("WARN", "tavrolin::structures",
                 "Left out characters XML cannot hold from attribute id of <p>: U+FFFF") +
                line("WARN", "tavrolin::structures",
                     "Left out characters XML cannot hold from the text in <p>: U+FFFE, U+000B") +
                line("WARN", "tavrolin::structures",
                     "Left out characters XML cannot hold from attribute href of <a>: U+FFFE"));
  EXPECT_EQ(masked(converted.fragment),
            R"(<w:p><w:pPr><w:rPr></w:rPr></w:pPr><w:bookmarkStart w:id="N" w:name="b"/><w:bookmarkEnd w:id="N"/>)" +
                run("xyy z") + R"(</w:p><w:p><w:hyperlink r:id="rIdN" w:history="1"></w:hyperlink>)");
  // The stripped href reaches the relationships part as Target="h".
  EXPECT_NE(parts.at(std::string(kRels)).bytes().find("Target=\"h\""), std::string::npos);
}

// Paragraphs with ids "b0", "b1", ...
std::string paragraphs_with_ids_inner(std::size_t count) {
  std::string inner;
  for (std::size_t i = 0; i < count; ++i) inner += fmt::format(R"(<p id="b{}"></p>)", i);
  return inner;
}
std::string paragraphs_with_ids(std::size_t count) { return body(paragraphs_with_ids_inner(count)); }

// A document part whose single paragraph holds bookmark starts with ids first to end-1, all named
// x, to occupy that range.
std::string document_with_bookmarks(std::size_t first, std::size_t end) {
  std::string body;
  for (std::size_t id = first; id < end; ++id)
    body += fmt::format(R"(<w:bookmarkStart w:id="{}" w:name="x"/>)", id);
  return fmt::format(R"(<w:document><w:body><w:p>{}</w:p></w:body></w:document>)", body);
}

// Collects each distinct value of the given attribute found in the fragment.
std::set<std::string> written_ids(const std::string& fragment, std::string_view attribute) {
  const std::regex id(fmt::format(R"#({}="([^"]*)")#", attribute));
  std::set<std::string> ids;
  for (auto it = std::sregex_iterator(fragment.begin(), fragment.end(), id); it != std::sregex_iterator();
       ++it)
    ids.insert((*it)[1]);
  return ids;
}

// Accepts 0 or a decimal with no leading zero, at most five digits and no more than 65535. For
// example, "007" and "65536" both fail.
bool plain_decimal(const std::string& id) {
  return std::regex_match(id, std::regex("0|[1-9][0-9]{0,4}")) && std::stoul(id) <= 65535;
}

TEST(Bookmarks, UniqueWithinOneInputWithoutBookmarksInTheDocument) {
  for (const bool document_present : {false, true}) {
    PackageParts parts;
    // The second pass adds a document part with no bookmarks, which must give the same lines and
    // id rules as no part at all.
    if (document_present) parts.emplace(kDocument, "<w:document><w:body/></w:document>");
    LogCapture capture;
    const Converted converted = convert(paragraphs_with_ids(3000), parts);
    std::string expected;
    // One debug line per bookmark, so the document part is looked up once for each of the 3000
    // ids, whether or not it exists.
    for (int i = 0; i < 3000; ++i) expected += debug("tavrolin::structures", "Get content: word/document.xml");
    EXPECT_EQ(capture.lines(), expected);
    const auto& ids = converted.bookmark_ids;
    ASSERT_EQ(ids.size(), 3000u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3000u);
    EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), plain_decimal));
    EXPECT_EQ(written_ids(converted.fragment, "w:id"), std::set<std::string>(ids.begin(), ids.end()));
  }
}

TEST(Bookmarks, AvoidTheDocumentsIds) {
  // Ids 0 to 64999 are taken. Up to the 65535 cap that plain_decimal allows, 65535 - 65000 + 1 =
  // 536 ids are left, exactly the number requested.
  PackageParts parts{{std::string(kDocument), document_with_bookmarks(0, 65000)}};
  const Converted converted = convert(paragraphs_with_ids(536), parts);
  std::set<std::string> ids(converted.bookmark_ids.begin(), converted.bookmark_ids.end());
  ASSERT_EQ(ids.size(), 536u);
  for (const auto& id : ids) EXPECT_GE(std::stoul(id), 65000u) << id;
  // Each bookmark is its paragraph's: start and end carry the same id.
  const std::regex pair(R"#(<w:bookmarkStart w:id="(\d+)" w:name="b\d+"/><w:bookmarkEnd w:id="(\d+)"/>)#");
  std::size_t pairs = 0;
  for (auto it = std::sregex_iterator(converted.fragment.begin(), converted.fragment.end(), pair);
       it != std::sregex_iterator(); ++it, ++pairs)
    EXPECT_EQ((*it)[1], (*it)[2]);
  EXPECT_EQ(pairs, 536u);
}

TEST(Bookmarks, EveryIdInUseEndsTheRun) {
  PackageParts parts{{std::string(kDocument), document_with_bookmarks(0, 65000)}};
  LogCapture capture(0);
  // 537 bookmarks against the same 536 free ids: the last request finds none, and the run ends
  // with a single error line.
  EXPECT_THROW(convert(paragraphs_with_ids(537), parts), base::FatalError);
  EXPECT_EQ(capture.lines(), line("ERROR", "tavrolin::structures", "Every bookmark identifier is in use"));
}

TEST(Bookmarks, BrokenDocumentPartEndsTheRun) {
  // An unclosed root and a part starting with a stray byte; each ends the run only once a bookmark
  // id is needed.
  for (const std::string_view bad : {"<w:document>", "\xFF<w:document/>"}) {
    PackageParts parts{{std::string(kDocument), std::string(bad)}};
    EXPECT_THROW(convert(paragraphs_with_ids(1), parts), base::FatalError);
    // Without a bookmark the part is never read.
    EXPECT_NO_THROW(convert(body("<p>a</p>"), parts));
  }
}

// The relationships part done the plain way: for every link the part is read, parsed,
// given its relationship and stored again. It checks the ids the converter chose against
// what that way allows at each step.
void add_relationships_one_by_one(PackageParts& parts, const std::vector<std::string>& ids,
                                  const std::vector<std::string>& hrefs) {
  // Holds ids already checked in this call, since they reach the part only after the insert below.
  std::vector<std::string> earlier;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    const std::string* part = package::get_content(parts, kRels);
    std::optional<std::vector<std::string>> used;
    if (part) used = xml::get_attribute_values(*part, "//Relationship", "Id");
    // With a readable part, each id must be rId plus a plain decimal and clash neither with ids in
    // the part nor with earlier ones. Without one, a bare decimal is expected.
    if (used) {
      EXPECT_TRUE(id.starts_with("rId") && plain_decimal(id.substr(3))) << id;
      EXPECT_EQ(std::count(used->begin(), used->end(), id), 0) << id;
      EXPECT_EQ(std::count(earlier.begin(), earlier.end(), id), 0) << id;
    } else {
      EXPECT_TRUE(plain_decimal(id)) << id;
    }
    earlier.push_back(id);
    const std::string relationship =
        fmt::format(R"(<Relationship Id="{}" Target="{}" TargetMode="External" Type="{}"/>)", id,
                    hrefs[i], kHyperlinkType);
    // The same debug line the converter writes, so the captured lines of both ways can be compared
    // exactly.
    LOG_DEBUG(base::log::kStructures, "Add relationship: {}", relationship);
    // The part is read a second time, matching the two "Get content" lines the converter logs for
    // each link.
    part = package::get_content(parts, kRels);
    // With no part there is nothing to insert into, so the relationship is only logged.
    if (!part) continue;
    // Inserts after the last matching Relationship. When insert_xml_content gives nothing, as for
    // a part with no Relationship, the part keeps its bytes and no "Add content" line is written.
    if (auto updated = xml::insert_xml_content(*part, relationship, "after",
                                               "//Relationship[position()=last()]"))
      package::add_content(parts, kRels, std::move(*updated));
  }
}

// The converter and the one-by-one algorithm leave the same bytes and write the same lines.
void expect_same_as_one_by_one(const PackageParts& original, std::size_t links,
                               const std::string& label) {
  // Hrefs with references, an empty one, quotes, angle brackets and non-ASCII text, cycled over
  // the links.
  static const std::vector<std::string> kHrefs = {
      "https://example.com/a?x=1&amp;y=2", "", "mailto:a@b.c", "x&quot;y", "a&nbsp;b",
      "<weird>", "http://\u00FC.example/\u00E9", "'single'", "a&lt;b&gt;"};
  std::string inner = "<p>";
  std::vector<std::string> hrefs;
  for (std::size_t i = 0; i < links; ++i) {
    const std::string& href = kHrefs[i % kHrefs.size()];
    inner += fmt::format(R"(<a href="{}">{}</a>)", href, i);
    // The expected Target has &#160; in place of &nbsp;, as the converter writes a no-break space
    // as a numeric reference.
    hrefs.push_back(href.find("&nbsp;") == std::string::npos
                        ? href
                        : std::regex_replace(href, std::regex("&nbsp;"), "&#160;"));
  }
  inner += "</p>";

  PackageParts converted_parts = original;
  Converted converted;
  std::string converter_lines;
  {
    LogCapture capture;
    // convert's walk runs with the logger off, so these lines come from the styled conversion
    // alone.
    converted = convert(body(inner), converted_parts);
    converter_lines = capture.lines();
  }
  ASSERT_EQ(converted.relationship_ids.size(), links) << label;
  EXPECT_EQ(written_ids(converted.fragment, "r:id"),
            std::set<std::string>(converted.relationship_ids.begin(),
                                  converted.relationship_ids.end()))
      << label;

  PackageParts oracle_parts = original;
  std::string oracle_lines;
  {
    LogCapture capture;
    // The reference is given the converter's own ids and checks each at the moment it would be
    // added, instead of choosing its own.
    add_relationships_one_by_one(oracle_parts, converted.relationship_ids, hrefs);
    oracle_lines = capture.lines();
  }
  EXPECT_EQ(converter_lines, oracle_lines) << label;
  const auto rels = [](const PackageParts& parts) {
    const auto it = parts.find(kRels);
    return it == parts.end() ? std::string("(absent)") : it->second.bytes();
  };
  EXPECT_EQ(rels(converted_parts), rels(oracle_parts)) << label;
  // All parts must end equal, not only the relationships part, so nothing else in the package may
  // change.
  EXPECT_TRUE(converted_parts == oracle_parts) << label;
}

std::string rels_part(std::string_view inner) {
  // Wraps relationships in an XML declaration and a namespaced root; the CRLF after the
  // declaration stays in the bytes compared later.
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">{}"
      "</Relationships>",
      inner);
}

TEST(Hyperlinks, SameAsOneByOneOnHostileParts) {
  const std::string_view hostile[] = {
      // Several parents, each with its own last relationship, and text after them.
      R"(<Relationship Id="rId1" Target="a"/><Group><Relationship Id="rId2"/><Relationship Id="rId3"/> tail </Group> text <!-- c -->)",
      // A relationship nested in another.
      R"(<Relationship Id="rId1"><Relationship Id="rId2"/><x/></Relationship><Relationship Id="rId4"></Relationship>)",
      // Comments, CDATA, references, apostrophes, a processing instruction, odd spacing.
      "<!-- a --><Relationship Id=\"rId5\" Target=\"a&amp;b&#160;&#x41;&lt;&apos;&#38;lt;\"/>"
      "<![CDATA[x<y>&amp;]]><Relationship Id='rId7' Target='q\"uote' Other=\"a\tb\r\nc\"/>\n"
      "<?pi  value ?>\r\n",
      // Relationships without ids, and prefixed ones the expression does not match.
      R"(<Relationship Target="x"/><r:Relationship Id="rId9"/>)",
      // No relationship at all.
      "",
      R"(<r:Relationship Id="rId9"/>)",
      // Identifiers in other forms.
      R"(<Relationship Id="rId007"/><Relationship Id="rId65536"/><Relationship Id="RID5"/><Relationship Id="5"/>)",
  };
  for (const auto inner : hostile) {
    // An unrelated part rides along and must come out unchanged.
    PackageParts parts{{std::string(kRels), rels_part(inner)}, {"other", "x"}};
    expect_same_as_one_by_one(parts, 25, std::string(inner));
  }
  // Parts starting with a byte-order mark, with a bare Relationship as root, or missing
  // altogether, with five links each.
  PackageParts with_bom{{std::string(kRels), "\xEF\xBB\xBF" + rels_part("<Relationship Id=\"rId1\"/>")}};
  expect_same_as_one_by_one(with_bom, 5, "BOM");
  PackageParts bare_root{{std::string(kRels), "<Relationship Id=\"rId1\"/>"}};
  expect_same_as_one_by_one(bare_root, 5, "root relationship");
  PackageParts absent;
  expect_same_as_one_by_one(absent, 5, "absent");
}

std::string read_file(const std::string& path) {
  // Binary mode keeps the bytes as stored; a file that cannot be opened gives an empty string,
  // which the caller rejects.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Relationships as Word, python-docx and LibreOffice wrote them: pictures in the body and a
// header, external hyperlinks, a numbering part, custom XML. tests/fixtures/make_documents.py
// makes the documents (CTest runs it first).
TEST(Hyperlinks, SameAsOneByOneOnRealTemplates) {
  for (const std::string_view name : {"word-default", "images", "invoice", "letter", "report", "typed"}) {
    const std::string path = fmt::format("{}/{}.docx", TAVROLIN_DOCUMENTS, name);
    const std::string bytes = read_file(path);
    ASSERT_FALSE(bytes.empty()) << "no document at " << path;
    const PackageParts parts = package::read_package(bytes, path);
    ASSERT_TRUE(parts.contains(std::string(kRels))) << name;
    expect_same_as_one_by_one(parts, 40, std::string(name));
  }
}

TEST(Hyperlinks, LinesOfOneExternalLink) {
  const std::string part = rels_part(R"(<Relationship Id="rId1" Target="a"/>)");
  PackageParts parts{{std::string(kRels), part}};
  LogCapture capture;
  const Converted converted = convert(body(R"(<a href="http://x/?a=1&amp;b=2">t</a>)"), parts);
  const std::string lines = capture.lines();
  ASSERT_EQ(converted.relationship_ids.size(), 1u);
  const std::string id = converted.relationship_ids[0];
  // The new id must not reuse rId1, which is already in the part.
  EXPECT_NE(id, "rId1");
  const std::string relationship = fmt::format(
      R"(<Relationship Id="{}" Target="http://x/?a=1&amp;b=2" TargetMode="External" Type="{}"/>)", id,
      kHyperlinkType);
  // Each link logs, in order: a lookup of the part, the relationship to add, a second lookup, the
  // insert call and the store.
  EXPECT_EQ(lines, debug("tavrolin::structures", "Get content: word/_rels/document.xml.rels") +
                       debug("tavrolin::structures", "Add relationship: " + relationship) +
                       debug("tavrolin::structures", "Get content: word/_rels/document.xml.rels") +
                       debug("tavrolin::xml",
                             "(insert_xml_content input) content: " + relationship +
                                 " position: after tag_target: //Relationship[position()=last()]") +
                       debug("tavrolin::structures", "Add content: word/_rels/document.xml.rels"));
  // The new relationship lands right after rId1 inside the root, with every other byte of the part
  // as before.
  EXPECT_EQ(parts.at(std::string(kRels)).bytes(),
            rels_part(R"(<Relationship Id="rId1" Target="a"/>)" + relationship));
  // No masking here, so the fragment must carry exactly the id the converter recorded.
  EXPECT_EQ(converted.fragment,
            fmt::format(R"(<w:p><w:hyperlink r:id="{}" w:history="1"><w:r><w:rPr><w:rStyle w:val="Hyperlink" /></w:rPr><w:t xml:space="preserve">t</w:t></w:r></w:hyperlink>)",
                        id));
}

TEST(Hyperlinks, NoLinesBelowDebug) {
  PackageParts parts{{std::string(kRels), rels_part(R"(<Relationship Id="rId1"/>)")}};
  LogCapture capture(2);
  convert(body(R"(<a href="x"></a><p id="a"></p>)"), parts);
  EXPECT_EQ(capture.lines(), "");
}

TEST(Hyperlinks, PartWithoutRelationshipsKeepsBareIds) {
  const std::string part = rels_part("");
  PackageParts parts{{std::string(kRels), part}};
  LogCapture capture;
  const Converted converted = convert(body(R"(<a href="x"></a>)"), parts);
  const std::string lines = capture.lines();
  const std::string id = converted.relationship_ids.at(0);
  // With no Relationship in the part, the id is a bare decimal with no rId prefix.
  EXPECT_TRUE(plain_decimal(id)) << id;
  const std::string relationship = fmt::format(
      R"(<Relationship Id="{}" Target="x" TargetMode="External" Type="{}"/>)", id, kHyperlinkType);
  // The insert is attempted and logged, but no "Add content" line follows because nothing was
  // inserted, and the part keeps its bytes.
  EXPECT_EQ(lines, debug("tavrolin::structures", "Get content: word/_rels/document.xml.rels") +
                       debug("tavrolin::structures", "Add relationship: " + relationship) +
                       debug("tavrolin::structures", "Get content: word/_rels/document.xml.rels") +
                       debug("tavrolin::xml",
                             "(insert_xml_content input) content: " + relationship +
                                 " position: after tag_target: //Relationship[position()=last()]"));
  EXPECT_EQ(parts.at(std::string(kRels)).bytes(), part);
}

std::string relationships(std::size_t first, std::size_t end) {
  // A relationships part with ids rIdfirst to rId(end-1), all with the same target.
  std::string inner;
  for (std::size_t id = first; id < end; ++id)
    inner += fmt::format(R"(<Relationship Id="rId{}" Target="t"/>)", id);
  return rels_part(inner);
}

std::string external_links_inner(std::size_t count) {
  std::string inner;
  for (std::size_t i = 0; i < count; ++i) inner += fmt::format(R"(<a href="http://x/{}"></a>)", i);
  return inner;
}
std::string external_links(std::size_t count) { return body(external_links_inner(count)); }

TEST(Hyperlinks, AvoidThePartsIds) {
  PackageParts parts{{std::string(kRels), relationships(0, 65000)},
                     {std::string(kDocument), document_with_bookmarks(0, 65000)}};
  // 536 links and 300 bookmarks against parts where ids 0 to 64999 are taken in both. Both kinds
  // get ids of 65000 and up, so they draw from separate pools: 836 ids would not fit in the 536
  // free ones.
  const Converted converted =
      convert(body(external_links_inner(536) + paragraphs_with_ids_inner(300)), parts);
  const auto& ids = converted.relationship_ids;
  ASSERT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 536u);
  for (const auto& id : ids) EXPECT_GE(std::stoul(id.substr(3)), 65000u) << id;
  for (const auto& id : converted.bookmark_ids) EXPECT_GE(std::stoul(id), 65000u) << id;
  const auto written = xml::get_attribute_values(parts.at(std::string(kRels)).bytes(), "//Relationship", "Id");
  ASSERT_TRUE(written);
  // 65000 existing ids plus 536 new ones gives 65536 distinct ids in the part.
  EXPECT_EQ(std::set<std::string>(written->begin(), written->end()).size(), 65536u);
}

TEST(Hyperlinks, BeyondEveryDrawableIdTheIdsGoOnAboveThem) {
  // rId70000 is placed first and above the rest; the other 65000 fill 0 to 64999.
  std::string inner = R"(<Relationship Id="rId70000" Target="t"/>)";
  for (std::size_t id = 0; id < 65000; ++id) inner += fmt::format(R"(<Relationship Id="rId{}" Target="t"/>)", id);
  PackageParts parts{{std::string(kRels), rels_part(inner)}};
  const Converted converted = convert(external_links(540), parts);
  const auto& ids = converted.relationship_ids;
  const std::vector<std::string> last(ids.end() - 4, ids.end());
  // 540 links use up the 536 free ids up to rId65535. The remaining four continue above the
  // highest id present, 70000, giving rId70001 to rId70004.
  EXPECT_EQ(last, (std::vector<std::string>{"rId70001", "rId70002", "rId70003", "rId70004"}));
  const auto written = xml::get_attribute_values(parts.at(std::string(kRels)).bytes(), "//Relationship", "Id");
  ASSERT_TRUE(written);
  // 65001 existing ids plus 540 new ones gives 65541.
  EXPECT_EQ(std::set<std::string>(written->begin(), written->end()).size(), 65541u);
}

TEST(Convert, HundredThousandLinksAndBookmarks) {
  {
    // Bare ids without a relationships part never run out.
    PackageParts parts;
    const Converted converted = convert(external_links(100'000), parts);
    EXPECT_EQ(converted.relationship_ids.size(), 100'000u);
  }
  {
    // With an rId-style part the ids go past 65535, since 100000 distinct ones are drawn.
    PackageParts parts{{std::string(kRels), rels_part(R"(<Relationship Id="rId1"/>)")}};
    const Converted converted = convert(external_links(100'000), parts);
    const auto& ids = converted.relationship_ids;
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 100'000u);
  }
  {
    PackageParts parts;
    LogCapture capture(0);
    // Bookmark ids stop at 65535, so 100000 bookmarks run out even in an empty package.
    EXPECT_THROW(convert(paragraphs_with_ids(100'000), parts), base::FatalError);
    EXPECT_EQ(capture.lines(), line("ERROR", "tavrolin::structures", "Every bookmark identifier is in use"));
  }
}

TEST(Hyperlinks, BrokenRelationshipsPartEndsTheRun) {
  for (const std::string_view bad : {"<Relationships>", "\xFF<Relationships/>"}) {
    PackageParts parts{{std::string(kRels), std::string(bad)}};
    EXPECT_THROW(convert(external_links(1), parts), base::FatalError);
    // An internal link needs no relationship, so the broken part is never read and the run goes
    // on.
    EXPECT_NO_THROW(convert(body(R"(<a href="#x"></a>)"), parts));
  }
}

TEST(Convert, DeepTreesAndManyNodes) {
  constexpr std::size_t kDepth = 100'000;
  std::string deep;
  // A 100000-deep mix of b and red spans. i % 3 is 0 for every third level, so both kinds appear
  // and the single run must carry both colour and bold.
  for (std::size_t i = 0; i < kDepth; ++i) deep += i % 3 ? "<span style=\"color: red;\">" : "<b>";
  deep += "x";
  for (std::size_t i = 0; i < kDepth; ++i) deep += i % 3 ? "</span>" : "</b>";
  const Converted converted = convert(body(deep));
  EXPECT_EQ(converted.fragment,
            R"(<w:p><w:r><w:rPr><w:color w:val="FF0000" /><w:b w:val="true" /></w:rPr><w:t xml:space="preserve">x</w:t></w:r>)");
  std::string nested_paragraphs;
  for (std::size_t i = 0; i < kDepth; ++i) nested_paragraphs += "<p>";
  for (std::size_t i = 0; i < kDepth; ++i) nested_paragraphs += "</p>";
  const Converted paragraphs = convert(body(nested_paragraphs));
  // Each inner paragraph closes the one around it; the innermost end closes the last.
  EXPECT_EQ(paragraphs.fragment.size(),
            kPlainParagraph.size() + (6 + kPlainParagraph.size()) * (kDepth - 1) + 6);
}

}  // namespace
}  // namespace tavrolin::html
