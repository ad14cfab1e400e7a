// The WHATWG fragment serialiser, over gumbo's tree.
#pragma once

#include <gumbo.h>

#include <string>

#include "html/sanitize/references.hpp"

namespace tavrolin::html {

// The HTML fragment serialisation of the document's children, with an explicit stack
// of open elements so that nesting depth costs heap, not call stack. A template's
// children are its contents.
void serialize_children(const GumboNode& document, std::string& text, const SourceText& source);

}  // namespace tavrolin::html
