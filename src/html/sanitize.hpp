// Sanitising through an HTML5 parser and the WHATWG fragment serialiser.
#pragma once

#include <string>
#include <string_view>

namespace tavrolin::html {

// Parses the bytes as a whole HTML document (doctype dropped) and serialises the document's
// children. Bytes that are not UTF-8 end the run, and so does markup nested or reopened so
// often that parsing it would take more than a few seconds.
std::string sanitize_html(std::string_view bytes);

}  // namespace tavrolin::html
