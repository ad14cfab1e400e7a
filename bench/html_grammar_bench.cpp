// Throughput of the HTML and CSS grammars, and the memory the HTML tree takes against
// its text (run by hand, not a test).
//
//   html_grammar_bench css [BYTES]   a generated stylesheet of about BYTES (1 MB)
//   html_grammar_bench css-simple [BYTES]   the same with only simple selectors
//   html_grammar_bench html PATH     a serialised page; a doctype line is dropped first
//                                    (python3 gen_html.py 80000 PATH gives one of 30 MB)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "html/dom.hpp"
#include "html/net.hpp"

namespace {

using tavrolin::html::HtmlNode;

// Blocks from the heap and those malloc maps on their own (large chunks).
std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Rules of the kinds real sheets hold that this grammar reads; the two imports lead and
// the one @media block comes last, since the grammar stops at a block of rules.
std::string stylesheet(std::size_t bytes, bool simple_only) {
  std::string css = "@import url(base.css);\n@import url('print.css');\n";
  constexpr const char* kSimpleRules[] = {
      "body {margin: 0 auto; font-family: 'Times New Roman', serif; color: #333333;}\n",
      ".item{} div.note {background-color: #FFFFEE; border: 1px solid #CCCCCC; padding: 4pt;}\n",
      "#main {width: 600pt; text-align: justify;}\n",
      "a:hover, h2 {text-decoration: underline; font-weight: bold;}\n",
      "span.small {font-size: 9pt; line-height: 1.2;}\n",
      "h1, h2, h3 {font-family: Georgia, \"DejaVu Serif\"; color: #1F4E79; margin-top: 12pt;}\n",
  };
  constexpr const char* kRules[] = {
      "body {margin: 0 auto; font-family: 'Times New Roman', serif; color: #333333;}\n",
      ".item{} div.note {background-color: #FFFFEE; border: 1px solid #CCCCCC; padding: 4pt;}\n",
      "#main {width: 600pt; text-align: justify;}\n",
      "ul li > a:hover, nav a, h2 {text-decoration: underline; font-weight: bold;}\n",
      "table td p.small span {font-size: 9pt; line-height: 1.2;}\n",
      "h1, h2, h3 {font-family: Georgia, \"DejaVu Serif\"; color: #1F4E79; margin-top: 12pt;}\n",
  };
  const auto& rules = simple_only ? kSimpleRules : kRules;
  for (std::size_t i = 0; css.size() < bytes; ++i) css += rules[i % std::size(rules)];
  css += "@media print { body { color: black; } }\n";
  return css;
}

std::size_t count_nodes(const HtmlNode& root) {
  std::size_t count = 0;
  std::vector<const HtmlNode*> pending{&root};
  while (!pending.empty()) {
    const HtmlNode* node = pending.back();
    pending.pop_back();
    ++count;
    for (const auto& child : node->children) pending.push_back(&child);
  }
  return count;
}

int bench_css(std::size_t bytes, bool simple_only) {
  const std::string css = stylesheet(bytes, simple_only);
  std::size_t rules = 0;
  const std::size_t before = heap_in_use();
  {
    const auto sheet = tavrolin::html::parse_stylesheet(css);
    rules = sheet.rules.size();
    std::printf("css: %zu bytes, %zu rules, model %.2f bytes per byte of text\n", css.size(), rules,
                double(heap_in_use() - before) / double(css.size()));
  }
  double parse = 1e9;
  double release = 1e9;
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto sheet = std::make_unique<tavrolin::html::Stylesheet>(tavrolin::html::parse_stylesheet(css));
    const auto parsed = std::chrono::steady_clock::now();
    if (sheet->rules.size() != rules) std::abort();
    sheet.reset();
    const auto released = std::chrono::steady_clock::now();
    parse = std::min(parse, std::chrono::duration<double>(parsed - start).count());
    release = std::min(release, std::chrono::duration<double>(released - parsed).count());
  }
  std::printf("css: parse %.1f MB/s (best of 20: %.2f ms), release %.2f ms\n",
              double(css.size()) / 1e6 / parse, parse * 1e3, release * 1e3);
  return 0;
}

int bench_html(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string html = buffer.str();
  if (html.size() >= 9 && (html.compare(0, 9, "<!DOCTYPE") == 0 || html.compare(0, 9, "<!doctype") == 0))
    html.erase(0, html.find('\n') + 1);
  const std::size_t size = html.size();

  double seconds = 1e9;
  for (int i = 0; i < 5; ++i) {
    std::string copy = html;
    const std::size_t before = heap_in_use();
    const auto start = std::chrono::steady_clock::now();
    const auto document = tavrolin::html::parse_html_document(std::move(copy));
    seconds = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (i == 0) {
      const std::size_t tree = heap_in_use() - before;
      std::printf("html: %zu bytes, %zu nodes, tree %.2f bytes per byte of text\n", size,
                  count_nodes(document.root), double(tree) / double(size));
    }
  }
  std::printf("html: %.1f MB/s (best of 5: %.1f ms)\n", double(size) / 1e6 / seconds, seconds * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "css" || what == "css-simple")
    return bench_css(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1u << 20, what == "css-simple");
  if (what == "html" && argc > 2) return bench_html(argv[2]);
  std::fprintf(stderr, "usage: html_grammar_bench css|css-simple [BYTES] | html PATH\n");
  return 2;
}
