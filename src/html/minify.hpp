// The HTML minifying step, with CSS minification of style elements and script
// minification of script elements.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrolin::html {

// The minified text; nothing when the CSS of a style element cannot be minified.
// Writes no log lines. Any bytes are accepted; valid UTF-8 gives valid UTF-8.
std::optional<std::string> minify_html(std::string_view html);

// The same, written into room's memory when it has enough; room's bytes do not matter,
// and html must not lie in them.
std::optional<std::string> minify_html_into(std::string_view html, std::string room);

// The minified style sheet; nothing on an unmatched "}", a "]" outside brackets or a
// "[" inside brackets. The control bytes that minify_html deletes are taken as given.
std::optional<std::string> minify_css(std::string_view css);

// The minified script. Never fails.
std::string minify_script(std::string_view script);

}  // namespace tavrolin::html
