/*
 * Tests the XML editing functions, each of which parses a part's text, selects nodes by an XPath
 * expression, edits them and serialises the whole tree again. A failed expression gives
 * std::nullopt or the unchanged text depending on the function, while malformed XML throws
 * base::FatalError. Further down, tree::Tree and tree::XPath are used directly to compare the
 * plain fragment writer with real parsing, a fixture captures the debug lines each edit logs on
 * stdout, and PartEdit is checked against the same functions called one after another.
 */
#include "xml/xml.hpp"

#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "xml/tree.hpp"
#include "platform/console.hpp"
#include "support/log_capture.hpp"

namespace tavrolin::xml {
namespace {

using Strings = std::vector<std::string>;

// Any edit re-serialises the whole part: a selection that matches nothing shows what the
// tree and the serialiser keep.
std::string round_trip(std::string_view xml) {
  // replace_attribute_in_tag yields text rather than an optional even when the expression fails or
  // nothing matches, so the result needs no unwrapping.
  return replace_attribute_in_tag(xml, "//no-such-element", "a", "b");
}

// One serialiser case: name labels failures, input is parsed and expected is what must come out.
struct RoundTrip {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(XmlSerialise, KeepsWhatThePartSays) {
  // Among the cases, the blanks between the declaration's name and its content shrink to one space
  // while trailing blanks stay, an empty processing instruction gains a space, and references such
  // as &#0;, &#xD800; or &#1114112; stay text with their ampersand escaped.
  const std::vector<RoundTrip> cases = {
      {"declaration and CR LF before the root",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
       "xmlns:w=\"urn:w\"><w:body/></w:document>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
       "xmlns:w=\"urn:w\"><w:body/></w:document>"},
      {"declaration content starts after the blanks",
       "<?xml  version='1.0'  ?><a/>", "<?xml version='1.0'  ?><a/>"},
      {"no declaration is added", "<a/>", "<a/>"},
      {"apostrophe and double quote in text", "<a>it's \"so\"</a>",
       "<a>it&apos;s &quot;so&quot;</a>"},
      {"greater-than in text", "<a>a>b</a>", "<a>a&gt;b</a>"},
      {"empty element in the short form", "<a><b></b><c x=\"1\"></c></a>",
       "<a><b/><c x=\"1\"/></a>"},
      {"CDATA becomes escaped text, taken literally", "<a><![CDATA[1 < 2 & &amp;]]></a>",
       "<a>1 &lt; 2 &amp; &amp;amp;</a>"},
      {"decimal reference becomes the character", "<a>x&#160;y</a>", "<a>x\u00A0y</a>"},
      {"hexadecimal reference becomes the character", "<a b=\"&#x1F600;\">&#x41;</a>",
       "<a b=\"\U0001F600\">A</a>"},
      {"references are decoded once", "<a>&#38;lt; &amp;amp; &#x26;#38;</a>",
       "<a>&amp;lt; &amp;amp; &amp;#38;</a>"},
      {"named references", "<a x=\"&lt;&gt;&quot;&apos;&amp;\">&lt;&gt;&quot;&apos;&amp;</a>",
       "<a x=\"&lt;&gt;&quot;&apos;&amp;\">&lt;&gt;&quot;&apos;&amp;</a>"},
      {"unknown reference and bare ampersand stay text", "<a>&nbsp; & &#0; &#xD800;</a>",
       "<a>&amp;nbsp; &amp; &amp;#0; &amp;#xD800;</a>"},
      {"the same without character references", "<a b=\"&ampx;&amp;lt;\">&nbsp; & &ampx &amp;amp;</a>",
       "<a b=\"&amp;ampx;&amp;lt;\">&amp;nbsp; &amp; &amp;ampx &amp;amp;</a>"},
      {"unterminated and overlong character references stay text", "<a>&#65 &#x; &#1114112; &#x41;</a>",
       "<a>&amp;#65 &amp;#x; &amp;#1114112; A</a>"},
      {"attributes in their order, apostrophe quoting becomes double quotes",
       "<a z='1' a=\"2\" m='say \"hi\"'/>", "<a z=\"1\" a=\"2\" m=\"say &quot;hi&quot;\"/>"},
      {"whitespace-only text, comments and CR LF inside",
       "<a>\r\n  <!-- keep <me> & -->\r\n  <b/>\n</a>",
       "<a>\r\n  <!-- keep <me> & -->\r\n  <b/>\n</a>"},
      {"processing instructions", "<?mso-application progid=\"Word.Document\"?><a><?p?></a>",
       "<?mso-application progid=\"Word.Document\"?><a><?p ?></a>"},
      {"several top-level elements and text", "<a/> <b/>tail", "<a/> <b/>tail"},
      {"leading byte order mark is dropped", "\xEF\xBB\xBF<a/>", "<a/>"},
      {"prefixed names as written", "<mc:x:y/>", "<mc:x:y/>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_trip(c.input), c.expected) << c.name;
    // Feeding the expected text back in checks that serialised output is a fixed point, so a
    // second round trip changes nothing.
    EXPECT_EQ(round_trip(c.expected), c.expected) << c.name << " (written form reads back)";
  }
}

TEST(XmlSerialise, DeepNestingAndHugeAttributesWork) {
  // A hundred thousand nested elements, to show that parsing, XPath, editing and serialising all
  // cope with that depth.
  constexpr int kDepth = 100000;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "<a>";
  deep += "x";
  for (int i = 0; i < kDepth; ++i) deep += "</a>";
  const std::string doc = "<r>" + deep + "<b/></r>";

  // Large texts are compared without printing them.
  EXPECT_TRUE(round_trip(doc) == doc);
  // Removing the single outermost a takes all its nested descendants with it.
  EXPECT_EQ(remove_tags(doc, "/r/a"), "<r><b/></r>");
  // //a matches every level, yet removing descendants of an already removed match leaves the same
  // result.
  EXPECT_EQ(remove_tags(doc, "//a"), "<r><b/></r>");
  EXPECT_TRUE(insert_xml_content("<r><b/></r>", deep, "append", "//b") == "<r><b>" + deep + "</b></r>");
  // The first /r/a match is swapped for <c/>; it is the only a child of r, so nothing else is
  // removed.
  EXPECT_EQ(insert_or_replace_tag(doc, "<c/>", "/r/a", "/r"), "<r><c/><b/></r>");
  // //a[not(a)] selects only the innermost a, which has no x attribute, so the result is nullopt.
  EXPECT_EQ(get_attribute_values(doc, "//a[not(a)]", "x"), std::nullopt);

  // 8 << 20 gives an attribute value of 8,388,608 'v' bytes.
  const std::string big(8 << 20, 'v');
  const auto edited = replace_attribute_in_tag("<a x=\"1\"/>", "/a", "x", big);
  EXPECT_TRUE(edited == "<a x=\"" + big + "\"/>");
  EXPECT_TRUE(get_attribute_values(edited, "/a", "x") == Strings{big});
}

TEST(XmlParse, MalformedTextIsFatalWithTheSyntaxErrorText) {
  // Unclosed and unmatched tags, an unquoted value, attributes without separating whitespace, a
  // name starting with a digit, and embedded NUL bytes, whose strings take an explicit length
  // because a literal alone would end at the first \0.
  const std::vector<std::string> malformed = {
      "<a>", "</a>", "<a></b>", "<a x=1/>", "<a b=\"1\"c=\"2\"/>", "<1a/>",
      "<?xml version=\"1.0\"?><a>", std::string("<a/>\0<b/>", 9), std::string("<a>\0</a>", 8)};
  for (const auto& xml : malformed) {
    try {
      remove_tags(xml, "//a");
      ADD_FAILURE() << "accepted: " << xml;
    } catch (const base::FatalError& e) {
      EXPECT_TRUE(std::string_view(e.what()).starts_with("Syntax Error in XML: ")) << e.what();
    }
  }
  // Malformed inserted content and a malformed part in a query are fatal too, not nullopt.
  EXPECT_THROW(insert_xml_content("<r/>", "<x>", "append", "/r"), base::FatalError);
  EXPECT_THROW(get_attribute_values("<r", "/r", "x"), base::FatalError);
}

TEST(XmlXPath, ErrorsCarryTheirCategory) {
  const tree::Tree doc("<a/>");
  // count(//a) and a string literal yield non-node values where nodes are needed, while an unknown
  // variable or function is a static error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"//[", "Syntax Error in XPath: "},
      {"//a[", "Syntax Error in XPath: "},
      {"count(//a)", "Type Error: "},
      {"'text'/a", "Type Error: "},
      {"$var", "Static Error: "},
      {"nosuchfunction()", "Static Error: "},
  };
  for (const auto& [expression, category] : cases) {
    // select returns either the matched nodes or an error string whose prefix names the error
    // category.
    const auto result = tree::XPath(expression).select(doc);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << expression;
    EXPECT_TRUE(std::get<std::string>(result).starts_with(category))
        << expression << ": " << std::get<std::string>(result);
  }
}

TEST(XmlXPath, NamesCompareAsWritten) {
  // The relationships part declares a default namespace, yet the unprefixed step //Relationship
  // still matches, and values come back decoded, so a&amp;b reads as a&b.
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
      "2006/relationships\"><Relationship Id=\"rId1\" Target=\"a&amp;b\"/><Relationship "
      "Id=\"rId2\"/></Relationships>";
  EXPECT_EQ(get_attribute_values(rels, "//Relationship", "Id"), (Strings{"rId1", "rId2"}));
  EXPECT_EQ(get_attribute_values(rels, "//Relationship", "Target"), Strings{"a&b"});

  const std::string other_prefix = "<x:document xmlns:x=\"urn:w\"><x:p x:a=\"1\"/></x:document>";
  // //w:p finds nothing although x is bound to urn:w; only the written prefix x:p matches.
  EXPECT_EQ(get_attribute_values(other_prefix, "//w:p", "x:a"), std::nullopt);
  EXPECT_EQ(get_attribute_values(other_prefix, "//x:p", "x:a"), Strings{"1"});

  const std::string body =
      "<w:body><w:sectPr n=\"1\"/><w:p/><w:sectPr n=\"2\"/></w:body><w:body><w:sectPr "
      "n=\"3\"/></w:body>";
  // position()=last() applies per parent, giving the last sectPr of each body: 2 from the first, 3
  // from the second, while the descendant step below gathers all three in document order.
  EXPECT_EQ(get_attribute_values(body, "//w:body/w:sectPr[position()=last()]", "n"),
            (Strings{"2", "3"}));
  EXPECT_EQ(get_attribute_values(body, "//w:body//w:sectPr", "n"), (Strings{"1", "2", "3"}));
}

// Result of one edit call next to its expected value; nullopt on either side means the call
// reported failure.
struct Edit {
  const char* name;
  std::optional<std::string> result;
  std::optional<std::string> expected;
};

void expect_edits(const std::vector<Edit>& edits) {
  for (const auto& e : edits) EXPECT_EQ(e.result, e.expected) << e.name;
}

TEST(XmlEdit, InsertXmlContentByPosition) {
  const std::string xml = "<r><t/><u/><t>k</t></r>";
  const std::string two = "<x/><y a=\"1\"/>";
  // Positions are case-sensitive and limited to after, before and append; any other string leaves
  // the tree as it was but still re-serialised, so <t></t> comes back as <t/>. Without a target
  // the content is never parsed, so <broken gives nullopt instead of throwing.
  expect_edits({
      {"after", insert_xml_content(xml, two, "after", "//t"),
       "<r><t/><x/><y a=\"1\"/><u/><t>k</t><x/><y a=\"1\"/></r>"},
      {"before", insert_xml_content(xml, two, "before", "//t"),
       "<r><x/><y a=\"1\"/><t/><u/><x/><y a=\"1\"/><t>k</t></r>"},
      {"append", insert_xml_content(xml, two, "append", "//t"),
       "<r><t><x/><y a=\"1\"/></t><u/><t>k<x/><y a=\"1\"/></t></r>"},
      {"text and comments are top-level nodes too",
       insert_xml_content(xml, "a<!--c--><x/>", "append", "//u"),
       "<r><t/><u>a<!--c--><x/></u><t>k</t></r>"},
      {"letter case differs", insert_xml_content(xml, two, "After", "//t"),
       "<r><t/><u/><t>k</t></r>"},
      {"other position", insert_xml_content("<r><t></t></r>", two, "inside", "//t"),
       "<r><t/></r>"},
      {"no target, content not parsed", insert_xml_content(xml, "<broken", "after", "//v"),
       std::nullopt},
      {"expression error", insert_xml_content(xml, two, "after", "//["), std::nullopt},
  });
  // Before a single target the fragment's own nodes go in; they read as copies would.
  const std::string fragment =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><a x='&#65;'>&#x42;&amp;&lt;</a><!--c-->t<![CDATA[<]]><?p v?>";
  // The copy's expected form: the byte order mark is dropped, the declaration stays, character
  // references are decoded and CDATA turns into escaped text.
  const std::string copied = "<?xml version=\"1.0\"?><a x=\"A\">B&amp;&lt;</a><!--c-->t&lt;<?p v?>";
  expect_edits({
      {"one target", insert_xml_content("<r><s/><u/></r>", fragment, "before", "//s"),
       "<r>" + copied + "<s/><u/></r>"},
      {"two targets", insert_xml_content("<r><s/><s/></r>", fragment, "before", "//s"),
       "<r>" + copied + "<s/>" + copied + "<s/></r>"},
      {"a target without a parent", insert_xml_content("<s/>", fragment, "before", "/"), "<s/>"},
  });
  // With a target present the fragment is parsed, so malformed content throws.
  EXPECT_THROW(insert_xml_content("<r><s/></r>", "<a>", "before", "//s"), base::FatalError);
}

// What inserting a fragment by parsing it gives, or nothing when the fragment is malformed.
std::optional<std::string> inserted_by_parsing(std::string_view xml, std::string_view fragment) {
  try {
    tree::Tree doc(xml);
    // Both callers pass a part with an s element, so front() has a target and "//s" yields nodes
    // rather than an error string.
    const auto targets = std::get<std::vector<pugi::xml_node>>(tree::XPath("//s").select(doc));
    doc.insert_parsed_before(fragment, targets.front());
    return doc.serialise();
  } catch (const base::FatalError&) {
    return std::nullopt;
  }
}

// A fragment written straight from its text reads as the parsed one; the fragments refused
// are left to the parser.
void expect_plain_fragment(std::string_view fragment, std::optional<bool> plain = {}) {
  // The part is already in serialised form, so the check after the write can compare it verbatim.
  const std::string xml = "<r><q/>t<s a=\"1\"/><u/></r>";
  tree::Tree doc(xml);
  const auto targets = std::get<std::vector<pugi::xml_node>>(tree::XPath("//s").select(doc));
  // A written fragment exists only in the returned text; the tree must stay untouched, which the
  // next check enforces.
  const auto written = doc.serialise_with_plain_before(fragment, targets.front());
  EXPECT_EQ(doc.serialise(), xml) << "the tree is left as it was";
  // plain pins whether the fragment is written directly; without it only the agreement with
  // parsing is checked.
  if (plain) {
    EXPECT_EQ(written.has_value(), *plain) << fragment;
  }
  if (written) {
    EXPECT_EQ(written, inserted_by_parsing(xml, fragment)) << fragment;
  }
}

TEST(XmlPlainFragment, WritesWhatParsingGives) {
  // These fragments are not required to be written; each one that is must match the parsed
  // insertion, including odd text such as a bare & or &#0;.
  for (const std::string_view fragment : {
           "", "text", "<a/>", "<a></a>", "<a>b</a>", "<a x=\"1\" y=\"2\"/>", "<a  x=\"1\"\t/>",
           "<a x=\"1\" ></a >", "<w:p><w:r><w:t xml:space=\"preserve\">x y</w:t></w:r></w:p>",
           "<v:rect id=\"_x0000_i1026\" style=\"height:1.5;width:0\" stroked=\"f\" />",
           "<a x=\"&amp;&lt;&gt;&quot;&apos;\">&amp;&lt;&gt;&quot;&apos;</a>",
           "<a x=\"it's &gt; 'a'\">it's \"so\" > </a>", "a & b &nbsp; &amp &#38;lt; &#x41; &#0;",
           "<a x=\"&#xD800;&#65\"/>", "<a>\r\n</a> \n", "caf\xC3\xA9 <b>\xE2\x80\x83</b>",
           "<_a.b-c:d/>", "<a><b></b></a>", "<a><b/>x</a>"}) {
    expect_plain_fragment(fragment);
  }
  // Left to the parser, which reads them or refuses them.
  for (const std::string_view fragment : {
           "<a>", "</a>", "<a></b>", "<a x='1'/>", "<a x=\"1\"y=\"2\"/>", "<a x = \"1\"/>",
           "<a x=\"1\" x=\"2\"/>", "<a x=\"a<b\"/>", "<a x=\"a\nb\"/>", "<!--c-->", "<![CDATA[x]]>",
           "<?p?>", "\xEF\xBB\xBF<a/>", "<?xml version=\"1.0\"?><a/>", "<1a/>", "a < b", "<a/ >",
           "<a></a\t>", "<\xC3\xA9/>", "<a x/>", "<a x=\"1\""}) {
    // Here the plain writer must give nullopt, as with single quotes, blanks around =, a repeated
    // attribute, < or a newline in a value, comments, CDATA, processing instructions, a byte order
    // mark or a declaration.
    expect_plain_fragment(fragment, false);
  }
  // Embedded NUL, given an explicit length so the literal is not cut at \0.
  expect_plain_fragment(std::string_view("<a>\0</a>", 8), false);
}

TEST(XmlPlainFragment, RandomFragmentsReadAsParsed) {
  // Pieces from which well-formed fragments and near misses are put together.
  const std::vector<std::string> names = {"a", "w:p", "b_c", "x.y-z", "1a", "\xC3\xA9", ""};
  const std::vector<std::string> texts = {
      "x", " ", "\t\r\n", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&", "&#65;", "&#x42;",
      "&#0;", "&#xD800;", "&nbsp;", "&amp", "'", "\"", ">", "\xC3\xA9", "<", "]]>", "&#38;lt;"};
  const std::vector<std::string> blanks = {"", " ", "  ", "\t", "\n", "\r\n"};
  // A fixed seed makes the 4000 rounds the same on every run, so a failing fragment can be
  // reproduced.
  std::mt19937 random(20240611);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  const auto chance = [&](unsigned percent) { return random() % 100 < percent; };
  int written = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string fragment;
    std::vector<std::string> open;
    // Each fragment takes 1 to 12 steps, each step opening an element, closing one, adding text or
    // rarely adding a special node.
    const int steps = 1 + static_cast<int>(random() % 12);
    for (int step = 0; step < steps; ++step) {
      switch (random() % 4) {
        case 0: {
          // names[random() % 4] keeps to the first four, well-formed names; otherwise any name,
          // including one starting with a digit, a non-ASCII one or the empty one.
          const std::string name = chance(90) ? names[random() % 4] : pick(names);
          fragment += "<" + name;
          const int attributes = static_cast<int>(random() % 3);
          for (int i = 0; i < attributes; ++i) {
            fragment += chance(95) ? " " : pick(blanks);
            // Mostly k, l or m, so two attributes of one element may repeat a name.
            fragment += chance(90) ? std::string(1, static_cast<char>('k' + random() % 3)) : pick(names);
            fragment += chance(95) ? "=" : " = ";
            const char quote = chance(90) ? '"' : '\'';
            fragment += quote;
            for (int k = static_cast<int>(random() % 3); k > 0; --k) fragment += pick(texts);
            fragment += quote;
          }
          fragment += chance(90) ? "" : pick(blanks);
          // 40% self-close; the rest stay open and are tracked for closing.
          if (chance(40)) {
            fragment += "/>";
          } else {
            fragment += ">";
            open.push_back(name);
          }
          break;
        }
        case 1:
          if (!open.empty() || chance(5)) {
            // Normally closes the innermost open element, but 5% of the time writes a wrong or
            // stray end tag, still popping the stack.
            const std::string name = open.empty() || chance(5) ? pick(names) : open.back();
            if (!open.empty()) open.pop_back();
            fragment += "</" + name + (chance(95) ? "" : pick(blanks)) + ">";
          }
          break;
        case 2:
          for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) fragment += pick(texts);
          break;
        default:
          // The NUL piece is built as std::string(1, '\0') because the literal "\0" would convert
          // to an empty string.
          if (chance(10)) fragment += pick({"<!--c-->", "<![CDATA[<&]]>", "<?p v?>", std::string(1, '\0')});
          break;
      }
    }
    // The closing stops at the first 3% miss, leaving the remaining elements unclosed.
    while (!open.empty() && chance(97)) {
      fragment += "</" + open.back() + ">";
      open.pop_back();
    }
    std::string out;
    // A scratch string counts how often tree::append_plain_fragment accepts the fragment.
    if (tree::append_plain_fragment(out, fragment)) ++written;
    expect_plain_fragment(fragment);
  }
  EXPECT_GT(written, 1000);  // the comparison reaches the written form often enough
}

TEST(XmlEdit, InsertOrReplaceTag) {
  const std::string two = "<n m=\"&lt;\"/><o/>";
  // Only the content's first element is used when replacing or appending, while text-only content
  // inserts all its top-level nodes; a tag error gives nullopt but a tag_parent error gives the
  // text unchanged.
  expect_edits({
      {"first match replaced by the root element, the other match under that parent removed",
       insert_or_replace_tag("<r><a>1</a><b/><a>2</a></r>", two, "//a", "/r"),
       "<r><n m=\"&lt;\"/><b/></r>"},
      {"matches under another parent stay",
       insert_or_replace_tag("<r><p><a/><a/></p><q><a/></q></r>", "<n/>", "//a", "/r"),
       "<r><p><n/></p><q><a/></q></r>"},
      {"no match: appended to the first parent only",
       insert_or_replace_tag("<r><p/><p><i/></p></r>", two, "//a", "//p"),
       "<r><p><n m=\"&lt;\"/></p><p><i/></p></r>"},
      {"content without elements inserts its top-level nodes",
       insert_or_replace_tag("<r><p/></r>", "text", "//a", "//p"), "<r><p>text</p></r>"},
      {"no match and no parent", insert_or_replace_tag("<r></r>", "<n/>", "//a", "//p"),
       "<r/>"},
      {"tag error", insert_or_replace_tag("<r/>", "<n/>", "//[", "/r"), std::nullopt},
      {"tag_parent error", insert_or_replace_tag("<r></r>", "<n/>", "//a", "//["), "<r/>"},
  });
  // The content is parsed whether or not tag matches, so malformed content throws in both cases.
  EXPECT_THROW(insert_or_replace_tag("<r><a/></r>", "<n>", "//a", "/r"), base::FatalError);
  EXPECT_THROW(insert_or_replace_tag("<r/>", "<n>", "//a", "/r"), base::FatalError);
}

TEST(XmlEdit, InsertOrUpdateXmlTag) {
  const std::string xml = "<r><p/><p/><a v=\"0\" w=\"1\"/></r>";
  // On a match the content is never parsed and the call equals replace_attribute_in_tag; without
  // one, content goes to every parent, unlike insert_or_replace_tag, which uses only the first.
  expect_edits({
      {"match: same as replace_attribute_in_tag, content not parsed",
       insert_or_update_xml_tag(xml, "<broken", "//a", "v", "\"9\"", "append", "//p"),
       replace_attribute_in_tag(xml, "//a", "v", "\"9\"")},
      {"no match: inserted at every parent by position",
       insert_or_update_xml_tag(xml, "<x/><y/>", "//b", "v", "9", "append", "//p"),
       "<r><p><x/><y/></p><p><x/><y/></p><a v=\"0\" w=\"1\"/></r>"},
      {"no match, unknown position",
       insert_or_update_xml_tag(xml, "<x/>", "//b", "v", "9", "APPEND", "//p"),
       "<r><p/><p/><a v=\"0\" w=\"1\"/></r>"},
      {"tag error", insert_or_update_xml_tag(xml, "<x/>", "//[", "v", "9", "append", "//p"),
       std::nullopt},
      {"tag_parent error",
       insert_or_update_xml_tag(xml, "<x/>", "//b", "v", "9", "append", "//["),
       "<r><p/><p/><a v=\"0\" w=\"1\"/></r>"},
  });
  // With no match and parents present the content is parsed, so a malformed one throws.
  EXPECT_THROW(insert_or_update_xml_tag(xml, "<x>", "//b", "v", "9", "append", "//p"), base::FatalError);
}

TEST(XmlEdit, InsertTagIfNotExists) {
  // An existing match leaves the content unparsed, and a tag_parent error returns the unchanged
  // text rather than nullopt.
  expect_edits({
      {"exists: unchanged but re-serialised",
       insert_tag_if_not_exists("<r><a></a></r>", "<broken", "//a", "/r"), "<r><a/></r>"},
      {"missing: appended to every parent",
       insert_tag_if_not_exists("<r><p/><p/></r>", "<a/><b/>", "//a", "//p"),
       "<r><p><a/><b/></p><p><a/><b/></p></r>"},
      {"tag error", insert_tag_if_not_exists("<r/>", "<a/>", "//[", "/r"), std::nullopt},
      {"tag_parent error", insert_tag_if_not_exists("<r></r>", "<a/>", "//a", "//["), "<r/>"},
  });
}

TEST(XmlEdit, RemoveTags) {
  // Nested matches inside a removed element cause no trouble, and the whitespace text on both
  // sides of a removed element survives, giving two spaces.
  expect_edits({
      {"every match, nested ones too",
       remove_tags("<r><a><a/><b/></a><b/><a>x</a></r>", "//a"), "<r><b/></r>"},
      {"text of removed element's sibling kept", remove_tags("<r> <a/> </r>", "//a"),
       "<r>  </r>"},
      {"nothing matched: text re-serialised", remove_tags("<r><b></b></r>", "//a"),
       "<r><b/></r>"},
      {"the document itself has no parent", remove_tags("<r/>", "/"), "<r/>"},
      {"expression error", remove_tags("<r/>", "//["), std::nullopt},
  });
}

TEST(XmlEdit, ReplaceAttributeInTag) {
  const std::string xml = "<r><a x=\"1\" y=\"2\" z=\"3\"/><a/></r>";
  // Every matched element gets the attribute, a new one goes after the existing ones, apostrophes
  // in values become &apos;, an empty value is written as x="", text nodes are skipped and an
  // expression error still gives the text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {replace_attribute_in_tag(xml, "//a", "y", "new"),
       "<r><a x=\"1\" y=\"new\" z=\"3\"/><a y=\"new\"/></r>"},
      {replace_attribute_in_tag(xml, "//a", "w:v", "A & \"B\" <'C'>"),
       "<r><a x=\"1\" y=\"2\" z=\"3\" w:v=\"A &amp; &quot;B&quot; &lt;&apos;C&apos;&gt;\"/><a "
       "w:v=\"A &amp; &quot;B&quot; &lt;&apos;C&apos;&gt;\"/></r>"},
      {replace_attribute_in_tag(xml, "//a", "x", ""), "<r><a x=\"\" y=\"2\" z=\"3\"/><a x=\"\"/></r>"},
      {replace_attribute_in_tag("<r><a></a></r>", "//[", "x", "1"), "<r><a/></r>"},
      {replace_attribute_in_tag("<r>t</r>", "//text()", "x", "1"), "<r>t</r>"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  // The value reads back as given.
  EXPECT_EQ(get_attribute_values(replace_attribute_in_tag(xml, "//a", "x", "A & \"B\""), "//a", "x"),
            (Strings{"A & \"B\"", "A & \"B\""}));
}

TEST(XmlQuery, GetAttributeValuesWhere) {
  const std::string types =
      "<Types><Override PartName=\"/word/document.xml\" ContentType=\"doc\"/><Default "
      "ContentType=\"doc\"/><Override PartName=\"/word/footer1.xml\" ContentType=\"foot\"/>"
      "<Override PartName=\"/word/document2.xml\" ContentType=\"doc\"/><Override "
      "PartName=\"/a&amp;b.xml\" ContentType=\"a&amp;b\"/></Types>";
  EXPECT_EQ(get_attribute_values_where(types, "//Override", "PartName", "ContentType", "doc"),
            (Strings{"/word/document.xml", "/word/document2.xml"}));
  // The filter compares the decoded value, so a&amp;b matches the literal a&b.
  EXPECT_EQ(get_attribute_values_where(types, "//Override", "PartName", "ContentType", "a&b"),
            Strings{"/a&b.xml"});
  EXPECT_EQ(get_attribute_values_where(types, "//Override", "PartName", "ContentType", "none"),
            std::nullopt);
  EXPECT_EQ(get_attribute_values_where(types, "//[", "PartName", "ContentType", "doc"),
            std::nullopt);
  // A match that passes the filter must have the attribute.
  EXPECT_THROW(get_attribute_values_where(types, "//*", "PartName", "ContentType", "doc"),
               base::FatalError);

  // get_attribute_values, unlike the filtered form, just skips Types and Default, which lack
  // PartName.
  EXPECT_EQ(get_attribute_values(types, "//*", "PartName"),
            (Strings{"/word/document.xml", "/word/footer1.xml", "/word/document2.xml", "/a&b.xml"}));
  EXPECT_EQ(get_attribute_values(types, "//*", "Missing"), std::nullopt);
  // count() yields a number rather than nodes, which also gives nullopt.
  EXPECT_EQ(get_attribute_values(types, "count(//*)", "PartName"), std::nullopt);
}

// escape_text escapes the double quote but leaves the apostrophe as it is.
TEST(XmlText, EscapeText) { EXPECT_EQ(escape_text("<&>\"'"), "&lt;&amp;&gt;&quot;'"); }

// Verbosity 3 is the Debug limit, and output goes to stdout so CaptureStdout sees it; TearDown
// drops back to count 0.
class XmlDebugLines : public testing::Test {
 protected:
  void SetUp() override { base::log::init_logging(3, tavrolin::platform::write_stdout); }
  void TearDown() override { base::log::init_logging(0, tavrolin::platform::write_stdout); }

  // The captured lines without their time stamps.
  static Strings lines(const std::string& raw) {
    const std::string out = without_stamps(raw);
    Strings result;
    std::size_t start = 0;
    // Splits on newline; a last piece without a trailing newline is dropped.
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      result.push_back(out.substr(start, end - start));
    return result;
  }
  static std::string debug(std::string_view message) {
    // Builds the expected line for the tavrolin::xml target at Debug, with the same colour escapes
    // as the log line format.
    return fmt::format("[\x1b[37mDEBUG\x1b[0m] tavrolin::xml {}", message);
  }
};

TEST_F(XmlDebugLines, EachEditWritesItsLineFirst) {
  testing::internal::CaptureStdout();
  const std::string xml = "<r><a/></r>";
  insert_or_replace_tag(xml, "<n/>", "//a", "/r");
  insert_or_update_xml_tag(xml, "<broken", "//a", "v", "\"1\"", "after", "/r");
  insert_tag_if_not_exists(xml, "<a/>", "//a", "/r");
  insert_xml_content(xml, "<x/>", "before", "//a");
  remove_tags(xml, "//a");
  replace_attribute_in_tag(xml, "//a", "v", "1 & 2");
  get_attribute_values(xml, "//a", "v");
  get_attribute_values_where(xml, "//a", "v", "w", "x");
  EXPECT_THROW(remove_tags("<broken", "//x"), base::FatalError);
  // The matching insert_or_update_xml_tag logs its own line and then a replace_attribute_in_tag
  // line, the two queries log nothing, and remove_tags on malformed text logs before it throws.
  EXPECT_EQ(lines(testing::internal::GetCapturedStdout()),
            (Strings{
                debug("(insert_or_replace_tag) tag: //a tag_parent: /r"),
                // Plain values are shown escaped, as the data handlers show them.
                debug("(insert_or_update_xml_tag) tag: //a attribute_name: v attribute_value: "
                      "&quot;1&quot; position: after tag_parent: /r"),
                debug("(replace_attribute_in_tag) tag: //a attribute: v value: &quot;1&quot;"),
                debug("(insert_tag_if_not_exists) content: <a/> tag: //a tag_parent: /r"),
                debug("(insert_xml_content input) content: <x/> position: before tag_target: //a"),
                debug("(remove_tags) tag: //a"),
                debug("(replace_attribute_in_tag) tag: //a attribute: v value: 1 &amp; 2"),
                debug("(remove_tags) tag: //x"),
            }));
}

// Several edits on one parse give the text and the lines of the same functions called
// one after another on the text each leaves.
TEST_F(XmlDebugLines, PartEditMatchesTheFunctionsOneAfterAnother) {
  // a, b and c hold tag, attribute and value for Attribute, the tag alone for Remove, and position
  // and target for Insert, whose fragments sit in contents.
  struct Step {
    enum Kind { Attribute, Remove, Insert } kind;
    std::string a, b = {}, c = {};
    Strings contents = {};
  };
  // A part with a declaration, CR LF and CDATA, so any re-serialisation shows in the text.
  const std::string sections =
      "<?xml version=\"1.0\"?>\r\n<w:document xmlns:w=\"urn:w\"><w:body><![CDATA[x<y]]>"
      "<w:p><w:sectPr><w:cols w:num=\"3\"><w:col/></w:cols></w:sectPr></w:p>"
      "<w:sectPr><w:cols/><w:pgSz></w:pgSz></w:sectPr></w:body></w:document>";
  const struct {
    std::string xml;
    std::vector<Step> steps;
  } cases[] = {
      {sections,
       {{Step::Attribute, "//w:sectPr/w:cols", "w:num", "a&\"b"},
        {Step::Remove, "//w:sectPr/w:cols/w:col"},
        {Step::Attribute, "//w:sectPr/w:cols", "w:equalWidth", "0"},
        {Step::Insert, "append", "//w:sectPr/w:cols", "",
         {"<w:col w:w=\"1\"/>", "<w:col w:w=\"&amp;\"/><!-- c -->", "<w:col/>"}},
        {Step::Insert, "before", "//w:pgSz", "", {"<a/>text", "<b/>"}}}},
      // No target: nothing inserted, and the text is the part as given.
      {sections, {{Step::Insert, "append", "//w:none", "", {"<a/>", "<b/>"}}}},
      {sections, {{Step::Insert, "sideways", "//w:cols", "", {"<a/>"}}}},
      // An expression that cannot be evaluated changes nothing.
      {sections, {{Step::Remove, "//["}, {Step::Attribute, "//[", "a", "b"}}},
      {sections, {}},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    // remove_tags and insert_xml_content keep the previous text when they give nullopt, while
    // replace_attribute_in_tag always returns text, even for //[, so that step re-serialises the
    // part.
    std::string one_by_one = c.xml;
    for (const Step& step : c.steps) {
      if (step.kind == Step::Attribute) {
        one_by_one = replace_attribute_in_tag(one_by_one, step.a, step.b, step.c);
      } else if (step.kind == Step::Remove) {
        if (auto text = remove_tags(one_by_one, step.a)) one_by_one = *text;
      } else {
        // One call per fragment, matching how insert_xml_contents takes the whole list at once.
        for (const std::string& content : step.contents)
          if (auto text = insert_xml_content(one_by_one, content, step.a, step.b)) one_by_one = *text;
      }
    }
    // Lines logged by the separate calls become the lines PartEdit must write.
    const Strings expected_lines = lines(testing::internal::GetCapturedStdout());

    testing::internal::CaptureStdout();
    PartEdit edit(c.xml);
    for (const Step& step : c.steps) {
      if (step.kind == Step::Attribute) edit.replace_attribute_in_tag(step.a, step.b, step.c);
      else if (step.kind == Step::Remove) edit.remove_tags(step.a);
      else edit.insert_xml_contents(step.contents, step.a, step.b);
    }
    // text() is called while capture is on, so any line it logs joins the comparison.
    const std::string text = edit.text();
    EXPECT_EQ(lines(testing::internal::GetCapturedStdout()), expected_lines);
    // With no steps or nothing inserted, the text must be the part exactly as given, CDATA
    // included.
    EXPECT_EQ(text, one_by_one);
  }
}

}  // namespace
}  // namespace tavrolin::xml
