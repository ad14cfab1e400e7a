#include "html/net.hpp"

#include "log.hpp"

namespace tavrolin::html {

Stylesheet parse_stylesheet(std::string_view) { return {}; }

std::variant<std::vector<Stylesheet>, FetchError> collect_stylesheets(const HtmlNode&,
                                                                     std::string_view) {
  fatal("stylesheet loading not built yet");
}

}  // namespace tavrolin::html
