/*
 * Tests the package layer's part store and content-type lookup over an in-memory map of part names
 * to contents, and the UTF-8 and XML character checks beside it. Helpers build a
 * [Content_Types].xml part from Override elements, so each test controls exactly which part names
 * and content types get_content_by_content_type sees. The lookup tests cover how a kind text picks
 * a content type, how a PartName becomes a part name by losing its first character, and which
 * malformed content types throw base::FatalError. The store test compares captured debug lines
 * with the order of add, remove and get calls. The last tests pin require_utf8, the XML-disallowed
 * character scan and the error texts for bad UTF-8.
 */
#include "package/package.hpp"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace tavrolin::package {
namespace {

using Names = std::vector<std::string>;

// Shared start of every content type in these fixtures. override_xml appends a kind suffix such as
// "header+xml" to it.
const std::string kTypePrefix = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// Writes one Override element with PartName and ContentType as given, so a test can plant an
// empty, odd or non-UTF-8 part name.
std::string override_xml(std::string_view part_name, std::string_view type_suffix) {
  return fmt::format(R"(<Override PartName="{}" ContentType="{}{}"/>)", part_name, kTypePrefix,
                     type_suffix);
}

// Wraps the overrides in a complete content types part with one Default for the xml extension.
// Overrides go in verbatim, so malformed elements reach the parser unchanged.
std::string content_types(std::string_view overrides) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>{}</Types>",
      overrides);
}

// One part of every kind, so each kind text shows which type it resolved to.
PackageParts package_with_every_kind() {
  // Two header overrides show that one kind can resolve to several parts, kept in document order.
  std::string overrides = override_xml("/word/document.xml", "document.main+xml") +
                          override_xml("/word/comments.xml", "comments+xml") +
                          override_xml("/word/endnotes.xml", "endnotes+xml") +
                          override_xml("/word/footer1.xml", "footer+xml") +
                          override_xml("/word/footnotes.xml", "footnotes+xml") +
                          override_xml("/word/header1.xml", "header+xml") +
                          override_xml("/word/header2.xml", "header+xml");
  // Only the content types part is present. The lookup reads the overrides, not the other parts,
  // so every listed name still comes back.
  return {{"[Content_Types].xml", content_types(overrides)}};
}

// Expected form of one debug line under the target tavrolin::structures, with ANSI colour codes
// around the level.
std::string debug_line(std::string_view message) {
  return fmt::format("[\x1b[37mDEBUG\x1b[0m] tavrolin::structures {}\n", message);
}

// Kinds are the plural lowercase names, listed in sorted order.
TEST(PartKinds, SixKindsInSortedOrder) {
  EXPECT_EQ(part_kinds(),
            (Names{"comments", "document", "endnotes", "footers", "footnotes", "headers"}));
}

// A kind matches only in exact lowercase, singular or plural. Any other text, including different
// case, an extra letter, trailing blank or the empty string, selects the main document.
TEST(GetContentByContentType, ResolvesKindTexts) {
  const PackageParts parts = package_with_every_kind();
  const struct {
    std::string_view kind;
    Names names;
  } cases[] = {
      {"comments", {"word/comments.xml"}},
      {"comment", {"word/comments.xml"}},
      {"document", {"word/document.xml"}},
      {"endnotes", {"word/endnotes.xml"}},
      {"endnote", {"word/endnotes.xml"}},
      {"footers", {"word/footer1.xml"}},
      {"footer", {"word/footer1.xml"}},
      {"footnotes", {"word/footnotes.xml"}},
      {"footnote", {"word/footnotes.xml"}},
      {"headers", {"word/header1.xml", "word/header2.xml"}},
      {"header", {"word/header1.xml", "word/header2.xml"}},
      // Anything else means the main document.
      {"Headers", {"word/document.xml"}},
      {"HEADER", {"word/document.xml"}},
      {"documents", {"word/document.xml"}},
      {"", {"word/document.xml"}},
      {"headers ", {"word/document.xml"}},
  };
  // The kind goes into the failure message in quotes, so a trailing blank stays visible.
  for (const auto& c : cases)
    EXPECT_EQ(get_content_by_content_type(parts, c.kind), c.names) << "kind: '" << c.kind << "'";
}

// Each case is its own package, and each is looked up as "headers". Part names come from PartName
// with one decoded character removed from the front, not from stripping a leading slash, so
// "word/header1.xml" loses its "w".
TEST(GetContentByContentType, PartNamesLoseExactlyOneCharacter) {
  const struct {
    std::string overrides;
    Names names;
  } cases[] = {
      // Without the leading "/" the first letter goes.
      {override_xml("word/header1.xml", "header+xml"), {"ord/header1.xml"}},
      // A multi-byte first character goes whole: 2, 3 and 4 bytes.
      {override_xml("\xC3\xA9word/h.xml", "header+xml"), {"word/h.xml"}},
      {override_xml("\xE2\x82\xACh.xml", "header+xml"), {"h.xml"}},
      {override_xml("\xF0\x9F\x98\x80h.xml", "header+xml"), {"h.xml"}},
      {override_xml("/\xC3\xA9.xml", "header+xml"), {"\xC3\xA9.xml"}},
      // A character reference is decoded before the first character goes.
      {override_xml("&#x2F;word/h.xml", "header+xml"), {"word/h.xml"}},
      {override_xml("&#xE9;h.xml", "header+xml"), {"h.xml"}},
      // Duplicates stay, document order holds, absent parts are still named.
      {override_xml("/word/b.xml", "header+xml") + override_xml("/word/a.xml", "header+xml") +
           override_xml("/word/b.xml", "header+xml"),
       {"word/b.xml", "word/a.xml", "word/b.xml"}},
      // Only an exact content type matches.
      {override_xml("/word/h.xml", "HEADER+xml") + override_xml("/word/g.xml", "header+xml "),
       {}},
      // Elements are matched by name as written.
      {R"(<ct:Override PartName="/word/h.xml" ContentType=")" + kTypePrefix + R"(header+xml"/>)",
       {}},
  };
  // Builds a fresh content types part for the case so that overrides from earlier cases do not
  // carry over.
  for (const auto& c : cases) {
    const PackageParts parts{{"[Content_Types].xml", content_types(c.overrides)}};
    EXPECT_EQ(get_content_by_content_type(parts, "headers"), c.names) << c.overrides;
  }
}

// Without a content types part every kind yields an empty list rather than an error.
TEST(GetContentByContentType, NoContentTypesPartMeansNoParts) {
  const PackageParts parts{{"word/document.xml", "<w:document/>"}};
  for (const auto& kind : part_kinds()) EXPECT_EQ(get_content_by_content_type(parts, kind), Names{});
}

// Each text throws base::FatalError. The cases are: an empty PartName, which leaves no character
// to remove; an Override with no PartName; a part name holding a byte that is not UTF-8; and the
// part cut to its first 150 bytes so the XML is no longer well-formed.
TEST(GetContentByContentType, FaultyContentTypesEndTheRun) {
  const std::string header = kTypePrefix + "header+xml";
  const std::string cases[] = {
      content_types(override_xml("", "header+xml")),  // nothing to drop
      content_types(R"(<Override ContentType=")" + header + R"("/>)"),
      content_types(override_xml("/word/h\xFF.xml", "header+xml")),
      content_types(override_xml("/word/h.xml", "header+xml")).substr(0, 150),
  };
  for (const auto& text : cases) {
    const PackageParts parts{{"[Content_Types].xml", text}};
    EXPECT_THROW(get_content_by_content_type(parts, "headers"), base::FatalError) << text;
  }
}

// Every operation logs its name and argument before it acts, even when nothing is found or
// removed. add_content replaces an existing part. remove_content of an absent name still logs.
// get_content matches names exactly, so "/a.xml" gives nullptr. A lookup by type logs its own line
// and then a get_content line for the content types part it reads.
TEST(PartStore, OperationsLogTheirNameFirst) {
  PackageParts parts{{"a.xml", "old"}};
  LogCapture capture;
  add_content(parts, "a.xml", "new");
  add_content(parts, "b.xml", "b");
  remove_content(parts, "missing.xml");
  remove_content(parts, "b.xml");
  const std::string* a = get_content(parts, "a.xml");
  const std::string* missing = get_content(parts, "/a.xml");
  get_content_by_content_type(parts, "Footer");
  EXPECT_EQ(capture.lines(),
            debug_line("Add content: a.xml") + debug_line("Add content: b.xml") +
                debug_line("Remove content: missing.xml") + debug_line("Remove content: b.xml") +
                debug_line("Get content: a.xml") + debug_line("Get content: /a.xml") +
                debug_line("Get content by content type: Footer") +
                debug_line("Get content: [Content_Types].xml"));
  // The pointer returned for a.xml shows the replaced content.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, "new");
  // The leading slash makes the name differ, so no part is found.
  EXPECT_EQ(missing, nullptr);
  // After the removal only a.xml is left, holding the added content.
  EXPECT_EQ(parts, (PackageParts{{"a.xml", "new"}}));
}

// require_utf8 returns its input unchanged when valid. The cases include the empty string, an
// embedded NUL, the largest code point, U+FFFF, the last code point before the surrogates, and
// sequences on both sides of the eight-byte boundary that the case texts name.
TEST(RequireUtf8, AcceptsWellFormedText) {
  const std::string cases[] = {
      "",
      "plain ASCII text longer than one eight-byte word",
      "\xC3\xA9",
      "abcdefg\xC3\xA9",  // a sequence across the eight-byte boundary
      "abcdefgh\xE2\x82\xAC",
      "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBF \xED\x9F\xBF",
      std::string("nul\0inside", 10),
  };
  for (const auto& text : cases) EXPECT_EQ(require_utf8(text), text);
}

// Each text holds one malformed sequence: a lone continuation byte (also after a full eight-byte
// run), overlong forms, a surrogate, a code point past U+10FFFF, lead bytes F5 and FF that never
// start a sequence, a sequence cut off at the end, and one interrupted by an ASCII letter.
TEST(RequireUtf8, RejectsMalformedText) {
  const std::string cases[] = {
      "\x80",
      "abcdefgh\xBF",
      "\xC0\x80",              // overlong
      "\xC1\xBF",              // overlong
      "\xE0\x80\x80",          // overlong
      "\xF0\x80\x80\x80",      // overlong
      "\xED\xA0\x80",          // surrogate
      "\xF4\x90\x80\x80",      // past U+10FFFF
      "\xF5\x80\x80\x80",
      "\xFF",
      "abc\xC3",               // cut short at the end
      "abc\xE2\x82",
      "\xE2\x82z",
  };
  for (const auto& text : cases) EXPECT_THROW(require_utf8(text), base::FatalError) << text;
}

// Removed are the C0 controls other than tab, line feed and carriage return, and the noncharacters
// U+FFFE and U+FFFF. DEL, the C1 control U+0085, U+FFFC and U+FFFD stay. The later cases put these
// characters after sixteen or more plain bytes, after a line feed or tab, or split across an
// eight-byte boundary, as the comments in the table describe.
TEST(XmlDisallowed, RemovesExactlyWhatXmlCannotHold) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"tab\t lf\n cr\r kept", "tab\t lf\n cr\r kept"},
      {std::string("a\0b\x01\x08\x0B\x0C\x0E\x1F" "c", 10), "abc"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},                   // U+FFFE, U+FFFF
      {"\xEF\xBF\xBD \xEF\xBF\xBC \x7F \xC2\x85", "\xEF\xBF\xBD \xEF\xBF\xBC \x7F \xC2\x85"},  // allowed
      {"\xF0\x9F\x98\x80\x02", "\xF0\x9F\x98\x80"},
      // Past whole words of plain text, and an allowed character led by 0xEF among them.
      {"0123456789abcdef\x01", "0123456789abcdef"},
      {"0123456789abcdef\xEF\xBF\xBF!", "0123456789abcdef!"},
      {"01234567\xEF\xBF\xBD" "89abcdefgh\x1F", "01234567\xEF\xBF\xBD" "89abcdefgh"},
      {"01234567\xEF\xBF\xBD" "89abcdefgh", "01234567\xEF\xBF\xBD" "89abcdefgh"},
      // After a line feed or tab, whole words again; a character across two words.
      {"\n0123456789abcdefghijklmnop\x01", "\n0123456789abcdefghijklmnop"},
      {"a\tb0123456789abcdefghijklmnop\xEF\xBF\xBEq", "a\tb0123456789abcdefghijklmnopq"},
      {"0123456\xEF\xBF\xBF" "abcdefgh", "0123456abcdefgh"},
  };
  // Both functions report true exactly when the expected text differs from the input, and
  // remove_xml_disallowed edits its argument in place.
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(base::utf8::has_xml_disallowed(c.in), c.in != c.out) << c.in;
    EXPECT_EQ(base::utf8::remove_xml_disallowed(text), c.in != c.out) << c.in;
    EXPECT_EQ(text, c.out);
  }
}

// An empty description means valid input. Otherwise it gives the length and start index of the
// first bad sequence. For example, "\xE2\x82z" is a two-byte invalid sequence because the third
// byte is not a continuation, and C0 or FF counts as one invalid byte. A sequence still open at
// the end is reported as incomplete from its lead byte.
TEST(Utf8ErrorDescription, NamesTheFirstBadSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"valid \xC3\xA9", ""},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\xE2\x82z", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"a\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"abc\xE2\x82", "incomplete utf-8 byte sequence from index 3"},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
      {"ok\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"ok\xF5\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
  };
  for (const auto& [text, description] : cases) EXPECT_EQ(base::utf8::error_description(text), description) << text;
}

}  // namespace
}  // namespace tavrolin::package
