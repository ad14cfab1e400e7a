// The cascade and the converter on a generated page, timed on their own:
//   convert_bench [paragraphs=10000] [link_every=1] [repeat=1]
// Paragraphs are shaped like those of the shared page generator (bold, italic, underline,
// an inline-styled span, a class-styled span, an external and an internal link, a line
// break; a heading with an id before every tenth, a rule after every hundredth), written
// as the pipeline hands them to the grammar (sanitised, minified, newlines cleaned).
// link_every=K keeps the external link in every K-th paragraph only, so large pages stay
// below the 65,536 relationship identifiers. With repeat=R the timed steps run R times and
// the fastest run counts; memory is that of the first.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "document/links.hpp"
#include "html/convert.hpp"
#include "html/net.hpp"
#include "package/default_template.hpp"
#include "support/html_reference.hpp"

namespace {

using namespace tavrolin;

std::string page(long paragraphs, long link_every) {
  std::string html =
      "<html><head><meta charset=\"utf-8\"><title>Bench</title><style>.hl{background-color:#ffff00;}"
      " h2{color:#1f4e79;font-family:Georgia;} p.c{text-align:center;}</style></head><body>";
  for (long i = 0; i < paragraphs; ++i) {
    if (i % 10 == 0) html += fmt::format("<h2 id=\"sec-{0}\">Section {0}</h2>", i);
    const long j = i / 10 * 10;
    const std::string link =
        i % link_every == 0 ? fmt::format("<a href=\"https://example.com/page/{0}\">link {0}</a>", i)
                            : fmt::format("plain {}", i);
    html += fmt::format(
        "<p{0}>Paragraph {1}: plain text with <b>bold</b>, <i>italic</i>, <u>underlined</u>, "
        "<span style=\"color:#c00000;font-family:Arial;font-size:12pt\">red Arial 12pt</span>, "
        "<span class=\"hl\">highlighted</span>, a {2} and a jump to <a href=\"#sec-{3}\">section "
        "{3}</a>.<br>Second line of paragraph {1}.</p>",
        i % 2 ? " class=\"c\"" : " style=\"text-align:justify\"", i, link, j);
    if (i % 100 == 99) html += "<hr>";
  }
  html += "</body></html>";
  return html;
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The document's links, as a run gives them, counting what the page asks for.
struct CountedLinks {
  explicit CountedLinks(package::PackageParts& parts) : links(parts) {}
  std::uint32_t new_bookmark_id() {
    ++bookmarks;
    return links.new_bookmark_id();
  }
  std::string add_hyperlink(std::string_view target) {
    ++hyperlinks;
    return links.add_hyperlink(target);
  }
  document::PageLinks links;
  std::size_t bookmarks = 0;
  std::size_t hyperlinks = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const long paragraphs = argc > 1 ? std::atol(argv[1]) : 10'000;
  const long link_every = argc > 2 ? std::max(1L, std::atol(argv[2])) : 1;
  const long repeat = argc > 3 ? std::max(1L, std::atol(argv[3])) : 1;
  html::StylesheetList sheets;
  sheets.push_back(std::make_shared<const html::Stylesheet>(
      html::parse_stylesheet("mark {background-color: yellow;}")));
  sheets.push_back(std::make_shared<const html::Stylesheet>(html::parse_stylesheet(
      ".hl{background-color:#ffff00;} h2{color:#1f4e79;font-family:Georgia;} p.c{text-align:center;}")));
  double style_s = 1e9, convert_s = 1e9, walk_s = 1e9, input_mib = 0;
  long dom_kib = 0, styled_kib = 0;
  std::size_t bookmarks = 0, hyperlinks = 0, fragment_size = 0;
  for (long round = 0; round < repeat; ++round) {
    package::PackageParts parts = package::default_base_template();
    std::string html = page(paragraphs, link_every);
    html.shrink_to_fit();
    input_mib = html.size() / 1048576.0;
    const long base_kib = resident_kib();
    html::HtmlDocument doc = html::parse_html_document(std::move(html));
    const long parsed_kib = resident_kib();

    auto start = std::chrono::steady_clock::now();
    std::shared_ptr<html::StyledNode> styled = html::build_style_tree(doc.root, sheets);
    style_s = std::min(style_s, seconds_since(start));
    if (round == 0) {
      dom_kib = parsed_kib - base_kib;
      styled_kib = resident_kib() - parsed_kib;
    }
    doc.root = html::HtmlNode();

    html::ConversionContext context;
    CountedLinks links(parts);
    start = std::chrono::steady_clock::now();
    std::string fragment = html::html_node_to_ooxml(context, styled, html::DocumentLinks::of(links));
    links.links.store();
    convert_s = std::min(convert_s, seconds_since(start));
    if (context.paragraph_open) fragment += "</w:p>";
    bookmarks = links.bookmarks;
    hyperlinks = links.hyperlinks;
    fragment_size = fragment.size();

    // What a run does: the cascade's values computed as the walk over the HTML tree
    // reaches each element, without a styled tree.
    package::PackageParts walk_parts = package::default_base_template();
    html::HtmlDocument walked = html::parse_html_document(page(paragraphs, link_every));
    html::ConversionContext walk_context;
    document::PageLinks walk_links(walk_parts);
    start = std::chrono::steady_clock::now();
    fragment = html::html_document_to_ooxml(walk_context, std::move(walked), sheets,
                                            html::DocumentLinks::of(walk_links));
    walk_links.store();
    walk_s = std::min(walk_s, seconds_since(start));
  }

  std::printf("paragraphs %ld, external links %zu, bookmarks %zu, input %.2f MiB\n", paragraphs,
              hyperlinks, bookmarks, input_mib);
  std::printf("build_style_tree %.3f s, html_node_to_ooxml %.3f s, fragment %.2f MiB\n", style_s,
              convert_s, fragment_size / 1048576.0);
  std::printf("html_document_to_ooxml (cascade and conversion in one walk, as a run does) %.3f s\n", walk_s);
  std::printf("resident: DOM %+.1f MiB, styled tree %+.1f MiB; peak %.1f MiB (%.1fx input)\n",
              dom_kib / 1024.0, styled_kib / 1024.0, peak_kib() / 1024.0,
              peak_kib() / 1024.0 / input_mib);
  return 0;
}
