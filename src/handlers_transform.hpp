// The rules of the conversion through LibreOffice that tests reach directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json.hpp"

namespace tavrolin::handlers {

// Text after the last "." of the last path component; none when that component has no
// "." or only a leading one ("report", ".pdf"); empty for "report.".
std::optional<std::string_view> target_extension(std::string_view target);

// The target without its last path component, keeping the trailing separator;
// empty for a bare file name.
std::string_view output_directory(std::string_view target);

// config["transform"]["libreoffice_path"] as text with every double quote removed,
// or the platform's default converter when that is null.
std::string converter_program(const json::Value& config);

// The converter's standard output as a log line shows it: Ok("...") with backslash
// escapes when it is UTF-8, Err(...) naming the first bad byte when it is not.
std::string render_output(std::string_view bytes);

}  // namespace tavrolin::handlers
