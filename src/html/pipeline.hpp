// One HTML input to one WordprocessingML body fragment.
#pragma once

#include <string>
#include <string_view>

#include "structures.hpp"

namespace tavrolin::html {

// Sanitise, minify, clean newlines, sanitise again, parse, collect stylesheets, style and
// convert. parts may gain hyperlink relationships. Failures end the run.
std::string parse_html(std::string html, std::string_view route, structures::PackageParts& parts);

}  // namespace tavrolin::html
