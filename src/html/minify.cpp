#include "html/minify.hpp"

namespace tavrolin::html {

std::optional<std::string> minify_html(std::string_view html) { return std::string(html); }

}  // namespace tavrolin::html
