// Input readers (files and http/https URLs), template loading, JSON data files.
#pragma once

#include <string>
#include <string_view>

#include "json.hpp"
#include "structures.hpp"

namespace tavrolin::parsers {

// True when the text names an http: or https: URL (lower case only).
bool is_url(std::string_view path);

std::string read_file_or_url(std::string_view path);
std::string read_text_file(std::string_view path);

// Replaces each maximal invalid UTF-8 subsequence by U+FFFD and drops a leading BOM,
// as the WHATWG UTF-8 decoder does.
std::string decode_utf8_lossy(std::string_view bytes);

structures::PackageParts parse_template(std::string_view name);

json::Document parse_json(std::string_view path);
[[noreturn]] void fail_json_parse(std::string_view path, std::string_view error);

}  // namespace tavrolin::parsers
