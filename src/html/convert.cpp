#include "html/convert.hpp"

#include "log.hpp"

namespace tavrolin::html {

std::string html_node_to_ooxml(ConversionContext&, const std::shared_ptr<StyledNode>&,
                               structures::PackageParts&) {
  fatal("converter not built yet");
}

}  // namespace tavrolin::html
