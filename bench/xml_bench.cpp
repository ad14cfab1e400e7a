// Throughput of the XML toolbox on a large main document part, and of the table fill-in
// with 100,000 data rows.
#include <sys/resource.h>

#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json.hpp"
#include "document/fill.hpp"
#include "xml/xml.hpp"
#include "xml/tree.hpp"

namespace {

using namespace tavrolin;

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<w:document xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" mc:Ignorable=\"w14\">"
    "<w:body>";
// The tail holds the section properties with w:pgSz, the element BM_ReplaceAttribute looks up,
// after every generated paragraph.
constexpr std::string_view kTail =
    "<w:sectPr w:rsidR=\"00F2A1B3\"><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" "
    "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" "
    "w:gutter=\"0\"/><w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr>"
    "</w:body></w:document>";

// A main document part of about `bytes` made of paragraphs with several runs each.
std::string word_document(std::size_t bytes) {
  std::string xml(kHead);
  // The loop stops once the size reaches `bytes`, so the result overshoots by at most one
  // paragraph plus kTail; for 5 << 20 that is 5,242,880 bytes plus well under 1 KB.
  for (unsigned i = 0; xml.size() < bytes; ++i) {
    // {0:06X} writes the counter as six upper-case hex digits after "00", so paragraph 255 gets
    // 000000FF; the &amp; and &apos; entities and the curly quotes give the parser escapes and
    // multi-byte UTF-8 to handle in every paragraph.
    xml += fmt::format(
        "<w:p w:rsidR=\"00{0:06X}\" w:rsidRDefault=\"00{0:06X}\" w:rsidP=\"00A1B2C3\"><w:pPr>"
        "<w:pStyle w:val=\"BodyText\"/><w:spacing w:after=\"120\" w:line=\"276\" "
        "w:lineRule=\"auto\"/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val=\"24\"/></w:rPr><w:t "
        "xml:space=\"preserve\">Paragraph {0}: lorem ipsum dolor sit amet, </w:t></w:r><w:r>"
        "<w:t>consectetur &amp; adipiscing elit</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t "
        "xml:space=\"preserve\"> it&apos;s \u201Cquoted\u201D text.</w:t></w:r></w:p>\r\n",
        i);
  }
  xml += kTail;
  return xml;
}

// ru_maxrss is read as kilobytes, as Linux reports it, so dividing by 1024 gives MiB; it is the
// process's peak so far, so it also covers benchmarks that ran earlier in the same process.
double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ReplaceAttribute(benchmark::State& state) {
  const std::string xml = word_document(5 << 20);
  for (auto _ : state) {
    // The query names only the pgSz under the body's last sectPr, which here is the single one in
    // kTail, so the whole 5 MB part is scanned to change one attribute.
    auto out = xml::replace_attribute_in_tag(xml, "//w:body/w:sectPr[position()=last()]/w:pgSz",
                                             "w:w", "12240");
    benchmark::DoNotOptimize(out);
  }
  // Throughput is counted on the input size, since each iteration reads all of it.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ReplaceAttribute)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
  const std::string xml = word_document(5 << 20);
  for (auto _ : state) {
    // Building the tree is the parse, so each iteration times one full parse plus freeing the tree
    // at the end of the iteration.
    xml::tree::Tree doc(xml);
    benchmark::DoNotOptimize(doc.document());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Serialise(benchmark::State& state) {
  const std::string xml = word_document(5 << 20);
  // The tree is parsed once outside the loop so that only serialise() is timed.
  const xml::tree::Tree doc(xml);
  std::size_t size = 0;
  for (auto _ : state) {
    auto out = doc.serialise();
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  // Bytes are counted on the size of the last output, which need not equal the input's size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Serialise)->Unit(benchmark::kMillisecond);

// The table has a header row and a template row; both are w:tr children of w:tbl, so the query
// "//w:tbl/w:tr" in BM_Table matches both of them.
std::string table_template() {
  std::string xml(kHead);
  const auto cell = [](std::string_view text) {
    return fmt::format(
        "<w:tc><w:tcPr><w:tcW w:w=\"3005\" w:type=\"dxa\"/></w:tcPr><w:p w:rsidR=\"00D61F3A\" "
        "w:rsidRDefault=\"00D61F3A\"><w:r><w:t>{}</w:t></w:r></w:p></w:tc>",
        text);
  };
  const std::string_view row_start = "<w:tr w:rsidR=\"00D61F3A\" w:rsidTr=\"00D61F3A\">";
  xml += "<w:p><w:r><w:t>Orders</w:t></w:r></w:p><w:tbl><w:tblPr><w:tblStyle "
         "w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol "
         "w:w=\"3005\"/><w:gridCol w:w=\"3005\"/><w:gridCol w:w=\"3006\"/></w:tblGrid>";
  xml += fmt::format("{}{}{}{}</w:tr>", row_start, cell("Name"), cell("Item"), cell("Price"));
  xml += fmt::format("{}{}{}{}</w:tr>", row_start, cell("${a}"), cell("${b}"), cell("${c}"));
  xml += "</w:tbl>";
  xml += kTail;
  return xml;
}

// Three columns of 100,000 cells each, about 6.5 MB of JSON.
std::string table_values(std::size_t rows) {
  std::string columns[3];
  for (std::size_t w = 0; w < rows; ++w) {
    const char* sep = w ? "," : "";
    // The ampersand, angle brackets and escaped quotes in the first two columns make the fill
    // escape values as XML text; the third column is a bare number, so row 12345 gives 2372.45.
    columns[0] += fmt::format("{}\"Customer number {:07} & Co\"", sep, w);
    columns[1] += fmt::format("{}\"Article <{:06}> \\\"blue\\\"\"", sep, w);
    columns[2] += fmt::format("{}{}.{:02}", sep, w % 9973, w % 100);
  }
  // The values are column-major: one inner array per placeholder of the group, in the order of
  // `group`.
  return fmt::format("[[{}],[{}],[{}]]", columns[0], columns[1], columns[2]);
}

void BM_Table(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string xml = table_template();
  const std::string json_text = table_values(rows);
  const std::string group[] = {"${a}", "${b}", "${c}"};
  std::size_t out_size = 0;
  for (auto _ : state) {
    // JSON parsing sits inside the timed loop, so its cost is part of each measured run.
    auto values = base::json::parse(json_text);
    auto out = document::replace_content_by_query_table(xml, "//w:tbl/w:tr", group,
                                                        values.document.root(), 0);
    // An empty result counts as zero output bytes.
    out_size = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["json_MB"] = static_cast<double>(json_text.size()) / 1e6;
  state.counters["output_MB"] = static_cast<double>(out_size) / 1e6;
  state.counters["peak_rss_MB"] = peak_mb();
}
// Three fixed iterations keep this benchmark short, since each one parses and fills 100,000 rows.
BENCHMARK(BM_Table)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
