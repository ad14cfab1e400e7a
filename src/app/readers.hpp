// Input readers (files and http/https URLs), template loading, JSON data files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "package/package.hpp"

namespace tavrolin::app {

std::string read_file_or_url(std::string_view path);
std::string read_text_file(std::string_view path);

// A stylesheet's text, read as read_text_file reads it, except that a local path must name
// a regular file (a pipe, a device or a directory ends the run with the reader's lines),
// and that nothing is given, and no line written, when it holds more than max_size bytes.
std::optional<std::string> read_stylesheet(std::string_view path, std::uint64_t max_size);

// Replaces each maximal invalid UTF-8 subsequence by U+FFFD and drops a leading BOM,
// as the WHATWG UTF-8 decoder does.
std::string decode_utf8_lossy(std::string_view bytes);

package::PackageParts parse_template(std::string_view name);

base::json::Document parse_json(std::string_view path);

}  // namespace tavrolin::app
