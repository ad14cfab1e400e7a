// Sanitising through an HTML5 parser and the WHATWG fragment serialiser.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tavrolin::html {

class ParserArena;

// Parses the bytes as a whole HTML document (doctype dropped) and serialises the document's
// children. Bytes that are not UTF-8 end the run, and so does markup that would take the
// parser more than a few seconds (deep nesting, formatting elements reopened over and
// over, tags with tens of thousands of attributes) or whose reopened formatting elements
// would take far more memory than the page. One text after another goes through the same
// parser memory: the memory one parse took is kept for the next, so a page sanitised twice
// touches fresh memory once.
class Sanitizer {
 public:
  Sanitizer();
  ~Sanitizer();
  Sanitizer(const Sanitizer&) = delete;
  Sanitizer& operator=(const Sanitizer&) = delete;

  // The text is written into room's memory when it has enough; room's bytes do not
  // matter, and bytes must not lie in them.
  std::string operator()(std::string_view bytes, std::string room = {});

  // The same, for a text this sanitiser wrote that was then minified and had its newlines
  // cleaned: most such texts are written the way the parser would write them again, and
  // where the markup is that plain, the result is found without parsing.
  std::string again(std::string_view bytes, std::string room = {});

 private:
  std::string parse(std::string_view bytes, std::string room);

  std::unique_ptr<ParserArena> arena_;
};

}  // namespace tavrolin::html
