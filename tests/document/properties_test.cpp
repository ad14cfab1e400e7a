// Properties, settings, page colour and section layout operations on small packages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "document/document.hpp"
#include "base/json.hpp"
#include "document/sectpr.hpp"
#include "support/json_values.hpp"

namespace {

using namespace tavrolin;
using document::Docx;

// Builds a package that holds only the given parts, so each test decides exactly which parts exist
// and which operations find nothing to edit.
Docx make_doc(std::initializer_list<std::pair<const char*, std::string>> parts) {
  Docx doc;
  for (const auto& [name, text] : parts) doc.files.emplace(name, text);
  return doc;
}

// Returns a part's stored bytes through a const package, so checking a part can never add one to
// the package.
const std::string& part(const Docx& doc, const char* name) { return doc.files.at(name).bytes(); }

// Wraps body markup in a w:document/w:body root with the w prefix bound. Inputs and expected
// outputs both go through this wrapper, so each comparison differs only in the body.
std::string document_xml(const std::string& body) {
  return with_decl(R"(<w:document xmlns:w="urn:w"><w:body>)" + body + "</w:body></w:document>");
}

// ---- page size presets ------------------------------------------------------------------

TEST(PageSize, PresetTable) {
  // One preset name with every page field expected after applying it to a freshly constructed
  // layout.
  struct Row {
    const char* name;
    std::uint16_t width, height, top, right, bottom, left;
    const char* orientation;
  };
  // Landscape rows swap width and height and also swap the margin pairs. For example, A4 portrait
  // has 11906 by 16838 with top/bottom 1417 and right/left 1701, while A4-landscape has 16838 by
  // 11906 with top/bottom 1701 and right/left 1417. A3 portrait's top margin is 1427, not 1417.
  const Row rows[] = {
      {"A4", 11906, 16838, 1417, 1701, 1417, 1701, "portrait"},
      {"A3", 16839, 23814, 1427, 1701, 1417, 1701, "portrait"},
      {"letter", 12240, 15840, 1417, 1701, 1417, 1701, "portrait"},
      {"legal", 12240, 20160, 1417, 1701, 1417, 1701, "portrait"},
      {"A4-landscape", 16838, 11906, 1701, 1417, 1701, 1417, "landscape"},
      {"A3-landscape", 23814, 16839, 1701, 1417, 1701, 1417, "landscape"},
      {"letter-landscape", 15840, 12240, 1701, 1417, 1701, 1417, "landscape"},
      {"legal-landscape", 20160, 12240, 1701, 1417, 1701, 1417, "landscape"},
      // Names are compared exactly: everything else is A4, orientation untouched.
      {"a4", 11906, 16838, 1417, 1701, 1417, 1701, "portrait"},
      {"A4-Landscape", 11906, 16838, 1417, 1701, 1417, 1701, "portrait"},
      {"Letter", 11906, 16838, 1417, 1701, 1417, 1701, "portrait"},
      {"A3 ", 11906, 16838, 1417, 1701, 1417, 1701, "portrait"},
      {"", 11906, 16838, 1417, 1701, 1417, 1701, "portrait"},
  };
  // Each row starts from a default layout, so no earlier preset leaks into the next row. The name
  // is streamed with every expectation to identify the failing preset.
  for (const Row& row : rows) {
    document::PageLayout layout;
    document::set_page_size(layout, row.name);
    EXPECT_EQ(layout.width, row.width) << row.name;
    EXPECT_EQ(layout.height, row.height) << row.name;
    EXPECT_EQ(layout.top, row.top) << row.name;
    EXPECT_EQ(layout.right, row.right) << row.name;
    EXPECT_EQ(layout.bottom, row.bottom) << row.name;
    EXPECT_EQ(layout.left, row.left) << row.name;
    EXPECT_EQ(layout.orientation, row.orientation) << row.name;
    // The preset never touches these.
    EXPECT_EQ(layout.column_space, 720) << row.name;
    // These values match a default layout, so the checks also fix the defaults that set_layout
    // writes when only a preset was applied.
    EXPECT_EQ(layout.column_count, 1) << row.name;
    EXPECT_EQ(layout.header, 708) << row.name;
    EXPECT_EQ(layout.footer, 708) << row.name;
    EXPECT_EQ(layout.gutter, 0) << row.name;
  }
}

// A portrait preset leaves orientation as it was. The "portrait" in the table rows is therefore
// only the layout default, and a landscape value set earlier survives a later "A4".
TEST(PageSize, PortraitPresetKeepsAnEarlierOrientation) {
  document::PageLayout layout;
  layout.orientation = "landscape";
  document::set_page_size(layout, "A4");
  EXPECT_EQ(layout.orientation, "landscape");
}

// ---- page border texts ------------------------------------------------------------------

std::string side(const char* name, const char* color = "auto", const char* space = "24",
                 const char* sz = "4", const char* val = "single") {
  // Builds one side element in the exact form the generator emits: color, space, sz, val, then a
  // space before "/>". Each value defaults to auto, 24, 4 and single.
  return std::string("<w:") + name + " w:color=\"" + color + "\" w:space=\"" + space +
         "\" w:sz=\"" + sz + "\" w:val=\"" + val + "\" />";
}

// Checks the generated border text directly, without any package, so attribute order and escaping
// are compared character for character.
TEST(PageBorders, ElementTexts) {
  // The four sides in top, right, bottom, left order with every attribute at its default. This is
  // the output whenever no key supplies a value.
  const std::string defaults = side("top") + side("right") + side("bottom") + side("left");
  struct Row {
    const char* json;
    std::string expected;
  };
  // Top-level color, space, width and style apply to all four sides, and a border_<side> object
  // overrides only that side. In the mixed row, border_bottom's null width falls back to the
  // top-level 8, while its space 0 wins over 1.50. The non-object border_top "x" is ignored.
  // Numbers keep their JSON spelling: 1.50 stays "1.50". true becomes "true". display and
  // offset_from become attributes only when present.
  const Row rows[] = {
      {"{}",
       "<w:pgBorders><w:top w:color=\"auto\" w:space=\"24\" w:sz=\"4\" w:val=\"single\" />"
       "<w:right w:color=\"auto\" w:space=\"24\" w:sz=\"4\" w:val=\"single\" />"
       "<w:bottom w:color=\"auto\" w:space=\"24\" w:sz=\"4\" w:val=\"single\" />"
       "<w:left w:color=\"auto\" w:space=\"24\" w:sz=\"4\" w:val=\"single\" /></w:pgBorders>"},
      // A value that is no object reads every key as absent.
      {R"("x")", "<w:pgBorders>" + defaults + "</w:pgBorders>"},
      {"[1,2]", "<w:pgBorders>" + defaults + "</w:pgBorders>"},
      {R"({"color":null,"display":null,"border_top":null})",
       "<w:pgBorders>" + defaults + "</w:pgBorders>"},
      {R"({"color":"FF0000"})",
       "<w:pgBorders>" + side("top", "FF0000") + side("right", "FF0000") +
           side("bottom", "FF0000") + side("left", "FF0000") + "</w:pgBorders>"},
      {R"({"border_left":{"style":"double"}})",
       "<w:pgBorders>" + side("top") + side("right") + side("bottom") +
           side("left", "auto", "24", "4", "double") + "</w:pgBorders>"},
      {R"({"display":"allPages","offset_from":"page","space":1.50,"width":8,"style":true,)"
       R"("border_bottom":{"color":"00FF00","space":0,"width":null},"border_top":"x"})",
       "<w:pgBorders w:display=\"allPages\" w:offsetFrom=\"page\">" +
           side("top", "auto", "1.50", "8", "true") + side("right", "auto", "1.50", "8", "true") +
           side("bottom", "00FF00", "0", "8", "true") + side("left", "auto", "1.50", "8", "true") +
           "</w:pgBorders>"},
      // Only offset_from: no display attribute. Objects as values give "null".
      {R"({"offset_from":{},"color":[1]})",
       "<w:pgBorders w:offsetFrom=\"null\">" + side("top", "null") + side("right", "null") +
           side("bottom", "null") + side("left", "null") + "</w:pgBorders>"},
      // Values are escaped, the double quote included, so the element always parses.
      {R"({"display":"a\"b","color":"<&>"})",
       "<w:pgBorders w:display=\"a&quot;b\">" + side("top", "&lt;&amp;&gt;") +
           side("right", "&lt;&amp;&gt;") + side("bottom", "&lt;&amp;&gt;") +
           side("left", "&lt;&amp;&gt;") + "</w:pgBorders>"},
  };
  // The separate single-side call shows that border_left width 12 replaces sz while color, space
  // and val keep their defaults.
  for (const Row& row : rows) EXPECT_EQ(document::page_borders_xml(J(row.json)), row.expected) << row.json;
  EXPECT_EQ(document::page_border_side_xml("left", J(R"({"border_left":{"width":12}})")),
            side("left", "auto", "24", "12"));
}

// ---- set_layout ---------------------------------------------------------------------------

TEST(SetLayout, WritesEverySectionInOrder) {
  // Three sections: one inside a paragraph's pPr and two at body level. The last has no pgSz,
  // pgMar or cols at all.
  Docx doc = make_doc({{"word/document.xml",
                        document_xml(R"(<w:p><w:pPr><w:sectPr>)"
                                     R"(<w:pgSz w:w="1" w:h="2" w:code="9"/>)"
                                     R"(<w:pgMar w:top="1" w:right="1" w:bottom="1" w:left="1" w:header="1" w:footer="1"/>)"
                                     R"(<w:cols w:space="5"><w:col w:w="1"/></w:cols>)"
                                     R"(</w:sectPr></w:pPr></w:p>)"
                                     R"(<w:sectPr><w:pgSz/><w:pgMar/><w:cols/></w:sectPr>)"
                                     R"(<w:sectPr><w:type w:val="x"/></w:sectPr>)")}});
  document::PageLayout layout;
  // The A3-landscape preset supplies the size and margins. The other fields keep their defaults:
  // header and footer 708, gutter 0, one column with space 720.
  document::set_page_size(layout, "A3-landscape");
  document::set_layout(doc, layout);
  // Existing attributes are overwritten where they stand and new ones are appended. The first
  // section keeps code="9" and its col child, with orient added after code and num after space. On
  // empty elements the order shows the write sequence: h, w, orient and num, space. The section
  // without pgSz, pgMar or cols stays unchanged because no missing element is created.
  EXPECT_EQ(part(doc, "word/document.xml"),
            document_xml(
                R"(<w:p><w:pPr><w:sectPr>)"
                R"(<w:pgSz w:w="23814" w:h="16839" w:code="9" w:orient="landscape"/>)"
                R"(<w:pgMar w:top="1701" w:right="1417" w:bottom="1701" w:left="1417" w:header="708" w:footer="708" w:gutter="0"/>)"
                R"(<w:cols w:space="720" w:num="1"><w:col w:w="1"/></w:cols>)"
                R"(</w:sectPr></w:pPr></w:p>)"
                R"(<w:sectPr><w:pgSz w:h="16839" w:w="23814" w:orient="landscape"/>)"
                R"(<w:pgMar w:top="1701" w:right="1417" w:bottom="1701" w:left="1417" w:header="708" w:footer="708" w:gutter="0"/>)"
                R"(<w:cols w:num="1" w:space="720"/></w:sectPr>)"
                R"(<w:sectPr><w:type w:val="x"/></w:sectPr>)"));
}

TEST(SetLayout, A3PortraitMarginsAndMissingDocument) {
  // The existing orient="landscape" is rewritten to portrait in place, and h and w follow it. The
  // top margin 1427 comes from the A3 row of the preset table.
  Docx doc = make_doc({{"word/document.xml",
                        document_xml(R"(<w:sectPr><w:pgSz w:orient="landscape"/><w:pgMar/></w:sectPr>)")}});
  document::PageLayout layout;
  document::set_page_size(layout, "A3");
  document::set_layout(doc, layout);
  EXPECT_EQ(part(doc, "word/document.xml"),
            document_xml(R"(<w:sectPr><w:pgSz w:orient="portrait" w:h="23814" w:w="16839"/>)"
                         R"(<w:pgMar w:top="1427" w:right="1701" w:bottom="1417" w:left="1701" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr>)"));

  // Without word/document.xml, set_layout adds no part and leaves the styles part byte for byte as
  // it was.
  Docx empty = make_doc({{"word/styles.xml", "<x/>"}});
  document::set_layout(empty, layout);
  EXPECT_EQ(empty.files.size(), 1u);
  EXPECT_EQ(part(empty, "word/styles.xml"), "<x/>");
}

// ---- set_columns --------------------------------------------------------------------------

TEST(SetColumns, Rules) {
  // JSON options, the body's sections before the call, and the sections expected after it.
  struct Row {
    const char* json;
    const char* before;  // the body's sections
    const char* after;
  };
  // A columns array writes one w:col per entry, with w:w and w:space, and sets num to the entry
  // count and equalWidth to 0. An entry without space gets "null". An explicit number wins over
  // the count: number 3 with two entries gives num="3". A null columns or number leaves that part
  // alone, and space only rewrites the w:space attribute on cols. Every section that has cols is
  // changed, including one nested in a paragraph.
  const Row rows[] = {
      // An empty list removes the columns and leaves num and equalWidth alone.
      {R"({"columns":[]})",
       R"(<w:sectPr><w:cols w:num="2" w:equalWidth="1"><w:col w:w="1"/><w:col w:w="2"/></w:cols></w:sectPr>)",
       R"(<w:sectPr><w:cols w:num="2" w:equalWidth="1"/></w:sectPr>)"},
      {R"({"columns":[{"width":100,"space":10},{"width":"200"}]})",
       R"(<w:sectPr><w:cols w:num="5"><w:col w:w="9"/></w:cols></w:sectPr>)"
       R"(<w:p><w:pPr><w:sectPr><w:cols/></w:sectPr></w:pPr></w:p>)",
       R"(<w:sectPr><w:cols w:num="2" w:equalWidth="0"><w:col w:w="100" w:space="10"/><w:col w:w="200" w:space="null"/></w:cols></w:sectPr>)"
       R"(<w:p><w:pPr><w:sectPr><w:cols w:num="2" w:equalWidth="0"><w:col w:w="100" w:space="10"/><w:col w:w="200" w:space="null"/></w:cols></w:sectPr></w:pPr></w:p>)"},
      {R"({"number":3,"space":"360","columns":[{"width":1,"space":2},{"width":3,"space":4}]})",
       R"(<w:sectPr><w:cols w:space="720"/></w:sectPr>)",
       R"(<w:sectPr><w:cols w:space="360" w:num="3" w:equalWidth="0"><w:col w:w="1" w:space="2"/><w:col w:w="3" w:space="4"/></w:cols></w:sectPr>)"},
      // An object has a length but no elements to walk.
      {R"({"columns":{"a":1,"b":2,"c":3}})",
       R"(<w:sectPr><w:cols><w:col/></w:cols></w:sectPr>)",
       R"(<w:sectPr><w:cols w:num="3" w:equalWidth="0"/></w:sectPr>)"},
      // A string has length 0: the columns go, nothing else changes.
      {R"({"columns":"two"})", R"(<w:sectPr><w:cols w:num="4"><w:col/></w:cols></w:sectPr>)",
       R"(<w:sectPr><w:cols w:num="4"/></w:sectPr>)"},
      {R"({"columns":null,"number":null,"space":2})", R"(<w:sectPr><w:cols><w:col/></w:cols></w:sectPr>)",
       R"(<w:sectPr><w:cols w:space="2"><w:col/></w:cols></w:sectPr>)"},
      // No w:cols: nothing gains columns, the document is still stored (re-serialised).
      {R"({"columns":[{"width":1,"space":2}]})", R"(<w:sectPr><w:pgSz></w:pgSz></w:sectPr>)",
       R"(<w:sectPr><w:pgSz/></w:sectPr>)"},
      // Attribute values are plain text: the serialiser escapes them once.
      {R"({"number":"a&b\"c"})", R"(<w:sectPr><w:cols/></w:sectPr>)",
       R"(<w:sectPr><w:cols w:num="a&amp;b&quot;c"/></w:sectPr>)"},
      {R"({"columns":[{"width":"<1>","space":"\""}]})", R"(<w:sectPr><w:cols/></w:sectPr>)",
       R"(<w:sectPr><w:cols w:num="1" w:equalWidth="0"><w:col w:w="&lt;1&gt;" w:space="&quot;"/></w:cols></w:sectPr>)"},
  };
  for (const Row& row : rows) {
    // A fresh package per row, so each row's result depends only on its own options.
    Docx doc = make_doc({{"word/document.xml", document_xml(row.before)}});
    document::set_columns(doc, J(row.json));
    EXPECT_EQ(part(doc, "word/document.xml"), document_xml(row.after)) << row.json;
  }
}

// With no keys at all, the part is not re-serialised, so <w:cols></w:cols> keeps its long form.
// Any key, even one that changes nothing, stores the collapsed form instead, as the Rules row
// without w:cols shows.
TEST(SetColumns, NoKeysStoresTheBytesAsRead) {
  const std::string text = document_xml(R"(<w:sectPr><w:cols></w:cols></w:sectPr>)");
  Docx doc = make_doc({{"word/document.xml", text}});
  document::set_columns(doc, J("{}"));
  EXPECT_EQ(part(doc, "word/document.xml"), text);
  // An empty package gains no document part from a columns call.
  Docx empty;
  document::set_columns(empty, J(R"({"number":2})"));
  EXPECT_TRUE(empty.files.empty());
}

// ---- set_page_borders ---------------------------------------------------------------------

TEST(SetPageBorders, ReplacesAndNeverDoubles) {
  // The first section already has pgBorders after pgMar, and the second has none. After both
  // calls, each section holds exactly one pgBorders right after pgMar. The second call's options
  // replace the first entirely: the red colour is gone and the sides are back to auto. The
  // expected text has no space before "/>", so the part is parsed and re-serialised rather than
  // pasted.
  Docx doc = make_doc({{"word/document.xml",
                        document_xml(R"(<w:p><w:pPr><w:sectPr><w:pgMar/><w:pgBorders><w:top/></w:pgBorders></w:sectPr></w:pPr></w:p>)"
                                     R"(<w:sectPr><w:pgSz/><w:pgMar/><w:cols/></w:sectPr>)")}});
  document::set_page_borders(doc, J(R"({"color":"FF0000"})"));
  document::set_page_borders(doc, J(R"({"display":"firstPage"})"));
  const std::string borders =
      R"(<w:pgBorders w:display="firstPage"><w:top w:color="auto" w:space="24" w:sz="4" w:val="single"/>)"
      R"(<w:right w:color="auto" w:space="24" w:sz="4" w:val="single"/>)"
      R"(<w:bottom w:color="auto" w:space="24" w:sz="4" w:val="single"/>)"
      R"(<w:left w:color="auto" w:space="24" w:sz="4" w:val="single"/></w:pgBorders>)";
  EXPECT_EQ(part(doc, "word/document.xml"),
            document_xml(R"(<w:p><w:pPr><w:sectPr><w:pgMar/>)" + borders +
                         R"(</w:sectPr></w:pPr></w:p><w:sectPr><w:pgSz/><w:pgMar/>)" + borders +
                         R"(<w:cols/></w:sectPr>)"));
}

// The section has old borders but no pgMar, and the call leaves the whole part text exactly as it
// was, old borders included.
TEST(SetPageBorders, WithoutPageMarginsNothingIsStored) {
  // Written in a form the serialiser would change, to show the part is not stored.
  const std::string text =
      document_xml(R"(<w:sectPr><w:pgBorders><w:top></w:top></w:pgBorders></w:sectPr>)");
  Docx doc = make_doc({{"word/document.xml", text}});
  document::set_page_borders(doc, J("{}"));
  EXPECT_EQ(part(doc, "word/document.xml"), text);
}

// ---- properties and settings ----------------------------------------------------------------

TEST(MissingParts, EveryOperationSkipsQuietly) {
  // The package holds only an unrelated part. Every operation is called, and the assertions
  // require that none of them creates docProps, settings, styles or document parts or rewrites the
  // part that is present.
  Docx doc = make_doc({{"other.xml", "<x></x>"}});
  document::set_app_property(doc, "<AppVersion>1</AppVersion>", "//Properties/AppVersion", "//Properties");
  document::set_core_property(doc, "<dc:title>t</dc:title>", "//cp:coreProperties/dc:title",
                          "//cp:coreProperties");
  document::set_document_attribute(doc, "//w:sectPr/w:pgSz", "w:w", "1");
  document::set_setting(doc, "<w:view w:val=\"web\" />", "//w:view", "w:val", "web", "//w:settings");
  document::set_styles_attribute(doc, "//w:docDefaults//w:lang", "w:val", "de-DE");
  document::set_page_color(doc, "FF0000");
  document::PageLayout layout;
  document::set_layout(doc, layout);
  document::set_columns(doc, J(R"({"number":2})"));
  document::set_page_borders(doc, J("{}"));
  ASSERT_EQ(doc.files.size(), 1u);
  EXPECT_EQ(part(doc, "other.xml"), "<x></x>");
}

TEST(Properties, InsertOrReplace) {
  // The core part has a title before creator, and the app part has no AppVersion.
  const std::string core = with_decl(
      R"(<cp:coreProperties xmlns:cp="urn:cp" xmlns:dc="urn:dc"><dc:title>Old</dc:title><dc:creator/></cp:coreProperties>)");
  Docx doc = make_doc({{"docProps/core.xml", core},
                       {"docProps/app.xml", with_decl(R"(<Properties xmlns="urn:app"><Pages>1</Pages></Properties>)")}});
  // Content is inserted as markup, so the entity stays "&amp;" in the output. The existing title
  // is replaced in its position, before creator.
  document::set_core_property(doc, "<dc:title>A &amp; B</dc:title>", "//cp:coreProperties/dc:title",
                          "//cp:coreProperties");
  // The absent subject is appended after the last child, after creator.
  document::set_core_property(doc, "<dc:subject>S</dc:subject>", "//cp:coreProperties/dc:subject",
                          "//cp:coreProperties");
  document::set_app_property(doc, "<AppVersion>16.0000</AppVersion>", "//Properties/AppVersion",
                         "//Properties");
  // The first call appended AppVersion and this one replaces it, so only "17" remains.
  document::set_app_property(doc, "<AppVersion>17</AppVersion>", "//Properties/AppVersion",
                         "//Properties");
  EXPECT_EQ(part(doc, "docProps/core.xml"),
            with_decl(R"(<cp:coreProperties xmlns:cp="urn:cp" xmlns:dc="urn:dc"><dc:title>A &amp; B</dc:title>)"
                      R"(<dc:creator/><dc:subject>S</dc:subject></cp:coreProperties>)"));
  EXPECT_EQ(part(doc, "docProps/app.xml"),
            with_decl(R"(<Properties xmlns="urn:app"><Pages>1</Pages><AppVersion>17</AppVersion></Properties>)"));
}

TEST(DocumentAttribute, NoMatchStillStoresTheReserialisedPart) {
  // Even when the XPath matches nothing, the part is stored re-serialised: <w:p></w:p> becomes
  // <w:p/>.
  Docx doc = make_doc({{"word/document.xml", document_xml("<w:p></w:p>")}});
  document::set_document_attribute(doc, "//w:sectPr/w:pgSz", "w:w", "1");
  EXPECT_EQ(part(doc, "word/document.xml"), document_xml("<w:p/>"));
}

TEST(Settings, UpdateOrAppend) {
  const std::string settings = with_decl(
      R"(<w:settings xmlns:w="urn:w"><w:zoom w:percent="100"/><w:view w:x="1" w:val="print"/></w:settings>)");
  Docx doc = make_doc({{"word/settings.xml", settings}});
  // The element exists: only the named attribute changes, content is not used (or parsed).
  document::set_setting(doc, "<broken", "//w:view", "w:val", "web", "//w:settings");
  // w:val was changed where it stood, after w:x. A new attribute name is added at the end, after
  // w:val.
  document::set_setting(doc, "<broken", "//w:view", "w:new", "n", "//w:settings");
  // Missing: the content is appended after all children.
  document::set_setting(doc, R"(<w:mirrorMargins w:val="true" />)", "//w:mirrorMargins", "w:val",
                    "true", "//w:settings");
  // The appended element loses the space before "/>", and zoom is untouched.
  EXPECT_EQ(part(doc, "word/settings.xml"),
            with_decl(R"(<w:settings xmlns:w="urn:w"><w:zoom w:percent="100"/>)"
                      R"(<w:view w:x="1" w:val="web" w:new="n"/><w:mirrorMargins w:val="true"/></w:settings>)"));
}

// Two colour calls show that repeated use updates instead of duplicating.
TEST(PageColor, TwiceUpdatesInPlace) {
  Docx doc = make_doc(
      {{"word/document.xml", document_xml("<w:p/>")},
       {"word/settings.xml", with_decl(R"(<w:settings xmlns:w="urn:w"><w:zoom/></w:settings>)")}});
  document::set_page_color(doc, "FF0000");
  document::set_page_color(doc, "00FF00");
  // The background becomes the root's first child, before w:body, and the second call only
  // rewrites w:color. Settings gain displayBackgroundShape once, after the existing children.
  EXPECT_EQ(part(doc, "word/document.xml"),
            with_decl(R"(<w:document xmlns:w="urn:w"><w:background w:color="00FF00"/><w:body><w:p/></w:body></w:document>)"));
  EXPECT_EQ(part(doc, "word/settings.xml"),
            with_decl(R"(<w:settings xmlns:w="urn:w"><w:zoom/><w:displayBackgroundShape/></w:settings>)"));
}

TEST(PageColor, SettingsEditedWithoutDocument) {
  // The settings text has no declaration and no namespace binding.
  Docx doc = make_doc({{"word/settings.xml", R"(<w:settings></w:settings>)"}});
  document::set_page_color(doc, "red");
  // No document part is created, yet settings are still edited, and the output gains no
  // declaration.
  EXPECT_EQ(doc.files.size(), 1u);
  EXPECT_EQ(part(doc, "word/settings.xml"), R"(<w:settings><w:displayBackgroundShape/></w:settings>)");
}

// A colour with markup characters is the same text whether it creates the element or
// updates it.
TEST(PageColor, SpecialCharactersReadBackUnchanged) {
  // One call creates the element and two calls update it. Both paths must store the same value.
  for (int calls = 1; calls <= 2; ++calls) {
    Docx doc = make_doc({{"word/document.xml", document_xml("<w:p/>")}});
    for (int i = 0; i < calls; ++i) document::set_page_color(doc, R"(a & "b" <c> 'd')");
    // The test parses the stored part instead of comparing text, because the check is on the
    // decoded attribute value and on the part parsing at all. pugixml matches the w: prefix
    // literally.
    pugi::xml_document tree;
    ASSERT_TRUE(tree.load_string(part(doc, "word/document.xml").c_str()));
    EXPECT_STREQ(tree.select_node("//w:background").node().attribute("w:color").value(),
                 R"(a & "b" <c> 'd')")
        << calls;
    // Exactly one background element after either number of calls.
    EXPECT_EQ(tree.select_nodes("//w:background").size(), 1u);
  }
}

}  // namespace
