// Minifier throughput on a page file.
//
//   minify_bench PAGE.html [ROUNDS]
//
// e.g. a page from gen_html.py, or the same page repeated up to 50 MB. Prints the best
// of ROUNDS (default 5) runs in MB/s, and the minified size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "html/minify.hpp"
#include "support/html_steps.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PAGE.html [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  double best = 1e300;
  std::size_t minified = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const auto out = tavrolin::html::minify_html(page);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    minified = out ? out->size() : 0;
  }
  const double mb = static_cast<double>(page.size()) / 1e6;
  std::printf("input %.1f MB, minified %.1f MB, best of %d: %.1f ms, %.0f MB/s\n", mb,
              static_cast<double>(minified) / 1e6, rounds, best * 1e3, mb / best);
  return 0;
}
