#include "default_template.hpp"
#include "log.hpp"
#include "parsers.hpp"
#include "platform/http.hpp"
#include "zip.hpp"

namespace tavrolin::parsers {

structures::PackageParts parse_template(std::string_view name) {
  if (name == "defaultbasetemplate") {
    LOG_INFO(log::kParsers, "Default template");
    return default_base_template();
  }
  LOG_INFO(log::kParsers, "Custom template: {} ", platform::mask_url_password(name));
  LOG_INFO(log::kParsers, "Parse ZIP {}", platform::mask_url_password(name));
  std::string bytes = read_file_or_url(name);
  return zip::read_package(bytes, platform::mask_url_password(name));
}

}  // namespace tavrolin::parsers
