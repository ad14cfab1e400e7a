// Placeholder work on a large main document part: 10 MB, 10,000 placeholders, every
// other one split across two runs.
#include <string>

#include <benchmark/benchmark.h>

#include "document/document.hpp"

namespace {

using tavrolin::document::PackageParts;

// Each placeholder gets its own name, name0 to name9999, so BM_GetVariables expects exactly this
// many under "document".
constexpr int kPlaceholders = 10'000;
constexpr std::size_t kFillerBytes = 1'000;

// Each paragraph has a 1,000-byte filler run, then one placeholder: for even i the "$" ends one
// run and "{nameI}" starts the next, with a bold run property between; for odd i "${nameI}" sits
// whole in one run. The reserve allows 120 bytes of markup per paragraph beyond the filler, about
// 10 more than the longest split paragraph needs.
std::string large_document() {
  const std::string filler(kFillerBytes, 'x');
  std::string body;
  body.reserve(kPlaceholders * (kFillerBytes + 120));
  for (int i = 0; i < kPlaceholders; ++i) {
    body += "<w:p><w:r><w:t>" + filler + "</w:t></w:r><w:r><w:t>";
    body += i % 2 == 0 ? "$</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>{name" : "${name";
    body += std::to_string(i) + "}</w:t></w:r></w:p>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body>" + body + "<w:sectPr/></w:body></w:document>";
}

// Only the content types and the main part; the Override marks word/document.xml as the main
// document.
PackageParts large_package() {
  return {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"word/document.xml", large_document()},
  };
}

// The document is opened once, outside the loop, so only get_variables is timed; the count is
// checked on every iteration.
void BM_GetVariables(benchmark::State& state) {
  const PackageParts parts = tavrolin::document::open_document(large_package()).files;
  for (auto _ : state) {
    auto variables = tavrolin::document::get_variables(parts);
    if (variables["document"].size() != kPlaceholders) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(variables);
  }
  // Bytes of the main part per iteration, so the report reads as throughput.
  state.SetBytesProcessed(state.iterations() * parts.at("word/document.xml").bytes().size());
}
BENCHMARK(BM_GetVariables)->Unit(benchmark::kMillisecond);

void BM_OpenDocument(benchmark::State& state) {
  const PackageParts package = large_package();
  for (auto _ : state) {
    auto doc = tavrolin::document::open_document(package);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * package.at("word/document.xml").bytes().size());
}
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond);

// The package copy happens inside the timed loop, so its cost is counted here, unlike in the
// variant below.
void BM_StripNewlines(benchmark::State& state) {
  const PackageParts package = large_package();
  for (auto _ : state) {
    PackageParts parts = package;
    tavrolin::document::strip_newlines(parts);
    benchmark::DoNotOptimize(parts);
  }
}
BENCHMARK(BM_StripNewlines)->Unit(benchmark::kMillisecond);

// A part without line feeds, as a filled table leaves it: stored back as it is.
void BM_StripNewlinesWithoutLineFeeds(benchmark::State& state) {
  // Removes each paragraph's trailing '\n'; the '\r' after the XML declaration stays.
  PackageParts package = large_package();
  std::string document = package.at("word/document.xml").take();
  std::erase(document, '\n');
  package.at("word/document.xml") = std::move(document);
  for (auto _ : state) {
    // Keeps the 10 MB copy out of the measured time.
    state.PauseTiming();
    PackageParts parts = package;
    state.ResumeTiming();
    tavrolin::document::strip_newlines(parts);
    benchmark::DoNotOptimize(parts);
  }
  state.SetBytesProcessed(state.iterations() * package.at("word/document.xml").bytes().size());
}
BENCHMARK(BM_StripNewlinesWithoutLineFeeds)->Unit(benchmark::kMillisecond);

// A converted HTML page of 300,000 paragraphs (40 MB) inserted into a small body.
void BM_InsertContent(benchmark::State& state) {
  // About 130 bytes per paragraph, so 300,000 give the 40 MB fragment.
  std::string fragment;
  for (int i = 0; i < 300'000; ++i)
    fragment += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:t xml:space=\"preserve\">"
                "Paragraph number " + std::to_string(i) + " with some text</w:t></w:r></w:p>";
  const PackageParts package{
      {"word/document.xml",
       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
       "<w:body><w:sectPr/></w:body></w:document>"}};
  // A fresh copy each time, so the body does not grow from earlier inserts.
  for (auto _ : state) {
    PackageParts parts = package;
    tavrolin::document::insert_content(parts, fragment);
    benchmark::DoNotOptimize(parts);
  }
  state.SetBytesProcessed(state.iterations() * fragment.size());
}
BENCHMARK(BM_InsertContent)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which reads the benchmark library's flags and runs every registered benchmark.
BENCHMARK_MAIN();
