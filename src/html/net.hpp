// Stylesheet loading: the built-in rule, the first linked sheet, the first embedded
// sheet, and every sheet they import, in cascade order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "html/css.hpp"
#include "html/dom.hpp"

namespace tavrolin::html {

// Reads the stylesheet at a resolved path, a local file or an http(s) URL: its text, or
// nothing when it holds more than max_size bytes. Its other failures end the run. The run
// driver gives the program's input reader; the HTML code opens nothing itself.
using StylesheetReader = std::function<std::optional<std::string>(std::string_view path, std::uint64_t max_size)>;

// The declared error of the loading operations. Every caller that receives one ends the
// run (101).
struct FetchError {
  enum class Kind : std::uint8_t { NetworkError, DiskError, UrlError, ImageError };
  Kind kind = Kind::NetworkError;
  std::string failure;  // the carried failure's own rendering
  // "NetworkError(...)", "DiskError(...)", ...: the text a fatal error shows for it.
  std::string debug() const;
};

// Reads rules from the start of the text for as long as one of the rule forms matches;
// the first text that matches none ends the sheet silently. Never fails.
Stylesheet parse_stylesheet(std::string_view text);

// The text of the sheet at href: joined onto the route when the route is an http(s) URL,
// read as written otherwise. Its failures end the run; so does a sheet that is neither a
// regular file nor an http(s) body, and a reference of a remote page that is no http(s) URL.
std::string parse_css(std::string_view href, std::string_view route, const StylesheetReader& read);

// Parses the sheet text (comments removed first), loads its imports depth-first, and
// appends them and then the sheet to `sheets`.
std::optional<FetchError> load_stylesheet(StylesheetList& sheets, std::string_view text,
                                          std::string_view route, const StylesheetReader& read);

// The built-in "mark" rule, the first link's sheet, the first style element's sheet. Each
// address is read and parsed once; the sheets read hold at most 256 MiB of text in all.
std::variant<StylesheetList, FetchError> collect_stylesheets(const HtmlNode& root,
                                                             std::string_view route,
                                                             const StylesheetReader& read);

}  // namespace tavrolin::html
