/*
 * Gives the template's package parts: the name defaultbasetemplate selects the built-in template,
 * and any other name is read as a local file or URL and parsed as a ZIP package, logged under its
 * shown path.
 */
#include "package/default_template.hpp"
#include "base/log.hpp"
#include "app/readers.hpp"
#include "base/url.hpp"
#include "package/zip.hpp"

namespace tavrolin::app {

package::PackageParts parse_template(std::string_view name) {
  if (name == "defaultbasetemplate") {
    LOG_INFO(base::log::kParsers, "Default template");
    return package::default_base_template();
  }
  const std::string shown = base::url::shown_path(name);
  LOG_INFO(base::log::kParsers, "Custom template: {} ", shown);
  LOG_INFO(base::log::kParsers, "Parse ZIP {}", shown);
  std::string bytes = read_file_or_url(name);
  return package::read_package(std::move(bytes), shown);
}

}  // namespace tavrolin::app
