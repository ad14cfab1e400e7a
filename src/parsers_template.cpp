/*
 * Loads the template package: the name "defaultbasetemplate" gives the built-in parts, and any
 * other name is read whole as a file or http/https URL and unpacked as ZIP.
 */
#include "default_template.hpp"
#include "log.hpp"
#include "parsers.hpp"
#include "platform/url.hpp"
#include "zip.hpp"

namespace tavrolin::parsers {

structures::PackageParts parse_template(std::string_view name) {
  if (name == "defaultbasetemplate") {
    LOG_INFO(log::kParsers, "Default template");
    return default_base_template();
  }
  const std::string shown = shown_path(name);
  LOG_INFO(log::kParsers, "Custom template: {} ", shown);
  LOG_INFO(log::kParsers, "Parse ZIP {}", shown);
  // An unreadable source ends the run inside the reader, so no error check follows.
  std::string bytes = read_file_or_url(name);
  return zip::read_package(std::move(bytes), shown);
}

}  // namespace tavrolin::parsers
