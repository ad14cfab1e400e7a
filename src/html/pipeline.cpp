#include "html/pipeline.hpp"

#include <array>
#include <cstring>
#include <utility>

#include "html/convert.hpp"
#include "html/dom.hpp"
#include "html/minify.hpp"
#include "html/net.hpp"
#include "html/sanitize.hpp"
#include "html/style.hpp"
#include "base/log.hpp"

namespace tavrolin::html {

namespace {

// Every occurrence of pattern replaced by replacement, left to right, in place: each
// replacement is the pattern without its line break, so the text only shrinks and the
// bytes still to be searched are never overwritten. Each pattern holds one line break
// ("\n" or "\r\n"), so matches cannot overlap and are found from the breaks alone: a page
// has few of them after minifying, while "<" and ">" are everywhere.
void replace_around_break(std::string& text, std::string_view pattern, std::string_view replacement) {
  const std::size_t anchor = pattern.find_first_of("\r\n");
  const char anchor_byte = pattern[anchor];
  char* const base = text.data();
  std::size_t done = 0;     // bytes of text before this are final
  std::size_t written = 0;  // end of the final bytes
  std::size_t from = anchor;
  while (from < text.size()) {
    const void* hit = std::memchr(base + from, anchor_byte, text.size() - from);
    if (!hit) break;
    const std::size_t at = static_cast<const char*>(hit) - base;
    from = at + 1;
    const std::size_t start = at - anchor;
    if (start < done || text.compare(start, pattern.size(), pattern) != 0) continue;
    std::memmove(base + written, base + done, start - done);
    written += start - done;
    std::memcpy(base + written, replacement.data(), replacement.size());
    written += replacement.size();
    done = start + pattern.size();
    from = done + anchor;
  }
  if (done == 0) return;
  std::memmove(base + written, base + done, text.size() - done);
  text.resize(written + text.size() - done);
}

}  // namespace

void clean_newlines(std::string& text) {
  if (text.find('\n') == std::string::npos) return;
  // Replacing only takes bytes out, so a text without a CR never holds a CR LF pattern.
  const bool has_cr = text.find('\r') != std::string::npos;
  const auto replace = [&](const std::string& pattern, const std::string& replacement) {
    if (has_cr || pattern.find('\r') == std::string::npos) replace_around_break(text, pattern, replacement);
  };
  constexpr std::array<std::string_view, 7> kTags{"h1", "h2", "h3", "h4", "h5", "h6", "p"};
  for (std::string_view tag : kTags) {
    const std::string end_tag = fmt::format("</{}>", tag);
    const std::string start_tag = fmt::format("<{}>", tag);
    replace(end_tag + "\r\n<", end_tag + "<");
    replace(end_tag + "\n<", end_tag + "<");
    replace(">\r\n" + start_tag, ">" + start_tag);
    replace(">\n" + start_tag, ">" + start_tag);
  }
  replace("</style>\r\n</head>", "</style></head>");
  replace("</style>\n</head>", "</style></head>");
  replace("\r\n</body>", "</body>");
  replace("\n</body>", "</body>");
}

namespace {

// Sanitise, minify, clean newlines, sanitise again. The second pass parses only a page
// whose markup is not plain; both parses then run on the same parser memory, which is
// given back when this returns.
std::string sanitized_page(std::string html) {
  LOG_INFO(base::log::kParsers, "Parse HTML: {}", html);
  Sanitizer sanitize;
  std::string text = sanitize(html);
  LOG_INFO(base::log::kParsers, "Parse HTML sanitized: {}", text);

  // Each step writes into the memory of a text the steps are done with.
  std::optional<std::string> minified = minify_html_into(text, std::move(html));
  if (!minified) base::fatal("the CSS of a style element could not be minified");
  std::string sanitized_once = std::exchange(text, std::move(*minified));

  clean_newlines(text);
  LOG_INFO(base::log::kParsers, "Parse HTML cleaned: {}", text);

  text = sanitize.again(text, std::move(sanitized_once));
  LOG_INFO(base::log::kParsers, "Parse HTML sanitized: {}", text);
  return text;
}

}  // namespace

std::string parse_html(std::string html, std::string_view route, const StylesheetReader& read,
                       const DocumentLinks& links) {
  HtmlDocument document = parse_html_document(sanitized_page(std::move(html)));
  const StylesheetList stylesheets = collect_stylesheets(document.root, route, read);

  ConversionContext context;
  std::string fragment = html_document_to_ooxml(context, std::move(document), stylesheets, links);
  if (context.paragraph_open) fragment += "</w:p>";
  return fragment;
}

}  // namespace tavrolin::html
