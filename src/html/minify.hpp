// The HTML minifying step, with CSS minification of style elements and script
// minification of script elements.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrolin::html {

// The minified text; nothing when the CSS of a style element cannot be minified.
std::optional<std::string> minify_html(std::string_view html);

}  // namespace tavrolin::html
