// Replace items (texts, checkboxes, lists, tables) and placeholder removal, on small
// hand-written packages.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "package/package.hpp"
#include "platform/console.hpp"
#include "support/log_capture.hpp"

namespace tavrolin::document {
namespace {

// Checks the replace drivers (replace_texts, replace_lists, replace_checkboxes, replace_tables)
// and remove_placeholders against packages built in memory from a content types part plus
// document, header and footer text. Each test builds a Docx from package(), parses its items with
// Json, calls a driver, then reads parts back with part() and compares their text. Tests that care
// about which parts are written or what is logged wrap the call in run(), which captures the debug
// log from stdout; stores() and lines_with() then pick out the store and step lines. A fatal error
// is caught as base::FatalError and reported through Outcome rather than ending the test. kW holds
// the two namespace declarations that body() puts on the root element.
constexpr std::string_view kW =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml")";

// Builds one Override entry of the content types part: the part name gets a leading slash and type
// is the suffix before "+xml", so "header" yields the header content type.
std::string type_override(std::string_view part, std::string_view type) {
  return std::string(R"(<Override PartName="/)") + std::string(part) +
         R"(" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.)" +
         std::string(type) + R"(+xml"/>)";
}

// A package with a main document, two headers and a footer (listed in that order).
PackageParts package(std::string document, std::string header1 = "<w:hdr/>",
                     std::string header2 = "<w:hdr/>", std::string footer = "<w:ftr/>") {
  // The XML declaration and Default entry come first; the Override entries appended below decide
  // which parts the drivers treat as document, headers, footers or comments.
  std::string types =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)";
  types += type_override("word/document.xml", "document.main");
  types += type_override("word/header1.xml", "header");
  types += type_override("word/header2.xml", "header");
  types += type_override("word/footer1.xml", "footer");
  types += type_override("word/comments.xml", "comments");  // listed, but absent
  types += "</Types>";
  // The comments part is listed in the content types but not stored here, so tests can check that
  // a listed but missing part is neither stored nor an error.
  return PackageParts{{"[Content_Types].xml", types},
                      {"word/document.xml", std::move(document)},
                      {"word/header1.xml", std::move(header1)},
                      {"word/header2.xml", std::move(header2)},
                      {"word/footer1.xml", std::move(footer)}};
}

// Wraps inner XML in a document root carrying the w and w14 namespaces; replace_texts tests often
// pass bare text instead, since their results are compared as plain text.
std::string body(std::string_view inner) {
  return "<w:document " + std::string(kW) + "><w:body>" + std::string(inner) +
         "</w:body></w:document>";
}

// One paragraph with a single run; the list and table tests compare against this exact shape.
std::string para(std::string_view text) {
  return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>";
}

// Returns the part's bytes, or "<absent>" when the package has no such part, so a comparison still
// fails readably instead of dereferencing null.
std::string part(const Docx& doc, std::string_view name) {
  const std::string* bytes = package::get_content(doc.files, name);
  return bytes ? *bytes : "<absent>";
}

// Keeps the parsed value alive with the root it hands out.
struct Json {
  // A parse error is reported as a test failure carrying the input text, but construction still
  // completes and the test goes on.
  explicit Json(std::string_view text) : result(base::json::parse(text)) {
    EXPECT_FALSE(result.error) << text;
  }
  // The root is a reference into result.document, so the Json object must outlive every use of the
  // value it hands out.
  const base::json::Value& operator*() const { return result.document.root(); }
  base::json::ParseResult result;
};

struct Outcome {
  std::string log;  // time stamps cut off
  // Set only when the callable threw base::FatalError.
  bool fatal = false;
};

// Runs f with debug logging, capturing what it writes and whether it ended the run.
template <class F>
Outcome run(F f) {
  // Debug logging is set before capturing starts, so every line f writes through write_stdout
  // lands in the captured stdout.
  base::log::init_logging(3, tavrolin::platform::write_stdout);
  testing::internal::CaptureStdout();
  Outcome outcome;
  try {
    f();
  } catch (const base::FatalError&) {
    outcome.fatal = true;
  }
  // The captured text is read once, after f and after any fatal error, so a run that ends fatally
  // still returns the lines written before it.
  outcome.log = without_stamps(testing::internal::GetCapturedStdout());
  // Logging goes back to level 0 so the setting of one run does not carry into the next test.
  base::log::init_logging(0, tavrolin::platform::write_stdout);
  return outcome;
}

// Builds a log line as the logger is expected to print it: the level wrapped in an ANSI colour
// code (31, red, for ERROR and 37 for the rest), then target and message, ending in a newline.
std::string line(std::string_view level, std::string_view target, std::string_view message) {
  const std::string colour = level == "ERROR" ? "31" : "37";
  return "[\x1b[" + colour + "m" + std::string(level) + "\x1b[0m] " + std::string(target) + " " +
         std::string(message) + "\n";
}

// The lines of a log that contain `needle`, in order.
std::vector<std::string> lines_with(const std::string& log, std::string_view needle) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // A final newline ends the loop without yielding an empty line, and a last line without one is
  // still read up to the end; lines are returned without their newline.
  while (from < log.size()) {
    std::size_t end = log.find('\n', from);
    if (end == std::string::npos) end = log.size();
    std::string_view l(log.data() + from, end - from);
    if (l.find(needle) != std::string_view::npos) out.emplace_back(l);
    from = end + 1;
  }
  return out;
}

// lines_with drops newlines while line() adds one, so this strips the last character to compare
// the two; text must not be empty.
std::string without_newline(std::string text) {
  text.pop_back();
  return text;
}

std::vector<std::string> stores(const std::string& log) {
  std::vector<std::string> out;
  // Each "Add content: " line ends in the stored part's name, taken as the text after the last
  // space; stores come out in log order, duplicates kept.
  for (const std::string& l : lines_with(log, "Add content: ")) out.push_back(l.substr(l.rfind(' ') + 1));
  return out;
}

// Every content part holds "${x}" twice; content_type picks which of them change.
TEST(ReplaceItems, ContentTypeSelectsOneKindOrAll) {
  // content_type matches "document", "headers" and "footers" regardless of case; a singular,
  // empty, padded, null or numeric value selects no single kind, and then document, headers and
  // footer all change.
  struct Case {
    std::string_view content_type;
    bool document, headers, footer;
  } cases[] = {
      {R"("Headers")", false, true, false},  {R"("HEADERS")", false, true, false},
      {R"("document")", true, false, false}, {R"("footers")", false, false, true},
      {R"("header")", true, true, true},     {R"("")", true, true, true},
      {"null", true, true, true},            {R"(" headers")", true, true, true},
      {"5", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    // header1 holds two occurrences and header2 one, so "vv" and "v" show every occurrence in
    // every header part is replaced when no limit is given.
    Docx doc{package(body(para("${x} ${x}")), "<w:hdr>${x}${x}</w:hdr>", "<w:hdr>${x}</w:hdr>",
                     "<w:ftr>${x}</w:ftr>")};
    // content_type is spliced in as raw JSON, so the case strings carry their own quotes and
    // "null" and "5" arrive as a null and a number.
    Json items(std::string(R"([{"placeholders":["x"],"values":["v"],"options":{"content_type":)") +
               std::string(c.content_type) + "}}]");
    replace_texts(doc, *items);
    EXPECT_EQ(part(doc, "word/document.xml"), body(para(c.document ? "v v" : "${x} ${x}")));
    EXPECT_EQ(part(doc, "word/header1.xml"), c.headers ? "<w:hdr>vv</w:hdr>" : "<w:hdr>${x}${x}</w:hdr>");
    EXPECT_EQ(part(doc, "word/header2.xml"), c.headers ? "<w:hdr>v</w:hdr>" : "<w:hdr>${x}</w:hdr>");
    EXPECT_EQ(part(doc, "word/footer1.xml"), c.footer ? "<w:ftr>v</w:ftr>" : "<w:ftr>${x}</w:ftr>");
  }
}

TEST(ReplaceTexts, MaxReplacementsCountsPerPlaceholderAndPart) {
  // A missing, null or non-object options, or a null max_replacements, means no limit; 0 replaces
  // nothing at all.
  struct Case {
    std::string_view options, document, header;
  } cases[] = {
      {"", "1 1 1 | 2", "111"},
      {R"(,"options":null)", "1 1 1 | 2", "111"},
      {R"(,"options":"max")", "1 1 1 | 2", "111"},
      {R"(,"options":{"max_replacements":null})", "1 1 1 | 2", "111"},
      {R"(,"options":{"max_replacements":0})", "${a} ${a} ${a} | ${b}", "${a}${a}${a}"},
      {R"(,"options":{"max_replacements":"0"})", "${a} ${a} ${a} | ${b}", "${a}${a}${a}"},
      {R"(,"options":{"max_replacements":2})", "1 1 ${a} | 2", "11${a}"},
      {R"(,"options":{"max_replacements":"2"})", "1 1 ${a} | 2", "11${a}"},
      {R"(,"options":{"max_replacements":"+2"})", "1 1 ${a} | 2", "11${a}"},
      {R"(,"options":{"max_replacements":"0002"})", "1 1 ${a} | 2", "11${a}"},
      {R"(,"options":{"max_replacements":2e0})", "1 1 ${a} | 2", "11${a}"},
      {R"(,"options":{"max_replacements":"18446744073709551615"})", "1 1 1 | 2", "111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Three "${a}" and one "${b}" in the document, three "${a}" in header1: with a limit of 2
    // these become "1 1 ${a} | 2" and "11${a}", so the count restarts per placeholder and per
    // part. Strings with "+" or leading zeros and 2e0 read as 2; the largest 64-bit value behaves
    // as no limit.
    Docx doc{package("${a} ${a} ${a} | ${b}", "<w:hdr>${a}${a}${a}</w:hdr>")};
    // The values are JSON numbers; they reach the text as "1" and "2".
    Json items(R"([{"placeholders":["a","b"],"values":[1,2])" + std::string(c.options) + "}]");
    replace_texts(doc, *items);
    EXPECT_EQ(part(doc, "word/document.xml"), c.document);
    EXPECT_EQ(part(doc, "word/header1.xml"), "<w:hdr>" + std::string(c.header) + "</w:hdr>");
  }
}

// The text's steps run one after the other: a value may hold a later placeholder, and
// the limit counts occurrences in the text as it stands at that step.
TEST(ReplaceTexts, StepsWorkOnTheTextOfTheStepBefore) {
  // With a limit of 1, "${a} ${b}" becomes "${b} ${b}" after a, then "x ${b}", since b's one
  // replacement takes the first occurrence, including the one a just wrote. Missing values become
  // "null", names and values are XML-escaped (the apostrophe is kept), an object value gives
  // "null", and items that are not an array of objects with array placeholders change nothing.
  struct Case {
    std::string_view text, items, expected;
  } cases[] = {
      {"${a} ${b}", R"([{"placeholders":["a","b"],"values":["${b}","x"]}])", "x x"},
      {"${a} ${b}", R"([{"placeholders":["a","b"],"values":["${b}","x"],"options":{"max_replacements":1}}])",
       "x ${b}"},
      {"${b} ${a}", R"([{"placeholders":["a","b"],"values":["${b}","x"],"options":{"max_replacements":1}}])",
       "x ${b}"},
      {"${a}", R"([{"placeholders":["a","a"],"values":["${a}${a}","[]"]}])", "[][]"},
      {"${a}${b}", R"([{"placeholders":["a","a","b"],"values":["1","2","3"],"options":{"max_replacements":1}}])",
       "13"},
      // A value that joins its neighbours into a new placeholder.
      {"$${a}{b}", R"([{"placeholders":["a","b"],"values":["","B"]}])", "B"},
      {"${a}{b}", R"([{"placeholders":["a","b"],"values":["$","B"]}])", "B"},
      {"$${a}", R"([{"placeholders":["a","b"],"values":["{b}","B"]}])", "B"},
      {"${a}${c}{b}", R"([{"placeholders":["a","c","b"],"values":["$","","B"]}])", "B"},
      // Nested and unusual names.
      {"${a${b}}", R"([{"placeholders":["b"],"values":["1"]}])", "${a1}"},
      {"${a${b}}", R"([{"placeholders":["b","a1"],"values":["1","x"]}])", "x"},
      {"${a${b}}", R"([{"placeholders":["b"],"values":["1"]}, {"placeholders":["a1"],"values":["y"]}])", "y"},
      {"${a${b}}", R"([{"placeholders":["a${b"],"values":["q"]}])", "q}"},
      {"${a}b} ${a}", R"([{"placeholders":["a}b","a"],"values":["1","2"]}])", "1 2"},
      {"${} ${", R"([{"placeholders":["","{"],"values":["e","f"]}])", "e ${"},
      // More placeholders than values.
      {"${a}${b}${c}", R"([{"placeholders":["a","b","c"],"values":["1"]}])", "1nullnull"},
      {"${a}${b}", R"([{"placeholders":["a","b"]}])", "nullnull"},
      // Names and values go through the XML text of a JSON value.
      {"${1.50}${true}${A&amp;B}", R"([{"placeholders":[1.50,true,"A&B"],"values":[1,2,3]}])", "123"},
      {"${a}", R"([{"placeholders":["a"],"values":["<b> & \"q\" 'x'"]}])",
       "&lt;b&gt; &amp; &quot;q&quot; 'x'"},
      {"${a}", R"([{"placeholders":["a"],"values":[{"k":1}]}])", "null"},
      // Not arrays or not objects: nothing to do.
      {"${a}", R"({"placeholders":["a"],"values":["x"]})", "${a}"},
      {"${a}", R"(["a", 5, null])", "${a}"},
      {"${a}", R"([{"placeholders":"a","values":["x"]}])", "${a}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::string(c.items));
    // Only the document part gets the case text; headers and footer stay at their empty defaults.
    Docx doc{package(std::string(c.text))};
    Json items(c.items);
    replace_texts(doc, *items);
    EXPECT_EQ(part(doc, "word/document.xml"), c.expected);
  }
}

// Word and LibreOffice write quotes in text as they are, our serialiser writes them as
// references: a name with a quote finds its placeholder in either form.
TEST(ReplaceTexts, NamesWithQuotesFindTheirPlaceholderAsThePartWritesIt) {
  // With a limit of 1 the first occurrence in either form is the one replaced; a numeric reference
  // such as &#34; does not count as the quote, and a name holding "&quot;" is escaped to
  // "&amp;quot;" before matching.
  struct Case {
    std::string_view text, items, expected;
  } cases[] = {
      {R"(<w:t>${a"b}</w:t>)", R"([{"placeholders":["a\"b"],"values":["V"]}])", "<w:t>V</w:t>"},
      {"<w:t>${a&quot;b}</w:t>", R"([{"placeholders":["a\"b"],"values":["V"]}])", "<w:t>V</w:t>"},
      {"${it's} ${it&apos;s}", R"([{"placeholders":["it's"],"values":["V"]}])", "V V"},
      {R"(${"'} ${&quot;&apos;} ${"&apos;})", R"([{"placeholders":["\"'"],"values":["V"]}])", "V V V"},
      // The limit counts the placeholder in either form, left to right.
      {R"(${a&quot;b} ${a"b})",
       R"([{"placeholders":["a\"b"],"values":["V"],"options":{"max_replacements":1}}])",
       R"(V ${a"b})"},
      // The same in a text that is scanned plainly (a "${" inside a placeholder).
      {R"(${x${a"b} ${a&quot;b})", R"([{"placeholders":["a\"b"],"values":["V"]}])", "${xV V"},
      // Other references are no quotes: "a&quot;b" written as a name is not a"b.
      {"${a&quot;b}${a&amp;quot;b}", R"([{"placeholders":["a&quot;b"],"values":["V"]}])",
       "${a&quot;b}V"},
      {"${a&#34;b}", R"([{"placeholders":["a\"b"],"values":["V"]}])", "${a&#34;b}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::string(c.items));
    Docx doc{package(std::string(c.text))};
    Json items(c.items);
    replace_texts(doc, *items);
    EXPECT_EQ(part(doc, "word/document.xml"), c.expected);
  }
  // remove_placeholders also finds both forms: "${a"b}" and "${a&quot;b}" both go, while "${c}" is
  // not listed and stays.
  Docx doc{package(R"(${a"b}${a&quot;b}${c})")};
  remove_placeholders(doc, {{"document", {"a\"b"}}});
  EXPECT_EQ(part(doc, "word/document.xml"), "${c}");
}

// The indexed replacement must give exactly what plain sequential scanning gives.
std::string replace_reference(std::string text, const std::string& from, const std::string& to,
                              std::optional<std::uint64_t> limit) {
  std::string out;
  std::size_t at = 0;
  std::uint64_t count = 0;
  for (std::size_t hit; (!limit || count < *limit) && (hit = text.find(from, at)) != std::string::npos;
       ++count) {
    out += text.substr(at, hit - at) + to;
    at = hit + from.size();
  }
  return out + text.substr(at);
}

TEST(ReplaceTexts, AgreesWithPlainScanningOnRandomTexts) {
  // The fixed seed makes every round repeatable, so a failing text and items, shown through
  // SCOPED_TRACE, can be rerun exactly.
  std::mt19937 random(20240305);
  // Odd rounds also draw pieces that nest or open placeholders, which the index refuses.
  const std::vector<std::string> plain = {"${a}", "${b}", "${ab}", "${}", "$", "{a}", "{b}", "}", "x"};
  const std::vector<std::string> nesting = {"${a}", "${b}", "$", "{", "}", "${", "${a${b}}", "x"};
  // "a" and "b" appear twice so they are drawn more often and steps tend to hit placeholders the
  // text holds; the rest contain braces, "${", or are empty.
  const std::vector<std::string> names = {"a", "b", "a", "b", "ab", "a}", "", "{a", "a${b"};
  // Values include pieces that can join neighbours into a new placeholder, such as "$" placed
  // before "{b}".
  const std::vector<std::string> values = {"", "", "$", "{", "}", "${a}", "${b", "x", "$x", "x{", "{b}"};
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int i = std::uniform_int_distribution<int>(0, 14)(random); i > 0; --i)
      text += pick(round % 2 ? nesting : plain);
    const int steps = std::uniform_int_distribution<int>(1, 6)(random);
    // -1 leaves out options, meaning no limit; 0 to 3 are written as max_replacements and apply to
    // every step.
    const int limit = std::uniform_int_distribution<int>(-1, 3)(random);
    std::string items = R"([{"placeholders":[)";
    std::string vals = R"(],"values":[)";
    std::string expected = text;
    for (int k = 0; k < steps; ++k) {
      const std::string name = pick(names), value = pick(values);
      std::string quoted_name, quoted_value;
      // append_quoted writes each name and value as a JSON string, so braces, dollars and empty
      // strings reach replace_texts unchanged.
      base::json::append_quoted(quoted_name, name);
      base::json::append_quoted(quoted_value, value);
      items += (k ? "," : "") + quoted_name;
      vals += (k ? "," : "") + quoted_value;
      // The model applies each step to the result of the step before, the same sequence the driver
      // is expected to run.
      expected = replace_reference(expected, "${" + name + "}", value,
                                   limit < 0 ? std::nullopt : std::optional<std::uint64_t>(limit));
    }
    items += vals + "]";
    if (limit >= 0) items += R"(,"options":{"max_replacements":)" + std::to_string(limit) + "}";
    items += "}]";
    SCOPED_TRACE(text + " " + items);
    Docx doc{package(text)};
    Json parsed(items);
    replace_texts(doc, *parsed);
    // ASSERT ends the test at the first mismatching round, so one failure does not repeat through
    // the remaining rounds.
    ASSERT_EQ(part(doc, "word/document.xml"), expected);

    // Then remove what is left, name after name, as remove_placeholders does.
    NameLists vars;
    // Up to four names, alternately under "document" and "headers"; the key does not restrict the
    // parts, as RemovesEveryListedNameFromEveryPart shows, so the model removes every name from
    // the document.
    for (int i = std::uniform_int_distribution<int>(0, 4)(random); i > 0; --i)
      vars[i % 2 ? "document" : "headers"].push_back(pick(names));
    // Names are removed in the iteration order of vars, key by key, each with no limit over the
    // text left by the one before.
    for (const auto& entry : vars)
      for (const std::string& name : entry.second)
        expected = replace_reference(expected, "${" + name + "}", "", std::nullopt);
    remove_placeholders(doc, vars);
    ASSERT_EQ(part(doc, "word/document.xml"), expected);
  }
}

// Zero stops replace_texts, but the parts are still stored and the steps still logged.
TEST(ReplaceTexts, LogsEveryStepAndStoresEveryPartOnce) {
  // With a limit of 0 the document keeps both placeholders unchanged.
  Docx doc{package("${a}<${b}>", "<w:hdr>${a}</w:hdr>")};
  // One value for two placeholders, so b's step logs "null" as its value.
  Json items(R"([{"placeholders":["a","b"],"values":["<1>"],"options":{"max_replacements":0}}])");
  const Outcome outcome = run([&] { replace_texts(doc, *items); });
  EXPECT_FALSE(outcome.fatal);
  EXPECT_EQ(part(doc, "word/document.xml"), "${a}<${b}>");
  // Steps are logged part by part in the order document, footers, headers, and placeholder by
  // placeholder inside each part; headers appear twice for the two header parts and the value
  // shows XML-escaped.
  const std::vector<std::string> expected_steps = {
      "Replace text placeholder: document : a : &lt;1&gt;",
      "Replace text placeholder: document : b : null",
      "Replace text placeholder: footers : a : &lt;1&gt;",
      "Replace text placeholder: footers : b : null",
      "Replace text placeholder: headers : a : &lt;1&gt;",
      "Replace text placeholder: headers : b : null",
      "Replace text placeholder: headers : a : &lt;1&gt;",
      "Replace text placeholder: headers : b : null",
  };
  std::string expected_log;
  for (const std::string& m : expected_steps) expected_log += line("DEBUG", base::log::kDocx, m);
  std::string docx_lines;
  // Only lines for the docx target are compared, so lines from other targets do not affect the
  // test.
  for (const std::string& l : lines_with(outcome.log, " tavrolin::docx ")) docx_lines += l + "\n";
  EXPECT_EQ(docx_lines, expected_log);
  // Each of the four present parts is stored once despite two placeholders, and the absent
  // comments part never is.
  EXPECT_EQ(stores(outcome.log), (std::vector<std::string>{"word/document.xml", "word/footer1.xml",
                                                           "word/header1.xml", "word/header2.xml"}));
}

TEST(ReplaceTexts, ItemsThatAreNotArraysStoreNothing) {
  // An object, null, a string and an empty array all leave the document as it was and produce no
  // log lines at all.
  for (std::string_view text : {R"({"placeholders":["a"],"values":["x"]})", "null", "\"a\"", "[]"}) {
    Docx doc{package("${a}")};
    Json items(text);
    const Outcome outcome = run([&] { replace_texts(doc, *items); });
    EXPECT_EQ(outcome.log, "") << text;
    EXPECT_EQ(part(doc, "word/document.xml"), "${a}");
  }
}

TEST(ReplaceItems, InvalidMaxReplacementsEndsTheRunWithItsValue) {
  struct Case {
    // shown is the value as the error prints it: strings without their quotes, other values as
    // JSON text. Negative numbers, fractions, padding, "-0", a non-ASCII digit and one past the
    // 64-bit maximum are all rejected.
    std::string_view max, shown;
  } cases[] = {
      {R"("-2")", "-2"},   {"2.5", "2.5"},  {R"("two")", "two"},   {"-2", "-2"},
      {R"("")", ""},       {R"(" 2")", " 2"}, {R"("2 ")", "2 "},   {"true", "true"},
      {R"("++2")", "++2"}, {"-0", "-0"},    {R"("18446744073709551616")", "18446744073709551616"},
      {R"({"n":2})", R"({"n":2})"}, {"[1]", "[1]"}, {R"("٢")", "٢"},
  };
  using Driver = void (*)(Docx&, const base::json::Value&);
  // Each of the four drivers must reject the same values with exactly one ERROR line and leave the
  // document unchanged.
  for (Driver driver : {Driver{&replace_texts}, Driver{&replace_lists}, Driver{&replace_checkboxes},
                        Driver{&replace_tables}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.max);
      Docx doc{package(body(para("${a}")))};
      Json items(std::string(R"([{"placeholders":["a"],"values":["x"],"options":{"max_replacements":)") +
                 std::string(c.max) + "}}]");
      const Outcome outcome = run([&] { driver(doc, *items); });
      EXPECT_TRUE(outcome.fatal);
      EXPECT_EQ(lines_with(outcome.log, "ERROR"),
                std::vector<std::string>{without_newline(line(
                    "ERROR", base::log::kDocx, "Invalid max_replacements " + std::string(c.shown)))});
      EXPECT_EQ(part(doc, "word/document.xml"), body(para("${a}")));
    }
  }
}

// The limit is read only when a placeholder of the item is processed.
TEST(ReplaceItems, InvalidMaxReplacementsIsReadOnlyForPlaceholders) {
  // No placeholders, or a content_type that selects only the absent comments part or a kind with
  // no listed parts, never reads max_replacements, so "x" does not end the run.
  for (std::string_view items_text :
       {R"([{"placeholders":[],"values":[],"options":{"max_replacements":"x"}}])",
        R"([{"placeholders":["a"],"options":{"max_replacements":"x","content_type":"comments"}}])",
        R"([{"placeholders":["a"],"options":{"max_replacements":"x","content_type":"endnotes"}}])"}) {
    Docx doc{package(body(para("${a}")))};
    Json items(items_text);
    const Outcome outcome = run([&] {
      replace_texts(doc, *items);
      replace_lists(doc, *items);
      replace_checkboxes(doc, *items);
      replace_tables(doc, *items);
    });
    EXPECT_FALSE(outcome.fatal) << items_text;
  }
}

TEST(ReplaceItems, PartThatIsNotUtf8EndsTheRunAtItsFirstPlaceholder) {
  // Only header1 holds the invalid byte; the other parts are valid text.
  const std::string bad = "<w:hdr>${a}\xff</w:hdr>";
  Json with(R"([{"placeholders":["a"],"values":["x"]}])");
  Json without(R"([{"placeholders":[],"values":[]}])");
  using Driver = void (*)(Docx&, const base::json::Value&);
  for (Driver driver : {Driver{&replace_texts}, Driver{&replace_lists}, Driver{&replace_checkboxes},
                        Driver{&replace_tables}}) {
    Docx doc{package(body(para("${a}")), bad)};
    // With no placeholders the bad header is not touched and is left byte for byte as it was.
    Outcome outcome = run([&] { driver(doc, *without); });
    EXPECT_FALSE(outcome.fatal);
    EXPECT_EQ(part(doc, "word/header1.xml"), bad);
    outcome = run([&] { driver(doc, *with); });
    // With one placeholder the run ends fatally, yet no ERROR line is written.
    EXPECT_TRUE(outcome.fatal);
    EXPECT_EQ(lines_with(outcome.log, "ERROR"), std::vector<std::string>{});
  }
}

// The fill-in drivers store after every placeholder whose operation gave a text.
TEST(ReplaceLists, StoresAfterEveryPlaceholderThatFoundParagraphs) {
  // header1 is empty and header2 holds one "${a}" paragraph.
  Docx doc{package(body(para("${a}") + para("${b}") + para("${a}")), "<w:hdr/>",
                   "<w:hdr>" + para("${a}") + "</w:hdr>")};
  // "zz" has no value and no paragraph of its own, yet each part with paragraphs is still stored
  // after it; here a limit of 0 means no limit, unlike replace_texts.
  Json items(R"([{"placeholders":["a","b","zz"],"values":[["1","2"],"B"],"options":{"max_replacements":0}}])");
  const Outcome outcome = run([&] { replace_lists(doc, *items); });
  ASSERT_FALSE(outcome.fatal);
  // header1 has no paragraph: the list operation gives nothing and nothing is stored.
  EXPECT_EQ(stores(outcome.log),
            (std::vector<std::string>{"word/document.xml", "word/document.xml", "word/document.xml",
                                      "word/header2.xml", "word/header2.xml", "word/header2.xml"}));
  const std::string document = part(doc, "word/document.xml");
  // "<w:t>1</w:t></w:r></w:p>" checks a list entry closes its own run and paragraph.
  for (std::string_view text : {"<w:t>1</w:t>", "<w:t>2</w:t>", "<w:t>B</w:t>", "<w:t>1</w:t></w:r></w:p>"})
    EXPECT_NE(document.find(text), std::string::npos) << text;
  EXPECT_EQ(document.find("${"), std::string::npos) << document;
  std::size_t ones = 0;
  // Counts ">1<" occurrences, each search resuming one past the last hit.
  for (std::size_t at = document.find(">1<"); at != std::string::npos; at = document.find(">1<", at + 1)) ++ones;
  EXPECT_EQ(ones, 2u);  // both paragraphs of "a" expanded: 0 means no limit
  EXPECT_EQ(part(doc, "word/header1.xml"), "<w:hdr/>");
}

TEST(ReplaceLists, MaxReplacementsLimitsParagraphsPerPart) {
  Docx doc{package(body(para("${a}") + para("${a}")))};
  // "+1" reads as 1, so the first "${a}" paragraph is filled and the second keeps its placeholder.
  Json items(R"([{"placeholders":["a"],"values":["x"],"options":{"max_replacements":"+1"}}])");
  replace_lists(doc, *items);
  const std::string document = part(doc, "word/document.xml");
  EXPECT_NE(document.find(">x<"), std::string::npos) << document;
  EXPECT_NE(document.find("${a}"), std::string::npos) << document;
}

TEST(ReplaceCheckboxes, StoresAfterEveryPlaceholderAndTicksTheBox) {
  // A checkbox content control whose tag holds the placeholder, unchecked and showing ☐.
  const std::string box =
      R"(<w:sdt><w:sdtPr><w:tag w:val="${done}"/><w14:checkbox><w14:checked w14:val="0"/></w14:checkbox></w:sdtPr>)"
      R"(<w:sdtContent><w:r><w:t>☐</w:t></w:r></w:sdtContent></w:sdt>)";
  Docx doc{package(body("<w:p>" + box + "</w:p>"))};
  // "other" matches no tag, yet the document is stored after it as well, giving two stores.
  Json items(R"([{"placeholders":["done","other"],"values":[true,false],"options":{"content_type":"document"}}])");
  const Outcome outcome = run([&] { replace_checkboxes(doc, *items); });
  ASSERT_FALSE(outcome.fatal);
  EXPECT_EQ(stores(outcome.log), (std::vector<std::string>{"word/document.xml", "word/document.xml"}));
  const std::string document = part(doc, "word/document.xml");
  // Ticking sets w14:checked to 1, swaps the glyph to ☒ and removes the placeholder from the tag.
  EXPECT_NE(document.find(R"(<w14:checked w14:val="1")"), std::string::npos) << document;
  EXPECT_NE(document.find("<w:t>☒</w:t>"), std::string::npos) << document;
  EXPECT_EQ(document.find("${done}"), std::string::npos) << document;
}

// Names with quotes and ampersands reach checkboxes, list paragraphs and table rows:
// attribute values are compared as parsed, paragraphs and rows as serialised.
TEST(ReplaceItems, NamesWithQuotesAndAmpersandsReachEveryFillIn) {
  const auto box = [](std::string_view tag) {
    return R"(<w:p><w:sdt><w:sdtPr><w:tag w:val=")" + std::string(tag) +
           R"("/><w14:checkbox><w14:checked w14:val="0"/></w14:checkbox></w:sdtPr>)"
           R"(<w:sdtContent><w:r><w:t>☐</w:t></w:r></w:sdtContent></w:sdt></w:p>)";
  };
  // The checkbox tags hold references in the attribute, which parse to ${a"b}, ${it's} and ${x&y};
  // the list paragraphs and table row hold raw quotes in text.
  Docx doc{package(body(box("${a&quot;b}") + box("${it's}") + box("${x&amp;y}") +
                        R"(<w:p><w:r><w:t>${it's}</w:t></w:r></w:p><w:p><w:r><w:t>${q"}</w:t></w:r></w:p>)"
                        R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>${n'}|${m"}</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"))};
  Json checkboxes(R"([{"placeholders":["a\"b","it's","x&y"],"values":[true,true,true]}])");
  Json lists(R"([{"placeholders":["it's","q\""],"values":[["L1","L2"],"Q"]}])");
  // One group of two columns; values are given column by column, so row one is r1|s1 and row two
  // r2|s2.
  Json tables(R"([{"placeholders":[["n'","m\""]],"values":[[["r1","r2"],["s1","s2"]]]}])");
  replace_checkboxes(doc, *checkboxes);
  replace_lists(doc, *lists);
  replace_tables(doc, *tables);
  const std::string document = part(doc, "word/document.xml");
  const auto count = [&](std::string_view text) {
    std::size_t n = 0;
    for (auto at = document.find(text); at != std::string::npos; at = document.find(text, at + 1)) ++n;
    return n;
  };
  // All three boxes are ticked and no "${" is left anywhere.
  EXPECT_EQ(count(R"(<w14:checked w14:val="1"/>)"), 3u) << document;
  EXPECT_EQ(count("${"), 0u) << document;
  for (std::string_view text : {">L1<", ">L2<", ">Q<", ">r1|s1<", ">r2|s2<"})
    EXPECT_EQ(count(text), 1u) << text << "\n" << document;
}

TEST(ReplaceTables, FillsTheRowGroupFromColumns) {
  // A header row without placeholders, then a template row with ${n} and ${q} in two cells.
  const std::string table = "<w:tbl><w:tr><w:tc>" + para("Name") + "</w:tc></w:tr><w:tr><w:tc>" +
                            para("${n}") + "</w:tc><w:tc>" + para("${q}") + "</w:tc></w:tr></w:tbl>";
  Docx doc{package(body(table), "<w:hdr/>")};
  // "notarray" is a placeholders entry that is not a group and has no values; the two columns have
  // three and two entries.
  Json items(R"([{"placeholders":[["n","q"], "notarray"],"values":[[["a","b","c"],[1,2]]]}])");
  const Outcome outcome = run([&] { replace_tables(doc, *items); });
  ASSERT_FALSE(outcome.fatal);
  // No rows in the headers: nothing is stored for them.
  EXPECT_EQ(stores(outcome.log), (std::vector<std::string>{"word/document.xml", "word/document.xml"}));
  auto row = [](std::string_view n, std::string_view q) {
    return "<w:tr><w:tc>" + para(n) + "</w:tc><w:tc>" + para(q) + "</w:tc></w:tr>";
  };
  // The template row gives one row per entry of the longer column: row three takes "null" where
  // column q ran out, the number 1 shows as "1", and the header row is kept.
  EXPECT_EQ(part(doc, "word/document.xml"),
            body("<w:tbl><w:tr><w:tc>" + para("Name") + "</w:tc></w:tr>" + row("a", "1") + row("b", "2") +
                 row("c", "null") + "</w:tbl>"));
}

TEST(RemovePlaceholders, RemovesEveryListedNameFromEveryPart) {
  Docx doc{package(body(para("${a} and ${a} ${c}")), "<w:hdr>${b}${a}</w:hdr>")};
  // Keys do not choose parts: "b" under headers is also removed from the document, and the empty
  // comments list adds nothing. "a" twice makes a second pass that finds nothing but is still
  // logged and stored.
  const NameLists vars = {{"comments", {}}, {"document", {"a", "a"}}, {"headers", {"b"}}};
  const Outcome outcome = run([&] { remove_placeholders(doc, vars); });
  ASSERT_FALSE(outcome.fatal);
  // Every occurrence goes and the surrounding spaces stay, so " and  ${c}" keeps both blanks.
  EXPECT_EQ(part(doc, "word/document.xml"), body(para(" and  ${c}")));
  EXPECT_EQ(part(doc, "word/header1.xml"), "<w:hdr></w:hdr>");
  std::vector<std::string> expected_stores, expected_lines;
  // Names run in key order, document's a, a, then headers' b; each name logs document, footers and
  // both headers, and stores all four present parts.
  for (std::string_view name : {"a", "a", "b"}) {
    expected_lines.push_back(line("DEBUG", base::log::kDocx, "Remove placeholder: document : " + std::string(name)));
    for (std::string_view kind : {"footers", "headers", "headers"})
      expected_lines.push_back(line("DEBUG", base::log::kDocx, "Remove placeholder: " + std::string(kind) + " : " + std::string(name)));
    for (std::string_view p : {"word/document.xml", "word/footer1.xml", "word/header1.xml", "word/header2.xml"})
      expected_stores.emplace_back(p);
  }
  std::string docx_lines, expected_log;
  for (const std::string& l : lines_with(outcome.log, " tavrolin::docx ")) docx_lines += l + "\n";
  for (const std::string& l : expected_lines) expected_log += l;
  EXPECT_EQ(docx_lines, expected_log);
  EXPECT_EQ(stores(outcome.log), expected_stores);
}

// Each name reads the part list afresh: a content types part that is itself listed as a
// content part changes the list for the names after the one that edited it.
TEST(RemovePlaceholders, ListsThePartsAgainForEveryName) {
  const std::string header = "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
  // The content types part lists itself as a header and names a header part whose name contains
  // "${a}".
  const std::string types =
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Override PartName="/[Content_Types].xml" ContentType=")" + header + R"("/>)"
      R"(<Override PartName="/word/x${a}.xml" ContentType=")" + header + R"("/></Types>)";
  Docx doc{PackageParts{{"[Content_Types].xml", types},
                        {"word/x${a}.xml", "${a}${b}"},
                        {"word/x.xml", "${b}${b}"}}};
  // For "a" the list read first holds [Content_Types].xml and word/x${a}.xml; removing "${a}"
  // rewrites that entry to /word/x.xml, and word/x${a}.xml, already listed, loses its "${a}". For
  // "b" the list is read again, now naming word/x.xml, which becomes empty, while word/x${a}.xml
  // keeps "${b}".
  const Outcome outcome = run([&] { remove_placeholders(doc, {{"document", {"a", "b"}}}); });
  ASSERT_FALSE(outcome.fatal);
  EXPECT_EQ(part(doc, "word/x${a}.xml"), "${b}");
  EXPECT_EQ(part(doc, "word/x.xml"), "");
  EXPECT_EQ(stores(outcome.log), (std::vector<std::string>{"[Content_Types].xml", "word/x${a}.xml",
                                                           "[Content_Types].xml", "word/x.xml"}));
}

TEST(RemovePlaceholders, NameIsUsedAsWrittenAndBadPartsEndTheRun) {
  // Unlike replace_texts, the name is not XML-escaped: "A&B" removes "${A&B}" and leaves
  // "${A&amp;B}".
  Docx doc{package("${A&B}${A&amp;B}")};
  remove_placeholders(doc, {{"document", {"A&B"}}});
  EXPECT_EQ(part(doc, "word/document.xml"), "${A&amp;B}");
  // \xfe is not valid UTF-8; the run ends only when there is a name to remove, and an empty list
  // does not end it.
  Docx bad{package("${a}\xfe")};
  EXPECT_TRUE(run([&] { remove_placeholders(bad, {{"document", {"zz"}}}); }).fatal);
  EXPECT_FALSE(run([&] { remove_placeholders(bad, {{"document", {}}}); }).fatal);
}

}  // namespace
}  // namespace tavrolin::document
