#include "html/pipeline.hpp"

#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/shown_blanks.hpp"

#include "document/links.hpp"
#include "html/dom.hpp"
#include "html/minify.hpp"
#include "html/sanitize.hpp"
#include "base/log.hpp"
#include "xml/tree.hpp"
#include "app/readers.hpp"
#include "support/html_steps.hpp"

namespace tavrolin::html {
namespace {

// The cleaning as its rule reads: each replacement in turn over the whole text, left to right.
std::string cleaned_plainly(std::string text) {
  const auto replace_all = [&text](const std::string& from, const std::string& to) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
      out += text.substr(done, at - done) + to;
      done = at + from.size();
    }
    text = out + text.substr(done);
  };
  for (const std::string tag : {"h1", "h2", "h3", "h4", "h5", "h6", "p"}) {
    replace_all("</" + tag + ">\r\n<", "</" + tag + "><");
    replace_all("</" + tag + ">\n<", "</" + tag + "><");
    replace_all(">\r\n<" + tag + ">", "><" + tag + ">");
    replace_all(">\n<" + tag + ">", "><" + tag + ">");
  }
  replace_all("</style>\r\n</head>", "</style></head>");
  replace_all("</style>\n</head>", "</style></head>");
  replace_all("\r\n</body>", "</body>");
  replace_all("\n</body>", "</body>");
  return text;
}

TEST(CleanNewlines, SameAsReplacingEachPatternInTurn) {
  const std::vector<std::string> pieces = {
      "</p>", "<p>", "</h1>", "<h2>", "</h6>", "</style>", "</head>", "</body>", "<body>",
      "\n", "\r\n", "\r", "\n\n", ">", "<", "text", " ", "</p", "p>", "<h3"};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = static_cast<int>(random() % 24); n > 0; --n) text += pieces[random() % pieces.size()];
    std::string cleaned = text;
    clean_newlines(cleaned);
    ASSERT_EQ(cleaned, cleaned_plainly(text)) << text;
  }
  std::string page;
  for (int i = 0; i < 20000; ++i) page += "<p>a</p>\n<h2>b</h2>\r\n<i>c</i>\n";
  std::string cleaned = page + "\n</body>";
  clean_newlines(cleaned);
  EXPECT_TRUE(cleaned == cleaned_plainly(page + "\n</body>"));
}

TEST(MinifyHtmlInto, SameAsMinifyHtml) {
  for (const std::string_view html : {"", "<p>a</p>\n  <p>b</p>", "<style>a { b : c }</style>",
                                      "<style>}</style>", "  x  "}) {
    for (const std::size_t room : {0, 4, 1000}) {
      std::string memory(room, 'r');
      EXPECT_EQ(minify_html_into(html, std::move(memory)), minify_html(html)) << html;
    }
  }
}


// A tree read by the grammar, written back in the serialiser's form: an element of a void
// name without children has no end tag.
void write_back(const HtmlNode& node, std::string& out) {
  static const std::set<std::string_view> kVoid = {
      "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "input",
      "keygen", "link", "meta", "param", "source", "track", "wbr"};
  switch (node.kind) {
    case HtmlNodeKind::Text: out += node.text; return;
    case HtmlNodeKind::Comment: out += "<!--" + std::string(node.text) + "-->"; return;
    case HtmlNodeKind::CData: out += "<![CDATA[" + std::string(node.text) + "]]>"; return;
    case HtmlNodeKind::Meta:
    case HtmlNodeKind::Element: break;
  }
  const std::string_view name = node.kind == HtmlNodeKind::Meta ? "meta" : node.element.tag_name;
  out += "<" + std::string(name);
  for (const auto& [attribute, value] : node.element.attributes)
    out += fmt::format(" {}=\"{}\"", attribute, value);
  out += ">";
  for (const auto& child : node.children) write_back(child, out);
  if (!node.children.empty() || !kVoid.contains(name)) out += "</" + std::string(name) + ">";
}

// Blanks left out (the grammar drops those after a start tag), and the end tag of an
// element of a void name without children.
std::string comparable(std::string html) {
  static const std::regex kEmptyVoid(
      "(<(area|base|basefont|bgsound|br|col|embed|frame|hr|img|input|keygen|link|meta|param|source|"
      "track|wbr)( [^>]*)?>)</\\2>");
  html = std::regex_replace(html, kEmptyVoid, "$1");
  std::erase_if(html, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  return html;
}

// Whatever the sanitiser accepts, the grammar reads, and the whole pipeline converts into
// XML a document can hold. Where the serialiser's text can be read only one way, the
// grammar's tree written back gives that text again.
TEST(SanitisedPages, TheGrammarReadsThemAll) {
  const struct {
    std::string_view html;
    bool exact;
  } pages[] = {
      // The smallest pages of each kind that the grammar once refused.
      {"<p>a <my-card>b</my-card> c</p>", true},
      {"<p>btree_<wbr>map</p>", true},
      {"<table><col><tr><td>x</td></tr></table>", true},
      {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"></svg><p>x</p>", true},
      {"<script>if (a<b) f();</script><p>x</p>", true},
      {"<!--a--><!DOCTYPE html><!--b--><p>x</p>", false},  // comments before html are dropped
      // Word processors' and frameworks' names.
      {"<p>x<o:p></o:p></p><p xml:lang=\"en\" lang=en>y</p>", true},
      {"<button @click=\"go\" :class=\"c\" x-on:click=\"g\" v-bind.sync=x>b</button>", true},
      {"<p =x a\"b=1 \xC3\xA9=2 a<b=3>z</p>", true},
      {"<a<b>x</a<b><p-x>y</p-x>", true},
      {"<p>a</><my-card>b</my-card><math><input>c</><brinp<'/imgx>d</input></math></p>", true},
      // Every void element.
      {"<video><source src=a><track src=b></video><map><area href=x></map><embed src=y>"
       "<object><param name=a></object><p>a<br>b<hr><img src=c><input><wbr>d<keygen></p>", true},
      {"<head><base href=x><link rel=icon><meta><meta charset=utf-8><basefont><bgsound></head><p>x</p>", true},
      {"<frameset><frame src=a><frame></frameset>", true},
      {"<table><colgroup><col><col span=2></colgroup><tr><td>x</td></tr></table>", true},
      {"<template><col><source></template><p>x</p>", true},
      // Names that begin with a void name.
      {"<p><imgx>a</imgx><brand>b</brand><img-card src=\"a\">c</img-card><hr2>d</hr2></p>", true},
      {"<p><linked-list x=\"1\"><b>x</b></linked-list><input-group>y</input-group></p>", true},
      // Void names in SVG and MathML.
      {"<svg><link>x</link><wbr></wbr><source><g></g></source><col/></svg><p>y</p>", true},
      {"<math><input>a</input><mi><input></mi></math><p>y</p>", true},
      // "<" in raw text.
      {"<style>a<b{color:red}</style><p>x</p>", true},
      {"<p><xmp>a<b></xmp><iframe><p>a</iframe><noembed>a<b</noembed><noframes>a<b</noframes></p>", true},
      {"<p>x</p><script>var s = \"</p><p>\"; if (a <b) {}</script><script>a</script", true},
      {"<p>x</p><noscript>a &lt; b <img src=x> c</noscript><p>x</p>", true},
      {"<p>a<noscript>&lt;p&gt;x</noscript>b</p>", true},
      {"<p>a<noscript>&lt;/b&gt;&lt;!--&lt;script&gt;</noscript>b</p>", true},
      {"<script><!--<script </script><", true},
      {"<p>a</p><script><!--<script>x</script>--></script><p>b</p>", true},
      {"<p>a</p><script><!--<script>x", true},
      {"<plaintext>a<b</p>", true},
      {"<table><plaintext>a</plaintext>b", true},
      // Raw texts the serialiser's text cannot tell from markup: read, not necessarily as
      // they were.
      {"<p>x</p><noscript>&lt;/noscript&gt;x</noscript><p>y</p>", false},
      {"<p>x</p><noscript>&lt;!--</noscript><!---->y", false},
      {"<plaintext></plaintext><div><div><div>", false},
      {"<svg><script><script></script></script></svg><p>y</p>", false},
      {"<bod@y>@<noscript>&ltnoscript>&lt;/;/#os<\x03n", false},
  };
  const base::log::Level level = base::log::g_max_level;
  base::log::g_max_level = base::log::Level::Off;
  for (const auto& page : pages) {
    const std::string sanitized = sanitize_html(page.html);
    std::optional<HtmlDocument> document;
    try {
      document.emplace(parse_html_document(sanitized));
    } catch (const base::FatalError&) {
    }
    ASSERT_TRUE(document) << shown(page.html) << "\nsanitised: " << shown(sanitized);
    if (page.exact) {
      std::string written;
      write_back(document->root, written);
      EXPECT_EQ(comparable(written), comparable(sanitized)) << shown(page.html);
    }
    package::PackageParts parts;
    std::string fragment;
    try {
      document::PageLinks links(parts);
      fragment = parse_html(std::string(page.html), "page.html", tavrolin::app::read_stylesheet,
                            DocumentLinks::of(links));
    } catch (const base::FatalError&) {
      ADD_FAILURE() << "the pipeline ended the run: " << shown(page.html);
    }
    const std::string document_xml = fmt::format(
        R"(<w:body xmlns:w="w" xmlns:r="r" xmlns:v="v" xmlns:o="o">{}</w:body>)", fragment);
    EXPECT_NO_THROW(xml::tree::Tree{document_xml}) << shown(page.html) << "\n" << fragment;
  }
  base::log::g_max_level = level;
}

}  // namespace
}  // namespace tavrolin::html
