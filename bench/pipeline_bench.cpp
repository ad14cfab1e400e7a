// One HTML page through the whole run, step by step, in one process: the time of each
// step, the page faults it took, the heap memory in use and the process's resident and
// peak memory after it (MB of 10^6 bytes; the factor is the peak over the page's size).
// Run by hand:
//
//   python3 bench/gen_html.py 10000 /tmp/p.html
//   cmake --build build --target pipeline_bench && build/pipeline_bench /tmp/p.html
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <variant>

#include "document/document.hpp"
#include "document/links.hpp"
#include "html/convert.hpp"
#include "html/dom.hpp"
#include "html/minify.hpp"
#include "html/net.hpp"
#include "html/pipeline.hpp"
#include "html/sanitize.hpp"
#include "html/style.hpp"
#include "app/readers.hpp"
#include "platform/memory.hpp"
#include "package/zip.hpp"

namespace {

using Clock = std::chrono::steady_clock;

rusage usage_now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage;
}

// Resident memory now, from /proc/self/statm.
double resident_mb() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * 4096.0 / 1e6;
}

// Memory backed by huge pages now, from /proc/self/smaps_rollup.
double huge_mb() {
  long kb = 0;
  if (std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "AnonHugePages: %ld kB", &kb) == 1) break;
    std::fclose(f);
  }
  return static_cast<double>(kb) * 1024.0 / 1e6;
}

class Steps {
 public:
  Steps(double input_mb, Clock::time_point start) : input_mb_(input_mb), last_(start) {
    std::printf("%-22s %8s   %7s %9s %8s %8s  %s\n", "step", "time", "faults", "allocated", "resident",
                "huge", "peak");
  }
  void done(const char* name) {
    const auto now = Clock::now();
    const double s = std::chrono::duration<double>(now - last_).count();
    total_ += s;
    const rusage usage = usage_now();
    const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
    std::printf("%-22s %8.3f s %7ld %6.1f MB %6.1f MB %5.1f MB  %6.1f MB (%4.1fx)\n", name, s,
                usage.ru_minflt - faults_, static_cast<double>(mallinfo2().uordblks) / 1e6,
                resident_mb(), huge_mb(), peak, peak / input_mb_);
    faults_ = usage.ru_minflt;
    last_ = Clock::now();
  }
  double total() const { return total_; }

 private:
  double input_mb_;
  Clock::time_point last_;
  long faults_ = usage_now().ru_minflt;
  double total_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrolin;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGE.html\n", argv[0]);
    return 2;
  }
  // Memory as the program has it: the same settings, and the same texts made in the same
  // order, so that each step finds the same free room.
  platform::keep_freed_memory();
  const auto start = Clock::now();
  document::Docx doc = document::open_document(app::parse_template("defaultbasetemplate"));
  std::string html = app::read_text_file(argv[1]);
  const double mb = static_cast<double>(html.size()) / 1e6;
  std::printf("%s: %.1f MB\n", argv[1], mb);
  Steps steps(mb, start);
  steps.done("template, read");

  auto sanitize = std::make_unique<html::Sanitizer>();
  std::string text = (*sanitize)(html);
  steps.done("sanitise");
  std::optional<std::string> minified = html::minify_html_into(text, std::move(html));
  if (!minified) {
    std::fprintf(stderr, "the page's CSS cannot be minified\n");
    return 1;
  }
  std::string sanitized_once = std::exchange(text, std::move(*minified));
  steps.done("minify");
  html::clean_newlines(text);
  steps.done("clean newlines");
  text = sanitize->again(text, std::move(sanitized_once));
  sanitize.reset();
  steps.done("sanitise again");
  html::HtmlDocument document = html::parse_html_document(std::move(text));
  steps.done("grammar");
  auto sheets = html::collect_stylesheets(document.root, argv[1], tavrolin::app::read_stylesheet);
  steps.done("stylesheets");
  html::ConversionContext context;
  document::PageLinks links(doc.files);
  std::string fragment =
      html::html_document_to_ooxml(context, std::move(document), sheets, html::DocumentLinks::of(links));
  links.store();
  if (context.paragraph_open) fragment += "</w:p>";
  steps.done("style, convert");
  document::insert_content(doc.files, fragment);
  steps.done("insert");
  fragment = std::string();
  document::strip_newlines(doc.files);
  steps.done("strip newlines");
  const std::string out = std::string(argv[1]) + ".pipeline_bench.docx";
  package::save_zip(doc.files, out);
  steps.done("save");
  std::remove(out.c_str());
  std::printf("%-22s %8.3f s\n", "total", steps.total());
}
