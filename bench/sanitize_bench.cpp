// Times the sanitiser's phases on one HTML file: the cost check before parsing, gumbo's
// parse alone (on the sanitiser's arena, and on gumbo's own allocator), and the serialiser
// alone, then the whole call; and the peak memory.
//
//   python3 bench/gen_html.py 10000 /tmp/p.html
//   cmake --build build --target sanitize_bench && build/sanitize_bench /tmp/p.html
//
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "html/sanitize.hpp"
#include "html/sanitize/arena.hpp"
#include "html/sanitize/cost.hpp"
#include "html/sanitize/references.hpp"
#include "html/sanitize/serialiser.hpp"
#include "support/html_steps.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double best_of(int runs, auto phase) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    phase();
    best = std::min(best, seconds(Clock::now() - start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.html\n", argv[0]);
    return 2;
  }
  std::stringstream content;
  content << std::ifstream(argv[1], std::ios::binary).rdbuf();
  const std::string html = content.str();
  const double mb = static_cast<double>(html.size()) / 1e6;
  using namespace tavrolin::html;
  constexpr int kRuns = 5;

  const double check = best_of(kRuns, [&] { (void)parse_cost_refusal(html); });
  const SourceText source(html);
  const double parse = best_of(kRuns, [&] {
    ParserArena arena;
    if (parse_document(arena, source.parsed()) == nullptr) std::abort();
  });
  // gumbo alone, on its own allocator: the floor of a run, which parses a page twice.
  const double plain_parse = best_of(kRuns, [&] {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    gumbo_destroy_output(&options, gumbo_parse_with_options(&options, html.data(), html.size()));
  });
  std::size_t written = 0;
  ParserArena arena;
  const GumboOutput* output = parse_document(arena, source.parsed());
  const double serialize = best_of(kRuns, [&] {
    std::string out;
    out.reserve(html.size() + html.size() / 8 + 64);
    serialize_children(*output->document, out, source);
    written = out.size();
  });
  arena.release();
  const double whole = best_of(kRuns, [&] { (void)sanitize_html(html); });

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  std::printf("%s: %.1f MB in, %.1f MB out\n", argv[1], mb, static_cast<double>(written) / 1e6);
  std::printf("  cost check %7.3f s  %7.1f MB/s\n", check, mb / check);
  std::printf("  gumbo parse %6.3f s  %7.1f MB/s\n", parse, mb / parse);
  std::printf("  gumbo parse on malloc %6.3f s  %7.1f MB/s\n", plain_parse, mb / plain_parse);
  std::printf("  serialise  %7.3f s  %7.1f MB/s\n", serialize, mb / serialize);
  std::printf("  sanitize_html %4.3f s  %7.1f MB/s\n", whole, mb / whole);
  std::printf("  peak RSS %.1f MB = %.1fx the input\n", peak / 1e6, peak / static_cast<double>(html.size()));
  return 0;
}
