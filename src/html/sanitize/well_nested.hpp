// The sanitiser's result for a page that is already written the way the sanitiser writes
// one, found without parsing it again.
#pragma once

#include <string>
#include <string_view>

namespace tavrolin::html {

// When the HTML5 parser would build the text's tree exactly as the text nests its tags,
// from markup it treats in the plain way (html, head and body spelled out, a common set
// of elements, each closed by its own end tag, the escapes the serialiser writes), writes
// what a Sanitizer gives for the text into out and returns true. Otherwise returns false
// and out's content is unspecified: the parser has to decide.
bool serialize_well_nested(std::string_view text, std::string& out);

}  // namespace tavrolin::html
