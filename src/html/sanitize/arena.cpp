#include "html/sanitize/arena.hpp"

namespace tavrolin::html {

// The whole document; nullptr when memory ran out (the arena is then still to be released).
GumboOutput* parse_document(ParserArena& arena, std::string_view text) {
  arena.rewind(text.size());
  const GumboOptions options = arena.options();
  if (setjmp(arena.out_of_memory) != 0) return nullptr;
  return gumbo_parse_with_options(&options, text.data(), text.size());
}

}  // namespace tavrolin::html
