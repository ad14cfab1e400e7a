// The walk over the styled tree that writes WordprocessingML: paragraphs, runs,
// hyperlinks, bookmarks, breaks and horizontal rules.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "html/links.hpp"
#include "html/style.hpp"

namespace tavrolin::html {

// The state of one conversion; one per HTML input.
struct ConversionContext {
  bool in_body = false;
  bool paragraph_open = false;
};

// Converts node and its subtree; bookmark identifiers and hyperlink relationships come
// from links.
std::string html_node_to_ooxml(ConversionContext& context, const std::shared_ptr<StyledNode>& node,
                               const DocumentLinks& links);

// What html_node_to_ooxml gives for build_style_tree(document.root, stylesheets), without
// building the styled tree: each element's values are computed as the walk reaches it and
// dropped when it leaves. The document is let go before the fragment's pieces are joined.
std::string html_document_to_ooxml(ConversionContext& context, HtmlDocument document,
                                   const StylesheetList& stylesheets,
                                   const DocumentLinks& links);

}  // namespace tavrolin::html
