#include "default_template.hpp"
#include "log.hpp"
#include "parsers.hpp"
#include "zip.hpp"

namespace tavrolin::parsers {

structures::PackageParts parse_template(std::string_view name) {
  if (name == "defaultbasetemplate") {
    LOG_INFO(log::kParsers, "Default template");
    return default_base_template();
  }
  LOG_INFO(log::kParsers, "Custom template: {} ", name);
  LOG_INFO(log::kParsers, "Parse ZIP {}", name);
  std::string bytes = read_file_or_url(name);
  return zip::read_package(bytes, name);
}

}  // namespace tavrolin::parsers
