// The html layer: one HTML input to one WordprocessingML body fragment. The steps are
// sanitize (gumbo), minify, dom (the small grammar), css and net (stylesheets), style (the
// cascade), properties and convert. The layer knows no package or document: stylesheets
// come through the reader the caller gives, and bookmark identifiers and hyperlink
// relationships through DocumentLinks. It uses base, platform (memory advice) and RE2.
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
