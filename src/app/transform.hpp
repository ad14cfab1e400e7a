// The action transform: one local document converted by LibreOffice, once per data file
// configuration; and the rules of that conversion that tests reach directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tavrolin::app {

// Runs the converter on source for the format of target's extension, into target's folder.
// Failures end the run.
void transform(std::string_view target, std::string_view source, const base::json::Value& config);

// Text after the last "." of the last path component; none when that component has no
// "." or only a leading one ("report", ".pdf"); empty for "report.".
std::optional<std::string_view> target_extension(std::string_view target);

// The target without its last path component, keeping the trailing separator;
// empty for a bare file name.
std::string_view output_directory(std::string_view target);

// config["transform"]["libreoffice_path"] as text with every double quote removed,
// or the platform's default converter when that is null.
std::string converter_program(const base::json::Value& config);

// The converter's standard output as a log line shows it: Ok("...") with backslash
// escapes when it is UTF-8, Err(...) naming the first bad byte when it is not.
std::string render_output(std::string_view bytes);

}  // namespace tavrolin::app
