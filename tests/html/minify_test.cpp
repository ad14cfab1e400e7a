/*
 * Table-driven tests for the HTML, CSS and script minifiers. Each test fills an array of Case
 * pairs and passes it with one minifier to expect_cases, which runs the minifier on every input
 * and compares printed results, a null expected meaning the minifier must return an empty
 * optional. The CSS tests also cross-check the minifier against the program's CSS grammar.
 * rules_of parses a sheet with css_stylesheet and prints its rules in a fixed form, so a sheet and
 * its minified text can be compared rule by rule. The script wrapper forwards to minify_script so
 * it can be passed as the function pointer expect_cases takes.
 */
#include "html/minify.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "html/css.hpp"
#include "support/html_steps.hpp"

namespace tavrolin::html {
namespace {

// expected == nullptr: the minification fails.
struct Case {
  // A string_view rather than a C string so an input can hold a NUL byte when built with an
  // explicit length, as the first control-byte case is.
  std::string_view input;
  const char* expected;
};

// Wraps a result in guillemets so an empty success («») reads differently from a failure and
// leading or trailing blanks show in the failure message.
std::string shown(const std::optional<std::string>& r) { return r ? "«" + *r + "»" : "<fails>"; }

// Walks the half-open range [begin, end); EXPECT rather than ASSERT lets every case run and report
// its own mismatch, tagged with its input.
void expect_cases(const Case* begin, const Case* end,
                  std::optional<std::string> (*minify)(std::string_view)) {
  for (const Case* c = begin; c != end; ++c) {
    const std::optional<std::string> got = minify(c->input);
    // A null expected becomes nullopt, so a failing case matches only a minifier that returns no
    // text.
    const std::optional<std::string> want =
        c->expected ? std::optional<std::string>(c->expected) : std::nullopt;
    // Comparing the printed forms gives readable gtest output for both values.
    EXPECT_EQ(shown(got), shown(want)) << "input: «" << c->input << "»";
  }
}

std::optional<std::string> script(std::string_view s) { return minify_script(s); }

TEST(MinifyHtml, Whitespace) {
  // Expected: a run of blanks becomes one space, or one newline if the run holds a newline; blanks
  // at either end go, CRLF becomes LF, and entities and UTF-8 bytes pass through. For example "a
  // \n\t b" gives "a\nb".
  const Case cases[] = {
      {"</p>\n   <p>", "</p>\n<p>"},
      {"  \n a  \t ", "a"},
      {"a \t b", "a b"},
      {"a \n\t b", "a\nb"},
      {"<b>x</b>  <i>y</i>", "<b>x</b> <i>y</i>"},
      {"<p>\n  text\n</p>", "<p>\ntext\n</p>"},
      {"a\r\nb", "a\nb"},
      {"a&amp;&nbsp; &lt;b", "a&amp;&nbsp; &lt;b"},
      {"h\xC3\xA9llo   w\xC3\xB6rld", "h\xC3\xA9llo w\xC3\xB6rld"},
      {"", ""},
      {" \n\t ", ""},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_html);
}

TEST(MinifyHtml, ControlBytesAreDeletedEverywhere) {
  const Case cases[] = {
      {std::string_view("a\0b\x01\x08\x0B\x0C\x0E\x1F\x7F" "c", 11), "abc"},
      {"a \r b", "a b"},
      {"<p\x01>x</p\x7F>", "<p>x</p>"},
      {"<pre>a\r\n\x07" "b</pre>", "<pre>a\nb</pre>"},
      {"<script>a\x02" "b</script>", "<script>ab</script>"},
      {"<!\x01-- x -->y", "y"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_html);
}

TEST(MinifyHtml, Comments) {
  // A removed comment merges the blanks on its two sides into one run, which then collapses by the
  // whitespace rules; an unclosed comment swallows the rest of the text, while DOCTYPE, CDATA and
  // other "<!" forms are copied.
  const Case cases[] = {
      {"a <!--x--> b", "a b"},
      {"a<!--x--> b", "a b"},
      {"a<!--x-->b", "ab"},
      {"a <!--x-->\n b", "a b"},
      {"a\n<!--x--> b", "a\nb"},
      {"a <!--x--> <!--y--> b", "a b"},
      {"<p>\n<!-- c -->\n</p>", "<p>\n</p>"},
      {"x<!---->y<!-- a -- b -->z", "xyz"},
      {"a<!-- never closed", "a"},
      {"<!DOCTYPE  html>\n<p>", "<!DOCTYPE  html>\n<p>"},
      {"<![CDATA[ a  b ]]>", "<![CDATA[ a  b ]]>"},
      {"a<!x", "a<!x"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_html);
}

TEST(MinifyHtml, Tags) {
  // Expected: the self-closing slash goes, blanks inside a tag collapse to one space, end tags
  // lose attributes, empty tags "<>" and "</>" vanish, and a "<" not starting a tag stays text. A
  // stray "/" drops the attributes after it, nameless attributes drop, and an empty value leaves
  // the bare name.
  const Case cases[] = {
      {"<br/>", "<br>"},
      {"<br />", "<br>"},
      {"<p class=\"a\"/>", "<p class=\"a\">"},
      {"<img src=\"a\" / alt=\"b\">", "<img src=\"a\">"},
      {"<div\n  id=\"a\"\n\ttitle=\"b\"  >", "<div id=\"a\" title=\"b\">"},
      {"<Div ID=\"a\">", "<Div ID=\"a\">"},
      {"</p >", "</p>"},
      {"</p foo=\"bar\">", "</p>"},
      {"a<>b</>c", "abc"},
      {"a < b", "a < b"},
      {"a <", "a <"},
      {"<img src='a'alt='b'>", "<img src='a' alt='b'>"},
      {"<a href=/x/y>", "<a href=/x/y>"},
      {"<a href = \"x\">", "<a href=\"x\">"},
      {"<input disabled checked>", "<input disabled checked>"},
      {"<img alt=\"\" =\"x\" =y src=\"a\">", "<img alt src=\"a\">"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_html);
}

TEST(MinifyHtml, AttributeValues) {
  // Values are copied as written except that empty values leave the bare name, class values are
  // trimmed and collapsed under any case of the name, and type values are trimmed only on script
  // and style.
  const Case cases[] = {
      {"<p title=\"  a  b \">", "<p title=\"  a  b \">"},
      {"<p title='x &quot;y&quot;'>", "<p title='x &quot;y&quot;'>"},
      {"<a href=\"?a=1&amp;b=2\">", "<a href=\"?a=1&amp;b=2\">"},
      {"<input value=\"\">", "<input value>"},
      {"<input value=''>", "<input value>"},
      {"<p class=\"  a \t\n b  \">", "<p class=\"a b\">"},
      {"<p class=\" \">", "<p class>"},
      {"<p CLASS='a  b'>", "<p CLASS='a b'>"},
      {"<script type=\" text/javascript \"></script>", "<script type=\"text/javascript\"></script>"},
      {"<style type=\"  \"></style>", "<style type></style>"},
      // type is normalised on script and style only.
      {"<input type=\" text \">", "<input type=\" text \">"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_html);
}

TEST(MinifyHtml, RawContent) {
  // pre and textarea are copied verbatim, comments included, while code and xmp get ordinary
  // whitespace and comment handling. style bodies go through the CSS minifier and script bodies
  // through the script minifier; the end tag matches in any case, "</styles>" does not end a
  // style, and a "</style" followed by "/" does not end it either, so the minifier writes it as "<
  // /style".
  const Case cases[] = {
      {"<pre>  a\n\n  b  </pre>", "<pre>  a\n\n  b  </pre>"},
      {"<textarea> x  y </textarea >", "<textarea> x  y </textarea>"},
      {"<pre> <!-- c --> <b> x </b></pre>", "<pre> <!-- c --> <b> x </b></pre>"},
      {"<code>  a  <!--c-->  </code>", "<code> a </code>"},
      {"<xmp> a  b </xmp>", "<xmp> a b </xmp>"},
      {"<p> <style> p { } </style> </p>", "<p> <style>p{}</style> </p>"},
      {"<STYLE>p { }</Style>", "<STYLE>p{}</Style>"},
      {"<style>p {}</styles> </style>", "<style>p{}</styles></style>"},
      {"<style>p {}", "<style>p{}"},
      {"<style media=\"print\">p { color: red; }</style>", "<style media=\"print\">p{color:red;}</style>"},
      {"<script>var x = 1 ;</script>", "<script>var x=1</script>"},
      {"<script>a</script x>b", "<script>a</script>b"},
      {"<style>a</style/**/>b</style>", "<style>a< /style>b</style>"},
      {"<style>a</style/**/.b{}</style>", "<style>a< /style .b{}</style>"},
      {"<script>if (a < /b/.test(c)) x</script>", "<script>if(a< /b/.test(c))x</script>"},
      {"<pre>a\xC3\xA9  </pre>", "<pre>a\xC3\xA9  </pre>"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_html);
}

TEST(MinifyHtml, ContentTypesOfStyleAndScript) {
  // Only a text/css type in any case, or a bare type, lets a style body be minified; other types
  // are copied, so the stray "}" in text/less does not fail. Script types outside the JavaScript
  // and module ones are copied too.
  const Case cases[] = {
      {"<style type=\"text/css\">p { }</style>", "<style type=\"text/css\">p{}</style>"},
      {"<style type=\"TEXT/CSS\">p { }</style>", "<style type=\"TEXT/CSS\">p{}</style>"},
      {"<style type>p { }</style>", "<style type>p{}</style>"},
      {"<style type=\"text/less\">p { }</style>", "<style type=\"text/less\">p { }</style>"},
      {"<style type=\"text/less\">}</style>", "<style type=\"text/less\">}</style>"},
      {"<script type=\"module\">let  a</script>", "<script type=\"module\">let a</script>"},
      {"<script type=\"text/javascript\">let  a</script>", "<script type=\"text/javascript\">let a</script>"},
      {"<script type=\"application/javascript\">let  a</script>",
       "<script type=\"application/javascript\">let a</script>"},
      {"<script type=\"text/template\"> <b>  x </b> </script>",
       "<script type=\"text/template\"> <b>  x </b> </script>"},
      {"<script type=\"application/ld+json\">{ \"a\" : 1 }</script>",
       "<script type=\"application/ld+json\">{ \"a\" : 1 }</script>"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_html);
}

TEST(MinifyHtml, StyleThatCannotBeMinifiedFailsTheWholeText) {
  // One style body the CSS minifier rejects makes minify_html return no text for the whole
  // document, not just that element.
  const Case cases[] = {
      {"<p>a</p><style>p { color: red; } }</style>", nullptr},
      {"<style>]</style>", nullptr},
      {"<style>a[b[c]]{}</style>", nullptr},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_html);
}

TEST(MinifyHtml, SanitisedPage) {
  // A full page: the style body is minified, the indentation after each newline goes, the comment
  // line vanishes with its blanks, and the final newline is trimmed.
  const Case cases[] = {
      {"<html><head><style>\nh1 , div > p { color : red ; }\n</style>\n</head>\n"
       "<body>\n  <p class=\"c\">One  <b>two</b></p>\n  <!-- note -->\n  <p>Three</p>\n</body></html>\n",
       "<html><head><style>h1,div>p{color:red;}</style>\n</head>\n"
       "<body>\n<p class=\"c\">One <b>two</b></p>\n<p>Three</p>\n</body></html>"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_html);
}

TEST(MinifyCss, Whitespace) {
  const Case cases[] = {
      {"p { color: red; margin: 0 auto; }", "p{color:red;margin:0 auto;}"},
      {"p { color: red ; }", "p{color:red;}"},
      {"  p\n{\n\tcolor :\n red;\n}\n", "p{color:red;}"},
      {"h1 , h2 > p , div p { a: b; }", "h1,h2>p,div p{a:b;}"},
      {"a + b ~ c { }", "a+b~c{}"},
      {"p { font-family: 'Times New Roman' , serif; }", "p{font-family:'Times New Roman',serif;}"},
      {"p { content: \"a\"  attr(x)  \"b\" \"c\"; }", "p{content:\"a\" attr(x) \"b\"\"c\";}"},
      {"p { background: url(a.png) no-repeat; }", "p{background:url(a.png) no-repeat;}"},
      {"p { font: 12px / 1.5 serif; }", "p{font:12px/1.5 serif;}"},
      {"p { color: red !important; width: 50 %; }", "p{color:red !important;width:50 %;}"},
      {"p { color: RED; }", "p{color:RED;}"},
      {"a:not(.b) p, [x] p { }", "a:not(.b) p,[x] p{}"},
      {"[ type = 'a  b' i ] { }", "[type='a  b' i]{}"},
      {"p { font-family: \xC3\x84rial ; }", "p{font-family:\xC3\x84rial;}"},
      {"a//b { }", "a//b{}"},
      // Neither "/*" nor "</style" may come out of a text that had none.
      {"p { a: 1 / * 2; }", "p{a:1/ *2;}"},
      {"p { a: 1 //**/* 2; }", "p{a:1/ *2;}"},
      {"a < /style> { }", "a < /style>{}"},
      {"a</**//style> { }", "a< /style>{}"},
      {"", ""},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_css);
}

TEST(MinifyCss, BlanksThatStayInSelectorsAndCalc) {
  // A blank before "*", ":" or "[" after a word is a descendant combinator and stays; blanks
  // inside calc, in any case or with a vendor prefix, stay as written, but not inside min; a media
  // query keeps the blank between "and" and "(".
  const Case cases[] = {
      {"div * { }", "div *{}"},
      {"* p { }", "* p{}"},
      {"div :hover { }", "div :hover{}"},
      {"ul [x] { }", "ul [x]{}"},
      {"a { *zoom : 1; b : c }", "a{*zoom:1;b:c}"},
      {"@media print { div :first-child { x: y; } }", "@media print{div :first-child{x:y;}}"},
      {"p { width: calc(100% - 2 * 10px); }", "p{width:calc(100% - 2 * 10px);}"},
      {"p { width: CALC( (1px + 2px) * 3 ) ; }", "p{width:CALC( (1px + 2px) * 3 );}"},
      {"p { width: -webkit-calc(1px + 2px) ; }", "p{width:-webkit-calc(1px + 2px);}"},
      {"p { width: min(1px , 2px); }", "p{width:min(1px,2px);}"},
      {"@media screen and (max-width: 600px) { }", "@media screen and (max-width:600px){}"},
      {"@media (a) AND (b) { }", "@media (a) AND (b){}"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_css);
}

TEST(MinifyCss, AtRules) {
  // At-rules keep one blank after their name where the next token is a string or brace, as
  // "@import'a.css'" gaining a space and "@font-face{" becoming "@font-face {" show.
  const Case cases[] = {
      {"@import url(x.css);", "@import url(x.css);"},
      {"@import url(x.css);\n@import url(y.css);", "@import url(x.css);@import url(y.css);"},
      {"@import   url( x.css ) ;", "@import url(x.css);"},
      {"@import'a.css';", "@import 'a.css';"},
      {"@font-face{font-family:x;}", "@font-face {font-family:x;}"},
      {"@media print{p{x:y;}}", "@media print{p{x:y;}}"},
      {"@page :first { }", "@page :first{}"},
      {"@charset \"UTF-8\";", "@charset \"UTF-8\";"},
      {"a @ b { }", "a @ b{}"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_css);
}

TEST(MinifyCss, StringsAndUrlsAreCopied) {
  // Quoted strings and url() contents are copied, so braces, brackets and comment markers inside
  // them neither count nor go; url() loses only the blanks at its two ends. "url (" is not a url
  // function, and its following comment becomes one space. An escaped blank stays, but after an
  // escaped backslash the blank is free to go.
  const Case cases[] = {
      {"p { content: '}  /* x */ ['; }", "p{content:'}  /* x */ [';}"},
      {"p { content: \"a\\\"  }\"; }", "p{content:\"a\\\"  }\";}"},
      {"p { background: url( a{b}[.png ); }", "p{background:url(a{b}[.png);}"},
      {"p { background: url(/*x*/a.png); }", "p{background:url(/*x*/a.png);}"},
      {"p { background: url( 'a b.png' ); }", "p{background:url('a b.png');}"},
      {"p { background: url (a b) url/**/(c d); }", "p{background:url (a b) url (c d);}"},
      {".a\\}b { }", ".a\\}b{}"},
      {"a\\ { }", "a\\ {}"},
      {"a\\\\ { }", "a\\\\{}"},
      {"p { background: url( a\\  ); }", "p{background:url(a\\ );}"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_css);
}

TEST(MinifyCss, Comments) {
  const Case cases[] = {
      {"p { /* c */ color : red; }", "p{color:red;}"},
      {"div /* c */ p { }", "div p{}"},
      {"a/**/b { }", "a b{}"},
      {"/* a\n b */p{}", "p{}"},
      {"/*! keep  me */ p { }", "/*! keep  me */\np{}"},
      {"/** doc */ p { }", "/*! doc */\np{}"},
      {"p { } /*!x*/", "p{}/*!x*/\n"},
      {"/**/p{}", "p{}"},
      {"p{} /* never closed }", "p{}"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_css);
}

TEST(MinifyCss, UnbalancedBracesAndBrackets) {
  // A "}" or "]" with no opener, or a bracket inside another bracket, fails the whole sheet; an
  // unclosed brace or bracket is accepted, and parentheses are not counted at all.
  const Case cases[] = {
      {"}", nullptr},
      {"p { } }", nullptr},
      {"]", nullptr},
      {"a] { }", nullptr},
      {"[[x]] { }", nullptr},
      {"a[b[c]] { }", nullptr},
      {"p { color: red;", "p{color:red;"},
      {"a[b", "a[b"},
      {"a ( b", "a(b"},
      {"a ) b", "a) b"},
  };
  expect_cases(std::begin(cases), std::end(cases), minify_css);
}

// The rules the program's CSS grammar reads from a sheet, one per line.
std::string rules_of(std::string_view sheet) {
  // Prints a simple selector as tag, #id, .classes, :pseudo-classes, in that fixed order so equal
  // parses print equal text.
  const auto simple = [](const SimpleSelector& s) {
    std::string r = s.tag.value_or("");
    if (s.id) r += "#" + *s.id;
    for (const auto& c : s.classes) r += "." + c;
    for (const auto& p : s.pseudo_class) r += ":" + p;
    return r;
  };
  // Follows the chain of combined selectors down its right side, printing each left part followed
  // by " > " for a child combinator or " " otherwise, then the simple selector that ends the
  // chain.
  const auto selector = [&](const Selector& s) {
    std::string r;
    const Selector* at = &s;
    for (; at->combined(); at = &at->combined()->right)
      r += simple(*at->combined()->left.simple()) +
           (at->combined()->combinator == Combinator::Child ? " > " : " ");
    return r + simple(*at->simple());
  };
  // Puts each selector in brackets, then each declaration as name and «value», where the value is
  // the text the grammar stored.
  const auto style = [&](const StyleRule& rule) {
    std::string r;
    for (const Selector& s : rule.selectors) r += "[" + selector(s) + "]";
    r += " {";
    for (const Declaration& d : rule.declarations) r += " " + d.name + ": «" + d.value.text + "»";
    return r + " }";
  };
  std::string out;
  for (const CssRule& rule : css_stylesheet(sheet).rules) {
    if (const StyleRule* s = rule.style()) out += style(*s);
    if (const AtRule* a = rule.at()) {
      out += "@" + a->name;
      // An at-rule value prints as its text followed by its first argument in parentheses, for
      // example the url of an import.
      if (a->value) out += " " + a->value->text + "(" + a->value->args.at(0).text + ")";
      // Rules nested in an at-rule are printed as style rules on the same line.
      for (const CssRule& inner : a->rules) out += " " + style(*inner.style());
    }
    out += "\n";
  }
  return out;
}

// For each sheet the minified text must print the same rules as the original; the ASSERT ends the
// test at the first sheet the minifier rejects.
TEST(MinifyCss, TheGrammarReadsTheSameRules) {
  const std::string_view sheets[] = {
      "p { color: red; margin: 0 auto; }",
      "h1, h2 {font-size: 12pt;}\n\ndiv p { a: b; }",
      "#a.b:c { x: y; }\nli:nth-child(2) { x: y; }\n:root { x: y; }",
      "*{color: red;} div * { a: b; } * p { a: b; } div :hover { a: b; }",
      "@import url(x.css);\n@import url('y.css');\np { x: y; }",
      "@font-face { font-family: x; }\n@charset 'UTF-8';\n@import url(a.css) screen;",
      "@media print { p { color: red; } } h1 { a: b; }",
      "p { background: url(a.png); -webkit-box-flex: 1; }",
  };
  for (std::string_view sheet : sheets) {
    const std::optional<std::string> minified = minify_css(sheet);
    ASSERT_TRUE(minified) << sheet;
    EXPECT_EQ(rules_of(*minified), rules_of(sheet)) << "sheet: «" << sheet << "»\nminified: «"
                                                    << *minified << "»";
  }
}

TEST(MinifyCss, TheGrammarReadsTheBlanksThatGo) {
  // Pins readings that differ from the spaced sheet: a combined selector would print " > " with
  // blanks, so "[div>p]" shows the grammar taking the minified "div>p" as one simple selector, and
  // declaration values keep the text with blanks gone.
  const Case cases[] = {
      {"p { color : red ; }", "[p] { color: «red» }\n"},
      {"div > p, h1 {a: b;}", "[div>p][h1] { a: «b» }\n"},
      {"a b > c { x: y; }", "[a b>c] { x: «y» }\n"},
      {"p { font-family: 'Times New Roman', serif; }", "[p] { font-family: «'Times New Roman',serif» }\n"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> minified = minify_css(c.input);
    ASSERT_TRUE(minified) << c.input;
    EXPECT_EQ(rules_of(*minified), c.expected) << "sheet: «" << c.input << "»";
  }
}

TEST(MinifyScript, Tokens) {
  // Blanks stay only where two word tokens meet; trailing semicolons before "}" or the end go,
  // leading empty statements go, and "1 .toString()" keeps its blank because "1." would read as a
  // number. A newline between statements becomes one space, not a semicolon.
  const Case cases[] = {
      {"var x = 1 ;", "var x=1"},
      {"var a = 1;\nvar b = 2;\n", "var a=1;var b=2"},
      {"function f ( a , b ) {\n  return a + b ;\n}", "function f(a,b){return a+b}"},
      {"if (a) { b(); c(); }", "if(a){b();c()}"},
      {"for ( ; ; ) { }", "for(;;){}"},
      {";;a ; ; b;;", "a;;b"},
      {"{ a ; ; }", "{a}"},
      {"typeof x === 'y' && 1 in z", "typeof x==='y'&&1 in z"},
      {"var  $a = _b , \xC3\xA4 = '\xC3\xB6'", "var $a=_b,\xC3\xA4='\xC3\xB6'"},
      {"x = 1.5e+3 + .5 + 0x1F", "x=1.5e+3+.5+0x1F"},
      {"1 .toString()", "1 .toString()"},
      {"a = b\nc = d", "a=b c=d"},
  };
  expect_cases(std::begin(cases), std::end(cases), script);
}

TEST(MinifyScript, CommentsAndStrings) {
  // Comments go, acting as a blank between words; string and template text is copied, while
  // expressions inside ${} are minified, nested templates included.
  const Case cases[] = {
      {"// line\nx = 1 /* block */ + 2 // end", "x=1+2"},
      {"a /* x */ b", "a b"},
      {"s = 'a  b' + \"c // d\" + 'e\\'  f'", "s='a  b'+\"c // d\"+'e\\'  f'"},
      {"t = `a  ${ x + 1 }  b ${ {y : 2}.y }`", "t=`a  ${x+1}  b ${{y:2}.y}`"},
      {"`${ `${ a }` }` + 1", "`${`${a}`}`+1"},
  };
  expect_cases(std::begin(cases), std::end(cases), script);
}

TEST(MinifyScript, RegularExpressionsAndDivision) {
  // The token before a slash decides regex or division: after return, "(", ",", "=", ";" or "}" a
  // slash starts a regex, after a name, ")", "++" or a property such as a.return it divides;
  // "Return" is not the keyword.
  const Case cases[] = {
      {"return /a b/g.test(s)", "return/a b/g.test(s)"},
      {"x = s.replace( / +/g , ' ' )", "x=s.replace(/ +/g,' ')"},
      {"x = /[/ ]/ ;", "x=/[/ ]/"},
      {"x = a / b / c", "x=a/b/c"},
      {"x = (a) / 2 / (b)", "x=(a)/2/(b)"},
      {"x = a.return / 2 / 3", "x=a.return/2/3"},
      {"x = Return / 2 / 3", "x=Return/2/3"},
      {"x = i++ / 2 / 3", "x=i++/2/3"},
      {"if (a) {}\n/ b /.test(c)", "if(a){}/ b /.test(c)"},
      {"x = 1; / b /.test(c)", "x=1;/ b /.test(c)"},
      {"x = / y\n/ 2", "x=/y/2"},
  };
  expect_cases(std::begin(cases), std::end(cases), script);
}

TEST(MinifyScript, BlanksThatKeepTokensApart) {
  // A blank stays where joining would make a different token: "+ +" would be "++", "/ /" a line
  // comment, "< !--" and "-- >" HTML comment markers, and "/a/in" would read "in" as regex flags.
  const Case cases[] = {
      {"a + +b - -c", "a+ +b- -c"},
      {"a++ + b", "a++ +b"},
      {"a + ++b", "a+ ++b"},
      {"x = a / /b/.source.length", "x=a/ /b/.source.length"},
      {"x = /a/ in y", "x=/a/ in y"},
      {"x = a < !--b", "x=a< !--b"},
      {"x = a-- > b", "x=a-- >b"},
  };
  expect_cases(std::begin(cases), std::end(cases), script);
}

TEST(MinifyScript, UnterminatedInputEnds) {
  // Unterminated strings, comments, templates and regexes end where the input ends with no
  // failure; unbalanced braces are copied, and a lone ";" leaves nothing.
  const Case cases[] = {
      {"x = 'abc", "x='abc"},
      {"x = 'a\n b'", "x='ab'"},
      {"a /* never closed", "a"},
      {"`a ${ b ", "`a ${b"},
      {"`a ${ { ", "`a ${{"},
      {"x = `a\\", "x=`a\\"},
      {"/re", "/re"},
      {"}}}", "}}}"},
      {";", ""},
  };
  expect_cases(std::begin(cases), std::end(cases), script);
}

}  // namespace
}  // namespace tavrolin::html
