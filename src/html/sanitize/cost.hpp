// What parsing a text would cost gumbo, found before it parses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrolin::html {

// Why the text is refused: gumbo would spend more than a few seconds on it (deep
// nesting, formatting elements reopened over and over, tags with tens of thousands of
// attributes), or its copies of reopened formatting elements would take far more memory
// than the page. Nothing for a text gumbo parses at an ordinary cost.
std::optional<std::string> parse_cost_refusal(std::string_view html);

}  // namespace tavrolin::html
