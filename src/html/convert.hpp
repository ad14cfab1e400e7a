// The walk that writes WordprocessingML for a page: paragraphs, runs, hyperlinks,
// bookmarks, breaks and horizontal rules.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "html/dom.hpp"
#include "html/links.hpp"
#include "html/properties.hpp"
#include "html/style.hpp"

namespace tavrolin::html {

// The state of one conversion; one per HTML input.
struct ConversionContext {
  bool in_body = false;
  bool paragraph_open = false;
};

// One element being converted: what the writers read of it, and its value of every
// Property (the inherited ones from its parent unless it sets them).
struct ElementFrame {
  NodeView node;
  PropertyValues values;
  // The run properties of a text in it, once one text needed them (and they may be kept).
  std::string_view run_properties;
};

// The conversion proper, fed a page's nodes in document order. Bookmark identifiers and
// hyperlink relationships come from links.
class FragmentWriter {
 public:
  FragmentWriter(ConversionContext& context, const DocumentLinks& links);
  ~FragmentWriter();
  FragmentWriter(const FragmentWriter&) = delete;
  FragmentWriter& operator=(const FragmentWriter&) = delete;

  // An element under parent (nullptr at the top). When its children are to be converted
  // the caller keeps the frame and ends the element with leave after them; otherwise it
  // has ended.
  std::optional<ElementFrame> enter(const NodeView& element, bool has_children,
                                    const ElementFrame* parent);
  void leave(const ElementFrame& frame);
  // A text node under parent; without one, as a text without run properties.
  void text(std::string_view text, ElementFrame* parent, const NodeView& node);
  // Any other node.
  void other();

  // The fragment, once every node is in.
  std::string take();

 private:
  class Converter;
  std::unique_ptr<Converter> converter_;
};

// The page's fragment: each element's values are computed as the walk over the HTML tree
// reaches it and dropped when it leaves. The document is let go before the fragment's
// pieces are joined.
std::string html_document_to_ooxml(ConversionContext& context, HtmlDocument document,
                                   const StylesheetList& stylesheets,
                                   const DocumentLinks& links);

}  // namespace tavrolin::html
