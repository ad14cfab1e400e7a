#include "html/pipeline.hpp"

#include <array>
#include <cstring>
#include <variant>

#include "html/convert.hpp"
#include "html/dom.hpp"
#include "html/minify.hpp"
#include "html/net.hpp"
#include "html/sanitize.hpp"
#include "html/style.hpp"
#include "log.hpp"
#include "utf8.hpp"

namespace tavrolin::html {

namespace {

[[noreturn]] void fail_minified_utf8(std::string_view minified) {
  const std::string description = utf8::error_description(minified);
  LOG_ERROR(log::kParsers, "Problem parsing HTML content: {}", description);
  fatal(fmt::format("Problem parsing HTML content: {}", description));
}

// Every occurrence of pattern replaced by replacement, left to right. Each pattern holds one
// line break ("\n" or "\r\n"), so matches cannot overlap and are found from the breaks
// alone: a page has few of them after minifying, while "<" and ">" are everywhere.
void replace_around_break(std::string& text, std::string_view pattern, std::string_view replacement) {
  const std::size_t anchor = pattern.find_first_of("\r\n");
  const char anchor_byte = pattern[anchor];
  std::string out;
  std::size_t done = 0;
  const char* const base = text.data();
  std::size_t from = anchor;
  while (from < text.size()) {
    const void* hit = std::memchr(base + from, anchor_byte, text.size() - from);
    if (!hit) break;
    const std::size_t at = static_cast<const char*>(hit) - base;
    from = at + 1;
    const std::size_t start = at - anchor;
    if (start < done || text.compare(start, pattern.size(), pattern) != 0) continue;
    if (out.empty()) out.reserve(text.size());
    out.append(text, done, start - done);
    out.append(replacement);
    done = start + pattern.size();
    from = done + anchor;
  }
  if (done == 0) return;
  out.append(text, done, std::string::npos);
  text = std::move(out);
}

}  // namespace

void clean_newlines(std::string& text) {
  if (text.find('\n') == std::string::npos) return;
  constexpr std::array<std::string_view, 7> kTags{"h1", "h2", "h3", "h4", "h5", "h6", "p"};
  for (std::string_view tag : kTags) {
    const std::string end_tag = fmt::format("</{}>", tag);
    const std::string start_tag = fmt::format("<{}>", tag);
    replace_around_break(text, end_tag + "\r\n<", end_tag + "<");
    replace_around_break(text, end_tag + "\n<", end_tag + "<");
    replace_around_break(text, ">\r\n" + start_tag, ">" + start_tag);
    replace_around_break(text, ">\n" + start_tag, ">" + start_tag);
  }
  replace_around_break(text, "</style>\r\n</head>", "</style></head>");
  replace_around_break(text, "</style>\n</head>", "</style></head>");
  replace_around_break(text, "\r\n</body>", "</body>");
  replace_around_break(text, "\n</body>", "</body>");
}

std::string parse_html(std::string html, std::string_view route, structures::PackageParts& parts) {
  LOG_INFO(log::kParsers, "Parse HTML: {}", html);
  std::string text = sanitize_html(html);
  html = std::string();
  LOG_INFO(log::kParsers, "Parse HTML sanitized: {}", text);

  std::optional<std::string> minified = minify_html(text);
  if (!minified) fatal("the CSS of a style element could not be minified");
  text = std::move(*minified);
  if (!utf8::is_valid(text)) fail_minified_utf8(text);

  clean_newlines(text);
  LOG_INFO(log::kParsers, "Parse HTML cleaned: {}", text);

  text = sanitize_html(text);
  LOG_INFO(log::kParsers, "Parse HTML sanitized: {}", text);

  HtmlDocument document = parse_html_document(std::move(text));
  auto collected = collect_stylesheets(document.root, route);
  if (auto* error = std::get_if<FetchError>(&collected)) fatal(error->debug());
  const auto& stylesheets = std::get<std::vector<Stylesheet>>(collected);

  std::shared_ptr<StyledNode> styled = build_style_tree(document.root, stylesheets);
  // The styled tree holds what the walk needs; only the text its views point into stays.
  document.root = HtmlNode();

  ConversionContext context;
  context.content = html_node_to_ooxml(context, styled, parts);
  if (context.paragraph_open) {
    context.content += "</w:p>";
    context.paragraph_open = false;
  }
  return std::move(context.content);
}

}  // namespace tavrolin::html
