// Stylesheet loading: the built-in rule, the first linked sheet, the first embedded
// sheet, and every sheet they import, in cascade order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/css.hpp"
#include "html/dom.hpp"

namespace tavrolin::html {

// Reads the stylesheet at a resolved path, a local file or an http(s) URL: its text, or
// nothing when it holds more than max_size bytes. Its other failures end the run. The run
// driver gives the program's input reader; the HTML code opens nothing itself.
using StylesheetReader = std::function<std::optional<std::string>(std::string_view path, std::uint64_t max_size)>;

// Reads rules from the start of the text for as long as one of the rule forms matches;
// the first text that matches none ends the sheet silently. Never fails.
Stylesheet parse_stylesheet(std::string_view text);

// The built-in "mark" rule, the first link's sheet, the first style element's sheet. Each
// address is read and parsed once; the sheets read hold at most 24 MiB of text in all.
// Each sheet's imports are loaded depth-first and stand before it. The failures of reading
// and joining references end the run.
StylesheetList collect_stylesheets(const HtmlNode& root, std::string_view route,
                                   const StylesheetReader& read);

}  // namespace tavrolin::html
