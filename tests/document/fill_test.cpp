/*
 * Checks the fill functions that put JSON values into XML part texts. Checkboxes are ticked by
 * placeholder, a paragraph expands into one copy per list value with its nesting level written to
 * w:ilvl, and table rows expand into one copy per column entry of a placeholder group. Several
 * tests build reference output one copy at a time, using replace_attribute_in_tag with an XPath
 * that matches nothing as a parse-and-serialise pass. The functions must give that result, throw
 * wherever that pass throws, honour max limits and return nullopt for XPaths that match nothing or
 * do not parse. Deep nesting, malformed input and the logged debug lines are checked too.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "document/fill.hpp"
#include "document/values.hpp"
#include "platform/console.hpp"
#include "xml/xml.hpp"
#include "support/log_capture.hpp"

namespace tavrolin::document {
namespace {

using Strings = std::vector<std::string>;
using xml::replace_attribute_in_tag;

// EXPECT rather than ASSERT records a bad JSON text but still returns the document, so the
// remaining cases of a test keep running.
base::json::Document parse_json(std::string_view text) {
  auto parsed = base::json::parse(text);
  EXPECT_FALSE(parsed.error) << text;
  return std::move(parsed.document);
}

// The search restarts one past each hit, so overlapping occurrences count. For example, "aa" in
// "aaa" gives 2.
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A checkbox content control as Word writes it.
std::string content_control(std::string_view tag, std::string_view state = "0",
                            std::string_view box = "\u2610") {
  // Only the tag, the w14:checked value and the box text vary. Inputs and expected outputs come
  // from this one helper, and the placeholder goes in the tag.
  return fmt::format(
      "<w:sdt><w:sdtPr><w:id w:val=\"-1\"/><w:tag w:val=\"{}\"/><w14:checkbox><w14:checked "
      "w14:val=\"{}\"/><w14:checkedState w14:val=\"2612\" w14:font=\"MS Gothic\"/>"
      "<w14:uncheckedState w14:val=\"2610\" w14:font=\"MS Gothic\"/></w14:checkbox></w:sdtPr>"
      "<w:sdtContent><w:r><w:rPr><w:rFonts w:ascii=\"MS Gothic\" w:hint=\"eastAsia\"/></w:rPr>"
      "<w:t xml:space=\"preserve\">{}</w:t></w:r></w:sdtContent></w:sdt>",
      tag, state, box);
}

// A legacy form-field checkbox as Word writes it.
std::string form_field(std::string_view status, std::string_view state = "0") {
  // The placeholder goes into the status text value and the checked state into w:default, which
  // the checkbox fill rewrites.
  return fmt::format(
      "<w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"Check1\"/><w:enabled/>"
      "<w:calcOnExit w:val=\"0\"/><w:statusText w:type=\"text\" w:val=\"{}\"/><w:checkBox>"
      "<w:sizeAuto/><w:default w:val=\"{}\"/></w:checkBox></w:ffData></w:fldChar></w:r><w:r>"
      "<w:instrText xml:space=\"preserve\"> FORMCHECKBOX </w:instrText></w:r><w:r><w:fldChar "
      "w:fldCharType=\"end\"/></w:r>",
      status, state);
}

// Short urn namespaces are enough, because the tests compare text and use prefixed names as
// written.
std::string document(std::string_view body) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
      "xmlns:w=\"urn:w\" xmlns:w14=\"urn:w14\"><w:body>{}</w:body></w:document>",
      body);
}

// Only true, 1, "true" and "1" tick the box. "yes", "TRUE", 1.0, false, 0, null and an array do
// not, so strings and numbers are matched exactly and 1.0 is not 1. Either way both checkbox kinds
// lose the placeholder from their tag or status text.
TEST(XmlCheckbox, TicksByTheTickedRule) {
  const auto values = parse_json(R"([true, 1, "true", "1", "yes", "TRUE", 1.0, false, 0, null, [1]])");
  const std::vector<bool> ticked = {true, true, true, true, false, false,
                                    false, false, false, false, false};
  const std::string xml = document("<w:p>" + content_control("${cb}") + form_field("${cb}") + "</w:p>");
  for (std::size_t i = 0; i < ticked.size(); ++i) {
    const auto& value = values.root()[i];
    const std::string want =
        ticked[i] ? document("<w:p>" + content_control("", "1", "\u2612") + form_field("", "1") + "</w:p>")
                  : document("<w:p>" + content_control("", "0", "\u2610") + form_field("", "0") + "</w:p>");
    // The new box text has no attributes.
    std::string expected = want;
    // 26 is the length of "<w:t xml:space=\"preserve\">". The rewritten box text tag is expected
    // without the attribute.
    expected.replace(expected.find("<w:t xml:space=\"preserve\">"), 26, "<w:t>");
    EXPECT_EQ(replace_content_by_query_checkbox(xml, "${cb}", value, 0), expected) << i;
  }
}

// With max 1 the first matching content control and the first matching form field are both
// changed, so each kind counts on its own. The control whose text, not whose tag, holds the
// placeholder never matches.
TEST(XmlCheckbox, MaxCountsEachPassAndOtherTagsStayUntouched) {
  const auto yes = parse_json("true");
  // The other control mentions the placeholder in its text only.
  const std::string other_with_text = content_control("${other}", "0", "${cb}");
  const std::string xml =
      document(other_with_text + content_control("${cb}") + content_control("${cb}") +
               form_field("${x}") + form_field("${cb}") + form_field("${cb}"));
  const std::string out = replace_content_by_query_checkbox(xml, "${cb}", yes.root(), 1);

  const std::string first = content_control("", "1", "\u2612");
  std::string first_changed = first;
  first_changed.replace(first_changed.find("<w:t xml:space=\"preserve\">"), 26, "<w:t>");
  EXPECT_EQ(out, document(other_with_text + first_changed + content_control("${cb}") +
                          form_field("${x}") + form_field("", "1") + form_field("${cb}")));

  const std::string all = replace_content_by_query_checkbox(xml, "${cb}", yes.root(), 0);
  // With no limit every "${cb}" tag and status value is cleared. Only the two content controls
  // show the ticked glyph, because form fields hold no box text.
  EXPECT_EQ(count(all, "w:val=\"${cb}\""), 0u);
  EXPECT_EQ(count(all, "\u2612"), 2u);
  EXPECT_EQ(count(all, "w:val=\"${other}\""), 1u);
  // Input that does not parse throws rather than coming back unchanged.
  EXPECT_THROW(replace_content_by_query_checkbox("<w:sdt>", "${cb}", yes.root(), 0), base::FatalError);
}

// The default level "3" is overwritten in every copy, so a test can see that the level was set.
std::string list_paragraph(std::string_view text, std::string_view level = "3") {
  return fmt::format(
      "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"{}\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r>"
      "<w:t>{}</w:t></w:r></w:p>",
      level, text);
}

// The walk starts at level 255 and each array adds one in a uint8_t, so elements of the top-level
// array wrap to 0 and a nested array gives 1. A plain value stays at 255. Numbers keep their JSON
// text ("1.50") and null is written as "null".
TEST(XmlList, OneParagraphPerValueWithNestingLevels) {
  const std::string xml = document("<w:p/>" + list_paragraph("- ${items}") + "<w:p/>");
  struct Case {
    const char* name;
    const char* value;
    std::string expected_body;
  };
  const std::vector<Case> cases = {
      {"nested array", R"(["a", ["b", "c"], "d"])",
       list_paragraph("- a", "0") + list_paragraph("- b", "1") + list_paragraph("- c", "1") +
           list_paragraph("- d", "0")},
      {"plain value at level 255", R"("solo")", list_paragraph("- solo", "255")},
      {"empty array removes the paragraph", "[]", ""},
      {"values are escaped and read back", R"(["& < > \" '", 1.50, null])",
       list_paragraph("- &amp; &lt; &gt; &quot; &apos;", "0") + list_paragraph("- 1.50", "0") +
           list_paragraph("- null", "0")},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.value);
    EXPECT_EQ(replace_content_by_query_list(xml, "//w:p", "${items}", value.root(), 0),
              document("<w:p/>" + c.expected_body + "<w:p/>"))
        << c.name;
  }
  // Without w:ilvl the copies carry no level.
  const auto two = parse_json(R"(["x", "y"])");
  // A paragraph without w:ilvl gets no level attribute in its copies.
  EXPECT_EQ(replace_content_by_query_list("<b><w:p><w:t>${i}</w:t></w:p></b>", "//w:p", "${i}",
                                          two.root(), 0),
            "<b><w:p><w:t>x</w:t></w:p><w:p><w:t>y</w:t></w:p></b>");
}

// Only paragraphs holding the placeholder count towards max, so with max 1 the "none" paragraph is
// skipped and the last one stays.
TEST(XmlList, MaxNoMatchAndErrors) {
  const auto value = parse_json(R"(["v"])");
  const std::string xml = "<b>" + list_paragraph("${i}") + list_paragraph("none") +
                          list_paragraph("${i}") + "</b>";
  EXPECT_EQ(replace_content_by_query_list(xml, "//w:p", "${i}", value.root(), 1),
            "<b>" + list_paragraph("v", "0") + list_paragraph("none") + list_paragraph("${i}") +
                "</b>");
  // The placeholder in an attribute counts too: the whole serialisation is searched.
  EXPECT_EQ(replace_content_by_query_list("<b><w:p a=\"${i}\"/></b>", "//w:p", "${i}",
                                          value.root(), 0),
            "<b><w:p a=\"v\"/></b>");
  // An XPath that matches nothing and one that does not parse both give nullopt, while matches
  // without the placeholder give the text back.
  EXPECT_EQ(replace_content_by_query_list(xml, "//w:q", "${i}", value.root(), 0), std::nullopt);
  EXPECT_EQ(replace_content_by_query_list(xml, "//[", "${i}", value.root(), 0), std::nullopt);
  EXPECT_EQ(replace_content_by_query_list("<b><w:p/></b>", "//w:p", "${i}", value.root(), 0),
            "<b><w:p/></b>");
  // A double quote inside an attribute value is escaped, so the copy still parses.
  const auto quote = parse_json(R"("a\"b")");
  EXPECT_EQ(replace_content_by_query_list("<b><w:p a=\"${i}\"/></b>", "//w:p", "${i}",
                                          quote.root(), 0),
            "<b><w:p a=\"a&quot;b\"/></b>");
}

// Both paragraphs match //w:p. With max 2, the outer paragraph is the first hit and the inner one
// the second, so the third paragraph keeps "${i}".
TEST(XmlList, NestedParagraphsAreSafe) {
  const auto value = parse_json(R"(["v"])");
  // The inner paragraph is removed with the outer one; it is never written back.
  EXPECT_EQ(replace_content_by_query_list("<b><w:p><w:p>${i}</w:p></w:p></b>", "//w:p", "${i}",
                                          value.root(), 0),
            "<b><w:p><w:p>v</w:p></w:p></b>");
  // It still counts towards the limit, as every match holding the placeholder does.
  EXPECT_EQ(replace_content_by_query_list("<b><w:p>A<w:p>${i}</w:p></w:p><w:p>${i}</w:p></b>",
                                          "//w:p", "${i}", value.root(), 2),
            "<b><w:p>A<w:p>v</w:p></w:p><w:p>${i}</w:p></b>");
}

// The copies are written from the paragraph's text, not parsed one by one: each must read
// as its filling, level edit, parse and serialisation would give it.
TEST(XmlList, CopiesAsParsingEachWouldWriteThem) {
  // Each case gives a paragraph body, a JSON value and the exact copies expected, all inside a
  // document after a leading empty paragraph.
  struct Case {
    const char* name;
    std::string body;
    const char* value;
    std::string expected;
  };
  const std::string text_paragraph = "<w:p><w:r><w:t>${i}</w:t></w:r></w:p>";
  const std::vector<Case> cases = {
      {"every w:ilvl gets the level, added last where it has none",
       "<w:p><w:pPr><w:numPr><w:ilvl/><w:ilvl x=\"1\"></w:ilvl></w:numPr></w:pPr><w:t>${i}</w:t></w:p>",
       R"(["a", ["b"]])",
       "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:ilvl x=\"1\" w:val=\"0\"/></w:numPr></w:pPr>"
       "<w:t>a</w:t></w:p><w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:ilvl x=\"1\" w:val=\"1\"/>"
       "</w:numPr></w:pPr><w:t>b</w:t></w:p>"},
      {"a value in the level is overwritten, one in another attribute stays",
       "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"${i}\"/></w:numPr></w:pPr><w:r w:rsidR=\"${i}\"><w:t>"
       "${i}</w:t></w:r></w:p>",
       R"(["x\"y"])",
       "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr></w:pPr><w:r w:rsidR=\"x&quot;y\"><w:t>"
       "x&quot;y</w:t></w:r></w:p>"},
      {"an empty value leaves the element empty, in the short form", text_paragraph,
       R"(["", "z"])", "<w:p><w:r><w:t/></w:r></w:p><w:p><w:r><w:t>z</w:t></w:r></w:p>"},
      {"values keep other scripts and placeholder bytes", text_paragraph,
       R"(["über ☃", "${i} {x} $", "& < > ' \""])",
       "<w:p><w:r><w:t>über ☃</w:t></w:r></w:p><w:p><w:r><w:t>${i} {x} $</w:t></w:r></w:p>"
       "<w:p><w:r><w:t>&amp; &lt; &gt; &apos; &quot;</w:t></w:r></w:p>"},
      {"the paragraph as the serialiser writes it",
       "<w:p><w:r><w:t xml:space='preserve'>it's &#233; \"${i}\" <![CDATA[<${i}>]]></w:t></w:r></w:p>",
       R"("v")",
       "<w:p><w:r><w:t xml:space=\"preserve\">it&apos;s é &quot;v&quot; &lt;v&gt;</w:t></w:r></w:p>"},
      {"a comment holds the value as the text does, unread", "<w:p><!-- ${i} --><w:t>${i}</w:t></w:p>",
       R"(["a&b'"])", "<w:p><!-- a&amp;b' --><w:t>a&amp;b&apos;</w:t></w:p>"},
      {"every paragraph holding the placeholder is expanded in its place",
       list_paragraph("${i}") + "<w:p/>" + text_paragraph, R"(["a", ["b"]])",
       list_paragraph("a", "0") + list_paragraph("b", "1") + "<w:p/>" +
           "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>"},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.value);
    EXPECT_EQ(replace_content_by_query_list(document("<w:p/>" + c.body), "//w:p", "${i}",
                                            value.root(), 0),
              document("<w:p/>" + c.expected))
        << c.name;
  }
  // A NUL makes the copy unreadable, also where the level overwrites it.
  const auto nul = parse_json(R"(["a\u0000b"])");
  // A NUL in the value makes the copy unparseable, so the call throws. This holds even where the
  // value lands in w:val and the level would replace it.
  for (const std::string& paragraph : {text_paragraph, std::string("<w:p><w:ilvl w:val=\"${i}\"/></w:p>")})
    EXPECT_THROW(replace_content_by_query_list(document(paragraph), "//w:p", "${i}", nul.root(), 0),
                 base::FatalError)
        << paragraph;
}

// What the text asks for: each list entry fills a copy of the paragraph text, then the
// level edit is made on it, depth first.
void append_list_one_by_one(std::string& out, const std::string& paragraph_text,
                            const base::json::Value& value, std::uint8_t level) {
  // Reference for the list fill. Arrays recurse with the level raised by one in uint8_t, so 255
  // wraps to 0. Each leaf replaces every "${i}" with its XML text, then replace_attribute_in_tag
  // parses the copy, sets every w:ilvl w:val and serialises it.
  if (value.is_array()) {
    for (const auto& element : value.elements())
      append_list_one_by_one(out, paragraph_text, element, static_cast<std::uint8_t>(level + 1));
    return;
  }
  const std::string filled = base::text::replace_all(paragraph_text, "${i}", json_value_to_xml_text(value));
  out += replace_attribute_in_tag(filled, "//w:ilvl", "w:val", std::to_string(level));
}

TEST(XmlList, RandomParagraphsFillAsIfEachCopyWereParsedOnItsOwn) {
  // The level variants cover no w:ilvl, a fixed level, one without a value, one holding the
  // placeholder and two elements.
  const Strings levels = {"", "<w:ilvl w:val=\"3\"/>", "<w:ilvl/>", "<w:ilvl w:val=\"${i}\"/>",
                          "<w:ilvl w:val='1'/><w:ilvl  b=\"${i}\" ></w:ilvl>"};
  // The pieces put the placeholder and its fragments into references, CDATA, comments and
  // processing instructions, which the serialiser rewrites.
  const Strings pieces = {"${i}", "x", "&amp;", "&lt;", "&apos;", "'", "\"", ">", "&#233;",
                          "$", "{", "}", " ", "\r\n", "${", "<![CDATA[<${i}>]]>", "<!--${i}-->",
                          "<?pi ${i}?>", "<w:t></w:t>", "<w:t a=\"${i}&quot;\"/>"};
  // The cells are values that can form references, markup, comment or instruction ends, or the
  // placeholder again.
  const Strings cells = {"\"'\"", "\"&\"", "\"${i}\"", "\"\"", "\"amp;\"", "\"#38;\"",
                         "\"<w:t>\"", "\"$\"", "\"{i}\"", "1.50", "null", "\"\\t\\n\"",
                         "\"é\"", "\"--\"", "\"?>\"", "{\"a\": 1}"};
  std::mt19937 random(31);
  const auto pick = [&](const Strings& from) { return from[random() % from.size()]; };
  // A value is a leaf at depth over 2 or with one chance in three. Otherwise it is an array of
  // zero to three values with commas between them.
  const std::function<std::string(int)> list_value = [&](int depth) {
    if (depth > 2 || random() % 3 == 0) return pick(cells);
    std::string out = "[";
    for (int n = random() % 4; n > 0; --n) out += list_value(depth + 1) + (n > 1 ? "," : "");
    return out + "]";
  };
  for (int round = 0; round < 500; ++round) {
    std::string paragraph = "<w:p><w:pPr>" + pick(levels) + "</w:pPr><w:t>";
    for (int piece = random() % 5; piece >= 0; --piece) paragraph += pick(pieces);
    paragraph += "${i}</w:t></w:p>";
    const std::string value_text = list_value(0);
    const auto value = parse_json(value_text);
    // The XPath matches nothing, so the call only parses and serialises the paragraph. This gives
    // the text each copy is filled from.
    const std::string paragraph_text = replace_attribute_in_tag(paragraph, "//nothing", "a", "b");
    std::string copies;
    // Starting at 255 puts the top-level array's elements at level 0, as the fill does.
    append_list_one_by_one(copies, paragraph_text, value.root(), 255);
    // Empty arrays give no copies, and the emptied wrapper serialises as "<t/>".
    EXPECT_EQ(replace_content_by_query_list("<t>" + paragraph + "</t>", "//w:p", "${i}",
                                            value.root(), 0),
              copies.empty() ? "<t/>" : "<t>" + copies + "</t>")
        << paragraph << " " << value_text;
  }
}

// A long list goes into the document's text as one piece, between what stands around it.
TEST(XmlList, LongListLandsBetweenItsNeighbours) {
  // 20000 entries alternate a plain string at level 0 and a one-element array at level 1. Every
  // "&" must come back as "&amp;".
  std::string values = "[";
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = fmt::format("Entry {} & more", i);
    values += (i ? "," : "") + (i % 2 ? "[\"" + text + "\"]" : "\"" + text + "\"");
    expected += list_paragraph(fmt::format("- Entry {} &amp; more", i), i % 2 ? "1" : "0");
  }
  const auto value = parse_json(values + "]");
  const std::string out = replace_content_by_query_list(
      document("<w:p>before</w:p>" + list_paragraph("- ${items}") + "<w:p>after</w:p>"), "//w:p",
      "${items}", value.root(), 0).value_or("");
  // EXPECT_TRUE keeps a mismatch from printing strings this long.
  EXPECT_TRUE(out == document("<w:p>before</w:p>" + expected + "<w:p>after</w:p>"));
}

// A text that an earlier edit gave is read without parsing when nothing in it can change:
// the result must be what parsing it gives, every time.
TEST(XmlFill, TextsOfEarlierEditsGiveWhatParsingGives) {
  // Every call runs with the last argument true and then false, and the two results must match for
  // each body and placeholder.
  const auto value = parse_json(R"(["v1", ["v2"]])");
  const auto ticked = parse_json("true");
  const std::string para = "<w:p><w:r><w:t>${a} it&apos;s</w:t></w:r></w:p>";
  // The bodies include texts with no paragraph, "<w:p>" inside a comment, an instruction or an
  // attribute, and an apostrophe in its serialised form.
  const Strings bodies = {
      para,
      "<w:p><w:r><w:t>${it's}</w:t></w:r></w:p>",  // the apostrophe as the serialiser writes it
      "<w:tbl><w:tr><w:tc/></w:tr></w:tbl>",        // no paragraph at all
      "<!-- <w:p> -->" + para,
      "<?pi <w:p/>?><w:pPr/>",
      "<w:pPr/><w:p/>",
      content_control("${a}") + content_control("${it's}") + form_field("${b&amp;c}"),
      R"(<x a="&lt;w:p&gt;"/>)",
  };
  const Strings placeholders = {"${a}", "${it's}", "${b&amp;c}", "${zz}"};
  for (const std::string& body : bodies) {
    // What an edit writes is what the serialiser makes of the text.
    const std::string text = replace_attribute_in_tag(document(body), "//none", "x", "y");
    for (const std::string& placeholder : placeholders) {
      SCOPED_TRACE(body + " " + placeholder);
      EXPECT_EQ(replace_content_by_query_list(text, "//w:p", placeholder, value.root(), 0, true),
                replace_content_by_query_list(text, "//w:p", placeholder, value.root(), 0, false));
      EXPECT_EQ(replace_content_by_query_checkbox(text, placeholder, ticked.root(), 0, true),
                replace_content_by_query_checkbox(text, placeholder, ticked.root(), 0, false));
    }
  }
}

// 100000 nested paragraphs check that parsing, matching and writing survive deep nesting.
TEST(XmlFillDeep, DeepDocumentsAndMalformedInput) {
  std::string open;
  std::string close;
  for (int i = 0; i < 100000; ++i) {
    open += "<w:p>";
    close += "</w:p>";
  }
  const std::string xml = "<b>" + open + "${i}" + close + "</b>";
  const auto value = parse_json(R"(["x"])");
  const std::string filled = "<b>" + open + "x" + close + "</b>";
  // Compared without printing: a difference would flood the log.
  EXPECT_TRUE(replace_content_by_query_list(xml, "//w:p", "${i}", value.root(), 0) == filled);
  // There is no checkbox, so the text comes back as it was.
  EXPECT_TRUE(replace_content_by_query_checkbox(xml, "${i}", value.root(), 0) == xml);
  const Strings group = {"${i}"};
  const auto column = parse_json(R"([["x"]])");
  // "/b/w:p" matches only the outermost paragraph. The one-entry column gives a single copy with
  // "x" in place.
  EXPECT_TRUE(replace_content_by_query_table(xml, "/b/w:p", group, column.root(), 0) == filled);

  // Each of the three functions must throw on an unclosed element, a stray end tag and a duplicate
  // attribute.
  for (const std::string broken : {"<b><w:p>", "<b></w:p>", "<b a=\"1\" a=></b>"}) {
    EXPECT_THROW(replace_content_by_query_checkbox(broken, "${i}", value.root(), 0), base::FatalError);
    EXPECT_THROW(replace_content_by_query_list(broken, "//w:p", "${i}", value.root(), 0), base::FatalError);
    EXPECT_THROW(replace_content_by_query_table(broken, "//w:p", group, value.root(), 0), base::FatalError);
  }
}

std::string row(std::string_view cells) { return fmt::format("<w:tr>{}</w:tr>", cells); }
std::string cell(std::string_view text) {
  return fmt::format("<w:tc><w:p><w:r><w:t>{}</w:t></w:r></w:p></w:tc>", text);
}
// The table is followed by an empty paragraph so the expansion's effect on what follows the rows
// shows.
std::string table(std::string_view rows) {
  return document(fmt::format("<w:tbl><w:tblPr/>{}</w:tbl><w:p/>", rows));
}

// The rows holding the group's texts form a block, and the block is copied once per entry of the
// first column. Each copy puts in the values of that row index.
TEST(XmlTable, RowWalk) {
  const Strings group = {"${a}", "${b}"};
  const auto columns = parse_json(R"([["a1", "a2", "a3"], ["b1", "b2", "b3"]])");
  const std::string head = row(cell("head"));
  struct Case {
    const char* name;
    std::string rows;
    std::string expected;
    const char* values = nullptr;
    // A case without values uses the shared columns, and max 0 means no limit.
    std::uint64_t max = 0;
  };
  // For the unequal columns, the first column's three entries set the copy count, and "null" is
  // written where the second column has no entry. An object as first column counts its two
  // members.
  const std::vector<Case> cases = {
      {"one row holding both placeholders",
       head + row(cell("${a}") + cell("${b}")) + row(cell("tail")),
       head + row(cell("a1") + cell("b1")) + row(cell("a2") + cell("b2")) +
           row(cell("a3") + cell("b3")) + row(cell("tail"))},
      {"a block over two rows, a row without hits between them stays",
       row(cell("${a}")) + row(cell("mid")) + row(cell("${b}")),
       row(cell("mid")) + row(cell("a1")) + row(cell("b1")) + row(cell("a2")) + row(cell("b2")) +
           row(cell("a3")) + row(cell("b3"))},
      {"first text in two rows completes the block before the second text is seen",
       row(cell("${a} x")) + row(cell("${a} y")) + row(cell("${b}")),
       row(cell("a1 x")) + row(cell("a1 y")) + row(cell("a2 x")) + row(cell("a2 y")) +
           row(cell("a3 x")) + row(cell("a3 y")) + row(cell("${b}"))},
      {"columns of unequal length", row(cell("${a}") + cell("${b}")),
       row(cell("1") + cell("x")) + row(cell("2") + cell("null")) + row(cell("3") + cell("null")),
       R"([[1, 2, 3], ["x"]])"},
      {"first column an object counts its members", row(cell("${a}${b}")),
       row(cell("nullnull")) + row(cell("nullnull")), R"([{"k": 1, "l": 2}])"},
      {"values escaped and read back", row(cell("${a}") + cell("${b}")),
       row(cell("&amp; &lt;") + cell("&gt; &quot; &apos;")),
       R"([["& <"], ["> \" '"]])"},
      {"a value that looks like a later placeholder is replaced again", row(cell("${a}${b}")),
       row(cell("bb")), R"([["${b}"], ["b"]])"},
      {"no row holds the group", row(cell("none")), row(cell("none"))},
      {"two blocks, max 1", row(cell("${a}${b}")) + row(cell("${b}${a}")),
       row(cell("a1b1")) + row(cell("a2b2")) + row(cell("a3b3")) + row(cell("${b}${a}")),
       nullptr, 1},
      {"two blocks, no limit", row(cell("${a}${b}")) + row(cell("${b}${a}")),
       row(cell("a1b1")) + row(cell("a2b2")) + row(cell("a3b3")) + row(cell("b1a1")) +
           row(cell("b2a2")) + row(cell("b3a3"))},
      {"more hits than texts: nothing changes",
       row(cell("${a}")) + row(cell("${a}${b}")) + row(cell("${b}")),
       row(cell("${a}")) + row(cell("${a}${b}")) + row(cell("${b}"))},
  };
  for (const auto& c : cases) {
    // A case's own document is parsed only when it gives values, and it must outlive the reference
    // taken from it.
    const auto own = c.values ? parse_json(c.values) : base::json::Document();
    const base::json::Value& values = c.values ? own.root() : columns.root();
    EXPECT_EQ(replace_content_by_query_table(table(c.rows), "//w:tbl/w:tr", group, values, c.max),
              table(c.expected))
        << c.name;
  }
  // An XPath that matches no row and one that does not parse both give nullopt.
  EXPECT_EQ(replace_content_by_query_table(table(head), "//w:tbl/w:foo", group, columns.root(), 0),
            std::nullopt);
  EXPECT_EQ(replace_content_by_query_table(table(head), "//[", group, columns.root(), 0),
            std::nullopt);
  // The placeholder inside an attribute value: a double quote in the value stays data.
  const auto quote = parse_json(R"([["\"q\""], ["x"]])");
  // The value is escaped as "&quot;" inside the attribute value, so the copy still parses.
  EXPECT_EQ(replace_content_by_query_table("<t><w:tr v=\"${a}\">${b}</w:tr></t>", "//w:tr", group,
                                           quote.root(), 0),
            "<t><w:tr v=\"&quot;q&quot;\">x</w:tr></t>");
}

// What the text asks for: each copy is the template text with the values put in, parsed
// and serialised on its own.
std::string filled_one_by_one(const std::string& row_text, const Strings& group,
                              const base::json::Value& values) {
  // Reference for the table fill. The first column's length sets the copy count. For each group
  // text in order, occurrences are found in the current copy and the value goes into the new text,
  // so a value is not searched for the same text again. A later group text can still match it, as
  // with "${b}" filled by "b". Each copy is then parsed and serialised.
  std::string out;
  for (std::size_t w = 0; w < values[std::size_t{0}].length(); ++w) {
    std::string copy = row_text;
    for (std::size_t j = 0; j < group.size(); ++j) {
      std::string next;
      std::size_t done = 0;
      for (auto at = copy.find(group[j]); at != std::string::npos; at = copy.find(group[j], done)) {
        next += copy.substr(done, at - done) + json_value_to_xml_text(values[j][w]);
        done = at + group[j].size();
      }
      copy = next + copy.substr(done);
    }
    out += replace_attribute_in_tag(copy, "//nothing", "a", "b");
  }
  return out;
}

TEST(XmlTable, CopiesReadAsIfEachWereParsedOnItsOwn) {
  struct Case {
    std::string row;
    Strings group;
    const char* values;
  };
  // The first case mixes attributes, empty values and a number. The others use texts that cut into
  // "&amp;" and one that is also an element and attribute name, "NAME".
  const std::vector<Case> cases = {
      {"<w:tr w:a=\"${a}\"><w:t>${a}|${b}</w:t><w:t>${b}</w:t><w:t/></w:tr>",
       {"${a}", "${b}"},
       R"([["it's", "", "x&y\r\n", "${b}", "a\tb"], ["<\"'>", "", "&amp;", "q", 1e21]])"},
      {"<w:tr><!--${a}--><?pi ${b}?><w:t>${b}</w:t></w:tr>", {"${a}", "${b}"},
       R"([["-", "a'b"], ["c", ""]])"},
      {"<w:tr><w:t>x&amp;y ${a}</w:t></w:tr>", {"amp;", "${a}"},
       R"([["lt;", "#38;", "q", "apos;"], ["1", "2", "3", "4"]])"},
      {"<w:tr><w:NAME w:NAME=\"NAME\">v</w:NAME></w:tr>", {"NAME"}, R"([["t", "p"]])"},
  };
  for (const auto& c : cases) {
    const auto values = parse_json(c.values);
    EXPECT_EQ(replace_content_by_query_table("<t>" + c.row + "</t>", "//w:tr", c.group,
                                             values.root(), 0),
              "<t>" + filled_one_by_one(c.row, c.group, values.root()) + "</t>")
        << c.row;
  }
  // A NUL in a value makes the filled copy unparseable, so the call throws.
  const auto nul = parse_json(R"([["a\u0000b"]])");
  EXPECT_THROW(replace_content_by_query_table("<t><w:tr>${a}</w:tr></t>", "//w:tr",
                                              Strings{"${a}"}, nul.root(), 0),
               base::FatalError);
  // A group text that takes away an end tag leaves every copy unbalanced, which also throws.
  const auto broken = parse_json(R"([["x"]])");
  EXPECT_THROW(replace_content_by_query_table("<t><w:tr><w:t>${a}</w:t></w:tr></t>", "//w:tr",
                                              Strings{"</w:t>"}, broken.root(), 0),
               base::FatalError);
  // Texts that take markup away leave each copy unbalanced ("<r>p<r>pq</r>", then
  // "<r>pq</r>q</r>"), although the two copies together would balance.
  const auto unbalanced = parse_json(R"([["Y", "Z"], ["q", "q"], ["p", "p"]])");
  EXPECT_THROW(replace_content_by_query_table("<t><r>Y</r><r>${a}</r><r>Z</r></t>", "//r",
                                              Strings{"${a}", "<r>Z", "Y</r>"},
                                              unbalanced.root(), 0),
               base::FatalError);
}

// Rows and values drawn from pieces that are known to be tricky: references, quotes,
// placeholders that values may recreate, empty values that leave elements empty.
TEST(XmlTable, RandomRowsFillAsIfEachCopyWereParsedOnItsOwn) {
  // The texts cover placeholders, references and their tails, quotes, ">" and braces. The cells
  // include values that recreate "${b}" or look like references.
  const std::vector<std::string> texts = {"${a}", "${b}", "x", "&amp;", "&lt;", "&apos;", "'",
                                          "\"", ">", "amp;", "$", "{", "}", " ", "\r\n"};
  const std::vector<std::string> cells = {"\"'\"", "\"&\"", "\"${b}\"", "\"\"", "\"amp;\"",
                                          "\"#38;\"", "\"<w:t>\"", "\"$\"", "\"{b}\"", "1.50",
                                          "null", "\"\\t\\n\""};
  std::mt19937 random(20240607);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  // Quotes in attribute values only as references.
  const auto pick_value = [&] {
    const std::string text = pick(texts);
    return text == "\"" ? std::string("&quot;") : text;
  };
  const Strings group = {"${a}", "${b}"};
  for (int round = 0; round < 300; ++round) {
    std::string row = "<w:tr w:v=\"" + pick_value() + pick_value() + "\">";
    for (int element = random() % 4; element >= 0; --element) {
      std::string inner;
      for (int piece = random() % 4; piece > 0; --piece) inner += pick(texts);
      row += "<w:t w:a=\"" + pick_value() + "\">" + inner + "</w:t>";
      if (random() % 3 == 0) row += "<!--${a}-->";
    }
    row += "<w:t>${a}${b}</w:t></w:tr>";
    // There are two columns of three cells, so every complete row expands into three copies.
    std::string values = "[[";
    for (int w = 0; w < 3; ++w) values += pick(cells) + (w < 2 ? "," : "");
    values += "],[";
    for (int w = 0; w < 3; ++w) values += pick(cells) + (w < 2 ? "," : "");
    values += "]]";
    const auto parsed = base::json::parse(values);
    ASSERT_FALSE(parsed.error) << values;
    const std::string row_text = replace_attribute_in_tag(row, "//nothing", "a", "b");
    std::string expected;
    // When the reference throws because a copy does not parse, the fill must throw too, and the
    // round ends there.
    try {
      expected = "<t>" + filled_one_by_one(row_text, group, parsed.document.root()) + "</t>";
    } catch (const base::FatalError&) {
      EXPECT_THROW(replace_content_by_query_table("<t>" + row + "</t>", "//w:tr", group,
                                                  parsed.document.root(), 0),
                   base::FatalError)
          << row << " " << values;
      continue;
    }
    EXPECT_EQ(replace_content_by_query_table("<t>" + row + "</t>", "//w:tr", group,
                                             parsed.document.root(), 0),
              expected)
        << row << " " << values;
  }
}

// Any group, including texts that cut through references or markup, against the filled
// copies parsed one by one; both ways must also agree on which copies do not parse.
TEST(XmlTable, RandomGroupsFillAsIfEachCopyWereParsedOnItsOwn) {
  // Groups have one to three texts, half drawn from texts that cut through markup or references
  // and half from placeholders. "${c}" appears in a row only through the final text tag.
  const Strings pieces = {"${a}", "${b}", "${", "a}", "{b}", "$",     "x",  "&amp;",
                          "&lt;", "&gt;", "&quot;", "&apos;", "&#160;", "&#38;", "'", ">",
                          "amp;", " ",    "\r\n", "=",  "/",     ";",  "&#x26;"};
  const Strings odd_texts = {"a}", "amp;", "&", ";", "$", "x", "=", "w:t", "t>", "<w:t", "\"",
                             " ", "/", "&quot;", "&amp;", "'", "--", "?"};
  const Strings cells = {"\"'\"", "\"&\"", "\"${b}\"", "\"\"", "\"amp;\"", "\"#38;\"",
                         "\"<w:t>\"", "\"{b}\"", "1.50", "null", "\"\\t\\n\"", "\"\\\"\"",
                         "\">\"", "\"</w:t>\"", "\"&amp;\"", "\"${a}\"", "\"a}\"", "\"--\"",
                         "\"?\"", "\"=\""};
  std::mt19937 random(7);
  const auto pick = [&](const Strings& from) { return from[random() % from.size()]; };
  // Quotes and ">" in attribute values only as references.
  const auto value_piece = [&] {
    const std::string text = pick(pieces);
    return text == "'" ? std::string("&apos;") : text == ">" ? std::string("&gt;") : text;
  };
  const auto replaced = [](std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t done = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, done)) {
      out.append(text.substr(done, at - done)).append(to);
      done = at + from.size();
    }
    return out.append(text.substr(done));
  };
  for (int round = 0; round < 3000; ++round) {
    Strings group;
    for (int g = random() % 3; g >= 0; --g)
      group.push_back(random() % 2 ? pick(odd_texts) : pick({"${a}", "${b}", "${c}"}));
    std::string row = "<w:tr";
    if (random() % 2) row += " w:v=\"" + value_piece() + value_piece() + value_piece() + "\"";
    row += ">";
    for (int element = random() % 4; element >= 0; --element) {
      std::string inner;
      for (int piece = random() % 4; piece > 0; --piece) inner += pick(pieces);
      switch (random() % 6) {
        // The comment text is trimmed of "--" and ">" before it is placed in the comment.
        case 0: row.append("<!--").append(replaced(replaced(inner, "--", "-"), ">", "")).append("-->"); break;
        // "?>" is removed so the instruction cannot end early.
        case 1: row.append("<?pi ").append(replaced(inner, "?>", "")).append("?>"); break;
        case 2:
          row += "<w:t w:a=\"" + value_piece() + "\" w:b='" + value_piece() + "'>" + inner +
                 "</w:t>";
          break;
        case 3: row += "<![CDATA[" + inner + "]]>"; break;
        case 4: row += "<w:t></w:t>"; break;
        default: row += "<w:t>" + inner + "</w:t>";
      }
    }
    // The group's texts that can stand in text, so that most rows complete a block.
    row += "<w:t>";
    // Texts holding "<", ">", "&" or a double quote stay out of the text tag, which keeps the row
    // well formed.
    for (const auto& text : group)
      if (text.find_first_of("<>&\"") == std::string::npos) row += text;
    row += "</w:t></w:tr>";
    std::string values = "[";
    for (std::size_t j = 0; j < group.size(); ++j) {
      values += j ? ",[" : "[";
      for (int w = random() % 4; w > 0; --w) values += pick(cells) + (w > 1 ? "," : "");
      values += "]";
    }
    values += "]";
    const auto parsed = base::json::parse(values);
    ASSERT_FALSE(parsed.error) << values;
    const base::json::Value& columns = parsed.document.root();

    const std::string row_text = replace_attribute_in_tag(row, "//nothing", "a", "b");
    // A text is looked for as the serialised row writes it: an apostrophe as "&apos;".
    Strings searched;
    // A group text is looked for as the serialised row writes it, so an apostrophe in the text
    // must be searched as "&apos;".
    for (const auto& text : group) searched.push_back(replaced(text, "'", "&apos;"));
    // If any text is absent from the serialised row, the block never completes and the row must
    // come back as serialised.
    const bool complete = std::all_of(searched.begin(), searched.end(), [&](const std::string& text) {
      return row_text.find(text) != std::string::npos;
    });
    std::optional<std::string> expected;
    // A throw on either side leaves its optional empty, so the fill and the reference must also
    // agree on which rows fail.
    try {
      expected = complete ? filled_one_by_one(row_text, searched, columns) : row_text;
    } catch (const base::FatalError&) {
    }
    std::optional<std::string> got;
    try {
      got = replace_content_by_query_table("<t>" + row + "</t>", "//w:tr", group, columns, 0);
    } catch (const base::FatalError&) {
    }
    // With no copies the wrapper serialises as "<t/>".
    if (expected) expected = expected->empty() ? "<t/>" : "<t>" + *expected + "</t>";
    EXPECT_EQ(got, expected) << row << " " << values << " " << testing::PrintToString(group);
  }
}

TEST(XmlTable, NestedTablesAreSafe) {
  const Strings group = {"${a}"};
  const auto values = parse_json(R"([["1", "2"]])");
  const std::string nested =
      "<t><w:tbl><w:tr><w:tc><w:tbl><w:tr>${a}</w:tr></w:tbl></w:tc></w:tr></w:tbl></t>";
  // The outer row holds the placeholder and completes the block; the inner row then lies in
  // a removed row and is filled there, never written back.
  EXPECT_EQ(replace_content_by_query_table(nested, "//w:tbl/w:tr", group, values.root(), 0),
            "<t><w:tbl><w:tr><w:tc><w:tbl><w:tr>1</w:tr></w:tbl></w:tc></w:tr><w:tr><w:tc><w:tbl>"
            "<w:tr>2</w:tr></w:tbl></w:tc></w:tr></w:tbl></t>");
}

class XmlFillLines : public testing::Test {
 protected:
  // Logging at level 3 to stdout during each test, reset to level 0 afterwards, keeps the captured
  // lines from spreading into other tests.
  void SetUp() override { base::log::init_logging(3, tavrolin::platform::write_stdout); }
  void TearDown() override { base::log::init_logging(0, tavrolin::platform::write_stdout); }
  // Strips the stamps so the captured output can be compared exactly.
  static std::string unstamped(const std::string& out) { return without_stamps(out); }
};

// Each call logs its arguments at debug level, and the list fill also logs the w:ilvl edit it
// makes. The group is written as a JSON array with quotes and backslashes escaped. An XPath that
// does not parse gives an ERROR line, and one that yields no node set gives a WARN line.
TEST_F(XmlFillLines, DebugAndErrorLines) {
  const auto value = parse_json(R"(["v"])");
  const Strings group = {"${a}", "say \"x\\y\""};
  testing::internal::CaptureStdout();
  replace_content_by_query_checkbox("<b/>", "${cb}", value.root(), 0);
  replace_content_by_query_list("<b><w:p><w:ilvl/>${i}</w:p></b>", "//w:p", "${i}", value.root(), 0);
  replace_content_by_query_list("<b/>", "//[", "${i}", value.root(), 0);
  replace_content_by_query_table("<b/>", "//w:tr", group, value.root(), 0);
  replace_content_by_query_table("<b/>", "count(/b)", group, value.root(), 0);
  EXPECT_EQ(unstamped(testing::internal::GetCapturedStdout()),
            "[\x1b[37mDEBUG\x1b[0m] tavrolin::xml (replace_content_by_query_checkbox) contains: ${cb}\n"
            "[\x1b[37mDEBUG\x1b[0m] tavrolin::xml (replace_content_by_query_list) tag: //w:p contains: ${i}\n"
            "[\x1b[37mDEBUG\x1b[0m] tavrolin::xml (replace_attribute_in_tag) tag: //w:ilvl attribute: w:val value: 0\n"
            "[\x1b[37mDEBUG\x1b[0m] tavrolin::xml (replace_content_by_query_list) tag: //[ contains: ${i}\n"
            "[\x1b[31mERROR\x1b[0m] tavrolin::xml Syntax Error in XPath: Unrecognized node test at offset 2\n"
            "[\x1b[37mDEBUG\x1b[0m] tavrolin::xml (replace_content_by_query_table) //w:tr [\"${a}\", \"say \\\"x\\\\y\\\"\"]\n"
            "[\x1b[37mDEBUG\x1b[0m] tavrolin::xml (replace_content_by_query_table) count(/b) [\"${a}\", \"say \\\"x\\\\y\\\"\"]\n"
            "[\x1b[33mWARN\x1b[0m] tavrolin::xml Type Error: Expression does not evaluate to node set\n");
}

TEST_F(XmlFillLines, ParagraphsInsideAnExpandedOneShowTheirLinesToo) {
  const auto value = parse_json(R"(["v", ["w"]])");
  testing::internal::CaptureStdout();
  const auto out = replace_content_by_query_list("<b><w:p>A<w:p>${i}</w:p></w:p></b>", "//w:p",
                                                 "${i}", value.root(), 0);
  const std::string ilvl =
      "[\x1b[37mDEBUG\x1b[0m] tavrolin::xml (replace_attribute_in_tag) tag: //w:ilvl attribute: "
      "w:val value: ";
  // The value has two leaves at levels 0 and 1, so each expansion logs two w:ilvl edits. Four edit
  // lines mean the inner paragraph, though not written back, was expanded on its own.
  EXPECT_EQ(unstamped(testing::internal::GetCapturedStdout()),
            "[\x1b[37mDEBUG\x1b[0m] tavrolin::xml (replace_content_by_query_list) tag: //w:p "
            "contains: ${i}\n" +
                ilvl + "0\n" + ilvl + "1\n" +  // the outer paragraph
                ilvl + "0\n" + ilvl + "1\n");  // the inner one, copied out of the document
  EXPECT_EQ(out, "<b><w:p>A<w:p>v</w:p></w:p><w:p>A<w:p>w</w:p></w:p></b>");
}

}  // namespace
}  // namespace tavrolin::document
