#include "html/style.hpp"

#include "log.hpp"

namespace tavrolin::html {

StyledNode::~StyledNode() = default;

std::shared_ptr<StyledNode> build_style_tree(const HtmlNode&, const std::vector<Stylesheet>&) {
  fatal("cascade not built yet");
}

}  // namespace tavrolin::html
