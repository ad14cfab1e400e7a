/*
 * Tests serialize_well_nested, which writes already well-nested HTML without running the full
 * parser, against sanitize_html, which does run it. A helper wraps head and body text in the page
 * skeleton, and another turns a declined call into nullopt. One table lists inputs the fast path
 * must accept, and each is compared with a fixed expected text and with the parser's result. A
 * second table lists inputs it must decline. The last test replays a JSON fixture of parse5 cases
 * and requires every text the fast path takes to match the parser byte for byte.
 */
#include "html/sanitize/well_nested.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "html/minify.hpp"
#include "html/pipeline.hpp"
#include "html/sanitize.hpp"
#include "support/fixture_file.hpp"
#include "base/json.hpp"
#include "support/html_steps.hpp"

namespace tavrolin::html {
namespace {

// Builds the html, head and body skeleton that every accepted case needs. The decline table shows
// that a doctype, a missing html start tag, or a blank between html and head is refused, so cases
// must be built this way.
std::string page(std::string_view head, std::string_view body) {
  return "<html><head>" + std::string(head) + "</head><body>" + std::string(body) + "</body></html>";
}

// Gives nullopt when serialize_well_nested returns false. The output string starts with leftover
// text, and the expected texts never carry it, so an accepted case also shows that the function
// replaces out rather than appending to it.
std::optional<std::string> well_nested(std::string_view text) {
  std::string out = "left from before";
  if (!serialize_well_nested(text, out)) return std::nullopt;
  return out;
}

// One input the fast path must take, with a label printed on failure.
struct Taken {
  const char* what;
  std::string text;
  std::string expected;  // what the parser makes of it
};

// Expected texts differ from inputs only where the parser normalises. A bare attribute gains an
// empty value, so disabled becomes disabled="". Only the first line feed after <pre> is dropped,
// so "<pre>\n\na" becomes "<pre>\na". Everything else, including escapes and raw text in style and
// script, comes back unchanged.
TEST(SerializeWellNested, TakesPlainMarkupAsTheParserDoes) {
  const std::vector<Taken> cases = {
      {"the empty page", page("", ""), page("", "")},
      {"head elements and blanks",
       "<html lang=\"en\"><head>\n<meta charset=\"utf-8\">\n<title>a &amp; b &lt;c&gt;</title>\n"
       "<link rel=\"stylesheet\" href=\"s.css\"><style>a>b{c:\"<&>\";}</style><script>if(a<b&&c)x();</script>"
       "</head>\n<body class=\"x\">\n<p>t</p></body></html>",
       "<html lang=\"en\"><head>\n<meta charset=\"utf-8\">\n<title>a &amp; b &lt;c&gt;</title>\n"
       "<link rel=\"stylesheet\" href=\"s.css\"><style>a>b{c:\"<&>\";}</style><script>if(a<b&&c)x();</script>"
       "</head>\n<body class=\"x\">\n<p>t</p></body></html>"},
      {"escapes in text and values",
       page("", "<a href=\"?a=1&amp;b=2\" title=\"&quot;q&quot;&nbsp;<>\">x &lt; y &gt; z&nbsp;&amp;amp;</a>"),
       page("", "<a href=\"?a=1&amp;b=2\" title=\"&quot;q&quot;&nbsp;<>\">x &lt; y &gt; z&nbsp;&amp;amp;</a>")},
      {"a bare attribute gets its empty value", page("", "<input disabled><p hidden class=\"c\">x</p>"),
       page("", "<input disabled=\"\"><p hidden=\"\" class=\"c\">x</p>")},
      {"the line feed after <pre> is dropped", page("", "<pre>\n\na <b>b</b>\n</pre><pre>x</pre>"),
       page("", "<pre>\na <b>b</b>\n</pre><pre>x</pre>")},
      {"blocks, headings and inline elements",
       page("", "<div id=\"d\"><h1>T <em>e</em></h1><p>a<br>b<img src=\"i.png\" alt=\"\"></p><hr>"
                "<blockquote><p><span class=\"s\"><a href=\"#x\">l</a></span></p></blockquote></div>"),
       page("", "<div id=\"d\"><h1>T <em>e</em></h1><p>a<br>b<img src=\"i.png\" alt=\"\"></p><hr>"
                "<blockquote><p><span class=\"s\"><a href=\"#x\">l</a></span></p></blockquote></div>")},
      {"nested lists", page("", "<ul><li>a<ul><li>b</li></ul></li><li><ol><li>c</li></ol></li></ul>"),
       page("", "<ul><li>a<ul><li>b</li></ul></li><li><ol><li>c</li></ol></li></ul>")},
      {"definition lists", page("", "<dl><dt>a</dt><dd>b<dl><dt>c</dt></dl></dd></dl>"),
       page("", "<dl><dt>a</dt><dd>b<dl><dt>c</dt></dl></dd></dl>")},
      {"four of one formatting element", page("", "<b><b><b><b>x</b></b></b></b>y"),
       page("", "<b><b><b><b>x</b></b></b></b>y")},
      {"a block inside an inline element", page("", "<a href=\"u\"><div><h2>x</h2></div></a>"),
       page("", "<a href=\"u\"><div><h2>x</h2></div></a>")},
      {"style, script and title in the body", page("", "<p>a</p><style>p{}</style><script>x()</script><title>t</title>"),
       page("", "<p>a</p><style>p{}</style><script>x()</script><title>t</title>")},
      {"a raw text end tag needs its delimiter", page("<style>a{content:\"</styles>\";}</style>", ""),
       page("<style>a{content:\"</styles>\";}</style>", "")},
  };
  // Each case is checked on both paths. The fast path must accept it and match expected, and
  // sanitize_html must give the same text, so the expected values record what the parser itself
  // makes of the input.
  for (const Taken& c : cases) {
    const std::optional<std::string> got = well_nested(c.text);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.expected) << c.what;
    EXPECT_EQ(sanitize_html(c.text), c.expected) << c.what;
  }
}

// Each input holds one construct the fast path does not handle: document-level oddities, misnested
// or implicitly closed elements, special elements such as tables, forms, svg and templates,
// attribute syntax other than name="value", references other than the few it writes, comments, and
// control or noncharacter code points. Each must be declined so the parser handles it.
TEST(SerializeWellNested, LeavesOtherMarkupToTheParser) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a doctype", "<!DOCTYPE html>" + page("", "")},
      {"no html start tag", "<head></head><body></body></html>"},
      {"a blank before head", "<html> <head></head><body></body></html>"},
      {"text in head", page("x", "")},
      {"a body element in head", page("<p>x</p>", "")},
      {"text after the document", page("", "") + "x"},
      {"a missing end", "<html><head></head><body><p>x</p>"},
      {"an element open at the end", page("", "<p>x")},
      {"an end tag of another element", page("", "<b><i>x</b></i>")},
      {"a paragraph in a paragraph", page("", "<p>a<p>b</p></p>")},
      {"a block in a paragraph", page("", "<p>a<div>b</div></p>")},
      {"a rule in a paragraph", page("", "<p>a<hr></p>")},
      {"a heading in a heading", page("", "<h1><h2>x</h2></h1>")},
      {"an item that reaches an open item", page("", "<ul><li><div><li>x</li></div></li></ul>")},
      {"a definition that reaches an open one", page("", "<dl><dt><span><dd>x</dd></span></dt></dl>")},
      {"a link in a link", page("", "<a href=\"a\"><a href=\"b\">x</a></a>")},
      {"a table", page("", "<table><tbody><tr><td>x</td></tr></tbody></table>")},
      {"a form", page("", "<form><input></form>")},
      {"a button", page("", "<button>x</button>")},
      {"svg", page("", "<svg><path></path></svg>")},
      {"a template", page("<template>x</template>", "")},
      {"noscript", page("", "<noscript>a &lt; b</noscript>")},
      {"a text area", page("", "<textarea>x</textarea>")},
      {"an unknown element", page("", "<custom-el>x</custom-el>")},
      {"an upper-case name", page("", "<P>x</P>")},
      {"a repeated attribute", page("", "<p a=\"1\" a=\"2\">x</p>")},
      {"a single-quoted value", page("", "<p a='1'>x</p>")},
      {"an unquoted value", page("", "<p a=1>x</p>")},
      {"two blanks in a tag", page("", "<p  a=\"1\">x</p>")},
      {"a self-closing slash", page("", "<br/>")},
      {"a named reference the serialiser does not write", page("", "&copy;")},
      {"a numeric reference", page("", "&#60;")},
      {"a bare ampersand", page("", "a & b")},
      {"&lt; in a value", page("", "<p title=\"&lt;\">x</p>")},
      {"a raw > in text", page("", "a > b")},
      {"a raw no-break space", page("", "a\u00A0b")},
      {"a comment", page("", "<!--x-->")},
      {"<!-- in a script", page("<script>a=\"<!--\"</script>", "")},
      {"an upper-case raw text end tag", page("<style>p{}</STYLE>", "")},
      {"a raw text end tag with attributes", page("<style>p{}</style x>", "")},
      {"a control character", page("", "a\x01")},
      {"a carriage return", page("", "a\rb")},
      {"a C1 control", page("", "a\u0085")},
      {"a noncharacter", page("", "a\uFDD0b\U0001FFFE")},
  };
  // A declined call yields nullopt, so EXPECT_FALSE on the optional checks that the fast path gave
  // up.
  for (const auto& [what, text] : cases) EXPECT_FALSE(well_nested(text)) << what;
}

// The parser decides: every text taken without it, as given and as the pipeline's second
// pass gets it, gives what the parser gives.
TEST(SerializeWellNested, SameAsTheParserOnTheParse5Cases) {
  // The fixture is a JSON array whose elements carry a name for messages and the html to sanitise.
  const std::string fixture_text = read_fixture("sanitize/parse5_cases.json");
  const base::json::ParseResult fixture = base::json::parse(fixture_text);
  // Stops this test if the fixture does not parse, printing the parser's error.
  ASSERT_FALSE(fixture.error) << *fixture.error;
  // Counts second-pass texts the fast path accepted. The final check needs at least one, so the
  // comparisons below cannot all be skipped.
  std::size_t taken = 0;
  for (const base::json::Value& c : fixture.document.root().elements()) {
    const std::string_view name = c["name"].as_string();
    const std::string_view html = c["html"].as_string();
    // First the raw fixture input. It is compared only when the fast path takes it; a decline is
    // allowed.
    if (const auto direct = well_nested(html)) {
      EXPECT_EQ(*direct, sanitize_html(html)) << name;
    }
    // The text the second pass gets is sanitised once, minified and newline-cleaned. A nullopt
    // from minify_html skips the rest of this case.
    std::optional<std::string> second = minify_html(sanitize_html(html));
    if (!second) continue;
    clean_newlines(*second);
    if (const auto fast = well_nested(*second)) {
      ++taken;
      EXPECT_EQ(*fast, sanitize_html(*second)) << name;
    }
    // Sanitizer().again must match a full sanitize of the same text, whether or not the fast path
    // accepted it.
    EXPECT_EQ(Sanitizer().again(*second), sanitize_html(*second)) << name;
  }
  // At least one second-pass text went through the fast path.
  EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace tavrolin::html
