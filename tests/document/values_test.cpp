/*
 * Tests two ways of preparing parsed JSON values for XML. json_value_to_xml_text turns a scalar
 * into escaped text and any array, object or null into "null", and logs nothing while doing so.
 * XmlWritableValues::of strips the characters XML cannot hold from every string, writing one
 * warning per affected string under its path. holds_xml_disallowed is checked on the value before
 * and after stripping. A value with nothing to strip is expected back by address.
 */
#include "document/values.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "support/log_capture.hpp"

namespace tavrolin::document {
namespace {

using Strings = std::vector<std::string>;

// The expected list pairs with the parsed array index by index. "&amp;" is escaped again rather
// than kept as a reference, apostrophes stay as they are, and numbers keep their written form
// except 1e3, which is expected as "1000".
TEST(Values, JsonValueToXmlTextEscapesScalarsAndWritesNoLine) {
  const auto parsed = base::json::parse(
      R"(["a<b&c>d", "&amp;", "say \"hi\" it's", true, false, null, {"a": 1}, [1], 1.50, 1e3, 720, -0.05])");
  ASSERT_FALSE(parsed.error);
  const Strings expected = {"a&lt;b&amp;c&gt;d", "&amp;amp;", "say &quot;hi&quot; it's", "true",
                            "false", "null", "null", "null", "1.50", "1000", "720", "-0.05"};
  const auto& values = parsed.document.root().elements();
  ASSERT_EQ(values.size(), expected.size());
  // The capture starts after parsing, so only the conversions' own lines count. One more
  // conversion of a bare null must also log nothing.
  LogCapture capture;
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(json_value_to_xml_text(values[i]), expected[i]) << i;
  json_value_to_xml_text(base::json::Value::null());
  EXPECT_EQ(capture.lines(), "");
}

// Strings lose the characters XML cannot hold, and each that loses any is named by its
// place; everything else of the value stays as it was.
TEST(Values, WritableValuesLeaveOutWhatXmlCannotHold) {
  // Builds the exact warning expected for one string: its path in the value, then the removed code
  // points, each named once and in order of first appearance. In the first case U+0001 occurs
  // twice but is listed once.
  const auto warn = [](std::string_view place, std::string_view characters) {
    return fmt::format("[\x1b[33mWARN\x1b[0m] tavrolin::docx Left out characters XML cannot hold "
                       "from {}: {}\n", place, characters);
  };
  const struct {
    std::string json, kept;
    std::string lines;
  } cases[] = {
      {R"("a\u0001b\u0001c\uFFFF")", R"("abc")", warn("v", "U+0001, U+FFFF")},
      {R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\u0008\t\n\u000B\u000C\r\u000E\u000F)"
       R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001A\u001B\u001C\u001D)"
       R"(\u001E\u001F \uFFFD\uFFFE\uFFFF\uDBFF\uDFFF\u00FF")",
       "\"\\t\\n\\r \xEF\xBF\xBD\xF4\x8F\xBF\xBF\xC3\xBF\"",
       warn("v", "U+0000, U+0001, U+0002, U+0003, U+0004, U+0005, U+0006, U+0007, U+0008, U+000B, "
                 "U+000C, U+000E, U+000F, U+0010, U+0011, U+0012, U+0013, U+0014, U+0015, U+0016, "
                 "U+0017, U+0018, U+0019, U+001A, U+001B, U+001C, U+001D, U+001E, U+001F, U+FFFE, "
                 "U+FFFF")},
      {R"({"a":[1,"x\u0002",["\u0003"]],"b":{"c":"\u0004"},"d":true,"e":null,"f":"ok"})",
       R"({"a":[1,"x",[""]],"b":{"c":""},"d":true,"e":null,"f":"ok"})",
       warn("v.a[1]", "U+0002") + warn("v.a[2][0]", "U+0003") + warn("v.b.c", "U+0004")},
  };
  for (const auto& c : cases) {
    const auto parsed = base::json::parse(c.json);
    ASSERT_FALSE(parsed.error) << c.json;
    XmlWritableValues writable;
    LogCapture capture;
    // The returned reference is used only while writable and parsed are still alive in this
    // iteration.
    const base::json::Value& kept = writable.of(parsed.document.root(), "v", base::log::kDocx);
    EXPECT_EQ(capture.lines(), c.lines) << c.json;
    EXPECT_EQ(base::json::to_compact(kept), c.kept);
    // The parsed original must still hold the characters, so stripping works apart from it and
    // leaves it untouched.
    EXPECT_TRUE(holds_xml_disallowed(parsed.document.root()));
    EXPECT_FALSE(holds_xml_disallowed(kept));
  }
  // A value without them is handed back as it is.
  const auto clean = base::json::parse(R"({"a":["\t\n\r\uFFFD",1]})");
  XmlWritableValues writable;
  LogCapture capture;
  // Equal addresses show that nothing is copied when nothing is left out.
  EXPECT_EQ(&writable.of(clean.document.root(), "v", base::log::kDocx), &clean.document.root());
  EXPECT_EQ(capture.lines(), "");
  EXPECT_FALSE(holds_xml_disallowed(clean.document.root()));
}

}  // namespace
}  // namespace tavrolin::document
