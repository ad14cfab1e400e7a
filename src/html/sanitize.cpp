#include "html/sanitize.hpp"

#include "log.hpp"

namespace tavrolin::html {

std::string sanitize_html(std::string_view) { fatal("sanitiser not built yet"); }

}  // namespace tavrolin::html
