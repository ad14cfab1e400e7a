/*
 * Reads a JSON data file from a path or URL as text and parses it; on a parse error it writes two
 * log lines, the path and the parser's message, then ends the run fatally with any URL password
 * masked.
 */
#include "app/readers.hpp"

#include "base/log.hpp"
#include "base/url.hpp"

namespace tavrolin::app {

namespace {

[[noreturn]] void fail_json_parse(std::string_view path, std::string_view error) {
  LOG_ERROR(base::log::kParsers, "Parsing file {} as JSON", base::url::shown_path(path));
  LOG_ERROR(base::log::kParsers, "{}", base::log::escape_controls(error));
  base::fatal(fmt::format("Parsing file {} as JSON: {}", base::url::mask_url_password(path), error));
}

}  // namespace

base::json::Document parse_json(std::string_view path) {
  LOG_INFO(base::log::kParsers, "Parse JSON: {}", base::url::shown_path(path));
  const std::string text = read_text_file(path);
  base::json::ParseResult result = base::json::parse(text);
  if (result.error) fail_json_parse(path, *result.error);
  return std::move(result.document);
}

}  // namespace tavrolin::app
