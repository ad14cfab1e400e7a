// Reader throughput on a large table data file, and the peak memory of one parse.
//
//   json_bench [--rows=N] [google-benchmark flags]
//
// Generates the file in memory (50 MB by default), times one parse and prints the
// process's peak resident memory next to the file size; then the benchmarks print MB/s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <sys/resource.h>

#include "base/json.hpp"

namespace {

std::size_t g_rows = 760000;

// {"template":{"replace_tables":[{"placeholders":[["a","b","c"]],"values":[[..],[..],[..]]}]}}
// with one string per row in each column; every 16th cell has escapes.
std::string table_file(std::size_t rows) {
  std::string text;
  text.reserve(rows * 3 * 24 + 256);
  text += R"({"template":{"replace_tables":[{"placeholders":[["{a}","{b}","{c}"]],"values":[)";
  for (int column = 0; column < 3; ++column) {
    text += column ? ",[" : "[";
    for (std::size_t row = 0; row < rows; ++row) {
      if (row) text += ',';
      if (row % 16 == 0)
        text += fmt::format(R"("R\u00e9f {} \"{}\"")", row, column);
      else
        text += fmt::format(R"("Row {} column {}")", row, static_cast<char>('a' + column));
    }
    text += ']';
  }
  text += "]}]}}\n";
  return text;
}

// Short values: the worst case for the 16-byte value per element.
std::string number_file(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += fmt::format("{}.{:02}", i % 1000, i % 100);
  }
  text += "]";
  return text;
}

const std::string& table_text() {
  static const std::string text = table_file(g_rows);
  return text;
}

void check(const tavrolin::base::json::ParseResult& r) {
  if (r.error) {
    std::fprintf(stderr, "parse failed: %s\n", r.error->c_str());
    std::exit(1);
  }
}

void BM_ParseTable(benchmark::State& state) {
  const std::string& text = table_text();
  for (auto _ : state) {
    tavrolin::base::json::ParseResult r = tavrolin::base::json::parse(text);
    check(r);
    benchmark::DoNotOptimize(r.document.root().length());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseTable)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_ParseNumbers(benchmark::State& state) {
  static const std::string text = number_file(4000000);
  for (auto _ : state) {
    tavrolin::base::json::ParseResult r = tavrolin::base::json::parse(text);
    check(r);
    benchmark::DoNotOptimize(r.document.root().length());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNumbers)->Unit(benchmark::kMillisecond)->MinTime(2);

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return -1;
}

long smaps_kib(const char* field) {
  std::ifstream smaps("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(smaps, line))
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return -1;
}

// One parse in a clean state: resident peak with the input text included.
void report_peak_memory() {
  // Reset the high-water mark so generation buffers do not count.
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  const std::string& text = table_text();
  long before = status_kib("VmHWM:");
  {
    rusage usage_before{};
    getrusage(RUSAGE_SELF, &usage_before);
    auto start = std::chrono::steady_clock::now();
    tavrolin::base::json::ParseResult r = tavrolin::base::json::parse(text);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rusage usage_after{};
    getrusage(RUSAGE_SELF, &usage_after);
    auto seconds = [](const timeval& a, const timeval& b) {
      return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_usec - a.tv_usec) / 1e6;
    };
    check(r);
    std::printf("first parse: user %.1f ms, system %.1f ms\n",
                seconds(usage_before.ru_utime, usage_after.ru_utime) * 1e3,
                seconds(usage_before.ru_stime, usage_after.ru_stime) * 1e3);
    long peak = status_kib("VmHWM:");
    std::printf("huge pages in use: %ld kB\n", smaps_kib("AnonHugePages:"));
    double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("table file: %.1f MB, %zu rows per column; first parse %.1f ms (%.0f MB/s)\n", mb,
                g_rows, took.count() * 1e3, mb / took.count());
    std::printf("peak RSS before parse: %.1f MB, during parse: %.1f MB (%.2fx file size)\n",
                static_cast<double>(before) * 1024 / 1e6, static_cast<double>(peak) * 1024 / 1e6,
                static_cast<double>(peak) * 1024 / static_cast<double>(text.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--rows=", 7) == 0) g_rows = std::strtoull(argv[i] + 7, nullptr, 10);
  // The peak is measured first, while the process holds nothing but the text.
  report_peak_memory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
