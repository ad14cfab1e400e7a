// UTF-8 checks and encoding shared by the command line, the readers and the part store.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrolin::base::utf8 {

// Length of the well-formed UTF-8 sequence that starts the text; 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF are malformed).
std::size_t sequence_length(std::string_view text);

bool is_valid(std::string_view text);

// The characters of UTF-8 text: every byte but the continuation bytes (10xxxxxx).
std::size_t count_code_points(std::string_view utf8);

// Length of the well-formed sequence that starts the (non-empty) text, or the length of
// its longest prefix that could begin one (at least one byte) as a negative number.
long sequence_or_prefix_length(std::string_view text);

// Why text is not UTF-8, for error lines: "invalid utf-8 sequence of N bytes from index I"
// or "incomplete utf-8 byte sequence from index I". Empty for valid text.
std::string error_description(std::string_view text);

// Appends the code point's UTF-8 form; the caller passes a scalar value (at most U+10FFFF,
// no surrogate).
void append(std::string& out, char32_t code_point);

// Characters that XML 1.0 cannot hold: U+0000-U+0008, U+000B, U+000C, U+000E-U+001F,
// U+FFFE and U+FFFF. Text coming from outside drops them before it goes into a part.
bool has_xml_disallowed(std::string_view text);
// "U+0001, U+FFFF": the ones text holds, each once, in order of appearance.
std::string xml_disallowed_list(std::string_view text);
// Removes them in place; true when anything was removed.
bool remove_xml_disallowed(std::string& text);
// Removes them with a warn line on target that names the place ("attribute href of
// <a>") and lists them; true when any were there.
bool leave_out_xml_disallowed(std::string& text, std::string_view place, std::string_view target);

}  // namespace tavrolin::base::utf8
