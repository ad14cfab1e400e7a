// The HTML code's steps as tests, fuzzers and benchmarks call them: each one call on a
// whole text. The run goes through Sanitizer, minify_html_into and collect_stylesheets.
#pragma once

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "html/css.hpp"
#include "html/dom.hpp"
#include "html/minify.hpp"
#include "html/sanitize.hpp"

namespace tavrolin::html {

// What a fresh Sanitizer gives for the bytes.
inline std::string sanitize_html(std::string_view bytes) { return Sanitizer()(bytes); }

inline std::optional<std::string> minify_html(std::string_view html) { return minify_html_into(html, {}); }

// The minified style sheet; nothing where append_minified_css fails.
inline std::optional<std::string> minify_css(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  if (!append_minified_css(css, out)) return std::nullopt;
  return out;
}

inline std::string minify_script(std::string_view script) {
  std::string out;
  out.reserve(script.size());
  append_minified_script(script, out);
  return out;
}

// The first element named `name` in pre-order, the node itself included; nullptr when
// there is none. Found on its own, with a stack of its own, as the plain search
// find_first_elements must agree with.
inline const HtmlNode* find_first_element(const HtmlNode& node, std::string_view name) {
  std::vector<const HtmlNode*> pending{&node};
  while (!pending.empty()) {
    const HtmlNode* at = pending.back();
    pending.pop_back();
    if (at->is_element() && at->element.tag_name == name) return at;
    for (auto child = at->children.rbegin(); child != at->children.rend(); ++child) pending.push_back(&*child);
  }
  return nullptr;
}

// How failed comparisons show CSS texts.
inline void PrintTo(const CssText& text, std::ostream* out) { *out << text.view(); }
inline void PrintTo(const CssOptionalText& text, std::ostream* out) {
  if (text)
    *out << '(' << text->view() << ')';
  else
    *out << "(nullopt)";
}

}  // namespace tavrolin::html
