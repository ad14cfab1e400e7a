// What a large stylesheet costs, by the shape of its rules (run by hand, not a test):
//
//   cascade_bench SHAPE [MIB=16]        parse a sheet of about MIB MiB, then style one
//                                       paragraph with it (the rule index is built then)
//   cascade_bench SHAPE MIB --write DIR DIR/page.html and DIR/s.css, for a whole run:
//                                       cd DIR && /usr/bin/time -v tavrolin -i page.html -o out.docx
//
// Shapes: distinct (.kN{color:#123456;}), identical (p{color:#123456;}), tiny (p{a:b;}),
// empty (p{}), chain (200 descendant links), list (201 equal selectors), classes (50
// distinct class selectors), declarations (200 of one property), names (416 properties),
// parents (.kN p{color:#123456;}), at-rules (@a). Each run measures one shape in a fresh
// process, so the peak is that shape's.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "html/dom.hpp"
#include "html/net.hpp"
#include "html/style.hpp"
#include "platform/memory.hpp"

namespace {

using namespace tavrolin::html;

constexpr std::string_view kPage =
    "<html><head><link rel=\"stylesheet\" href=\"s.css\"></head><body><p>x</p></body></html>";

// Blocks from the heap and those malloc maps on their own (large chunks).
std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024;
}

std::string repeated(std::string_view text, int times, std::string_view separator = "") {
  std::string out(text);
  for (int i = 1; i < times; ++i) out.append(separator).append(text);
  return out;
}

// The rule numbered n of each shape.
const std::map<std::string, std::function<std::string(std::size_t)>> kShapes = {
    {"distinct", [](std::size_t n) { return fmt::format(".k{}{{color:#123456;}}", n); }},
    {"identical", [](std::size_t) { return std::string("p{color:#123456;}"); }},
    {"tiny", [](std::size_t) { return std::string("p{a:b;}"); }},
    {"empty", [](std::size_t) { return std::string("p{}"); }},
    {"chain", [](std::size_t) { return repeated("a", 201, " ") + "{x:y;}"; }},
    {"list", [](std::size_t) { return repeated("a", 201, ",") + "{x:y;}"; }},
    {"classes",
     [](std::size_t n) {
       std::string list;
       for (std::size_t i = 0; i < 50; ++i) list += fmt::format("{}.k{}", i ? "," : "", 50 * n + i);
       return list + "{x:y;}";
     }},
    {"declarations", [](std::size_t) { return "p{" + repeated("a:b;", 200) + "}"; }},
    {"names",
     [](std::size_t) {
       std::string rule = "p{";
       for (char a = 'A'; a <= 'z'; a = a == 'Z' ? 'a' : char(a + 1))
         for (char b = 'a'; b < 'i'; ++b) rule += fmt::format("{}{}:b;", a, b);
       return rule + "}";
     }},
    {"parents", [](std::size_t n) { return fmt::format(".k{} p{{color:#123456;}}", n); }},
    {"at-rules", [](std::size_t) { return std::string("@a"); }},
};

std::string sheet(const std::function<std::string(std::size_t)>& rule, std::size_t bytes) {
  std::string css;
  for (std::size_t n = 0;; ++n) {
    const std::string next = rule(n);
    if (css.size() + next.size() > bytes) return css;
    css += next;
  }
}

class Count : public StyledWalk {
 public:
  std::size_t styled = 0;
  std::size_t index_bytes = 0;  // what the walk holds beside the sheet, at the first element
  std::size_t before = 0;
  bool enter(const HtmlNode&, const StyleValues& values) override {
    if (index_bytes == 0) index_bytes = heap_in_use() - before;
    styled += values.size();
    return true;
  }
  void leave(const HtmlNode&) override {}
  void other(const HtmlNode&) override {}
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const std::string& shape, std::size_t bytes) {
  std::string css = sheet(kShapes.at(shape), bytes);
  const std::size_t size = css.size();
  const HtmlDocument page = parse_html_document(std::string(kPage));
  const std::size_t before = heap_in_use();
  auto start = std::chrono::steady_clock::now();
  const StylesheetList sheets{std::make_shared<const Stylesheet>(parse_stylesheet(css))};
  const double parse = seconds_since(start);
  const std::size_t model = heap_in_use() - before;
  css = {};
  Count count;
  count.before = heap_in_use();
  start = std::chrono::steady_clock::now();
  walk_styled(page.root, sheets, count);
  const double cascade = seconds_since(start);
  std::printf("%s: %.1f MiB, %zu rules; parse %.3f s, model %.1f bytes per byte; index and walk %.3f s, "
              "index %.1f bytes per byte; peak %.0f MiB, %.1fx the sheet\n",
              shape.c_str(), double(size) / (1 << 20), sheets[0]->rules.size(), parse,
              double(model) / double(size), cascade, double(count.index_bytes) / double(size), peak_mib(),
              peak_mib() * (1 << 20) / double(size));
  return count.styled > 0 || shape == "empty" || shape == "at-rules" ? 0 : 1;
}

int write(const std::string& shape, std::size_t bytes, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "page.html", std::ios::binary) << kPage;
  std::ofstream(folder / "s.css", std::ios::binary) << sheet(kShapes.at(shape), bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tavrolin::platform::keep_freed_memory();  // as tavrolin runs
  const std::string shape = argc > 1 ? argv[1] : "";
  const std::size_t bytes = static_cast<std::size_t>((argc > 2 ? std::atof(argv[2]) : 16) * (1 << 20));
  if (kShapes.contains(shape) && argc == 5 && std::string_view(argv[3]) == "--write")
    return write(shape, bytes, argv[4]);
  if (kShapes.contains(shape) && argc <= 3) return run(shape, bytes);
  std::fprintf(stderr, "usage: cascade_bench SHAPE [MIB] [--write DIR]; shapes:");
  for (const auto& [name, rule] : kShapes) std::fprintf(stderr, " %s", name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}
