// Page sizes and page borders of section properties.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tavrolin::document {

// Queries for the elements of the document's section properties that the layout writes.
inline constexpr std::string_view kPageMarginsQuery = "//w:sectPr/w:pgMar";
inline constexpr std::string_view kPageSizeQuery = "//w:sectPr/w:pgSz";
inline constexpr std::string_view kColumnsQuery = "//w:sectPr/w:cols";

// Lengths in twentieths of a point.
struct PageLayout {
  std::string orientation = "portrait";
  std::uint16_t height = 0;
  std::uint16_t width = 0;
  std::uint16_t column_space = 720;
  std::uint8_t column_count = 1;
  std::uint16_t bottom = 0;
  std::uint16_t footer = 708;
  std::uint16_t gutter = 0;
  std::uint16_t header = 708;
  std::uint16_t left = 0;
  std::uint16_t right = 0;
  std::uint16_t top = 0;
};

void set_page_size(PageLayout& layout, std::string_view name);
std::string page_borders_xml(const base::json::Value& borders);
std::string page_border_side_xml(std::string_view side, const base::json::Value& borders);

}  // namespace tavrolin::document
