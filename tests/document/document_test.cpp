/*
 * Checks the document layer, which works on a package held as part paths mapped to part texts. The
 * helpers build content types, overrides and document parts, so inputs and expected packages are
 * written the same way. The tests cover the repair that removes markup splitting a "${...}"
 * placeholder, the listing of placeholder names and style ids, newline stripping and content
 * insertion before the body's own section properties. They also cover renaming the main part to
 * word/document.xml and open_document, which runs that renaming and then the repair. Random rounds
 * parse every part with pugixml before and after the repair, to show it removes markup and keeps
 * the text.
 */
#include "document/document.hpp"

#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/log.hpp"
#include "platform/console.hpp"
#include "support/log_capture.hpp"

namespace tavrolin::document {
namespace {

using Names = std::vector<std::string>;

// Every generated part starts with this declaration and its CRLF. The StripNewlines test relies on
// that CRLF, because it expects the CRLF to vanish from document.xml but stay in
// [Content_Types].xml.
constexpr std::string_view kDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::string_view kW =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// type_suffix completes the content type, so "header+xml" yields
// "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml". The tests mark each
// part's kind this way.
std::string override_xml(std::string_view part_name, std::string_view type_suffix) {
  return fmt::format(
      R"(<Override PartName="{}" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.{}"/>)",
      part_name, type_suffix);
}

// The overrides follow a CRLF after the Default entry, so the content-types part also holds a
// newline that newline stripping must leave alone.
std::string content_types(std::string_view overrides) {
  return fmt::format(
      "{}<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "\r\n{}</Types>",
      kDecl, overrides);
}

// Wraps body in w:body and w:document and puts the declaration in front, so a test can compare
// whole parts with the same wrapper on both sides.
std::string document_xml(std::string_view body) {
  return fmt::format("{}<w:document {}><w:body>{}</w:body></w:document>", kDecl, kW, body);
}

// Each case pairs an input with the exact text expected back. Markup goes only when it lies
// between a "${" and the next "}" and contains nothing the repair must keep.
TEST(FixSplitPlaceholders, RemovesMarkupInsideMatchesOnly) {
  const struct {
    std::string_view text, fixed;
  } cases[] = {
      // "$" ends one run, "{" starts the next.
      {"<w:r><w:t>$</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>{name}</w:t></w:r>",
       "<w:r><w:t>${name}</w:t></w:r>"},
      // As Word splits a name: spelling marks, a bookmark, revision ids.
      {R"(<w:r w:rsidR="00A1"><w:t>${</w:t></w:r><w:proofErr w:type="spellStart"/><w:bookmarkStart w:id="0" w:name="b"/>)"
       R"(<w:r w:rsidR="00B2"><w:rPr><w:lang w:val="en-GB"/></w:rPr><w:t>first_name</w:t></w:r><w:bookmarkEnd w:id="0"/>)"
       R"(<w:proofErr w:type="spellEnd"/><w:r><w:t>}</w:t></w:r>)",
       R"(<w:r w:rsidR="00A1"><w:t>${first_name}</w:t></w:r>)"},
      // Split inside the name: the end tags of the second run now close the first.
      {"<w:r><w:t>${na</w:t></w:r><w:r><w:t>me} after</w:t></w:r>",
       "<w:r><w:t>${name} after</w:t></w:r>"},
      // Split between "$" and "{" and again inside the name.
      {"<w:t>$</w:t><w:t>{a</w:t><w:t>b}</w:t>", "<w:t>${ab}</w:t>"},
      // The first "$" of "$$" stays text; the match starts at the second.
      {"<w:t>$${a}</w:t>", "<w:t>$${a}</w:t>"},
      {"<w:t>$$</w:t><w:t>{a}</w:t>", "<w:t>$${a}</w:t>"},
      // A ">" inside a quoted attribute value does not end the tag.
      {R"(${a</w:t><w:t xml:space="pre>x">b})", "${ab}"},
      {"${a</w:t><w:t v='>'>b}", "${ab}"},
      // Comments go whole, whatever they hold.
      {"${a<!-- x > <w:t> y -->b}", "${ab}"},
      // Entity references are text and stay as written.
      {"${a&amp;</w:t><w:t>&#233;b&lt;}", "${a&amp;&#233;b&lt;}"},
      // Line breaks are ordinary characters to the pattern.
      {"$\r\n<w:t>{a\n</w:t>b}", "$\r\n{a\nb}"},
      // Markup outside a match, and texts without a whole placeholder, stay.
      {"<w:p><w:t>$5 > {x} ${y</w:t></w:p>", "<w:p><w:t>$5 > {x} ${y</w:t></w:p>"},
      {"${a$</w:t><w:t>{b}", "${a${b}"},
      {"${a}${b}<x/>${c<x/>}", "${a}${b}<x/>${c}"},
      {"<w:t>$\xC3\xA9</w:t><w:t>{\xE2\x82\xAC}</w:t>", "<w:t>$\xC3\xA9{\xE2\x82\xAC}</w:t>"},
      // A tag that does not close inside the match is left alone.
      {R"(${a<w:t x="}">b})", R"(${a<w:t x="}">b})"},
      {"", ""},
  };
  // Streaming c.text into the failure message names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(fix_split_placeholders(c.text), c.fixed) << c.text;
}

TEST(FixSplitPlaceholders, LeavesWhatIsNoDocumentTextOrWouldBreakThePart) {
  const std::string_view unchanged[] = {
      // A "$" in an attribute value, then a run "{amount}".
      R"x(<w:sdt><w:sdtPr><w:alias w:val="Price ($)"/></w:sdtPr><w:sdtContent><w:p><w:r>)x"
      R"x(<w:t>{amount}</w:t></w:r></w:p></w:sdtContent></w:sdt>)x",
      R"(<w:p><w:pPr><w:pStyle w:val="x$"/></w:pPr><w:r><w:t>{y}</w:t></w:r></w:p>)",
      "<w:p><!-- $ --><w:r><w:t>{y}</w:t></w:r></w:p>",
      R"(<w:t x='$'>{y}</w:t>)",
      // Taking the markup out would leave end tags without their elements.
      "<w:p><w:r><w:t>$</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>{y}</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
      "<w:t>${a<w:b>c}</w:b></w:t>",
      "<w:t>${a</w:t><w:u>b}</w:u>",
      // Taking the markup out would lose what stands between: a table, a paragraph
      // break, a section, a picture, a tab, deleted text, the text of a CDATA section.
      "<w:p><w:r><w:t>US$</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc></w:tr>"
      "</w:tbl><w:p><w:r><w:t>{see below}</w:t></w:r></w:p>",
      "<w:p><w:r><w:t>US$</w:t></w:r></w:p><w:p><w:r><w:t>{see below}</w:t></w:r></w:p>",
      "<w:r><w:t>$</w:t></w:r><w:r><w:drawing><wp:inline/></w:drawing></w:r><w:r><w:t>{x}</w:t></w:r>",
      "<w:r><w:t>${a</w:t><w:tab/><w:t>b}</w:t></w:r>",
      "<w:r><w:t>$</w:t></w:r><w:del><w:r><w:delText>x</w:delText></w:r></w:del><w:r><w:t>{y}</w:t></w:r>",
      "<w:r><w:t>Cost $</w:t></w:r><w:r><w:t><![CDATA[ (approx.) ]]></w:t></w:r><w:r><w:t>{note}</w:t></w:r>",
      // The namespace a removed tag declares is used after the match.
      R"(<w:r><w:t>Dear $</w:t></w:r><w:r xmlns:zz="urn:zz"><w:t>{name}</w:t><zz:mark/></w:r>)",
      // A processing instruction ends at "?>", whatever it holds.
      "<w:t>X<?pi > $?</a><a>>{y} <b ?></w:t>",
  };
  // Each of these texts must come back byte for byte. A single changed character in a "$" that
  // only looks like a placeholder start would show here.
  for (std::string_view text : unchanged) EXPECT_EQ(fix_split_placeholders(text), text) << text;
  // The real split placeholder after such a "$" is still repaired, and so is one after
  // a processing instruction with a quote in it.
  EXPECT_EQ(fix_split_placeholders(R"(<w:pStyle w:val="x$"/><w:t>{y}</w:t><w:t>$</w:t><w:t>{z}</w:t>)"),
            R"(<w:pStyle w:val="x$"/><w:t>{y}</w:t><w:t>${z}</w:t>)");
  EXPECT_EQ(fix_split_placeholders("<?app don't?><w:r><w:t>${na</w:t></w:r><w:r><w:t>me}</w:t></w:r>"),
            "<?app don't?><w:r><w:t>${name}</w:t></w:r>");
}

// Uses a pugixml tree walker to join the value of every node_pcdata node in document order.
// Attributes, comments, processing instructions and CDATA nodes are not node_pcdata, so they add
// nothing to the result.
std::string character_data(pugi::xml_document& doc) {
  struct Collect : pugi::xml_tree_walker {
    std::string text;
    bool for_each(pugi::xml_node& node) override {
      // Whitespace-only text counts here only because the parse at 159 keeps such nodes.
      if (node.type() == pugi::node_pcdata) text += node.value();
      return true;
    }
  } collect;
  doc.traverse(collect);
  return collect.text;
}

// Random paragraphs with "$", "{" and "}" spread over runs, attributes and comments: the
// repair keeps every well-formed part well-formed and takes out markup only.
TEST(FixSplitPlaceholders, KeepsRandomPartsWellFormed) {
  // A fixed seed makes all 3000 rounds the same on every run, so a failing part can be reproduced.
  std::mt19937 random(20261213);
  // "${" and "b}" let whole and half placeholders form across run, tag and comment boundaries.
  // "&amp;" checks that a reference stays text.
  const std::string_view pieces[] = {"$", "{", "}", "a", " ", "${", "b}", "&amp;"};
  // random() % 4 gives n from 0 to 3 and the loop runs n + 1 times, so each text has one to four
  // pieces. For example, n = 2 joins three pieces.
  const auto text = [&] {
    std::string t;
    for (int n = random() % 4; n >= 0; --n) t += pieces[random() % std::size(pieces)];
    return t;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    // Each body gets one to three paragraphs. Each paragraph gets one to four runs of the four
    // shapes below.
    for (int p = random() % 3; p >= 0; --p) {
      // Putting random text in the style attribute places "$" and braces inside attribute values.
      // Those must never start a match.
      body += fmt::format("<w:p><w:pPr><w:pStyle w:val=\"{}\"/></w:pPr>", text());
      for (int r = random() % 4; r >= 0; --r) {
        switch (random() % 4) {
          case 0: body += fmt::format("<w:r><w:t>{}</w:t></w:r>", text()); break;
          case 1: body += fmt::format("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">{}</w:t></w:r>", text()); break;
          // The comment text and two text tags in one run test a split inside a single run, next
          // to a comment that may hold "$" or "{".
          case 2: body += fmt::format("<!--{}--><w:r><w:t>{}</w:t><w:t>{}</w:t></w:r>", text(), text(), text()); break;
          // A table inside the paragraph is a structure the repair must not bridge. A placeholder
          // split around it must stay as it is.
          default: body += fmt::format("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>{}</w:t></w:r></w:p></w:tc></w:tr></w:tbl>", text());
        }
      }
      body += "</w:p>";
    }
    const std::string part = document_xml(body);
    const std::string fixed = fix_split_placeholders(part);
    pugi::xml_document before, after;
    // parse_ws_pcdata keeps whitespace-only text nodes, so a lost or moved " " piece changes
    // character_data.
    constexpr unsigned kBlanksToo = pugi::parse_default | pugi::parse_ws_pcdata;
    // The generated part must parse before the repaired one is judged. A failure here points at
    // the generator, not the repair.
    ASSERT_TRUE(before.load_string(part.c_str(), kBlanksToo)) << part;
    ASSERT_TRUE(after.load_string(fixed.c_str(), kBlanksToo)) << part << "\n" << fixed;
    // Only markup goes: the document's text stays as it was.
    EXPECT_EQ(character_data(before), character_data(after)) << part << "\n" << fixed;
  }
  // Inside a full part with declaration and namespace, a name split over two runs, the second one
  // bold, collapses into the first run. The second run's properties go with the removed markup.
  EXPECT_EQ(fix_split_placeholders(document_xml("<w:p><w:r><w:t>${na</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>me}</w:t></w:r></w:p>")),
            document_xml("<w:p><w:r><w:t>${name}</w:t></w:r></w:p>"));
}

// When the removed markup holds a text tag with xml:space="preserve", the text tag the placeholder
// starts in gains that attribute, or has an existing value replaced. The attribute is always
// written with double quotes after the tag's other attributes, so the trailing blank that moved in
// is kept.
TEST(FixSplitPlaceholders, TextTagKeepsBlanksThatMovedIntoIt) {
  const struct {
    std::string_view text, fixed;
  } cases[] = {
      // As LibreOffice splits "${first_name} " over two runs.
      {R"(<w:r><w:t>${first</w:t></w:r><w:r><w:t xml:space="preserve">_name} </w:t></w:r>)",
       R"(<w:r><w:t xml:space="preserve">${first_name} </w:t></w:r>)"},
      {R"(<w:t w:x="1">${a</w:t><w:t xml:space='preserve'>b} </w:t>)",
       R"(<w:t w:x="1" xml:space="preserve">${ab} </w:t>)"},
      {R"(<w:t xml:space="default">${a</w:t><w:t xml:space="preserve">b} </w:t>)",
       R"(<w:t xml:space="preserve">${ab} </w:t>)"},
      {R"(<w:t xml:space="preserve"> ${a</w:t><w:t xml:space="preserve">b} </w:t>)",
       R"(<w:t xml:space="preserve"> ${ab} </w:t>)"},
      // A second placeholder in the same text tag.
      {R"(<w:t>${a}, ${b</w:t><w:t xml:space="preserve">c} </w:t>)",
       R"(<w:t xml:space="preserve">${a}, ${bc} </w:t>)"},
      // Removed markup without a preserving text tag changes nothing else.
      {"<w:t>${a</w:t><w:t>b} </w:t>", "<w:t>${ab} </w:t>"},
      {R"(<w:t>${a</w:t><w:x xml:space="preserve"/><w:t>b} </w:t>)", "<w:t>${ab} </w:t>"},
      // The placeholder does not stand in a text tag.
      {R"(<w:tc>${a<w:t xml:space="preserve">b</w:t>} )", "<w:tc>${ab} "},
      {R"(${a<w:t xml:space="preserve">b</w:t>} )", "${ab} "},
  };
  for (const auto& c : cases) EXPECT_EQ(fix_split_placeholders(c.text), c.fixed) << c.text;
}

// Names come back in text order with duplicates kept. An empty name and surrounding spaces are
// kept as written. A match that still holds markup, or that never closes, yields no name.
TEST(ExtractPlaceholders, NamesInOrderWithDuplicates) {
  const struct {
    std::string_view text;
    Names names;
  } cases[] = {
      {"<w:t>${first} and ${second}, ${first}</w:t>", {"first", "second", "first"}},
      {"$${a}", {"a"}},
      {"${}", {""}},
      {"${ spaced name }", {" spaced name "}},
      // Markup left in a match is no part of a name: the repair left it there.
      {"$<w:t>{x</w:t>}", {}},
      {R"x(<w:alias w:val="Price ($)"/><w:t>{amount}</w:t>${total})x", {"total"}},
      {"${unclosed", {}},
      {"no placeholders {here}", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_placeholders(c.text), c.names) << c.text;
}

// A package with parts of several kinds; the header is listed twice and the footer is
// listed but absent.
PackageParts sample_package() {
  // styles.xml holds a split placeholder, and the normalize test expects it untouched. This shows
  // a styles part is not treated as a content part.
  const std::string overrides =
      override_xml("/word/document.xml", "document.main+xml") +
      override_xml("/word/header1.xml", "header+xml") +
      override_xml("/word/comments.xml", "comments+xml") +
      override_xml("/word/footer1.xml", "footer+xml") +
      override_xml("/word/header1.xml", "header+xml") +
      override_xml("/word/styles.xml", "styles+xml");
  // document.xml has a "$" split from "{first}", header1.xml a name split inside the name, and
  // comments.xml only a whole placeholder. This gives each part a different amount of repair.
  return {
      {"[Content_Types].xml", content_types(overrides)},
      {"word/document.xml",
       document_xml("<w:p><w:r><w:t>$</w:t></w:r><w:r><w:t>{first}</w:t></w:r></w:p>"
                    "<w:p><w:r><w:t>${second} and ${first}</w:t></w:r></w:p>")},
      {"word/header1.xml", "<w:hdr><w:r><w:t>${he</w:t></w:r><w:r><w:t>ad}</w:t></w:r></w:hdr>"},
      {"word/comments.xml", "<w:comments><w:t>${c}</w:t></w:comments>"},
      {"word/styles.xml", "<w:styles><w:t>${st</w:t><w:t>yle}</w:t></w:styles>"},
  };
}

// Only document.xml and header1.xml change. The header listed twice comes out as a single repair,
// and the footer that has an override but no part is not created.
TEST(NormalizePlaceholders, RepairsEveryContentPartAndNothingElse) {
  PackageParts parts = sample_package();
  normalize_placeholders(parts);
  PackageParts expected = sample_package();
  expected["word/document.xml"] = document_xml(
      "<w:p><w:r><w:t>${first}</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>${second} and ${first}</w:t></w:r></w:p>");
  expected["word/header1.xml"] = "<w:hdr><w:r><w:t>${head}</w:t></w:r></w:hdr>";
  EXPECT_EQ(parts, expected);
}

// All six kinds appear even when empty. "head" appears twice because header1.xml has two
// overrides, so the part is read once per override. An empty package still yields the six keys
// with empty lists.
TEST(GetVariables, ListsEveryKindInPartOrder) {
  PackageParts parts = sample_package();
  normalize_placeholders(parts);
  EXPECT_EQ(get_variables(parts), (NameLists{{"comments", {"c"}},
                                             {"document", {"first", "second", "first"}},
                                             {"endnotes", {}},
                                             {"footers", {}},
                                             {"footnotes", {}},
                                             {"headers", {"head", "head"}}}));
  const NameLists empty{{"comments", {}}, {"document", {}}, {"endnotes", {}},
                        {"footers", {}},  {"footnotes", {}}, {"headers", {}}};
  EXPECT_EQ(get_variables(PackageParts{}), empty);
}

// A byte that is not valid UTF-8 in one content part makes each of the three walks throw
// base::FatalError, instead of skipping the part or passing it through.
TEST(Walk, ContentPartThatIsNotUtf8EndsTheRun) {
  PackageParts parts = sample_package();
  parts["word/comments.xml"] = "<w:t>\xC3</w:t>";
  EXPECT_THROW(normalize_placeholders(parts), base::FatalError);
  EXPECT_THROW(get_variables(parts), base::FatalError);
  EXPECT_THROW(strip_newlines(parts), base::FatalError);
}

// All "\r\n" pairs are removed in one pass, then every "\n", while a lone "\r" stays. For example,
// "\r\r\n\n" loses the pair at its middle and becomes "\r\n", and dropping "\n" leaves "\r".
// Newlines inside attribute values go too.
TEST(StripNewlines, DropsCrLfThenLfInContentParts) {
  const struct {
    std::string_view text, stripped;
  } cases[] = {
      {"<w:t>a\r\nb</w:t>", "<w:t>ab</w:t>"},
      {"<w:t>a\nb</w:t>\n", "<w:t>ab</w:t>"},
      {"<w:t>a\rb</w:t>", "<w:t>a\rb</w:t>"},
      {"<w:t v=\"1\n2\">\r\r\n\n</w:t>", "<w:t v=\"12\">\r</w:t>"},
      {"\n\r", "\r"},
      {"\r", "\r"},
  };
  for (const auto& c : cases) {
    PackageParts parts = sample_package();
    parts["word/header1.xml"] = std::string(c.text);
    // A newline in styles.xml must survive, because it is not a content part.
    parts["word/styles.xml"] = "not a content part\n";
    PackageParts expected = parts;
    expected["word/header1.xml"] = std::string(c.stripped);
    // document.xml is a content part, so its only CRLF, the one ending kDecl, is expected to go.
    // The content-types part keeps its CRLF.
    std::string document = expected["word/document.xml"].take();
    document.erase(document.find("\r\n"), 2);
    expected["word/document.xml"] = std::move(document);
    strip_newlines(parts);
    EXPECT_EQ(parts, expected) << c.text;
  }
}

// Style ids are grouped under "character", "paragraph" and "table" only. Numbering, untyped and
// "Table" styles are dropped, duplicates stay in order, and "table" is present even when empty.
// With no styles.xml the result is empty. A style without an id, or an unparseable part, throws.
TEST(GetStyles, IdsOfEachTypeInDocumentOrder) {
  const PackageParts parts{
      {"word/styles.xml",
       fmt::format(
           "{}<w:styles {}><w:style w:type=\"paragraph\" w:styleId=\"Normal\"/>"
           "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"/>"
           "<w:style w:type=\"numbering\" w:styleId=\"NoList\"/>"
           "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
           "<w:style w:type=\"paragraph\" w:styleId=\"Normal\"/>"
           "<w:style w:styleId=\"Untyped\"/><w:style w:type=\"Table\" w:styleId=\"T\"/></w:styles>",
           kDecl, kW)}};
  EXPECT_EQ(get_styles(parts), (NameLists{{"character", {"DefaultParagraphFont"}},
                                          {"paragraph", {"Normal", "Heading1", "Normal"}},
                                          {"table", {}}}));
  EXPECT_EQ(get_styles(PackageParts{{"word/document.xml", document_xml("")}}), NameLists{});
  EXPECT_THROW(get_styles(PackageParts{{"word/styles.xml", "<w:styles><w:style w:type=\"table\"/></w:styles>"}}),
               base::FatalError);
  EXPECT_THROW(get_styles(PackageParts{{"word/styles.xml", "<w:styles>"}}), base::FatalError);
}

// The fragment goes before the last w:sectPr that is a direct child of w:body. A w:sectPr nested
// in paragraph properties does not count. The part is parsed and written back, which is why
// "<w:p></w:p>" comes out as "<w:p/>".
TEST(InsertContent, GoesBeforeTheLastBodySectPrOrAtTheBodysEnd) {
  const std::string fragment = "<w:p><w:r><w:t>B</w:t></w:r></w:p><w:p/>";
  const struct {
    std::string body, expected;
  } cases[] = {
      {"<w:p><w:r><w:t>A</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"11906\"/></w:sectPr>",
       "<w:p><w:r><w:t>A</w:t></w:r></w:p>" + fragment +
           "<w:sectPr><w:pgSz w:w=\"11906\"/></w:sectPr>"},
      {"<w:sectPr w:rsidR=\"1\"/><w:p></w:p><w:sectPr w:rsidR=\"2\"/>",
       "<w:sectPr w:rsidR=\"1\"/><w:p/>" + fragment + "<w:sectPr w:rsidR=\"2\"/>"},
      // No section properties of the body's own: the pages go at its end.
      {"<w:p><w:pPr><w:sectPr></w:sectPr></w:pPr></w:p><w:tbl></w:tbl>",
       "<w:p><w:pPr><w:sectPr/></w:pPr></w:p><w:tbl/>" + fragment},
      {"", fragment},
  };
  for (const auto& c : cases) {
    PackageParts parts{{"word/document.xml", document_xml(c.body)}};
    insert_content(parts, fragment);
    EXPECT_EQ(parts, (PackageParts{{"word/document.xml", document_xml(c.expected)}}));
  }
  PackageParts parts{{"word/document.xml", document_xml(cases[0].body)}};
  // A fragment that does not parse ends the run instead of being stored.
  EXPECT_THROW(insert_content(parts, "<w:p><w:r>"), base::FatalError);
}

// Without a w:body, or without word/document.xml, the package stays byte-identical and the
// malformed fragment is never parsed.
TEST(InsertContent, WithoutBodyStoresNothing) {
  const PackageParts cases[] = {
      {{"word/document.xml", "<w:document><w:sectPr/></w:document>"}},
      {{"word/other.xml", document_xml("<w:sectPr/>")}},
  };
  for (const auto& original : cases) {
    PackageParts parts = original;
    insert_content(parts, "<w:p>");  // malformed, but never parsed
    EXPECT_EQ(parts, original);
  }
}

// The part with the document.main+xml override is moved to word/document.xml, and its
// relationships part moves with it. The override's PartName and the package relationship target
// are rewritten in place, so the header override keeps its position first.
TEST(EnsureDocumentXml, RecoversRenamedMainPart) {
  const std::string main_override = override_xml("/word/main.xml", "document.main+xml");
  const std::string header_override = override_xml("/word/header1.xml", "header+xml");
  PackageParts parts{
      {"[Content_Types].xml", content_types(header_override + main_override)},
      {"_rels/.rels", "<Relationships><Relationship Target=\"word/main.xml\"/></Relationships>"},
      {"word/main.xml", "<main/>"},
      {"word/_rels/main.xml.rels", "<Relationships/>"},
      {"word/header1.xml", "<hdr/>"},
  };
  // The logged line is compared exactly, colour escape codes included.
  LogCapture capture(2);
  ensure_document_xml(parts);
  const std::string out = capture.lines();
  EXPECT_EQ(out,
            "[\x1b[34mINFO\x1b[0m] tavrolin::xml document.xml not found, generate it from "
            "existing content:\n");
  const PackageParts expected{
      {"[Content_Types].xml",
       content_types(header_override + override_xml("/word/document.xml", "document.main+xml"))},
      {"_rels/.rels", "<Relationships><Relationship Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", "<main/>"},
      {"word/_rels/document.xml.rels", "<Relationships/>"},
      {"word/header1.xml", "<hdr/>"},
  };
  EXPECT_EQ(parts, expected);
}

// A part at the package root moves into word/, and its relationships part moves from _rels/ to
// word/_rels/. Only the relationship whose target names the part is rewritten, keeping its leading
// slash, while "x.xml" stays.
TEST(EnsureDocumentXml, RootFolderPartAndMissingRelationships) {
  PackageParts parts{
      {"[Content_Types].xml", content_types(override_xml("/main.xml", "document.main+xml"))},
      {"main.xml", "<main/>"},
      {"_rels/main.xml.rels", "<r/>"},
      {"_rels/.rels", "<Relationship Target=\"/main.xml\"/><Relationship Target=\"x.xml\"/>"},
  };
  ensure_document_xml(parts);
  EXPECT_EQ(parts, (PackageParts{{"[Content_Types].xml", content_types(override_xml(
                                                             "/word/document.xml",
                                                             "document.main+xml"))},
                                 {"_rels/.rels", "<Relationship Target=\"/word/document.xml\"/>"
                                                 "<Relationship Target=\"x.xml\"/>"},
                                 {"word/document.xml", "<main/>"},
                                 {"word/_rels/document.xml.rels", "<r/>"}}));

  // Without any relationships parts, only the content types and the part itself change, and no
  // relationships part is created.
  PackageParts no_rels{
      {"[Content_Types].xml", content_types(override_xml("/word/m.xml", "document.main+xml"))},
      {"word/m.xml", "<m/>"},
  };
  ensure_document_xml(no_rels);
  EXPECT_EQ(no_rels, (PackageParts{{"[Content_Types].xml",
                                    content_types(override_xml("/word/document.xml",
                                                               "document.main+xml"))},
                                   {"word/document.xml", "<m/>"}}));
}

// Each package must come back unchanged: when word/document.xml already exists, when the named
// main part is absent, when no override is the main type, or when there are no content types.
TEST(EnsureDocumentXml, LeavesPackageAloneWhenNothingToRecover) {
  const PackageParts cases[] = {
      // Already named right: the content types are not even read.
      {{"[Content_Types].xml", "not xml"}, {"word/document.xml", "<d/>"}},
      // The named main part is missing.
      {{"[Content_Types].xml", content_types(override_xml("/word/main.xml", "document.main+xml"))},
       {"word/other.xml", "<d/>"}},
      // No main part named at all, or no content types.
      {{"[Content_Types].xml", content_types(override_xml("/word/h.xml", "header+xml"))},
       {"word/h.xml", "<d/>"}},
      {{"word/main.xml", "<d/>"}},
  };
  for (const auto& original : cases) {
    PackageParts parts = original;
    ensure_document_xml(parts);
    EXPECT_EQ(parts, original);
  }
}

// The main part is renamed before the placeholder repair, so the repaired text ends up under
// word/document.xml.
TEST(OpenDocument, RecoversMainPartThenRepairsPlaceholders) {
  PackageParts parts{
      {"[Content_Types].xml",
       content_types(override_xml("/word/body.xml", "document.main+xml"))},
      {"word/body.xml", "<w:t>$</w:t><w:t>{x}</w:t>"},
  };
  const Docx doc = open_document(std::move(parts));
  EXPECT_EQ(kPlaceholderStart, "${");
  EXPECT_EQ(kPlaceholderEnd, "}");
  EXPECT_EQ(doc.files, (PackageParts{{"[Content_Types].xml",
                                      content_types(override_xml("/word/document.xml",
                                                                 "document.main+xml"))},
                                     {"word/document.xml", "<w:t>${x}</w:t>"}}));
}

}  // namespace
}  // namespace tavrolin::document
