// The JSON section handlers: which keys act, in which order, the info lines they write
// and what reaches the document.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "sections/sections.hpp"
#include "base/log.hpp"
#include "platform/console.hpp"
#include "support/json_values.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace tavrolin;
using document::Docx;

std::string info(const std::string& message) {
  return "[D][T] [\x1b[34mINFO\x1b[0m] tavrolin::handlers " + message + "\n";
}

using Handler = void (*)(Docx&, const base::json::Value&);

// Runs the handler at info level and gives its log output with time stamps masked.
std::string run(Handler handler, Docx& doc, const char* json) {
  base::log::init_logging(2, tavrolin::platform::write_stdout);
  const base::json::Value& section = J(json);
  testing::internal::CaptureStdout();
  handler(doc, section);
  return without_stamps(testing::internal::GetCapturedStdout(), "[D][T] ");
}

constexpr const char* kContentTypes =
    R"(<Types xmlns="urn:ct"><Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";

std::string document_xml(const std::string& body) {
  return with_decl(R"(<w:document xmlns:w="urn:w"><w:body>)" + body + "</w:body></w:document>");
}

constexpr const char* kSections =
    R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="1" w:h="2"/><w:pgMar w:top="1" w:right="1" w:bottom="1" w:left="1"/><w:cols/></w:sectPr></w:pPr></w:p>)"
    R"(<w:sectPr><w:pgSz w:w="1" w:h="2"/><w:pgMar w:top="1" w:right="1" w:bottom="1" w:left="1"/><w:cols/></w:sectPr>)";

Docx full_package() {
  Docx doc;
  doc.files["[Content_Types].xml"] = kContentTypes;
  doc.files["word/document.xml"] = document_xml(kSections);
  doc.files["word/settings.xml"] =
      with_decl(R"(<w:settings xmlns:w="urn:w"><w:zoom w:percent="100"/></w:settings>)");
  doc.files["word/styles.xml"] = with_decl(
      R"(<w:styles xmlns:w="urn:w"><w:docDefaults><w:rPrDefault><w:rPr><w:lang w:val="en-US"/></w:rPr></w:rPrDefault></w:docDefaults>)"
      R"(<w:style><w:rPr><w:lang w:val="fr-FR"/></w:rPr></w:style></w:styles>)");
  doc.files["docProps/core.xml"] = with_decl(
      R"(<cp:coreProperties xmlns:cp="urn:cp" xmlns:dc="urn:dc" xmlns:dcterms="urn:dcterms" xmlns:xsi="urn:xsi">)"
      R"(<dc:title>Old</dc:title></cp:coreProperties>)");
  doc.files["docProps/app.xml"] =
      with_decl(R"(<Properties xmlns="urn:app"><AppVersion>1.0</AppVersion></Properties>)");
  return doc;
}

pugi::xml_document tree_of(const Docx& doc, const char* name) {
  pugi::xml_document tree;
  EXPECT_TRUE(tree.load_string(doc.files.at(name).bytes().c_str())) << name;
  return tree;
}

std::vector<std::string> attributes(const Docx& doc, const char* part, const char* xpath,
                                    const char* attribute) {
  std::vector<std::string> out;
  const pugi::xml_document tree = tree_of(doc, part);
  for (const auto& node : tree.select_nodes(xpath))
    out.push_back(node.node().attribute(attribute).value());
  return out;
}

std::string text_at(const Docx& doc, const char* part, const char* xpath) {
  return tree_of(doc, part).select_node(xpath).node().text().get();
}

// ---- sections that do nothing --------------------------------------------------------------

TEST(Handlers, AbsentKeysAndOtherKindsDoNothing) {
  const Handler handlers[] = {sections::handle_design, sections::handle_layout,
                              sections::handle_properties, sections::handle_settings,
                              sections::handle_template};
  const char* sections[] = {
      R"("title")", "5", R"([{"title":"x"}])", "{}", "true",
      R"({"page":null,"size":null,"columns":null,"orientation":null,"margins":null,"height":null,)"
      R"("width":null,"title":null,"app_version":null,"auto_created_at":null,"view":null,)"
      R"("lang":null,"proof_state":null,"remove_placeholders":null,"replace_texts":null})",
      // design reads borders and color only under page.
      R"({"borders":{},"color":"FF0000","Title":"x","VIEW":"web","Size":"A3","replace_images":[]})",
  };
  for (Handler handler : handlers)
    for (const char* section : sections) {
      Docx doc = full_package();
      const auto before = doc.files;
      EXPECT_EQ(run(handler, doc, section), "") << section;
      EXPECT_EQ(doc.files, before) << section;
    }
}

// ---- design -----------------------------------------------------------------------------------

TEST(Design, BordersThenColor) {
  Docx doc = full_package();
  EXPECT_EQ(run(sections::handle_design, doc,
                R"({"page":{"color":"FF&00","borders":{"border_left":{"style":"double"}}}})"),
            info("Set page borders.") + info("Set page color: FF&amp;00"));
  EXPECT_EQ(attributes(doc, "word/document.xml", "//w:sectPr/w:pgBorders/w:left", "w:val"),
            (std::vector<std::string>{"double", "double"}));
  EXPECT_EQ(attributes(doc, "word/document.xml", "//w:sectPr/w:pgBorders/w:top", "w:val"),
            (std::vector<std::string>{"single", "single"}));
  EXPECT_EQ(attributes(doc, "word/document.xml", "//w:background", "w:color"),
            (std::vector<std::string>{"FF&00"}));
  EXPECT_EQ(tree_of(doc, "word/settings.xml").select_nodes("//w:displayBackgroundShape").size(), 1u);
}

// ---- layout -----------------------------------------------------------------------------------

TEST(Layout, KeysInOrderWithTheirLines) {
  Docx doc = full_package();
  EXPECT_EQ(
      run(sections::handle_layout, doc,
          R"({"width":11000,"height":16838,"margins":{"top":"1&2","gutter":5,"unknown":1},)"
          R"("orientation":"landscape","columns":{"number":2},"size":"A4"})"),
      info("Set layout size: A4") + info("Set page columns.") +
          info("Set layout orientation: landscape") + info("Set layout margins.") +
          info("Set layout height: 16838") + info("Set layout width: 11000"));
  // size wrote everything first; the later keys override it.
  const std::string section =
      R"(<w:sectPr><w:pgSz w:w="11000" w:h="16838" w:orient="landscape"/>)"
      R"(<w:pgMar w:top="1&amp;2" w:right="1701" w:bottom="1417" w:left="1701" w:header="708" w:footer="708" w:gutter="5"/>)"
      R"(<w:cols w:num="2" w:space="720"/></w:sectPr>)";
  EXPECT_EQ(doc.files.at("word/document.xml").bytes(),
            document_xml("<w:p><w:pPr>" + section + "</w:pPr></w:p>" + section));
  EXPECT_EQ(attributes(doc, "word/document.xml", "//w:sectPr/w:pgMar", "w:top"),
            (std::vector<std::string>{"1&2", "1&2"}));
}

TEST(Layout, EmptyMarginsLogOnceAndChangeNothing) {
  Docx doc = full_package();
  const auto before = doc.files;
  EXPECT_EQ(run(sections::handle_layout, doc, R"({"margins":{}})"), info("Set layout margins."));
  EXPECT_EQ(doc.files, before);
}

TEST(Layout, LandscapePresetAndUnknownName) {
  struct Row {
    const char* json;
    const char* width;
    const char* height;
    const char* orient;
  };
  const Row rows[] = {
      {R"({"size":"letter-landscape"})", "15840", "12240", "landscape"},
      {R"({"size":"A4-Landscape"})", "11906", "16838", "portrait"},
      {R"({"size":7})", "11906", "16838", "portrait"},
  };
  for (const Row& row : rows) {
    Docx doc = full_package();
    run(sections::handle_layout, doc, row.json);
    EXPECT_EQ(attributes(doc, "word/document.xml", "//w:sectPr/w:pgSz", "w:w"),
              (std::vector<std::string>{row.width, row.width}));
    EXPECT_EQ(attributes(doc, "word/document.xml", "//w:sectPr/w:pgSz", "w:h"),
              (std::vector<std::string>{row.height, row.height}));
    EXPECT_EQ(attributes(doc, "word/document.xml", "//w:sectPr/w:pgSz", "w:orient"),
              (std::vector<std::string>{row.orient, row.orient}));
  }
}

// ---- properties ---------------------------------------------------------------------------

TEST(Properties, LinesContentsAndReadBack) {
  Docx doc = full_package();
  EXPECT_EQ(run(sections::handle_properties, doc,
                R"({"title":"A & B <c> \"q\" 'a'","subject":"S","creator":"C","keywords":"k",)"
                R"("description":"d","last_modified_by":"L","revision":3,"category":"cat",)"
                R"("content_status":"Final","app_version":"A & B"})"),
            info("Set app version: A & B") + info("Set category: cat") +
                info("Set content status: Final") + info("Set creator: C") +
                info("Set description: d") + info("Set keywords: k") +
                info("Set last modified by: L") + info("Set revision: 3") +
                info("Set subject: S") +
                info("Set title: A &amp; B &lt;c&gt; &quot;q&quot; 'a'"));
  EXPECT_EQ(
      doc.files.at("docProps/core.xml").bytes(),
      with_decl(
          R"(<cp:coreProperties xmlns:cp="urn:cp" xmlns:dc="urn:dc" xmlns:dcterms="urn:dcterms" xmlns:xsi="urn:xsi">)"
          R"(<dc:title>A &amp; B &lt;c&gt; &quot;q&quot; &apos;a&apos;</dc:title><cp:category>cat</cp:category>)"
          R"(<cp:contentStatus>Final</cp:contentStatus><dc:creator>C</dc:creator><dc:description>d</dc:description>)"
          R"(<cp:keywords>k</cp:keywords><cp:lastModifiedBy>L</cp:lastModifiedBy><cp:revision>3</cp:revision>)"
          R"(<dc:subject>S</dc:subject></cp:coreProperties>)"));
  EXPECT_EQ(text_at(doc, "docProps/core.xml", "//dc:title"), R"(A & B <c> "q" 'a')");
  EXPECT_EQ(text_at(doc, "docProps/app.xml", "//AppVersion"), "A & B");
}

TEST(Properties, AppVersionShowsTheValueItself) {
  struct Row {
    const char* json;
    const char* line;
    const char* element;
  };
  const Row rows[] = {
      {R"({"app_version":16.0000})", "Set app version: 16.0000", "16.0000"},
      {R"({"app_version":["a",{"b":null}]})", R"(Set app version: ["a",{"b":null}])", "null"},
      {R"({"app_version":"<x>"})", "Set app version: <x>", "<x>"},
      {R"({"app_version":false})", "Set app version: false", "false"},
  };
  for (const Row& row : rows) {
    Docx doc = full_package();
    EXPECT_EQ(run(sections::handle_properties, doc, row.json), info(row.line)) << row.json;
    EXPECT_EQ(text_at(doc, "docProps/app.xml", "//AppVersion"), row.element) << row.json;
  }
}

TEST(Properties, StampsActOnlyOnTrue) {
  struct Row {
    const char* value;
    bool acts;
  };
  const Row rows[] = {{"true", true},    {R"("true")", true}, {R"("TRUE")", true},
                      {R"("True")", true}, {"false", false},  {R"("no")", false},
                      {"1", false},      {R"("true ")", false}, {R"("yes")", false}};
  const std::regex created_line(
      R"(\[D\]\[T\] \[\x1b\[34mINFO\x1b\[0m\] tavrolin::handlers Set auto created date value: (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\n)"
      R"(\[D\]\[T\] \[\x1b\[34mINFO\x1b\[0m\] tavrolin::handlers Set auto updated date value: (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\n)");
  for (const Row& row : rows) {
    Docx doc = full_package();
    const auto before = doc.files;
    const std::string json =
        std::string(R"({"auto_created_at":)") + row.value + R"(,"auto_modified_at":)" + row.value + "}";
    const std::time_t start = std::time(nullptr);
    const std::string out = run(sections::handle_properties, doc, json.c_str());
    const std::time_t end = std::time(nullptr);
    if (!row.acts) {
      EXPECT_EQ(out, "") << row.value;
      EXPECT_EQ(doc.files, before) << row.value;
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, created_line)) << out;
    // The stamp is universal time, within the run of the call.
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = std::stoi(m[6]);
    const std::time_t stamp = timegm(&tm);
    EXPECT_LE(start, stamp);
    EXPECT_LE(stamp, end);
    const std::string created = std::string(m[1]) + "-" + std::string(m[2]) + "-" +
                                std::string(m[3]) + "T" + std::string(m[4]) + ":" +
                                std::string(m[5]) + ":" + std::string(m[6]) + "Z";
    EXPECT_NE(doc.files.at("docProps/core.xml").bytes()
                  .find(R"(<dcterms:created xsi:type="dcterms:W3CDTF">)" + created + "</dcterms:created>"),
              std::string::npos);
    EXPECT_EQ(tree_of(doc, "docProps/core.xml").select_nodes("//dcterms:modified").size(), 1u);
  }
}

// ---- settings -----------------------------------------------------------------------------

TEST(Settings, AppendsThenUpdates) {
  Docx doc = full_package();
  EXPECT_EQ(run(sections::handle_settings, doc, R"({"view":"web","update_fields":true})"),
            info("Set view: web") + info("Set update fields: true"));
  EXPECT_EQ(run(sections::handle_settings, doc, R"({"view":"a&\"b"})"),
            info("Set view: a&amp;&quot;b"));
  EXPECT_EQ(doc.files.at("word/settings.xml").bytes(),
            with_decl(R"(<w:settings xmlns:w="urn:w"><w:zoom w:percent="100"/>)"
                      R"(<w:view w:val="a&amp;&quot;b"/><w:updateFields w:val="true"/></w:settings>)"));
}

TEST(Settings, EveryKeyInTableOrder) {
  Docx doc = full_package();
  run(sections::handle_settings, doc,
      R"({"view":"v","update_fields":"u","track_revisions":"t","proof_state":"clean","mirror_margins":"m",)"
      R"("lang":"de-DE","hide_spelling_errors":"s","hide_grammatical_errors":"g","do_not_track_moves":"dm",)"
      R"("do_not_track_formatting":"df","do_not_shade_form_data":"ds","decimal_symbol":",","align_borders_and_edges":"a"})");
  EXPECT_EQ(doc.files.at("word/settings.xml").bytes(),
            with_decl(R"(<w:settings xmlns:w="urn:w"><w:zoom w:percent="100"/>)"
                      R"(<w:alignBordersAndEdges w:val="a"/><w:decimalSymbol w:val=","/>)"
                      R"(<w:doNotShadeFormData w:val="ds"/><w:doNotTrackFormatting w:val="df"/>)"
                      R"(<w:doNotTrackMoves w:val="dm"/><w:hideGrammaticalErrors w:val="g"/>)"
                      R"(<w:hideSpellingErrors w:val="s"/><w:themeFontLang w:val="de-DE"/>)"
                      R"(<w:mirrorMargins w:val="m"/><w:proofState w:spelling="clean" w:grammar="clean"/>)"
                      R"(<w:trackRevisions w:val="t"/><w:view w:val="v"/><w:updateFields w:val="u"/></w:settings>)"));
}

TEST(Settings, LangAlsoSetsTheDefaultLanguages) {
  Docx doc = full_package();
  EXPECT_EQ(run(sections::handle_settings, doc, R"({"lang":"de&DE"})"), info("Set lang: de&amp;DE"));
  EXPECT_EQ(doc.files.at("word/styles.xml").bytes(),
            with_decl(R"(<w:styles xmlns:w="urn:w"><w:docDefaults><w:rPrDefault><w:rPr>)"
                      R"(<w:lang w:val="de&amp;DE" w:bidi="de&amp;DE" w:eastAsia="de&amp;DE"/>)"
                      R"(</w:rPr></w:rPrDefault></w:docDefaults><w:style><w:rPr><w:lang w:val="fr-FR"/></w:rPr></w:style></w:styles>)"));
  EXPECT_EQ(attributes(doc, "word/settings.xml", "//w:themeFontLang", "w:val"),
            (std::vector<std::string>{"de&DE"}));

  Docx no_styles = full_package();
  no_styles.files.erase("word/styles.xml");
  run(sections::handle_settings, no_styles, R"({"lang":"it-IT"})");
  EXPECT_EQ(attributes(no_styles, "word/settings.xml", "//w:themeFontLang", "w:val"),
            (std::vector<std::string>{"it-IT"}));
  EXPECT_EQ(no_styles.files.count("word/styles.xml"), 0u);
}

TEST(Settings, ProofStateSetsBothAttributesOfAnExistingElement) {
  Docx doc = full_package();
  doc.files["word/settings.xml"] = with_decl(
      R"(<w:settings xmlns:w="urn:w"><w:proofState w:grammar="dirty" w:x="1"/></w:settings>)");
  EXPECT_EQ(run(sections::handle_settings, doc, R"({"proof_state":"clean"})"),
            info("Set proof state: clean"));
  EXPECT_EQ(doc.files.at("word/settings.xml").bytes(),
            with_decl(R"(<w:settings xmlns:w="urn:w"><w:proofState w:grammar="clean" w:x="1" w:spelling="clean"/></w:settings>)"));
}

// ---- template ---------------------------------------------------------------------------------

Docx template_package(const char* body) {
  Docx doc;
  doc.files["[Content_Types].xml"] = kContentTypes;
  doc.files["word/document.xml"] = document_xml(body);
  return doc;
}

TEST(Template, RemovePlaceholdersOnlyForExactTrue) {
  struct Row {
    const char* value;
    bool removes;
  };
  const Row rows[] = {{"true", true},     {R"("true")", true}, {R"("TRUE")", false},
                      {R"("True")", false}, {"false", false},  {"1", false}};
  for (const Row& row : rows) {
    Docx doc = template_package("<w:p><w:r><w:t>a${x}b${y}</w:t></w:r></w:p>");
    const std::string json = std::string(R"({"remove_placeholders":)") + row.value + "}";
    EXPECT_EQ(run(sections::handle_template, doc, json.c_str()), "");
    EXPECT_EQ(doc.files.at("word/document.xml").bytes().find("${") == std::string::npos, row.removes)
        << row.value;
  }
}

TEST(Template, MembersRunInFileOrder) {
  // replace_texts turns ${a} into ${b}; replace_lists expands a paragraph holding ${b}.
  // Only when the texts run first is there a ${b} for the lists to expand.
  const char* texts = R"("replace_texts":[{"placeholders":["a"],"values":["${b}"]}])";
  const char* lists = R"("replace_lists":[{"placeholders":["b"],"values":[["L1","L2"]]}])";
  struct Row {
    std::string json;
    std::vector<std::string> texts;
  };
  const Row rows[] = {
      {std::string("{") + texts + "," + lists + "}", {"L1", "L2"}},
      {std::string("{") + lists + "," + texts + "}", {"${b}"}},
      // Removal runs after all lists, wherever its key stands.
      {std::string(R"({"remove_placeholders":true,)") + texts + "}", {""}},
      {R"({"replace_images":[{"placeholders":["a"],"values":["A"]}]})", {"${a}"}},
  };
  for (const Row& row : rows) {
    Docx doc = template_package("<w:p><w:r><w:t>${a}</w:t></w:r></w:p>");
    run(sections::handle_template, doc, row.json.c_str());
    std::vector<std::string> found;
    const pugi::xml_document tree = tree_of(doc, "word/document.xml");
    for (const auto& t : tree.select_nodes("//w:t"))
      found.push_back(t.node().text().get());
    EXPECT_EQ(found, row.texts) << row.json;
  }
}

}  // namespace
