/*
 * Reads a file's text and parses it as JSON, returning the document; on a parse error
 * fail_json_parse logs the path and error, then ends the run through fatal.
 */
#include "parsers.hpp"

#include "log.hpp"
#include "platform/url.hpp"

namespace tavrolin::parsers {

json::Document parse_json(std::string_view path) {
  LOG_INFO(log::kParsers, "Parse JSON: {}", shown_path(path));
  const std::string text = read_text_file(path);
  json::ParseResult result = json::parse(text);
  // fail_json_parse never returns, so the move below happens only when parsing succeeded.
  if (result.error) fail_json_parse(path, *result.error);
  return std::move(result.document);
}

void fail_json_parse(std::string_view path, std::string_view error) {
  LOG_ERROR(log::kParsers, "Parsing file {} as JSON", shown_path(path));
  LOG_ERROR(log::kParsers, "{}", log::escape_controls(error));
  // The error line is escaped for the log, while the fatal message keeps it unescaped with the URL
  // password masked.
  fatal(fmt::format("Parsing file {} as JSON: {}", platform::mask_url_password(path), error));
}

}  // namespace tavrolin::parsers
