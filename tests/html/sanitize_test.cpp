/*
 * Tests the HTML sanitiser, which parses input bytes with gumbo and writes a normalised document
 * back. The tests cover the document shape, escaping, raw-text, void and foreign elements, known
 * gumbo deviations, numeric references past 31 bits, invalid UTF-8, deep trees, refused costly
 * markup, running out of memory, a fixture comparison with parse5 and reuse of one Sanitizer. Most
 * cases go through expect_cases, which compares sanitize_html output with a string built by
 * document(). Failure paths go through run, which turns error logging on, captures stdout and
 * records whether a FatalError ended the call, so one test can check both the log line and the
 * fatal flag.
 */
#include "html/sanitize.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>

#include "support/fixture_file.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "platform/console.hpp"
#include "support/html_steps.hpp"
#include "support/log_capture.hpp"

namespace tavrolin::html {
namespace {

// Builds the html, head and body skeleton that the sanitiser writes even for empty input; comments
// outside it are added by the callers.
std::string document(std::string_view head, std::string_view body) {
  return "<html><head>" + std::string(head) + "</head><body>" + std::string(body) + "</body></html>";
}

// Reserves the full size first, since some callers build inputs of several megabytes.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// " a0=1 a1=1 ..." with `count` attributes.
std::string attributes(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=1";
  return out;
}

struct Outcome {
  // Stays empty when the call ended fatally.
  std::string html;
  std::string log;  // time stamps cut off
  bool fatal = false;
};

// Sanitises with error logging on, capturing what is written and whether the run ended;
// again: as the pipeline's second pass.
Outcome run(std::string_view bytes, bool again = false) {
  // Level 0 with write_stdout sends log lines to stdout, where CaptureStdout sees them.
  base::log::init_logging(0, tavrolin::platform::write_stdout);
  testing::internal::CaptureStdout();
  Outcome outcome;
  try {
    outcome.html = again ? Sanitizer().again(bytes) : sanitize_html(bytes);
  } catch (const base::FatalError&) {
    outcome.fatal = true;
  }
  // The capture is read after the try, so a fatal run still returns its log.
  outcome.log = without_stamps(testing::internal::GetCapturedStdout());
  return outcome;
}

std::string error_line(std::string_view message) {
  // The exact line an error log writes for the parsers category, colour codes included.
  return "[\x1b[31mERROR\x1b[0m] tavrolin::parsers " + std::string(message) + "\n";
}

struct Case {
  const char* what;
  std::string input;
  std::string expected;
};

void expect_cases(const std::vector<Case>& cases) {
  // Names each failing case by its what text.
  for (const Case& c : cases) EXPECT_EQ(sanitize_html(c.input), c.expected) << c.what;
}

TEST(SanitizeHtml, DocumentShape) {
  // The "no whitespace added" case keeps the newlines inside li and only adds the missing closing
  // tags.
  expect_cases({
      {"empty text", "", document("", "")},
      {"a word", "word", document("", "word")},
      {"doctype dropped", "<!DOCTYPE html><p>x", document("", "<p>x</p>")},
      {"names lowered, values double-quoted",
       "<DIV CLASS=a ID='b' Data-X=\"c\">x</DIV>",
       document("", "<div class=\"a\" id=\"b\" data-x=\"c\">x</div>")},
      {"no whitespace added", "<ul>\n<li>a\n</ul>", document("", "<ul>\n<li>a\n</li></ul>")},
      {"comments where they stand", "<!--a--><html><body><!--b--></body></html><!--c-->",
       "<!--a-->" + document("", "<!--b-->") + "<!--c-->"},
      // gumbo joins the name of a repeated attribute without value to the next name.
      {"repeated attributes without value", "<input disabled disabled type=checkbox><p a a a b c=1>x",
       document("", "<input disabled=\"\" type=\"checkbox\"><p a=\"\" b=\"\" c=\"1\">x</p>")},
      {"a repaired name repeated by a later attribute",
       "<input disabled disabled type=x type=y><p a a b=1 b=2><i x x y y y=3>z",
       document("", "<input disabled=\"\" type=\"x\"><p a=\"\" b=\"1\"><i x=\"\" y=\"\">z</i></p>")},
      {"head content", "<title>T</title><meta charset=utf-8><p>x",
       document("<title>T</title><meta charset=\"utf-8\">", "<p>x</p>")},
  });
}

// Text escapes &, < and > but not quotes. Attribute values escape & and " but not <. A no-break
// space becomes &nbsp; in both, and comments are copied unchanged.
TEST(SanitizeHtml, EscapesTextAndAttributeValues) {
  expect_cases({
      {"text", "a & b < c > d \" e ' f", document("", "a &amp; b &lt; c &gt; d \" e ' f")},
      {"references decoded, then written back in the fixed forms",
       "&amp; &lt; &gt; &quot; &#39; &nbsp; &#xA0; &copy;",
       document("", "&amp; &lt; &gt; \" ' &nbsp; &nbsp; \u00a9")},
      {"no-break space among other two-byte characters", "\u00a9\u00a0\u00c2\u00a0\u0100",
       document("", "\u00a9&nbsp;\u00c2&nbsp;\u0100")},
      {"attribute value", "<p title='a & b < c > d \" e \u00a0'>x</p>",
       document("", "<p title=\"a &amp; b < c > d &quot; e &nbsp;\">x</p>")},
      {"comment text as it stands", "<!-- <p>&amp;\u00a0 -->",
       "<!-- <p>&amp;\u00a0 -->" + document("", "")},
      {"a run of escapes", "&&<<>>\u00a0\u00a0", document("", "&amp;&amp;&lt;&lt;&gt;&gt;&nbsp;&nbsp;")},
  });
}

// style and script keep their raw text, and so do xmp, iframe, noembed and noframes in the body.
// plaintext takes everything after it as text, so its own end tag and the <b> stay text, and a
// closing tag is added at the end.
TEST(SanitizeHtml, RawTextElements) {
  expect_cases({
      {"style", "<style>a > b { content: \"&amp;\u00a0\" }</style>",
       document("<style>a > b { content: \"&amp;\u00a0\" }</style>", "")},
      {"script", "<script>if (a < b && c) x = '&lt;';</script>",
       document("<script>if (a < b && c) x = '&lt;';</script>", "")},
      {"xmp, iframe, noembed, noframes in the body",
       "<xmp><b>&amp;</b></xmp><iframe><i>&</i></iframe><noembed><</noembed><noframes>></noframes>",
       document("", "<xmp><b>&amp;</b></xmp><iframe><i>&</i></iframe><noembed><</noembed>"
                    "<noframes>></noframes>")},
      {"plaintext to the end", "<plaintext></plaintext>&amp;<b>",
       document("", "<plaintext></plaintext>&amp;<b></plaintext>")},
      // gumbo parses with scripting off, so the text of noscript is decoded but
      // written back raw.
      {"noscript", "<p><noscript>a &amp; <b>b</b></noscript>",
       document("", "<p><noscript>a & <b>b</b></noscript></p>")},
      {"textarea and title are escaped", "<textarea>&lt;b&gt;</textarea>",
       document("", "<textarea>&lt;b&gt;</textarea>")},
      {"an svg style is not html", "<svg><style>a&lt;b</style></svg>",
       document("", "<svg><style>a&lt;b</style></svg>")},
  });
}

// A <hr> closes the open p, and the stray </p> after it opens an empty one. svg and math names and
// attributes regain their mixed case, a NUL in a tag name becomes U+FFFD, "</>" is ignored, and
// the tag name x-y<z keeps its '<'.
TEST(SanitizeHtml, VoidElementsTemplatesAndForeignContent) {
  expect_cases({
      {"void elements", "<p>a<br/>b<img src=i.png><input disabled><hr></p>",
       document("", "<p>a<br>b<img src=\"i.png\"><input disabled=\"\"></p><hr><p></p>")},
      {"end tag of br", "</br>", document("", "<br>")},
      {"template contents", "<template><tr><td>c</td></tr></template>",
       document("<template><tr><td>c</td></tr></template>", "")},
      {"svg names and attributes",
       "<svg viewbox='0 0 1 1'><clippath/><foreignobject><p>x</p></foreignobject></svg>",
       document("", "<svg viewBox=\"0 0 1 1\"><clipPath></clipPath><foreignObject><p>x</p>"
                    "</foreignObject></svg>")},
      {"attribute prefixes",
       "<svg xmlns=\"s\" xmlns:xlink=\"l\"><use xlink:href=\"#a\" xml:lang=\"en\"/></svg>",
       document("", "<svg xmlns=\"s\" xmlns:xlink=\"l\"><use xlink:href=\"#a\" xml:lang=\"en\">"
                    "</use></svg>")},
      {"mathml attribute", "<math definitionurl=a><mi>x</mi></math>",
       document("", "<math definitionURL=\"a\"><mi>x</mi></math>")},
      {"cdata in svg is text", "<svg><![CDATA[a<b]]></svg>", document("", "<svg>a&lt;b</svg>")},
      {"unknown tags lowered", "<My-Element><FooBar>x</FooBar></My-Element>",
       document("", "<my-element><foobar>x</foobar></my-element>")},
      {"NUL in a tag name", std::string("<a\0b>x", 6), document("", "<a\uFFFDb>x</a\uFFFDb>")},
      {"unknown tag after an ignored end tag", "<p>a</><my-card>b</><X-Y<z>",
       document("", "<p>a<my-card>b<x-y<z></x-y<z></my-card></p>")},
  });
}

// Where gumbo, which follows an older edition of the HTML standard and differs in a few
// details of its own, builds another tree than the current standard (and parse5) does.
TEST(SanitizeHtml, GumboDifferences) {
  // Most of these classes also name fixture cases in kKnownDifferences, which SameAsParse5 expects
  // to keep differing.
  expect_cases({
      {"hr in select is dropped", "<select><option>a<hr>b</select>",
       document("", "<select><option>ab</option></select>")},
      {"dialog does not close p", "<p>a<dialog>b</dialog>", document("", "<p>a<dialog>b</dialog></p>")},
      {"menuitem is void", "<p>x<menuitem>a", document("", "<p>x<menuitem></menuitem>a</p>")},
      {"isindex becomes a form", "<isindex prompt=p>",
       document("", "<form><hr><label>p<input name=\"isindex\"></label><hr></form>")},
      {"control characters and noncharacters become U+FFFD",
       "a\x01" "b\x0b" "c\x0c" "d\x7f" "e\u0085f\uFFFEg",
       document("", "a\uFFFDb\uFFFDc\x0c" "d\uFFFDe\uFFFDf\uFFFDg")},
      {"an unknown end tag closes the nearest unknown element", "<x-a><x-b>t</x-a>u",
       document("", "<x-a><x-b>t</x-b>u</x-a>")},
      {"noscript in head holds elements", "<head><noscript><link rel=a></noscript></head>",
       document("<noscript><link rel=\"a\"></noscript>", "")},
      {"search does not close p", "<p>a<search>b</search>", document("", "<p>a<search>b</search></p>")},
      {"text before </form> goes after the form", "<div><form>text</form>after</div>",
       document("", "<div><form></form>textafter</div>")},
      {"a bogus comment after </ and NUL loses its text", std::string("</\0mi>x", 7),
       "<!---->" + document("", "x")},
      {"an attribute name of a NUL alone is U+FFFD, once; a NUL that begins a longer name is lost",
       std::string("<p s=\"\"\0 a=1 \0 \0b>x", 19),
       document("", "<p s=\"\" \uFFFD=\"\" a=\"1\" b=\"\">x</p>")},
  });
}

// gumbo's own decoding wraps past 0x7FFFFFFF: to "&" and a lost character, to a NUL that
// ends the text, to a lone byte or to some other character. Every such reference is
// U+FFFD; where the text stays as written, so do its digits.
TEST(SanitizeHtml, NumericReferencesPast31Bits) {
  // Attribute names are lowered before repeats are found, so A&#XFFFFFFFF;=3 merges with
  // a&#xffffffff; and is dropped. Leading zeros do not push a small value past the limit.
  expect_cases({
      {"the text after it stays", "<p>a&#xFFFFFFFF;b</p><p>c</p>",
       document("", "<p>a\uFFFDb</p><p>c</p>")},
      {"hexadecimal", "a&#xEEEEEEEE;b&#x80000041;c<p title='&#xFFFFFFFE;x'>d&#x80000000;e&#X1FFFFFFFF;f",
       document("", "a\uFFFDb\uFFFDc<p title=\"\uFFFDx\">d\uFFFDe\uFFFDf</p>")},
      {"decimal, and the last values below the wrap", "&#4294967295;a&#2147483648;b&#2147483647;c&#x7FFFFFFF;d",
       document("", "\uFFFDa\uFFFDb\uFFFDc\uFFFDd")},
      {"leading zeros do not count", "&#0000000000065;&#x00000000042;", document("", "AB")},
      {"without semicolon, in RCDATA and in markup that gumbo decodes",
       "<textarea>&#xFFFFFFFFt</textarea><noscript>&#xFFFFFFFF;n</noscript><svg><title>&#xFFFFFFFF;s</title></svg>",
       document("", "<textarea>\uFFFDt</textarea><noscript>\uFFFDn</noscript><svg><title>\uFFFDs</title></svg>")},
      {"raw text and comments as written",
       "<!--&#xFFFFFFFF;--><style>a&#xFFFFFFFF;</style><script>&#38;&#xEEEEEEEE;&#x110000;</script>",
       "<!--&#xFFFFFFFF;-->" +
           document("<style>a&#xFFFFFFFF;</style><script>&#38;&#xEEEEEEEE;&#x110000;</script>", "")},
      {"CDATA as written", "<svg><![CDATA[&#xFFFFFFFF;]]><![CDATA[>&#xEEEEEEEE;]]></svg>",
       document("", "<svg>&amp;#xFFFFFFFF;&gt;&amp;#xEEEEEEEE;</svg>")},
      {"CDATA among decoded text", "<svg>x<![CDATA[&#xFFFFFFFF;]]>y&#xEEEEEEEE;z&amp;#x12345678;</svg>",
       document("", "<svg>x&amp;#xFFFFFFFF;y\uFFFDz&amp;#x12345678;</svg>")},
      {"\"<![CDATA[\" in an attribute value", "<p title=\"<![CDATA[&#xFFFFFFFF;x\">",
       document("", "<p title=\"<![CDATA[\uFFFDx\"></p>")},
      {"names as the tokenizer lowers them, apart as written",
       "<x-&#xFFFFFFFF;><p a&#xFFFFFFFF;=1 a&#xEEEEEEEE;=2 A&#XFFFFFFFF;=3 a&#x00110000;=4>t",
       document("", "<x-&#xffffffff;><p a&#xffffffff;=\"1\" a&#xeeeeeeee;=\"2\" a&#x00110000;=\"4\">t</p>"
                    "</x-&#xffffffff;>")},
      {"a repeated name without value", "<input d&#xFFFFFFFF; d&#xFFFFFFFF; type=x>",
       document("", "<input d&#xffffffff;=\"\" type=\"x\">")},
  });
}

// Each input runs through a fresh first pass and through Sanitizer::again. Both end fatally with
// the same message, whose index is the zero-based byte offset at which the bad sequence starts.
TEST(SanitizeHtml, InvalidUtf8EndsTheRun) {
  const struct {
    std::string input;
    std::string cause;
  } cases[] = {
      {"ok\xffok", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"<p>\xc3", "incomplete utf-8 byte sequence from index 3"},
      {"a\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"ab\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
  };
  for (const auto& c : cases) {
    for (const bool again : {false, true}) {
      const Outcome outcome = run(c.input, again);
      EXPECT_TRUE(outcome.fatal) << c.cause;
      EXPECT_EQ(outcome.log, error_line("Problem parsing HTML content: " + c.cause));
    }
  }
}

// 100,000 levels of the shapes gumbo builds quickly: the serialiser keeps its own stack.
TEST(SanitizeHtml, DeepTreesAreWritten) {
  constexpr std::size_t kDepth = 100'000;
  // Nested spans, tables (each given a tbody), svg groups and formatting elements all come out
  // with 100,000 closing tags.
  EXPECT_EQ(sanitize_html(repeated("<span>", kDepth)),
            document("", repeated("<span>", kDepth) + repeated("</span>", kDepth)));
  EXPECT_EQ(sanitize_html(repeated("<table><tr><td>", kDepth)),
            document("", repeated("<table><tbody><tr><td>", kDepth) +
                             repeated("</td></tr></tbody></table>", kDepth)));
  EXPECT_EQ(sanitize_html("<svg>" + repeated("<g>", kDepth)),
            document("", "<svg>" + repeated("<g>", kDepth) + repeated("</g>", kDepth) + "</svg>"));
  EXPECT_EQ(sanitize_html(repeated("<b>", kDepth) + "x" + repeated("</b>", kDepth)),
            document("", repeated("<b>", kDepth) + "x" + repeated("</b>", kDepth)));
  // A table start tag inside a table closes the previous table, so this gives 100,000 sibling
  // tables rather than a deep tree.
  EXPECT_EQ(sanitize_html(repeated("<table>", kDepth)),
            document("", repeated("<table></table>", kDepth)));
}

// Markup on which gumbo's time grows with the square of the depth or of a tag's
// attributes is refused before parsing (gumbo needs 5 to 60 s for each of these); so is
// markup that makes it copy formatting elements over and over (the fonts: 2 MB in,
// 375 MB out; 200 open elements reopened in 8,000 paragraphs: 66 KB in, 500 MB).
TEST(SanitizeHtml, CostlyMarkupIsRefused) {
  constexpr std::size_t kDepth = 100'000;
  // The attribute-count inputs cover a start tag, an end tag and a raw-text end tag, since each of
  // them is tokenized with its attributes.
  const std::string inputs[] = {
      repeated("<div>", kDepth),
      repeated("<div>", kDepth) + repeated("</div>", kDepth),
      repeated("<ul>", kDepth),
      repeated("<span><div></span>", kDepth),
      repeated("<span>", 5000) + repeated("<div></div>", 200'000),
      repeated("<b>", 10'000) + std::string(1'000'000, 'x'),
      repeated("<span><template>", 40'000),  // each template left open is closed at the end
      [] {
        std::string fonts;
        // i % 50 gives 50 different colour values across the 100,000 paragraphs.
        for (int i = 0; i < 100'000; ++i) fonts += "<p><font color=c" + std::to_string(i % 50) + ">x</p>";
        return fonts;
      }(),
      "<p" + attributes(100'000) + ">x</p>",
      "</p" + attributes(100'000) + ">",
      "<style></style" + attributes(100'000) + ">",
      // gumbo keeps a repeated name and adds the next one to it: a, aa, aaa, ...
      "<p" + repeated(" a", 2'000'000) + ">x</p>",
      [] {
        std::string reopened = "<p>";
        for (int i = 0; i < 200; ++i) reopened += "<b id=i" + std::to_string(i) + ">";
        return reopened + "</p>" + repeated("<p>x</p>", 8000);
      }(),
      // Each new b is compared with every open one, attribute by attribute.
      [] {
        std::string similar;
        // 1,000 b elements of 100 identical attributes each, told apart only by the id at the end.
        for (int i = 0; i < 1000; ++i) similar += "<b" + attributes(100) + " id=k" + std::to_string(i) + ">";
        return similar;
      }(),
  };
  // The refusal text goes on with a byte offset that varies by input, so only the prefix before it
  // is compared.
  const std::string refused =
      "[\x1b[31mERROR\x1b[0m] tavrolin::parsers Problem parsing HTML content: elements nested "
      "or reopened too often to parse (stopped at byte ";
  for (const std::string& input : inputs) {
    const Outcome outcome = run(input);
    // substr(0, 40) keeps failure messages short for inputs of megabytes.
    EXPECT_TRUE(outcome.fatal) << input.substr(0, 40);
    EXPECT_EQ(outcome.log.substr(0, refused.size()), refused) << input.substr(0, 40);
  }
  // The second pass refuses what the first would, though its markup needs no parse.
  const Outcome outcome = run(document("", repeated("<div>", kDepth) + repeated("</div>", kDepth)), true);
  EXPECT_TRUE(outcome.fatal);
  EXPECT_EQ(outcome.log.substr(0, refused.size()), refused);
}

TEST(SanitizeHtml, SloppyButOrdinaryMarkupIsParsed) {
  // Unclosed paragraphs, list items, cells and formatting elements, many times over.
  const std::string inputs[] = {
      repeated("<p><b>x</p>", 100'000),
      "<ul>" + repeated("<li>x", 100'000),
      "<table>" + repeated("<tr><td>a<td>b", 100'000),
      "<dl>" + repeated("<dt>a<dd>b", 100'000),
      repeated("<p>a<font color=red>b", 100'000),
      repeated("<a href=x><div>t<a href=y>", 20'000),
      repeated("<p" + attributes(1000) + ">x</p>", 100),
      "<p><b class=k><i class=l><u class=m>" +
          repeated("<p>A paragraph of some sixty letters that reopens three.", 10'000),
  };
  // These stay under the limits and must parse without a fatal end, so a limit set too tight shows
  // up here.
  for (const std::string& input : inputs) EXPECT_FALSE(run(input).fatal) << input.substr(0, 40);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC reports AddressSanitizer through __SANITIZE_ADDRESS__ and Clang through __has_feature, so
// both are checked.
#define TAV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAV_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef TAV_ADDRESS_SANITIZER
// gumbo does not check its allocations; running out of memory while it parses must end
// in bad_alloc (exit 101 in main), not in a crash. Address sanitiser builds reserve too
// much address space for a limit.
TEST(SanitizeHtml, OutOfMemoryWhileParsingIsAnError) {
  // About 19 MB of input (48 bytes times 400,000), built before the fork so the child's starting
  // size already includes it.
  const std::string page = repeated("<p class=c>Paragraph with <b>bold</b> text.</p>\n", 400'000);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first field of statm is the process's total size in pages; the limit is that size in
    // bytes plus 96 MiB, which leaves the parse only that much more address space.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (96u << 20);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    // Exit code 0 means the parse fit, 42 a bad_alloc and 43 any other exception. _exit skips the
    // atexit handlers and stdio flushing in the child's copy of the process.
    try {
      (void)sanitize_html(page);
      _exit(0);
    } catch (const std::bad_alloc&) {
      _exit(42);
    } catch (...) {
      _exit(43);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A death by signal fails here instead of being read as an exit code.
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 42);
}
#endif

// ---- The same serialisation as parse5 7.x ---------------------------------------------

// Fixture cases on which gumbo builds another tree, by the class of the difference.
const std::map<std::string, std::string, std::less<>> kKnownDifferences = {
    {"select-contents", "hr in select"},
    {"mutated-110-select-contents", "hr in select"},
    {"dialog-element", "dialog does not close p"},
    {"search-closes-p", "search does not close p"},
    {"mutated-32-search-closes-p", "search does not close p"},
    {"mutated-117-search-closes-p", "search does not close p"},
    {"menuitem", "menuitem is void"},
    {"generated-13", "menuitem is void"},
    {"generated-22", "menuitem is void"},
    {"generated-51", "menuitem is void"},
    {"generated-95", "menuitem is void"},
    {"generated-141", "menuitem is void"},
    {"generated-153", "menuitem is void"},
    {"generated-159", "menuitem is void"},
    {"generated-165", "menuitem is void"},
    {"generated-231", "menuitem is void"},
    {"mutated-72-menuitem", "menuitem is void"},
    {"isindex", "isindex becomes a form"},
    {"generated-41", "isindex becomes a form"},
    {"generated-48", "isindex becomes a form"},
    {"generated-127", "isindex becomes a form"},
    {"generated-181", "isindex becomes a form"},
    {"generated-224", "isindex becomes a form"},
    {"mutated-43-attribute-duplicate", "isindex becomes a form"},
    {"mutated-106-isindex", "isindex becomes a form"},
    {"control-characters", "control characters become U+FFFD"},
    {"c1-controls", "control characters become U+FFFD"},
    {"noncharacters", "control characters become U+FFFD"},
    {"mutated-16-c1-controls", "control characters become U+FFFD"},
    {"mutated-65-control-characters", "control characters become U+FFFD"},
    {"mutated-130-c1-controls", "control characters become U+FFFD"},
    {"mutated-172-c1-controls", "control characters become U+FFFD"},
    {"mutated-177-control-characters", "control characters become U+FFFD"},
    {"mutated-197-c1-controls", "control characters become U+FFFD"},
    {"unknown-end-tag-other-name", "an unknown end tag closes the nearest unknown element"},
    {"generated-212", "an unknown end tag closes the nearest unknown element"},
    {"mutated-124-custom-elements", "an unknown end tag closes the nearest unknown element"},
    {"form-text-before-end", "text before </form> goes after the form"},
    {"mutated-28-form-text-before-end", "text before </form> goes after the form"},
    {"mutated-101-form-text-before-end", "text before </form> goes after the form"},
};

// tests/parse5/regenerate.js writes the fixture: parse5's serialisation of every input,
// and where gumbo's scripting-off parse changes the tree (noscript), parse5's with
// scripting off too.
TEST(SanitizeHtml, SameAsParse5) {
  // The fixture is a JSON array of cases, each with name, html, parse5 and, where it applies,
  // parse5_scripting_off.
  const std::string text = read_fixture("sanitize/parse5_cases.json");
  const base::json::ParseResult fixture = base::json::parse(text);
  ASSERT_FALSE(fixture.error) << *fixture.error;
  std::size_t compared = 0, differing = 0;
  for (const base::json::Value& c : fixture.document.root().elements()) {
    const std::string_view name = c["name"].as_string();
    const std::string got = sanitize_html(c["html"].as_string());
    const std::string_view expected = c["parse5"].as_string();
    const base::json::Value& scripting_off = c["parse5_scripting_off"];
    // A listed case is counted as differing and skipped; if its output now equals parse5's, the
    // test reports that it no longer differs.
    if (const auto known = kKnownDifferences.find(name); known != kKnownDifferences.end()) {
      ++differing;
      EXPECT_NE(got, expected) << name << " no longer differs (" << known->second << ")";
      continue;
    }
    ++compared;
    // Where the fixture holds a scripting-off serialisation, that one is the expectation, since
    // gumbo parses with scripting off.
    if (scripting_off.is_string())
      EXPECT_EQ(got, scripting_off.as_string()) << name;
    else
      EXPECT_EQ(got, expected) << name;
  }
  // Every list entry must have matched a fixture case, so a renamed or removed case is noticed.
  EXPECT_EQ(differing, kKnownDifferences.size());
  // Guards against a fixture that parses but holds few cases.
  EXPECT_GT(compared, 500u);
}

// One sanitiser for text after text, on the memory of the last parse and written into the
// memory of the last result, gives what a fresh call gives: small and large texts in turn,
// so later parses run both inside and past the memory the earlier ones took.
TEST(SanitizeHtml, OneSanitizerForManyTexts) {
  const std::string text = read_fixture("sanitize/parse5_cases.json");
  const base::json::ParseResult fixture = base::json::parse(text);
  ASSERT_FALSE(fixture.error) << *fixture.error;
  // The same Sanitizer runs each text, keeping its parse memory between calls.
  Sanitizer sanitize;
  std::string last;
  std::size_t round = 0;
  for (const base::json::Value& c : fixture.document.root().elements()) {
    std::string html(c["html"].as_string());
    // Every seventh text is repeated past 20,000 bytes: a 100-byte text gives 20000/124 + 1 = 162
    // copies of 125 bytes, which is 20,250 bytes.
    if (++round % 7 == 0) html = repeated(html + "<p class=c>x <b>y</b></p>", 20'000 / (html.size() + 24) + 1);
    const std::string expected = sanitize_html(html);
    // The previous result is moved in as the buffer for the new one; comparing with a fresh
    // sanitize_html shows that nothing of the old content is left.
    last = sanitize(html, std::move(last));
    ASSERT_EQ(last, expected) << c["name"].as_string();
  }
}

}  // namespace
}  // namespace tavrolin::html
