#include "html/pipeline.hpp"

#include "log.hpp"

namespace tavrolin::html {

std::string parse_html(std::string, std::string_view, structures::PackageParts&) {
  fatal("HTML conversion not built yet");
}

}  // namespace tavrolin::html
