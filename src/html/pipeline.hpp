// One HTML input to one WordprocessingML body fragment.
#pragma once

#include <string>
#include <string_view>

#include "html/links.hpp"
#include "html/net.hpp"

namespace tavrolin::html {

// Sanitise, minify, clean newlines, sanitise again, parse, collect stylesheets, style and
// convert. Bookmark identifiers and hyperlink relationships come from links. Failures end
// the run.
std::string parse_html(std::string html, std::string_view route, const StylesheetReader& read,
                       const DocumentLinks& links);

// Drops the line breaks right around paragraph and heading tags, after "</style>" before
// "</head>" and before "</body>", so they do not become text of their own.
void clean_newlines(std::string& text);

}  // namespace tavrolin::html
