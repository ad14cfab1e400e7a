// One HTML page through the whole run, step by step, in one process: the time of each
// step and the process's peak memory after it. Run by hand:
//
//   python3 ../shared/bench/gen_html.py 10000 /tmp/p.html
//   cmake --build build --target pipeline_bench && build/pipeline_bench /tmp/p.html
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <variant>

#include "docx.hpp"
#include "html/convert.hpp"
#include "html/dom.hpp"
#include "html/minify.hpp"
#include "html/net.hpp"
#include "html/pipeline.hpp"
#include "html/sanitize.hpp"
#include "html/style.hpp"
#include "parsers.hpp"
#include "zip.hpp"

namespace {

using Clock = std::chrono::steady_clock;

long peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class Steps {
 public:
  explicit Steps(double input_mb) : input_mb_(input_mb), last_(Clock::now()) {}
  void done(const char* name) {
    const auto now = Clock::now();
    const double s = std::chrono::duration<double>(now - last_).count();
    total_ += s;
    std::printf("%-22s %8.3f s   peak %7.1f MB (%5.1fx)\n", name, s, peak_kb() / 1024.0,
                peak_kb() / 1024.0 / input_mb_);
    last_ = Clock::now();
  }
  double total() const { return total_; }

 private:
  double input_mb_;
  Clock::time_point last_;
  double total_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrolin;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGE.html\n", argv[0]);
    return 2;
  }
  std::stringstream content;
  content << std::ifstream(argv[1], std::ios::binary).rdbuf();
  std::string text = content.str();
  const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  std::printf("%s: %.1f MB\n", argv[1], mb);
  Steps steps(mb);
  docx::Docx doc = docx::open_document(parsers::parse_template("defaultbasetemplate"));
  steps.done("template");

  text = html::sanitize_html(text);
  steps.done("sanitise");
  text = *html::minify_html(text);
  steps.done("minify");
  html::clean_newlines(text);
  steps.done("clean newlines");
  text = html::sanitize_html(text);
  steps.done("sanitise again");
  html::HtmlDocument document = html::parse_html_document(std::move(text));
  steps.done("grammar");
  auto sheets = std::get<std::vector<html::Stylesheet>>(html::collect_stylesheets(document.root, argv[1]));
  steps.done("stylesheets");
  auto styled = html::build_style_tree(document.root, sheets);
  document.root = html::HtmlNode();
  steps.done("cascade");
  html::ConversionContext context;
  std::string fragment = html::html_node_to_ooxml(context, styled, doc.files);
  if (context.paragraph_open) fragment += "</w:p>";
  steps.done("convert");
  styled.reset();
  steps.done("release trees");
  docx::insert_content(doc.files, fragment);
  fragment = std::string();
  steps.done("insert");
  docx::strip_newlines(doc.files);
  steps.done("strip newlines");
  const std::string archive = zip::build_archive(doc.files, {0, 0x21});
  steps.done("archive");
  std::printf("%-22s %8.3f s   (archive %.1f MB)\n", "total", steps.total(),
              static_cast<double>(archive.size()) / (1024.0 * 1024.0));
}
