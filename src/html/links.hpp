// What a page's bookmarks and hyperlinks need from the document its fragment goes into.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrolin::html {

// The run driver gives the document's; the conversion asks as it meets each bookmark and
// external hyperlink, in document order, so a page without them reads nothing of the
// document.
struct DocumentLinks {
  // An identifier for the next bookmark, unique in the document.
  std::function<std::uint32_t()> new_bookmark_id;
  // Adds the relationship of an external hyperlink to target (an attribute value as
  // WordprocessingML holds it) and gives its identifier.
  std::function<std::string(std::string_view target)> add_hyperlink;

  // The two calls of an object that has them (the document's PageLinks).
  template <class Links>
  static DocumentLinks of(Links& links) {
    return {.new_bookmark_id = [&links] { return links.new_bookmark_id(); },
            .add_hyperlink = [&links](std::string_view target) { return links.add_hyperlink(target); }};
  }
};

}  // namespace tavrolin::html
