#include "base/json.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrolin::base::json {
namespace {

Document parse_ok(std::string_view text) {
  ParseResult r = parse(text);
  EXPECT_FALSE(r.error.has_value()) << "text: " << text << "\nerror: " << r.error.value_or("");
  return std::move(r.document);
}

std::string error_of(std::string_view text) {
  ParseResult r = parse(text);
  return r.error.value_or("<no error>");
}

std::string nested(std::size_t depth, std::string_view innermost) {
  return std::string(depth, '[') + std::string(innermost) + std::string(depth, ']');
}

struct NumberCase {
  const char* text;
  bool negative;
  std::uint64_t digits;
  std::int16_t exponent;
  const char* written;
};

TEST(JsonNumber, ReadFormAndWrittenText) {
  const NumberCase cases[] = {
      {"720", false, 720, 0, "720"},
      {"1.50", false, 150, -2, "1.50"},
      {"0.05", false, 5, -2, "0.05"},
      {"1e3", false, 1, 3, "1000"},
      {"1E+3", false, 1, 3, "1000"},
      {"1.5e2", false, 15, 1, "150"},
      {"-1.5", true, 15, -1, "-1.5"},
      {"-0", true, 0, 0, "-0"},
      {"-0.0", true, 0, -1, "-0.0"},
      {"0", false, 0, 0, "0"},
      {"2.5e-1", false, 25, -2, "0.25"},
      {"12345e-2", false, 12345, -2, "123.45"},
      // Twenty digits stay plain, more become scientific.
      {"1e19", false, 1, 19, "10000000000000000000"},
      {"1e20", false, 1, 20, "1e20"},
      {"1e21", false, 1, 21, "1e21"},
      {"123e20", false, 123, 20, "1.23e22"},
      {"1.50e25", false, 150, 23, "1.50e25"},
      // Down to -17 digits after the point, then scientific.
      {"5e-17", false, 5, -17, "0.00000000000000005"},
      {"5e-18", false, 5, -18, "5e-18"},
      {"1e-20", false, 1, -20, "1e-20"},
      {"-1.25e-20", true, 125, -22, "-1.25e-20"},
      {"18446744073709551615e-18", false, 18446744073709551615u, -18, "1.8446744073709551615e1"},
      // Digits past 64 bits are dropped; before the point they raise the exponent.
      {"18446744073709551615", false, 18446744073709551615u, 0, "18446744073709551615"},
      {"18446744073709551616", false, 1844674407370955161, 1, "18446744073709551610"},
      {"184467440737095516160", false, 1844674407370955161, 2, "1.844674407370955161e20"},
      {"1.8446744073709551616", false, 1844674407370955161, -18, "1.844674407370955161e0"},
      {"0.000000000000000000000000001", false, 1, -27, "1e-27"},
      // Exponents beyond 16 bits saturate.
      {"1e40000", false, 1, 32767, "1e32767"},
      {"1e-40000", false, 1, -32768, "1e-32768"},
      {"1e99999999999999999999999", false, 1, 32767, "1e32767"},
      // Zero stays zero whatever its exponent.
      {"0e5", false, 0, 5, "0"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    Document doc = parse_ok(c.text);
    ASSERT_EQ(doc.root().kind(), Kind::Number);
    Number n = doc.root().as_number();
    EXPECT_EQ(n.negative, c.negative);
    EXPECT_EQ(n.digits, c.digits);
    EXPECT_EQ(n.exponent, c.exponent);
    EXPECT_EQ(number_text(n), c.written);
    EXPECT_EQ(scalar_text(doc.root()), c.written);
  }
}

TEST(JsonNumber, ManyFractionDigitsSaturateTheExponent) {
  std::string text = "0." + std::string(70000, '0') + "1";
  Document doc = parse_ok(text);
  EXPECT_EQ(doc.root().as_number().exponent, -32768);
}

TEST(JsonReader, ErrorMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "Unexpected end of JSON"},
      {" \t\n\r\v\f", "Unexpected end of JSON"},
      {"[1,", "Unexpected end of JSON"},
      {"{\"a\"", "Unexpected end of JSON"},
      {"\"abc", "Unexpected end of JSON"},
      {"tru", "Unexpected end of JSON"},
      {"-", "Unexpected end of JSON"},
      {"1.", "Unexpected end of JSON"},
      {"1e+", "Unexpected end of JSON"},
      {"1 x", "Unexpected character: x at (1:3)"},
      {"{} {}", "Unexpected character: { at (1:4)"},
      {"[1,]", "Unexpected character: ] at (1:4)"},
      {"[1 2]", "Unexpected character: 2 at (1:4)"},
      {"[1]]", "Unexpected character: ] at (1:4)"},
      {"{\"a\" 1}", "Unexpected character: 1 at (1:6)"},
      {"{1:2}", "Unexpected character: 1 at (1:2)"},
      {"{\"a\":1,}", "Unexpected character: } at (1:8)"},
      {"{\"a\":1]", "Unexpected character: ] at (1:7)"},
      {"trux", "Unexpected character: x at (1:4)"},
      {"nul", "Unexpected end of JSON"},
      {"01", "Unexpected character: 1 at (1:2)"},
      {"-a", "Unexpected character: a at (1:2)"},
      {"1.e5", "Unexpected character: e at (1:3)"},
      {".5", "Unexpected character: . at (1:1)"},
      {"+1", "Unexpected character: + at (1:1)"},
      {"\"a\\x\"", "Unexpected character: x at (1:4)"},
      {"\"\\u12g4\"", "Unexpected character: g at (1:6)"},
      {"\"a\tb\"", "Unexpected character: \t at (1:3)"},
      {"\"a\nb\"", "Unexpected character: \n at (1:3)"},
      // Lines split at LF; CR before LF belongs to no line; a final LF opens no line.
      {"1\nx", "Unexpected character: x at (1:2)"},
      {"{\"a\":1}\r\nx", "Unexpected character: x at (1:8)"},
      {"1\n\nx", "Unexpected character: x at (2:1)"},
      {"\n\n  1 x", "Unexpected character: x at (3:5)"},
      {"1\r\n\r\n x", "Unexpected character: x at (3:2)"},
      {"1\rx", "Unexpected character: x at (1:3)"},
      {"\nx", "Unexpected character: x at (1:1)"},
      // Columns count characters, and the character is shown whole.
      {"\"\xC3\xA9\xE2\x82\xAC\" \xC3\xBC", "Unexpected character: \xC3\xBC at (1:6)"},
      {"[\"\xF0\x9F\x98\x80\"\xE2\x82\xAC]", "Unexpected character: \xE2\x82\xAC at (1:5)"},
      {"\xEF\xBB\xBF{}", "Unexpected character: \xEF\xBB\xBF at (1:1)"},
      {"1 \xFF", "Unexpected character: \xEF\xBF\xBD at (1:3)"},
      // Surrogate escapes: another \u escape must follow, and the two must pair up.
      {"\"\\ud83dx\"", "Unexpected character: x at (1:8)"},
      {"\"\\ud83d\\n\"", "Unexpected character: n at (1:9)"},
      {"\"\\ud83d\"", "Unexpected character: \" at (1:8)"},
      {"\"\\udc00x\"", "Unexpected character: x at (1:8)"},
      {"\"\\ud83d", "Unexpected end of JSON"},
      {"\"\\ud83d\\u0041\"", "Failed to parse UTF-8 bytes"},
      {"\"\\ud83d\\ud83d\"", "Failed to parse UTF-8 bytes"},
      {"\"\\ude00\\ud83d\"", "Failed to parse UTF-8 bytes"},
      {"\"\\udc00\\udc00\"", "Failed to parse UTF-8 bytes"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << "text: " << text;
}

TEST(JsonReader, DepthLimitCountsOnlyNonEmptyContainers) {
  EXPECT_EQ(parse_ok(nested(512, "1")).root().length(), 1u);
  EXPECT_EQ(parse_ok(nested(512, "[]")).root().length(), 1u);
  EXPECT_EQ(parse_ok(nested(512, "{}")).root().length(), 1u);
  EXPECT_EQ(error_of(nested(513, "1")), "Exceeded depth limit");
  EXPECT_EQ(error_of(nested(600, "1")), "Exceeded depth limit");
  EXPECT_EQ(error_of(std::string(100000, '[')), "Exceeded depth limit");
  EXPECT_EQ(error_of(std::string(513, '[')), "Unexpected end of JSON");

  std::string objects;
  for (int i = 0; i < 513; ++i) objects += "{\"a\":";
  EXPECT_EQ(error_of(objects + "1" + std::string(513, '}')), "Exceeded depth limit");
  objects.erase(0, 5);
  EXPECT_TRUE(parse(objects + "1" + std::string(512, '}')).document.root().is_object());

  // Closing containers frees their depth for siblings.
  EXPECT_EQ(parse_ok("[" + nested(511, "1") + "," + nested(511, "2") + "]").root().length(), 2u);
}

TEST(JsonReader, WhitespaceAroundValues) {
  Document doc = parse_ok("\v\f \t\r\n{ \"a\" \v:\f[ 1 ,\t2 ] , \"b\":{ } ,\"c\":[\n] }\v\f\r\n");
  EXPECT_EQ(to_compact(doc.root()), R"({"a":[1,2],"b":{},"c":[]})");
}

TEST(JsonReader, StringEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("")", ""},
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00!")", "\xF0\x9F\x98\x80!"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {"\"raw \xC3\xA9 \x7F\"", "raw \xC3\xA9 \x7F"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
  };
  for (const auto& [text, expected] : cases) {
    Document doc = parse_ok(text);
    EXPECT_TRUE(doc.root().is_string()) << text;
    EXPECT_EQ(doc.root().as_string(), expected) << text;
  }
}

TEST(JsonReader, RepeatedMemberKeepsFirstPlaceAndLastValue) {
  EXPECT_EQ(to_compact(parse_ok(R"({"a":1,"b":2,"a":3})").root()), R"({"a":3,"b":2})");
  EXPECT_EQ(to_compact(parse_ok(R"({"a":{"x":1},"b":0,"a":[2],"c":null,"b":"s"})").root()),
            R"({"a":[2],"b":"s","c":null})");
  EXPECT_EQ(parse_ok(R"({"a":1,"a":{"z":1}})").root()["a"]["z"].as_number().digits, 1u);

  // Large objects: order of first occurrence, value of the last one, in linear time.
  constexpr int kMembers = 200000;
  std::string text = "{";
  for (int i = 0; i < kMembers; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  for (int i = 0; i < kMembers; i += 2) text += "\"k" + std::to_string(i) + "\":-1,";
  text += "\"k0\":\"last\"}";
  Document doc = parse_ok(text);
  const Value& root = doc.root();
  ASSERT_EQ(root.length(), static_cast<std::size_t>(kMembers));
  EXPECT_EQ(root.members()[0].name, "k0");
  EXPECT_EQ(root.members()[0].value.as_string(), "last");
  EXPECT_EQ(root.members()[2].name, "k2");
  EXPECT_EQ(message_form(root.members()[2].value), "-1");
  EXPECT_EQ(root.members()[kMembers - 1].name, "k" + std::to_string(kMembers - 1));
  EXPECT_EQ(message_form(root.members()[kMembers - 1].value), std::to_string(kMembers - 1));
}

// Large enough that scratch space and blocks take the large-allocation paths.
TEST(JsonReader, LargeTableKeepsEveryElement) {
  constexpr std::size_t kRows = 150000;
  std::string text = R"({"template":{"replace_tables":[{"placeholders":[["a","b"]],"values":[)";
  for (int column = 0; column < 2; ++column) {
    text += column ? ",[" : "[";
    for (std::size_t row = 0; row < kRows; ++row)
      text += (row ? ",\"" : "\"") + std::to_string(row) + (column ? "\\u00e9\"" : "\"");
    text += "]";
  }
  text += ",[" + nested(3, "1") + "]]}]}}";
  Document doc = parse_ok(text);
  const Value& values = doc.root()["template"]["replace_tables"][0]["values"];
  ASSERT_EQ(values.length(), 3u);
  ASSERT_EQ(values[0].length(), kRows);
  ASSERT_EQ(values[1].length(), kRows);
  for (std::size_t row : {std::size_t{0}, std::size_t{1}, kRows / 2, kRows - 1}) {
    EXPECT_EQ(values[0][row].as_string(), std::to_string(row));
    EXPECT_EQ(values[1][row].as_string(), std::to_string(row) + "\xC3\xA9");
  }
  EXPECT_EQ(to_compact(values[2]), "[" + nested(3, "1") + "]");
}

TEST(JsonValue, LookupsGiveNullWhenMissing) {
  Document doc = parse_ok(R"({"s":"text","n":7,"a":[true,false,null],"o":{"x":{"y":[1]}}})");
  const Value& root = doc.root();
  EXPECT_EQ(root["s"].as_string(), "text");
  EXPECT_TRUE(root["a"][0].as_bool());
  EXPECT_FALSE(root["a"][1].as_bool());
  EXPECT_EQ(root["a"][1].kind(), Kind::Bool);
  EXPECT_TRUE(root["a"][2].is_null());
  EXPECT_FALSE(root["a"][2].present());
  EXPECT_EQ(root["o"]["x"]["y"][0].as_number().digits, 1u);
  EXPECT_EQ(root["a"].length(), 3u);
  EXPECT_EQ(root.length(), 4u);

  for (const Value* missing : {&root["missing"], &root["a"][3], &root["a"][99999999], &root["s"]["x"],
                               &root["n"][0], &root["s"][0], &root["o"][0], &root["a"]["0"],
                               &root["missing"]["deeper"][2]}) {
    EXPECT_TRUE(missing->is_null());
    EXPECT_EQ(missing, &Value::null());
  }
  // Accessors of the wrong kind give empty results.
  EXPECT_EQ(root["n"].as_string(), "");
  EXPECT_EQ(root["s"].as_number().digits, 0u);
  EXPECT_TRUE(root["s"].elements().empty());
  EXPECT_TRUE(root["a"].members().empty());
  EXPECT_EQ(root["s"].length(), 0u);
  EXPECT_FALSE(root["s"].as_bool());
}

TEST(JsonValue, DocumentOwnsItsStorageAcrossMoves) {
  Document moved;
  {
    std::string text = R"({"name":"v\u00e9","list":["a","b"]})";
    moved = parse_ok(text);
    text.assign(text.size(), 'x');  // the document must not refer to the text
  }
  Document again(std::move(moved));
  EXPECT_EQ(to_compact(again.root()), "{\"name\":\"v\xC3\xA9\",\"list\":[\"a\",\"b\"]}");
}

TEST(JsonWriter, QuotedEscaping) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"/ \x7F \xC3\xA9 \xF0\x9F\x98\x80 <&>'", "\"/ \x7F \xC3\xA9 \xF0\x9F\x98\x80 <&>'\""},
  };
  for (const auto& [raw, quoted] : cases) {
    std::string out = "x";
    append_quoted(out, raw);
    EXPECT_EQ(out, "x" + quoted);
  }
}

TEST(JsonWriter, CompactAndMessageForms) {
  const char* const compact_cases[] = {
      R"({"character":["DefaultParagraphFont"],"paragraph":["Normal"],"table":["TableNormal"]})",
      R"({})",
      R"([])",
      R"([{},[],[[]],{"a":{}}])",
      R"({"n":[1.50,-0,1e21,0.05,true,false,null],"s":"a\"\\\n\u0001/é"})",
      R"("top")",
      R"(-12.5)",
      R"(null)",
  };
  for (const char* text : compact_cases) EXPECT_EQ(to_compact(parse_ok(text).root()), text);

  const std::pair<const char*, const char*> message_cases[] = {
      {R"("a \"quoted\" \\ value")", R"(a "quoted" \ value)"},
      {"1.50", "1.50"},
      {"-0", "-0"},
      {"1e3", "1000"},
      {"true", "true"},
      {"null", "null"},
      {R"( { "a" : [ 1 , "x" ] } )", R"({"a":[1,"x"]})"},
      {"[ ]", "[]"},
  };
  for (const auto& [text, form] : message_cases) EXPECT_EQ(message_form(parse_ok(text).root()), form);

  Document doc = parse_ok(R"({"o":{"a":1},"l":[1]})");
  EXPECT_EQ(scalar_text(doc.root()["o"]), "null");
  EXPECT_EQ(scalar_text(doc.root()["l"]), "null");
  EXPECT_EQ(scalar_text(doc.root()["missing"]), "null");
}

TEST(JsonWriter, HandBuiltValues) {
  const char name_text[] = "key";
  Value elements[] = {Value::make_bool(true), Value::make_number({true, 5, -2}),
                      Value::make_string("s\n", 2), Value()};
  Member members[] = {{"list", Value::make_array(elements, 4)},
                      {std::string_view(name_text), Value::make_object(nullptr, 0)}};
  Value object = Value::make_object(members, 2);
  EXPECT_EQ(to_compact(object), R"({"list":[true,-0.05,"s\n",null],"key":{}})");
  EXPECT_EQ(object["key"].kind(), Kind::Object);
  EXPECT_EQ(object["list"][1].as_number().exponent, -2);

  // Deeper than the reader allows: the writer must not depend on recursion.
  std::vector<Value> chain(100000);
  chain[0] = Value::make_array(nullptr, 0);
  for (std::size_t i = 1; i < chain.size(); ++i) chain[i] = Value::make_array(&chain[i - 1], 1);
  std::string deep = to_compact(chain.back());
  EXPECT_EQ(deep, nested(chain.size() - 1, "[]"));
}

}  // namespace
}  // namespace tavrolin::base::json
