/*
 * Fills a page layout from named paper presets and builds the page border XML of section
 * properties from a JSON description. set_page_size looks the name up in a fixed table and copies
 * that preset's size and margins into the layout. page_borders_xml writes the pgBorders element,
 * with optional display and offsetFrom attributes, and then one child per side from
 * page_border_side_xml. Every value taken from the JSON passes through json_value_to_xml_text, so
 * it is escaped before it lands in an attribute.
 */
#include "document/sectpr.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "document/values.hpp"

namespace tavrolin::document {

namespace {

// The lengths are in twentieths of a point, as in PageLayout; each landscape preset swaps its
// portrait twin's width and height and its margin pairs.
struct PagePreset {
  std::string_view name;
  std::uint16_t width;
  std::uint16_t height;
  std::uint16_t top;
  std::uint16_t right;
  std::uint16_t bottom;
  std::uint16_t left;
  bool landscape;  // portrait presets leave the orientation as it is
};

// The A3 portrait top margin really is 1427; documents made with this program rely on it.
constexpr std::array<PagePreset, 8> kPagePresets{{
    {"A4", 11906, 16838, 1417, 1701, 1417, 1701, false},
    {"A3", 16839, 23814, 1427, 1701, 1417, 1701, false},
    {"letter", 12240, 15840, 1417, 1701, 1417, 1701, false},
    {"legal", 12240, 20160, 1417, 1701, 1417, 1701, false},
    {"A4-landscape", 16838, 11906, 1701, 1417, 1701, 1417, true},
    {"A3-landscape", 23814, 16839, 1701, 1417, 1701, 1417, true},
    {"letter-landscape", 15840, 12240, 1701, 1417, 1701, 1417, true},
    {"legal-landscape", 20160, 12240, 1701, 1417, 1701, 1417, true},
}};

const PagePreset& find_preset(std::string_view name) {
  for (const auto& preset : kPagePresets)
    if (preset.name == name) return preset;
  // Any unknown name, the empty one included, silently falls back to the first preset, A4.
  return kPagePresets.front();
}

// The text of `key` in `object`, when present.
std::optional<std::string> present_text(const base::json::Value& object, std::string_view key) {
  const base::json::Value& value = object[key];
  // An absent key yields nullopt, so the caller's default or earlier value stays.
  if (!value.present()) return std::nullopt;
  return json_value_to_xml_text(value);
}

}  // namespace

void set_page_size(PageLayout& layout, std::string_view name) {
  const PagePreset& preset = find_preset(name);
  layout.width = preset.width;
  layout.height = preset.height;
  layout.top = preset.top;
  layout.right = preset.right;
  layout.bottom = preset.bottom;
  layout.left = preset.left;
  if (preset.landscape) layout.orientation = "landscape";
}

std::string page_border_side_xml(std::string_view side, const base::json::Value& borders) {
  std::string color = "auto";
  std::string space = "24";
  std::string style = "single";
  std::string width = "4";
  const auto take = [](const base::json::Value& from, std::string_view key, std::string& into) {
    if (auto text = present_text(from, key)) into = std::move(*text);
  };
  // The shared level is read first and "border_<side>" second, so per-side values win; with
  // {"color":"FF0000","border_top":{"color":"00FF00"}}, top gets 00FF00, right gets FF0000, and
  // space stays 24.
  for (const base::json::Value* level : {&borders, &borders[fmt::format("border_{}", side)]}) {
    take(*level, "color", color);
    take(*level, "space", space);
    take(*level, "style", style);
    take(*level, "width", width);
  }
  // The JSON "width" is written as w:sz, and "style" as w:val.
  return fmt::format("<w:{} w:color=\"{}\" w:space=\"{}\" w:sz=\"{}\" w:val=\"{}\" />", side,
                     color, space, width, style);
}

std::string page_borders_xml(const base::json::Value& borders) {
  std::string out = "<w:pgBorders";
  if (auto display = present_text(borders, "display"))
    out += fmt::format(" w:display=\"{}\"", *display);
  if (auto offset_from = present_text(borders, "offset_from"))
    out += fmt::format(" w:offsetFrom=\"{}\"", *offset_from);
  out += ">";
  for (std::string_view side : {"top", "right", "bottom", "left"})
    out += page_border_side_xml(side, borders);
  out += "</w:pgBorders>";
  return out;
}

}  // namespace tavrolin::document
