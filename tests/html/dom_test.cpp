#include "html/dom.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/shown_blanks.hpp"

#include "base/log.hpp"
#include "support/html_steps.hpp"

namespace tavrolin::html {
namespace {

std::string attributes_of(const HtmlAttributes& attributes) {
  std::vector<std::string> pairs;
  for (const auto& [name, value] : attributes) pairs.push_back(fmt::format("{}={}", name, shown(value)));
  std::sort(pairs.begin(), pairs.end());
  return pairs.empty() ? "" : fmt::format("[{}]", fmt::join(pairs, " "));
}

// A tree in one line: elements as tag[attributes](children), texts in single quotes,
// comments and CDATA sections in their markup, meta tags as meta![attributes].
std::string tree(const HtmlNode& node) {
  switch (node.kind) {
    case HtmlNodeKind::Text: return "'" + shown(node.text) + "'";
    case HtmlNodeKind::Comment: return "<!--" + shown(node.text) + "-->";
    case HtmlNodeKind::CData: return "<![CDATA[" + shown(node.text) + "]]>";
    case HtmlNodeKind::Meta: return "meta!" + attributes_of(node.element.attributes);
    case HtmlNodeKind::Element: break;
  }
  std::string out = std::string(node.element.tag_name) + attributes_of(node.element.attributes);
  if (node.children.empty()) return out;
  std::vector<std::string> children;
  for (const auto& child : node.children) children.push_back(tree(child));
  return fmt::format("{}({})", out, fmt::join(children, " "));
}

constexpr std::string_view kRefused = "refused";

std::string parsed(std::string_view html) {
  try {
    return tree(parse_html_document(std::string(html)).root);
  } catch (const base::FatalError&) {
    return std::string(kRefused);
  }
}

struct Row {
  std::string_view html;
  std::string_view tree;
};

TEST(ParseHtmlDocument, ReadsTheGrammarsShapes) {
  constexpr Row rows[] = {
      {"<html><body><p>a &amp; b</p></body></html>", "html(body(p('a &amp; b')))"},
      // Blanks right after a start tag are dropped; the ones before an end tag stay.
      {"<p> x </p>", "p('x ')"},
      {"<p>   </p>", "p"},
      {"<p></p>", "p"},
      {"<ul>\n<li>a</li>\n</ul>", "ul(li('a') '\\n')"},
      {"<p>a<br>b</p>", "p('a' br 'b')"},
      {"<p><br/></p>", "p(br)"},
      {"<p><br /></p>", "p(br)"},
      {"<p><br  \n/></p>", "p(br)"},
      // A blank before ">" makes it an element that needs an end tag.
      {"<p><br ></p>", "refused"},
      {"<p><br ></br></p>", "p(br)"},
      {"<p><img src='a.png' alt=''></p>", "p(img[alt= src=a.png])"},
      {"<form><input disabled></form>", "form(input[disabled=disabled])"},
      {"<div id=main></div>", "div[id=main]"},
      {"<a href='x'></a>", "a[href=x]"},
      {"<a href=\"x'y\" title='a\"b'></a>", "a[href=x'y title=a\"b]"},
      {"<p><img src='a'alt='b'></p>", "p(img[alt=b src=a])"},
      // Only the start of the name has to be a void name.
      {"<p><imgx></p>", "p(img[x=x])"},
      {"<p><linked></p>", "p(link[ed=ed])"},
      {"<p><hr2/></p>", "p(hr[2=2])"},
      {"<p><b>x</b><li>y</li><ins>z</ins><header>h</header></p>",
       "p(b('x') li('y') ins('z') header('h'))"},
      {"<p>x</div>", "p('x')"},
      {"<DIV>x</DIV>", "DIV('x')"},
      {"<BR>", "refused"},
      {"<BR></BR>", "BR"},
      {"<head><meta charset='utf-8'></head>", "head(meta![charset=utf-8])"},
      {"<head><meta name=a content=b/></head>", "head(meta![content=b/ name=a])"},
      {"<head><meta name='a'/></head>", "head(meta![name=a])"},
      {"<head><meta name='a' ></head>", "refused"},
      {"<head><meta name='a' ></meta></head>", "head(meta[name=a])"},
      {"<head><meta></head>", "head(meta)"},
      {"<head><meta></meta></head>", "head(meta)"},
      {"<!DOCTYPE html>\n<html></html>", "html"},
      {"<!doctype html><html></html>", "html"},
      {"  \r\n<!DoCtYpE html>\t<html></html>", "html"},
      {"<!DOCTYPE html", "refused"},
      {"<!DOCTYPE a><!DOCTYPE b><html></html>", "refused"},
      {"<html></html> trailing text", "html"},
      {"<html></html><<<", "html"},
      {"<p a=1 b=2 a=3></p>", "p[a=3 b=2]"},
      {"<p><![CDATA[a]]b]]></p>", "p(<![CDATA[a]]b]]>)"},
      {"<p><!--a-b--></p>", "p(<!--a-b-->)"},
      {"<p><!--a<b>--></p>", "p(<!--a<b>-->)"},
      {"<p><!--a</p>", "refused"},
      {"<p><![CDATA[a</p>", "refused"},
      // Attribute values: a quote that does not close falls back to the bare form.
      {"<p a='x></p>", "p[a='x]"},
      {"<p a= b></p>", "p[a=b]"},
      {"<p a=></p>", "p[a=]"},
      {"<p a=x\ty></p>", "p[a=x\\ty]"},
      {"<p\n\tclass=\"c\"\n></p>", "p[class=c]"},
      {"<p a = 'x'></p>", "refused"},
      {"<p xml:lang='x'></p>", "p[xml:lang=x]"},
      {"<p data-x_y='1'></p>", "p[data-x_y=1]"},
      {"<p \xC3\xA9='1'></p>", "p[\xC3\xA9=1]"},
      {"<p>\xC3\xA9t\xC3\xA9</p>", "p('\xC3\xA9t\xC3\xA9')"},
      {"", "refused"},
      {"text", "refused"},
      {"<!-- c --><html></html>", "html"},
      {"<!doctype html> <!--a--><!--b-->\n<html></html>", "html"},
      {"<!-- c -->x<html></html>", "refused"},
      {"x<html></html>", "refused"},
      {"<div/>", "refused"},
      {"<my-element></my-element>", "my-element"},
      {"<svg:rect></svg:rect>", "svg:rect"},
      {"<p><area></p>", "p(area)"},
      {"<p><wbr></p>", "p(wbr)"},
      {"<p><wbr></p></p>", "p(wbr)"},
      {"<script>a < b</script>", "script('a < b')"},
      {"<script>a<b</script>", "script('a<b')"},
      {"<p>a</p >", "refused"},
      {"<p>a</ p>", "refused"},
      {"<p>a</>", "refused"},
      {"<p>a", "refused"},
      {"<p><b>a</p>", "refused"},
      {"<p><b>a</b></p>\n<div></div>", "p(b('a'))"},
      // Whatever follows "<", each alternative is tried where it can match.
      {"<p>a<</p>", "refused"},
      {"<p><</p>", "refused"},
      {"<p>a<1</p>", "refused"},
      {"<p><!x></p>", "refused"},
      {"<p><m></m></p>", "p(m)"},
      {"<p><mx></mx></p>", "p(mx)"},
      {"<p><meta a=1/></p>", "p(meta![a=1/])"},
      {"<p><!-- x --><![CDATA[y]]></p>", "p(<!-- x --> <![CDATA[y]]>)"},
      {"<p><ix></ix><i>a</i><b2>a</b2><hr></p>", "p(ix i('a') b2('a') hr)"},
      {"<p>a</p><", "p('a')"},
  };
  for (const auto& row : rows) EXPECT_EQ(parsed(row.html), row.tree) << shown(row.html);
}

// The shapes the sanitiser's serialiser writes beyond the grammar's own.
TEST(ParseHtmlDocument, ReadsWhatTheSerialiserWrites) {
  for (const std::string_view name : {"area", "base", "basefont", "bgsound", "br", "col", "embed",
                                      "frame", "hr", "img", "input", "keygen", "link", "meta",
                                      "param", "source", "track", "wbr"}) {
    EXPECT_EQ(parsed(fmt::format("<p>a<{}>b</p>", name)), fmt::format("p('a' {} 'b')", name));
    // A meta tag with attributes is a meta node, as before.
    EXPECT_EQ(parsed(fmt::format("<p><{} x=\"1\">b</p>", name)),
              fmt::format("p({}[x=1] 'b')", name == "meta" ? "meta!" : name));
  }
  constexpr Row rows[] = {
      // Void by the whole name: colgroup is no col.
      {"<table><col><colgroup><col></colgroup></table>", "table(col colgroup(col))"},
      {"<p><colgroup></p>", "refused"},
      {"<p><wbrx></p>", "refused"},
      // A name that only begins with one of the first five void names, read as the void
      // element until an end tag of the whole name makes it an element.
      {"<p><imgx>b</imgx>c</p>", "p(imgx('b') 'c')"},
      {"<p><img-card src=\"a\">b</img-card></p>", "p(img-card[src=a]('b'))"},
      {"<p><brand></brand><br>x</p>", "p(brand br 'x')"},
      {"<p><linked-list><b>x</b></linked-list></p>", "p(linked-list(b('x')))"},
      // Void names in SVG and MathML have end tags.
      {"<svg><link>x</link><wbr>y</wbr><img></img></svg>", "svg(link('x') wbr('y') img)"},
      {"<svg><link><link></link><b>x</b></link></svg>", "svg(link(link b('x')))"},
      {"<svg><source><g></g></source></svg>", "svg(source(g))"},
      // Any bytes the serialiser writes in a name.
      {"<p>a <my-card>b</my-card> c</p>", "p('a ' my-card('b') ' c')"},
      {"<p><o:p></o:p></p>", "p(o:p)"},
      {"<a<b>x</a<b>", "a<b('x')"},
      {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"></svg>", "svg[xmlns:xlink=http://www.w3.org/1999/xlink]"},
      {"<p @click=\"f()\" :class=\"c\" x-on:click=\"g\" data.x=\"1\"></p>",
       "p[:class=c @click=f() data.x=1 x-on:click=g]"},
      {"<p =x=\"\" a\"b=\"1\" a<b=\"2\"></p>", "p[=x= a\"b=1 a<b=2]"},
      // Raw text up to the element's own end tag.
      {"<body><script>if (a<b) f(\"</p>\");</script><p>x</p></body>",
       "body(script('if (a<b) f(\"</p>\");') p('x'))"},
      {"<head><style>a<b{}</style></head>", "head(style('a<b{}'))"},
      {"<p><xmp><b>x</b></xmp></p>", "p(xmp('<b>x</b>'))"},
      {"<p><iframe><p></iframe><noembed><</noembed><noframes>a<b</noframes></p>",
       "p(iframe('<p>') noembed('<') noframes('a<b'))"},
      {"<p><script>a</script</script></p>", "p(script('a</script'))"},
      {"<p><script> </script></p>", "p(script)"},
      {"<p><script>a<b</p>", "refused"},
      // A script's "<!--<script" opens a stretch in which "</script>" is text, up to the
      // next "</script" or "-->"; a text that ran to the end of the page in one ends at
      // the last "</script>".
      {"<head><script><!--<script </script><</script></head>", "head(script('<!--<script </script><'))"},
      {"<head><script><!--<SCRIPT/></Script/--></script></head>", "head(script('<!--<SCRIPT/></Script/-->'))"},
      {"<head><script><!--<script>--></script><p>x</p></head>", "head(script('<!--<script>-->') p('x'))"},
      {"<head><script><!--></script><p>x</p></head>", "head(script('<!-->') p('x'))"},
      {"<head><script><!-- <scripts></script><p>x</p></head>", "head(script('<!-- <scripts>') p('x'))"},
      {"<html><head><script><!--<script>x</script></head><body></body></html>",
       "html(head(script('<!--<script>x')) body)"},
      {"<html><body><script><!--<script></p></script></body></html>",
       "html(body(script('<!--<script></p>')))"},
      // plaintext runs to the end tag among the end tags that end the text, else to the last.
      {"<html><body><plaintext>a<p></plaintext></body></html></plaintext></body></html>",
       "html(body(plaintext('a<p>')))"},
      {"<html><body><plaintext>a</plaintext><b></plaintext></body></html>",
       "html(body(plaintext('a</plaintext><b>')))"},
      {"<html><body><plaintext>a</plaintext>b</plaintext><table></table></body></html>",
       "html(body(plaintext('a</plaintext>b') table))"},
      // noscript holds markup, and its texts as they stand.
      {"<body><noscript>a < b <img src=\"x\"></noscript></body>", "body(noscript('a < b ' img[src=x]))"},
      {"<body><noscript><p>x</p></noscript></body>", "body(noscript(p('x')))"},
      {"<body><noscript><b>x</noscript></body>", "body(noscript('<b>x'))"},
      {"<body><noscript><b> <i>x</noscript></body>", "body(noscript('<b> <i>x'))"},
      {"<body><noscript>a</b>c<</noscript></body>", "body(noscript('a</b>c<'))"},
      {"<body><noscript><!--x</noscript><!---->y</body>", "body(noscript('<!--x') <!----> 'y')"},
      {"<body><noscript><script></noscript><script>x</script></body>",
       "body(noscript('<script>') script('x'))"},
      {"<body><noscript><div><b></div></noscript></body>", "body(noscript(div('<b>')))"},
      {"<body><noscript><noscript>x</noscript></noscript></body>", "body(noscript(noscript('x')))"},
      {"<body><noscript><p title=\"</noscript>\">x</p></noscript></body>", "body(noscript('<p title=\"</noscript>\">x</p>'))"},
      // A "</noscript>" in its text closes it early; what cannot be read after it, or an
      // end tag that does not fit, opens it again.
      {"<body><noscript>a</noscript>b<c/d><table></table></noscript><p>e</p></body>",
       "body(noscript('a</noscript>b<c/d>' table) p('e'))"},
      {"<body><p><noscript>a</noscript>b</i>c</noscript>d</p></body>",
       "body(p(noscript('a</noscript>b</i>c') 'd'))"},
      // Elsewhere "<" in text is still refused.
      {"<p>a < b</p>", "refused"},
      {"<div><p>a</b>c<</p></div>", "refused"},
      {"<body>x</body>a<</body>", "body('x')"},
      {"<div><p>x</p>a<</div>", "refused"},
      // After a noscript element, what cannot be read is text and the end closes all: raw
      // texts that read as markup can tangle the text beyond any rule.
      {"<body><noscript>x</noscript>a<</body>", "body(noscript('x</noscript>a<</body>'))"},
      {"<body><b><noscript><noscript></;/#os<\x03n</noscript></b></body>",
       "body(b(noscript(noscript('</;/#os<\x03n') '</b></body>')))"},
  };
  for (const auto& row : rows) EXPECT_EQ(parsed(row.html), row.tree) << shown(row.html);
}

TEST(ParseHtmlDocument, TextsPointIntoTheDocumentsOwnCopy) {
  std::string html = "<p class='a'>some text long enough to live on the heap</p>";
  const char* buffer = html.data();
  const HtmlDocument document = parse_html_document(std::move(html));
  ASSERT_TRUE(document.source);
  EXPECT_EQ(document.source->data(), buffer);
  const auto& text = document.root.children.at(0).text;
  EXPECT_GE(text.data(), document.source->data());
  EXPECT_LE(text.data() + text.size(), document.source->data() + document.source->size());
  EXPECT_EQ(document.base_url->href(), "http://127.0.0.1/");
}

TEST(ParseHtmlDocument, DeepNestingNeedsNoStack) {
  constexpr int kDepth = 100000;
  std::string html;
  for (int i = 0; i < kDepth; ++i) html += "<div>";
  html += "x";
  for (int i = 0; i < kDepth; ++i) html += "</div>";
  const HtmlDocument document = parse_html_document(html);
  int depth = 0;
  for (const HtmlNode* node = &document.root; !node->children.empty(); node = &node->children[0]) ++depth;
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(find_first_element(document.root, "p"), nullptr);

  // One end tag short: refused, and what was built so far is released.
  html.resize(html.size() - 6);
  EXPECT_THROW(parse_html_document(html), base::FatalError);
}

TEST(FindFirstElement, FirstInPreOrder) {
  const HtmlDocument document = parse_html_document(
      "<html><head><link rel='icon'></head><body><div><link rel='a'></div><link rel='b'></body></html>");
  const HtmlNode* link = find_first_element(document.root, "link");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->element.attributes.get("rel"), "icon");
  EXPECT_EQ(find_first_element(document.root, "Link"), nullptr);
  EXPECT_EQ(find_first_element(document.root, "html"), &document.root);
  const HtmlNode* body = find_first_element(document.root, "body");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(find_first_element(*body, "link")->element.attributes.get("rel"), "a");
  EXPECT_EQ(find_first_element(document.root, "meta"), nullptr);
}

// Several names in one walk find what one walk per name finds.
TEST(FindFirstElement, SeveralNamesAtOnce) {
  const HtmlDocument document = parse_html_document(
      "<html><head><style>a</style></head><body><p><b>x</b><i>y</i></p><link rel='a'>"
      "<div><b>z</b><style>b</style></div></body></html>");
  const std::vector<std::string_view> names = {"link", "style", "b", "html", "i", "em", "div"};
  for (const auto a : names) {
    for (const auto b : names) {
      const auto found = find_first_elements(document.root, {a, b});
      ASSERT_EQ(found.size(), 2u);
      EXPECT_EQ(found[0], find_first_element(document.root, a)) << a << " " << b;
      EXPECT_EQ(found[1], find_first_element(document.root, b)) << a << " " << b;
    }
  }
  EXPECT_EQ(find_first_elements(document.root, {}).size(), 0u);
}

TEST(ElementClasses, SplitsAtEverySpaceOnly) {
  const struct {
    std::string_view tag;
    std::vector<std::string_view> classes;
  } rows[] = {
      {"<p class='x y'></p>", {"x", "y"}},
      {"<p class=' x'></p>", {"", "x"}},
      {"<p class='a  b'></p>", {"", "a", "b"}},
      {"<p class=''></p>", {""}},
      {"<p class='a\tb'></p>", {"a\tb"}},
      {"<p class='x x'></p>", {"x"}},
      {"<p id='x'></p>", {}},
  };
  for (const auto& row : rows) {
    const HtmlDocument document = parse_html_document(std::string(row.tag));
    auto classes = element_classes(document.root.element);
    std::vector<std::string_view> sorted(classes.begin(), classes.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, row.classes) << row.tag;
  }
}

}  // namespace
}  // namespace tavrolin::html
