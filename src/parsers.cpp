#include "parsers.hpp"

#include "log.hpp"
#include "platform/url.hpp"

namespace tavrolin::parsers {

json::Document parse_json(std::string_view path) {
  LOG_INFO(log::kParsers, "Parse JSON: {}", platform::mask_url_password(path));
  const std::string text = read_text_file(path);
  json::ParseResult result = json::parse(text);
  if (result.error) fail_json_parse(path, *result.error);
  return std::move(result.document);
}

void fail_json_parse(std::string_view path, std::string_view error) {
  const std::string shown = platform::mask_url_password(path);
  LOG_ERROR(log::kParsers, "Parsing file {} as JSON", shown);
  LOG_ERROR(log::kParsers, "{}", error);
  fatal(fmt::format("Parsing file {} as JSON: {}", shown, error));
}

}  // namespace tavrolin::parsers
