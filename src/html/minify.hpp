// The HTML minifying step, with CSS minification of style elements and script
// minification of script elements.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrolin::html {

// The minified text, written into room's memory when it has enough (room's bytes do not
// matter, and html must not lie in them); nothing when the CSS of a style element cannot
// be minified. Writes no log lines. Any bytes are accepted; valid UTF-8 gives valid UTF-8.
std::optional<std::string> minify_html_into(std::string_view html, std::string room);

// The minified content of a style element, appended to out; false on an unmatched "}", a
// "]" outside brackets or a "[" inside brackets. The control bytes that minify_html_into
// deletes are taken as given.
bool append_minified_css(std::string_view css, std::string& out);

// The minified content of a script element, appended to out. Never fails.
void append_minified_script(std::string_view script, std::string& out);

}  // namespace tavrolin::html
