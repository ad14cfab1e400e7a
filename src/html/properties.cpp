/*
 * Turns CSS values into WordprocessingML property markup for runs and paragraphs. Colours come
 * from the sorted keyword table, from "#" or bare hex digits, or from rgb(). Lengths become whole
 * points through a unit table. own_properties layers tag defaults, the cascade's values and a
 * style attribute's declarations into one array of pointers indexed by Property, and the append
 * functions read that array. append_paragraph_properties writes pPr and then nests the run
 * properties from append_run_properties inside it, so paragraph shading and run formatting come
 * out together.
 */
#include "html/properties.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "html/net.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tavrolin::html {

using html::CssValue;

namespace {

// The name is lower case and hex holds six digits without "#", the form w:color and w:fill take.
struct NamedColor {
  std::string_view name;
  std::string_view hex;
};

// The colour keywords of CSS Color Level 3 (those of SVG 1.1), sorted by name.
constexpr std::array<NamedColor, 147> kNamedColors{{
    {"aliceblue", "F0F8FF"}, {"antiquewhite", "FAEBD7"}, {"aqua", "00FFFF"},
    {"aquamarine", "7FFFD4"}, {"azure", "F0FFFF"}, {"beige", "F5F5DC"}, {"bisque", "FFE4C4"},
    {"black", "000000"}, {"blanchedalmond", "FFEBCD"}, {"blue", "0000FF"},
    {"blueviolet", "8A2BE2"}, {"brown", "A52A2A"}, {"burlywood", "DEB887"},
    {"cadetblue", "5F9EA0"}, {"chartreuse", "7FFF00"}, {"chocolate", "D2691E"},
    {"coral", "FF7F50"}, {"cornflowerblue", "6495ED"}, {"cornsilk", "FFF8DC"},
    {"crimson", "DC143C"}, {"cyan", "00FFFF"}, {"darkblue", "00008B"}, {"darkcyan", "008B8B"},
    {"darkgoldenrod", "B8860B"}, {"darkgray", "A9A9A9"}, {"darkgreen", "006400"},
    {"darkgrey", "A9A9A9"}, {"darkkhaki", "BDB76B"}, {"darkmagenta", "8B008B"},
    {"darkolivegreen", "556B2F"}, {"darkorange", "FF8C00"}, {"darkorchid", "9932CC"},
    {"darkred", "8B0000"}, {"darksalmon", "E9967A"}, {"darkseagreen", "8FBC8F"},
    {"darkslateblue", "483D8B"}, {"darkslategray", "2F4F4F"}, {"darkslategrey", "2F4F4F"},
    {"darkturquoise", "00CED1"}, {"darkviolet", "9400D3"}, {"deeppink", "FF1493"},
    {"deepskyblue", "00BFFF"}, {"dimgray", "696969"}, {"dimgrey", "696969"},
    {"dodgerblue", "1E90FF"}, {"firebrick", "B22222"}, {"floralwhite", "FFFAF0"},
    {"forestgreen", "228B22"}, {"fuchsia", "FF00FF"}, {"gainsboro", "DCDCDC"},
    {"ghostwhite", "F8F8FF"}, {"gold", "FFD700"}, {"goldenrod", "DAA520"}, {"gray", "808080"},
    {"green", "008000"}, {"greenyellow", "ADFF2F"}, {"grey", "808080"}, {"honeydew", "F0FFF0"},
    {"hotpink", "FF69B4"}, {"indianred", "CD5C5C"}, {"indigo", "4B0082"}, {"ivory", "FFFFF0"},
    {"khaki", "F0E68C"}, {"lavender", "E6E6FA"}, {"lavenderblush", "FFF0F5"},
    {"lawngreen", "7CFC00"}, {"lemonchiffon", "FFFACD"}, {"lightblue", "ADD8E6"},
    {"lightcoral", "F08080"}, {"lightcyan", "E0FFFF"}, {"lightgoldenrodyellow", "FAFAD2"},
    {"lightgray", "D3D3D3"}, {"lightgreen", "90EE90"}, {"lightgrey", "D3D3D3"},
    {"lightpink", "FFB6C1"}, {"lightsalmon", "FFA07A"}, {"lightseagreen", "20B2AA"},
    {"lightskyblue", "87CEFA"}, {"lightslategray", "778899"}, {"lightslategrey", "778899"},
    {"lightsteelblue", "B0C4DE"}, {"lightyellow", "FFFFE0"}, {"lime", "00FF00"},
    {"limegreen", "32CD32"}, {"linen", "FAF0E6"}, {"magenta", "FF00FF"}, {"maroon", "800000"},
    {"mediumaquamarine", "66CDAA"}, {"mediumblue", "0000CD"}, {"mediumorchid", "BA55D3"},
    {"mediumpurple", "9370DB"}, {"mediumseagreen", "3CB371"}, {"mediumslateblue", "7B68EE"},
    {"mediumspringgreen", "00FA9A"}, {"mediumturquoise", "48D1CC"},
    {"mediumvioletred", "C71585"}, {"midnightblue", "191970"}, {"mintcream", "F5FFFA"},
    {"mistyrose", "FFE4E1"}, {"moccasin", "FFE4B5"}, {"navajowhite", "FFDEAD"},
    {"navy", "000080"}, {"oldlace", "FDF5E6"}, {"olive", "808000"}, {"olivedrab", "6B8E23"},
    {"orange", "FFA500"}, {"orangered", "FF4500"}, {"orchid", "DA70D6"},
    {"palegoldenrod", "EEE8AA"}, {"palegreen", "98FB98"}, {"paleturquoise", "AFEEEE"},
    {"palevioletred", "DB7093"}, {"papayawhip", "FFEFD5"}, {"peachpuff", "FFDAB9"},
    {"peru", "CD853F"}, {"pink", "FFC0CB"}, {"plum", "DDA0DD"}, {"powderblue", "B0E0E6"},
    {"purple", "800080"}, {"red", "FF0000"}, {"rosybrown", "BC8F8F"}, {"royalblue", "4169E1"},
    {"saddlebrown", "8B4513"}, {"salmon", "FA8072"}, {"sandybrown", "F4A460"},
    {"seagreen", "2E8B57"}, {"seashell", "FFF5EE"}, {"sienna", "A0522D"}, {"silver", "C0C0C0"},
    {"skyblue", "87CEEB"}, {"slateblue", "6A5ACD"}, {"slategray", "708090"},
    {"slategrey", "708090"}, {"snow", "FFFAFA"}, {"springgreen", "00FF7F"},
    {"steelblue", "4682B4"}, {"tan", "D2B48C"}, {"teal", "008080"}, {"thistle", "D8BFD8"},
    {"tomato", "FF6347"}, {"turquoise", "40E0D0"}, {"violet", "EE82EE"}, {"wheat", "F5DEB3"},
    {"white", "FFFFFF"}, {"whitesmoke", "F5F5F5"}, {"yellow", "FFFF00"},
    {"yellowgreen", "9ACD32"},
}};

// Checks strict ascending order, so it also rules out duplicate names; named_color's binary search
// depends on this.
constexpr bool sorted_by_name() {
  for (std::size_t i = 1; i < kNamedColors.size(); ++i)
    if (!(kNamedColors[i - 1].name < kNamedColors[i].name)) return false;
  return true;
}
// Adding a colour out of alphabetical order fails the build instead of making lookups miss.
static_assert(sorted_by_name());

// Maps a text-align keyword to a w:jc value; only "justify" changes its name, to "both". Matching
// is exact and case-sensitive.
struct Alignment {
  std::string_view css;
  std::string_view jc;
};
constexpr std::array<Alignment, 5> kAlignments{{
    {"left", "left"},
    {"right", "right"},
    {"center", "center"},
    {"justify", "both"},
    {"distribute", "distribute"},
}};

// factor multiplies the number to give points.
struct LengthUnit {
  std::string_view unit;
  float factor;
};
// Looked for in this order; the factors are the 32-bit floats nearest to the decimals.
constexpr std::array<LengthUnit, 6> kLengthUnits{{
    {"cm", 28.35f},
    {"in", 72.0f},
    {"mm", 2.835f},
    {"pc", 12.0f},
    {"pt", 1.0f},
    {"px", 0.75f},
}};
// A number with no unit is read as pixels, so "16" gives 16 * 0.75 = 12 points.
constexpr float kBareNumberFactor = 0.75f;

// The tag defaults as values callers can point at.
const std::array<CssValue, kTagDefaults.size()> kTagDefaultValues = [] {
  // Index i here matches row i of kTagDefaults, so own_properties can point at the value for that
  // row.
  std::array<CssValue, kTagDefaults.size()> out;
  for (std::size_t i = 0; i < kTagDefaults.size(); ++i)
    out[i] = CssValue::keyword(std::string(kTagDefaults[i].value));
  return out;
}();

// A keyword and the markup written for it; a keyword missing from a table writes nothing.
struct KeywordOutput {
  std::string_view keyword;
  std::string_view output;
};
// sub and text-bottom write the same markup, as do sup and text-top.
constexpr std::array<KeywordOutput, 5> kVerticalAlign{{
    {"sub", R"(<w:position w:val="-4"/><w:vertAlign w:val="subscript" />)"},
    {"text-bottom", R"(<w:position w:val="-4"/><w:vertAlign w:val="subscript" />)"},
    {"sup", R"(<w:position w:val="4"/><w:vertAlign w:val="superscript" />)"},
    {"text-top", R"(<w:position w:val="4"/><w:vertAlign w:val="superscript" />)"},
    {"baseline", R"(<w:vertAlign w:val="baseline" />)"},
}};
constexpr std::array<KeywordOutput, 3> kTextDecoration{{
    {"underline", R"(<w:u w:val="single" />)"},
    {"line-through", R"(<w:strike w:val="true" />)"},
    {"none", R"(<w:u w:val="none" />)"},
}};
constexpr std::array<KeywordOutput, 3> kFontStyle{{
    {"italic", R"(<w:i w:val="true" />)"},
    {"oblique", R"(<w:i w:val="true" />)"},
    {"normal", R"(<w:i w:val="false" />)"},
}};
constexpr std::array<KeywordOutput, 6> kFontWeight{{
    {"bold", R"(<w:b w:val="true" />)"},
    {"bolder", R"(<w:b w:val="true" />)"},
    {"700", R"(<w:b w:val="true" />)"},
    {"800", R"(<w:b w:val="true" />)"},
    {"900", R"(<w:b w:val="true" />)"},
    {"normal", R"(<w:b w:val="false" />)"},
}};

// Linear scan with an exact, case-sensitive comparison; an empty view tells the caller that
// nothing matched.
template <std::size_t N>
std::string_view output_for(const std::array<KeywordOutput, N>& table, std::string_view keyword) {
  for (const auto& row : table)
    if (row.keyword == keyword) return row.output;
  return {};
}

// Accepts both letter cases; parse_color keeps the case it was given.
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Requires count hex digits starting at from, but not that the text ends after them, so "#1234567"
// passes for six.
bool hex_digits_at(std::string_view text, std::size_t from, std::size_t count) {
  if (text.size() < from + count) return false;
  return std::all_of(text.begin() + from, text.begin() + from + count, is_hex_digit);
}

// Full lower-casing as far as it can reach a keyword: every keyword is ASCII, and the
// only other character whose lower case is ASCII is KELVIN SIGN (to "k").
std::optional<std::string> keyword_lower_case(std::string_view text) {
  constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
  // Any other byte of 0x80 or above ends the attempt, because such text can match no keyword.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
    } else if (text.substr(i).starts_with(kKelvinSign)) {
      out += 'k';
      i += kKelvinSign.size();
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Lower-cases first, then runs a binary search over the sorted table; a miss or non-ASCII text
// gives nothing.
std::optional<std::string_view> named_color(std::string_view text) {
  const auto lower = keyword_lower_case(text);
  if (!lower) return std::nullopt;
  const auto it = std::lower_bound(kNamedColors.begin(), kNamedColors.end(), *lower,
                                   [](const NamedColor& c, const std::string& n) { return c.name < n; });
  if (it == kNamedColors.end() || it->name != *lower) return std::nullopt;
  return it->hex;
}

// One component of rgb(): a decimal integer from 0 to 255.
std::optional<unsigned> color_component(std::string_view item) {
  // At most three digits, so "0255" fails while "007" gives 7.
  if (item.empty() || item.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char c : item) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return value;
}

// "rgba" or "rgb", blanks, "(", then three or more digits, blanks or commas up to ")".
std::optional<std::string> rgb_function(std::string_view text) {
  // The "rgba" prefix is tried first so that its "a" is not left in front of "(".
  std::size_t i;
  if (text.starts_with("rgba")) i = 4;
  else if (text.starts_with("rgb")) i = 3;
  else return std::nullopt;
  while (i < text.size() && html::blank_char(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size() || text[i] != '(') return std::nullopt;
  // open is the first byte after "(".
  const std::size_t open = ++i;
  // The blanks after "(" may be taken back by the run, so the run starts at open.
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || html::blank_char(static_cast<unsigned char>(text[i])) ||
                             text[i] == ','))
    ++i;
  // The run must be at least three bytes and end at ")". For "rgb(255, 0, 10)" the run is "255, 0,
  // 10", which gives the items 255, 0 and 10 and the hex "FF000A".
  if (i - open < 3 || i == text.size() || text[i] != ')') return std::nullopt;
  const auto items = collect_list_items(text.substr(open, i - open));
  // Exactly three items: four items fail, and "1 2 3" stays one item that color_component rejects.
  if (items.size() != 3) return std::nullopt;
  std::string hex;
  for (const auto& item : items) {
    const auto value = color_component(item);
    if (!value) return std::nullopt;
    hex += fmt::format("{:02X}", *value);
  }
  return hex;
}

// A decimal number: optional sign, digits with an optional fraction (one digit at least),
// optional exponent; also inf, infinity and nan in any case, which end as a clamped
// value and 0. Values past the float range become an infinity or zero.
std::optional<float> parse_f32(std::string_view text) {
  // The sign is taken off here and applied to the result at the end, so from_chars only ever sees
  // an unsigned number.
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::string lower = base::text::ascii_lower(std::string(text));
  if (lower == "inf" || lower == "infinity")
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  if (lower == "nan") return std::numeric_limits<float>::quiet_NaN();
  std::size_t i = 0;
  std::size_t digits = 0;
  // Used only to choose between infinity and zero when from_chars reports that the value is out of
  // range.
  long long decimal_exponent = 0;  // of the first significant digit, roughly
  bool significant = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (text[i] != '0') significant = true;
    if (significant) ++decimal_exponent;
    ++i;
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (!significant) {
        if (text[i] != '0') significant = true;
        else --decimal_exponent;
      }
      ++i;
      ++digits;
    }
  }
  // Rejects "", "." and "e5", which have no digits in the mantissa.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    const std::size_t first = i;
    long long exponent = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Capped so that a long exponent cannot overflow; the cap is still far past the float range.
      exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
      ++i;
    }
    if (i == first) return std::nullopt;
    decimal_exponent += exponent_negative ? -exponent : exponent;
  }
  // Any trailing text, such as a unit left in place, makes the number invalid.
  if (i != text.size()) return std::nullopt;
  float value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // from_chars leaves value untouched on this error, so it is set here. "1e50" has a magnitude of
  // 1 + 50 = 51 and becomes infinity; "0.0001e-50" has -3 - 50 = -53 and becomes 0.
  if (error == std::errc::result_out_of_range) {
    value = decimal_exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::int32_t saturating_int32(float value) {
  // NaN gives 0, values at or past the int32 bounds give that bound, and all others are truncated
  // toward zero, so 56.7 gives 56 and -0.9 gives 0.
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Null when the property has no value; otherwise the result of keyword_text on the value.
const CssText* keyword_of(const PropertyValues& values, Property property) {
  const CssValue* value = values[static_cast<std::size_t>(property)];
  return value ? value->keyword_text() : nullptr;
}

// Only keyword values are read as colours; parse_color rejects anything else.
std::optional<std::string> color_of(const PropertyValues& values, Property property) {
  const CssText* keyword = keyword_of(values, property);
  if (!keyword) return std::nullopt;
  return parse_color(*keyword);
}

// Used for both runs and paragraphs, so a background colour is written to pPr and again to its
// nested rPr.
void append_shading(std::string& out, const PropertyValues& values) {
  if (const auto fill = color_of(values, Property::BackgroundColor))
    out += fmt::format(R"(<w:shd w:val="clear" w:color="auto" w:fill="{}" />)", *fill);
}

// Writes nothing when the property is unset or its keyword is not in the table.
template <std::size_t N>
void append_keyword_output(std::string& out, const std::array<KeywordOutput, N>& table,
                           const PropertyValues& values, Property property) {
  if (const CssText* keyword = keyword_of(values, property))
    out += output_for(table, *keyword);
}

// Each declaration of a style attribute, read as the rule "*{...}", until visit gives false.
template <class Visit>
void visit_inline_declarations(std::string_view style, Visit visit) {
  // The braces are doubled for fmt. Because parse_stylesheet stops silently at the first text it
  // cannot read, declarations after that point are dropped without an error.
  const html::Stylesheet sheet = html::parse_stylesheet(fmt::format("*{{{}}}", style));
  for (const auto& rule : sheet.rules) {
    const html::StyleRule* style_rule = rule.style();
    // Rules that are not style rules, such as at-rules, are skipped.
    if (!style_rule) continue;
    for (const auto& declaration : style_rule->declarations)
      if (!visit(declaration)) return;
  }
}

}  // namespace

// The byte length of the whitespace character that starts text, or 0. Each multi-byte form is
// matched in full, so a sequence cut off at the end of text gives 0.
std::size_t unicode_white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (text.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;
  }
  if (text.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(text[1]);
  const auto b2 = static_cast<unsigned char>(text[2]);
  if (b0 == 0xE1) return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
  if (b0 == 0xE3) return b1 == 0x80 && b2 == 0x80 ? 3 : 0;  // U+3000
  if (b0 != 0xE2) return 0;
  if (b1 == 0x80)  // U+2000-U+200A, U+2028, U+2029, U+202F
    return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
  return b1 == 0x81 && b2 == 0x9F ? 3 : 0;  // U+205F
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t start = 0;
  while (const std::size_t n = unicode_white_space_length(text.substr(start))) start += n;
  text.remove_prefix(start);
  // end always sits just past the last non-whitespace character, so inner whitespace stays and
  // trailing whitespace is cut. For example, " a b" followed by U+3000 gives "a b".
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = unicode_white_space_length(text.substr(i))) {
      i += n;
      continue;
    }
    // When the sequence length is 0, at least one byte is still taken, so the loop always
    // advances.
    i += std::max<std::size_t>(1, base::utf8::sequence_length(text.substr(i)));
    end = i;
  }
  return text.substr(0, end);
}

// Forms are tried in this order: keyword, "#" with six digits, "#" with three digits, six bare
// digits, then rgb(). "#1234" does not have six digits, so it becomes "112233".
std::optional<std::string> parse_color(std::string_view text) {
  if (const auto hex = named_color(text)) return std::string(*hex);
  if (text.starts_with('#') && hex_digits_at(text, 1, 6)) return std::string(text.substr(1, 6));
  if (text.starts_with('#') && hex_digits_at(text, 1, 3)) {
    std::string hex;
    // Each digit is doubled, so "#abc" gives "aabbcc" with its case kept.
    for (const char c : text.substr(1, 3)) hex.append(2, c);
    return hex;
  }
  if (hex_digits_at(text, 0, 6)) return std::string(text.substr(0, 6));
  return rgb_function(text);
}

std::optional<std::string_view> text_align_to_jc(std::string_view text) {
  for (const auto& row : kAlignments)
    if (row.css == text) return row.jc;
  return std::nullopt;
}

// The first unit in table order found anywhere in the text wins, and every occurrence of it is
// removed. "2cm" gives 2 * 28.35 = 56.7, saturated to 56; "1.5in" gives 108.
std::optional<std::int32_t> css_length_to_points(std::string_view text) {
  float factor = kBareNumberFactor;
  std::string number(text);
  for (const auto& unit : kLengthUnits) {
    if (text.find(unit.unit) == std::string_view::npos) continue;
    number = base::text::replace_all(text, unit.unit, "");
    factor = unit.factor;
    break;
  }
  // Trimming lets "12 pt" read as 12.
  const auto value = parse_f32(trim_unicode_white_space(number));
  if (!value) return std::nullopt;
  const float points = *value * factor;
  return saturating_int32(points);
}

// Removes double quotes wherever they are, but not single quotes, then trims, so "\"Times New
// Roman\" " gives Times New Roman.
std::string clean_font_name(std::string_view text) {
  std::string unquoted;
  unquoted.reserve(text.size());
  for (const char c : text)
    if (c != '"') unquoted += c;
  return std::string(trim_unicode_white_space(unquoted));
}

// Always gives at least one item; "a,,b" gives an empty middle item and a trailing comma gives an
// empty last one.
std::vector<std::string> collect_list_items(std::string_view text) {
  std::vector<std::string> items;
  for (;;) {
    const auto comma = text.find(',');
    items.push_back(clean_font_name(text.substr(0, comma)));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

// Unknown property names are dropped, and once a property has a value any later declaration of it
// is ignored, so "color:red;color:blue" keeps red.
InlineStyle::InlineStyle(std::string_view style_attribute) {
  visit_inline_declarations(style_attribute, [&](const html::Declaration& declaration) {
    const auto property = property_of(declaration.name);
    if (property && !find(*property)) values_.emplace_back(*property, declaration.value);
    return true;
  });
}

// A linear search; the list holds at most one entry per property.
const CssValue* InlineStyle::find(Property property) const {
  for (const auto& [p, value] : values_)
    if (p == property) return &value;
  return nullptr;
}

// The view keeps pointers to node and values, so both must outlive it. For non-elements the tag is
// empty and callers do not read the attributes.
NodeView NodeView::of(const html::HtmlNode& node, const html::StyleValues& values) {
  const bool element = node.is_element();
  return {element, element ? node.element.tag_name : std::string_view(), &node.element.attributes,
          &values};
}

// Each slot is null or points into kTagDefaultValues, node.values or inline_style, so the result
// is valid only while those live.
PropertyValues own_properties(const NodeView& node, const InlineStyle& inline_style) {
  // Lowest precedence first: tag defaults (the first row for a property wins), then the
  // cascade's values, then the inline style.
  PropertyValues values{};
  // A later row for the same property and tag is skipped because the slot is already filled.
  if (node.element) {
    for (std::size_t i = 0; i < kTagDefaults.size(); ++i) {
      auto& value = values[static_cast<std::size_t>(kTagDefaults[i].property)];
      if (!value && kTagDefaults[i].tag == node.tag) value = &kTagDefaultValues[i];
    }
  }
  // Cascade names that are not known properties are skipped.
  for (const auto& [name, value] : *node.values)
    if (const auto property = property_of(name)) values[static_cast<std::size_t>(*property)] = &value;
  for (const auto& [property, value] : inline_style) values[static_cast<std::size_t>(property)] = &value;
  return values;
}

std::string attribute_for_xml(std::string_view tag, std::string_view name, std::string_view value) {
  // The nbsp entity is turned into a numeric reference, because XML defines no entity by that
  // name.
  std::string out = value.find('&') == std::string_view::npos
                        ? std::string(value)
                        : base::text::replace_all(value, "&nbsp;", "&#160;");
  // The value is written inside double quotes, so its quotes must be escaped.
  if (out.find('"') != std::string::npos) out = base::text::replace_all(out, "\"", "&quot;");
  // Characters XML disallows are removed, and the log names the attribute and the tag.
  if (base::utf8::has_xml_disallowed(out))
    base::utf8::leave_out_xml_disallowed(out, fmt::format("attribute {} of <{}>", name, tag),
                                         base::log::kStructures);
  return out;
}

// A data-style attribute takes precedence over the Hyperlink style that "a" elements otherwise
// get. The children are always written in the same fixed order.
void append_run_properties(std::string& out, const NodeView& node, const PropertyValues& values) {
  out += "<w:rPr>";
  if (node.element) {
    if (const auto style = node.attributes->get("data-style")) {
      out += R"(<w:rStyle w:val=")";
      out += attribute_for_xml(node.tag, "data-style", *style);
      out += R"(" />)";
    } else if (node.tag == "a") {
      out += R"(<w:rStyle w:val="Hyperlink" />)";
    }
  }
  append_shading(out, values);
  if (const auto color = color_of(values, Property::Color))
    out += fmt::format(R"(<w:color w:val="{}" />)", *color);
  if (const CssText* family = keyword_of(values, Property::FontFamily)) {
    const std::string_view families = *family;
    // Only the first family in the list is used, with quotes removed and whitespace trimmed.
    const std::string font = clean_font_name(families.substr(0, families.find(',')));
    out += fmt::format(R"(<w:rFonts w:ascii="{0}" w:hAnsi="{0}" w:eastAsia="{0}" w:cs="{0}" />)",
                       font);
  }
  if (const CssText* size = keyword_of(values, Property::FontSize)) {
    if (const auto points = css_length_to_points(*size)) {
      // Half-points in 32-bit arithmetic, which wraps.
      const auto half_points =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(*points) * 2u);
      out += fmt::format(R"(<w:sz w:val="{0}" /><w:szCs w:val="{0}" />)", half_points);
    }
  }
  append_keyword_output(out, kFontStyle, values, Property::FontStyle);
  append_keyword_output(out, kFontWeight, values, Property::FontWeight);
  append_keyword_output(out, kVerticalAlign, values, Property::VerticalAlign);
  append_keyword_output(out, kTextDecoration, values, Property::TextDecoration);
  out += "</w:rPr>";
}

// Writes pPr and always nests a full rPr for the same node and values before the closing tag.
void append_paragraph_properties(std::string& out, const NodeView& node,
                                 const PropertyValues& values) {
  out += "<w:pPr>";
  if (node.element) {
    const std::string_view tag = node.tag;
    if (const auto style = node.attributes->get("data-style")) {
      out += R"(<w:pStyle w:val=")";
      out += attribute_for_xml(tag, "data-style", *style);
      out += R"(" />)";
    } else if (is_heading_tag(tag)) {
      // Uses the tag's second character, so "h3" gives Heading3. A data-style attribute takes
      // precedence over this.
      out += fmt::format(R"(<w:pStyle w:val="Heading{}" />)", tag[1]);
    }
  }
  append_shading(out, values);
  // Only "auto" and "always" set the break; any other keyword writes nothing.
  if (const CssText* page_break = keyword_of(values, Property::PageBreakBefore))
    if (*page_break == "auto" || *page_break == "always")
      out += R"(<w:pageBreakBefore w:val="true" />)";
  if (const CssText* align = keyword_of(values, Property::TextAlign))
    if (const auto jc = text_align_to_jc(*align)) out += fmt::format(R"(<w:jc w:val="{}" />)", *jc);
  append_run_properties(out, node, values);
  out += "</w:pPr>";
}

// The position of the name in kPropertyNames is the enum value, so that array must stay in the
// same order as Property. Matching is exact and case-sensitive.
std::optional<Property> property_of(std::string_view name) {
  const auto it = std::find(kPropertyNames.begin(), kPropertyNames.end(), name);
  if (it == kPropertyNames.end()) return std::nullopt;
  return static_cast<Property>(it - kPropertyNames.begin());
}

}  // namespace tavrolin::html
