// Checkbox, list and table fill-in: one replace item's edit of one part's text, on the
// xml layer's tree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tavrolin::document {

// max 0 means no limit. `serialised` vouches that xml is the text an earlier edit gave
// (well-formed, in the serialiser's form): a text in which nothing can change is then given
// back as it is, without parsing it.
std::string replace_content_by_query_checkbox(std::string_view xml, std::string_view contains,
                                              const base::json::Value& value, std::uint64_t max,
                                              bool serialised = false);

std::optional<std::string> replace_content_by_query_list(std::string_view xml,
                                                         std::string_view tag,
                                                         std::string_view contains,
                                                         const base::json::Value& value,
                                                         std::uint64_t max,
                                                         bool serialised = false);

std::optional<std::string> replace_content_by_query_table(std::string_view xml,
                                                          std::string_view tag,
                                                          std::span<const std::string> group,
                                                          const base::json::Value& values,
                                                          std::uint64_t max);

}  // namespace tavrolin::document
