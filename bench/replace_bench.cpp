// Replace items on large parts: many text placeholders in one big document part, a table
// row group filled with many data rows, and one list of many entries filled both as list
// paragraphs and as the rows of a one-column table.
//
//   replace_bench                         run the benchmarks
//   replace_bench --write-fixtures DIR [ROWS]
//                                         write DIR/table.docx and DIR/table.json (ROWS
//                                         data rows, 100,000 by default), and
//                                         DIR/entries.docx with DIR/list.json and
//                                         DIR/column.json (the same ROWS entries as a
//                                         list and as a column), for timed end-to-end
//                                         runs of the program
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "document/document.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "package/package.hpp"
#include "package/zip.hpp"

namespace tavrolin {
namespace {

constexpr std::string_view kTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

constexpr std::string_view kRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view kDocumentStart =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
constexpr std::string_view kDocumentEnd =
    R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:body></w:document>)";

std::string para(std::string_view text) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r></w:p>";
}

document::Docx package(std::string document) {
  return document::Docx{package::PackageParts{{"[Content_Types].xml", std::string(kTypes)},
                                             {"_rels/.rels", std::string(kRels)},
                                             {"word/document.xml", std::move(document)}}};
}

base::json::Document parse(std::string_view text) {
  base::json::ParseResult result = base::json::parse(text);
  if (result.error) {
    std::fprintf(stderr, "bad JSON: %s\n", result.error->c_str());
    std::exit(1);
  }
  return std::move(result.document);
}

// `count` placeholders, each standing twice in a ~2 MB document part, and one item that
// fills them all. `value_prefix` shapes the values ("$" makes them prices).
struct TextCase {
  std::string document;
  std::string items;
};

TextCase text_case(int count, std::string_view value_prefix, std::string_view options) {
  TextCase c;
  c.document = kDocumentStart;
  const std::string filler(80, 'x');
  std::string names, values;
  for (int i = 0; c.document.size() < 2'000'000 || i < count; ++i) {
    const int k = i % count;
    c.document += para("Field " + std::to_string(k) + ": ${field_" + std::to_string(k) + "} " + filler);
    if (i < count) {
      names += (i ? ",\"field_" : "\"field_") + std::to_string(i) + "\"";
      values += (i ? ",\"" : "\"") + std::string(value_prefix) + std::to_string(i) + " & more\"";
    }
  }
  c.document += kDocumentEnd;
  c.items = R"([{"placeholders":[)" + names + R"(],"values":[)" + values + "]" +
            std::string(options) + "}]";
  return c;
}

void run_texts(benchmark::State& state, std::string_view value_prefix, std::string_view options) {
  const TextCase c = text_case(static_cast<int>(state.range(0)), value_prefix, options);
  const base::json::Document items = parse(c.items);
  for (auto _ : state) {
    state.PauseTiming();
    document::Docx doc = package(c.document);
    state.ResumeTiming();
    document::replace_texts(doc, items.root());
    benchmark::DoNotOptimize(doc.files);
  }
  state.counters["part_MB"] = static_cast<double>(c.document.size()) / 1e6;
}

void BM_ReplaceTexts(benchmark::State& state) { run_texts(state, "v", ""); }
void BM_ReplaceTextsPriceValues(benchmark::State& state) { run_texts(state, "$", ""); }
void BM_ReplaceTextsWithLimit(benchmark::State& state) {
  run_texts(state, "v", R"(,"options":{"max_replacements":1})");
}
BENCHMARK(BM_ReplaceTexts)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceTextsPriceValues)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceTextsWithLimit)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Leftover placeholders: every name of the part is removed (as get_variables lists them).
void BM_RemovePlaceholders(benchmark::State& state) {
  const TextCase c = text_case(static_cast<int>(state.range(0)), "v", "");
  document::Docx listed = package(c.document);
  const document::NameLists vars = document::get_variables(listed.files);
  for (auto _ : state) {
    state.PauseTiming();
    document::Docx doc = package(c.document);
    state.ResumeTiming();
    document::remove_placeholders(doc, vars);
    benchmark::DoNotOptimize(doc.files);
  }
}
BENCHMARK(BM_RemovePlaceholders)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// A three-column table with a header row and a template row, and `rows` data rows.
std::string table_document() {
  auto cell = [](std::string_view text) { return "<w:tc>" + para(text) + "</w:tc>"; };
  return std::string(kDocumentStart) +
         "<w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/>"
         "</w:tblGrid><w:tr>" + cell("Name") + cell("Qty") + cell("Price") +
         "</w:tr><w:tr>" + cell("${name}") + cell("${qty}") + cell("${price}") + "</w:tr></w:tbl>" +
         std::string(kDocumentEnd);
}

std::string table_data(int rows) {
  std::string names = "[", qty = "[", price = "[";
  for (int i = 0; i < rows; ++i) {
    const char* sep = i ? "," : "";
    names += sep + std::string("\"Article number ") + std::to_string(i) + " with a somewhat long name\"";
    qty += sep + std::to_string(i % 97);
    price += sep + std::string("\"") + std::to_string(i % 1000) + ".99 EUR\"";
  }
  return R"({"template":{"replace_tables":[{"placeholders":[["name","qty","price"]],"values":[[)" +
         names + "]," + qty + "]," + price + "]]]}]}}";
}

void BM_ReplaceTables(benchmark::State& state) {
  const std::string document = table_document();
  const base::json::Document data = parse(table_data(static_cast<int>(state.range(0))));
  const base::json::Value& items = data.root()["template"]["replace_tables"];
  for (auto _ : state) {
    state.PauseTiming();
    document::Docx doc = package(document);
    state.ResumeTiming();
    document::replace_tables(doc, items);
    benchmark::DoNotOptimize(doc.files);
  }
}
BENCHMARK(BM_ReplaceTables)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A numbered list paragraph holding ${item} and a one-column table whose row holds
// ${cell}: the same entries fill either.
std::string entries_document() {
  return std::string(kDocumentStart) +
         "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/><w:numPr><w:ilvl w:val=\"0\"/>"
         "<w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>${item}</w:t></w:r></w:p>"
         "<w:tbl><w:tblGrid><w:gridCol w:w=\"8640\"/></w:tblGrid><w:tr><w:tc>" + para("${cell}") +
         "</w:tc></w:tr></w:tbl>" + std::string(kDocumentEnd);
}

// `entries` strings of about 13 bytes, as a list (placeholder item) or as the one column of
// a row group (placeholder cell).
std::string entries_data(int entries, bool as_column) {
  std::string values = "[";
  for (int i = 0; i < entries; ++i) values += fmt::format("{}\"Entry {:07}\"", i ? "," : "", i);
  values += ']';
  if (as_column)
    return R"({"template":{"replace_tables":[{"placeholders":[["cell"]],"values":[[)" + values +
           "]]}]}}";
  return R"({"template":{"replace_lists":[{"placeholders":["item"],"values":[)" + values + "]}]}}";
}

// List fill and table fill of the same entries, side by side.
template <void (*Fill)(document::Docx&, const base::json::Value&)>
void run_entries(benchmark::State& state, bool as_column) {
  const std::string document = entries_document();
  const base::json::Document data = parse(entries_data(static_cast<int>(state.range(0)), as_column));
  const base::json::Value& items =
      data.root()["template"][as_column ? "replace_tables" : "replace_lists"];
  for (auto _ : state) {
    state.PauseTiming();
    document::Docx doc = package(document);
    state.ResumeTiming();
    Fill(doc, items);
    benchmark::DoNotOptimize(doc.files);
  }
}

void BM_FillList(benchmark::State& state) { run_entries<document::replace_lists>(state, false); }
void BM_FillColumn(benchmark::State& state) { run_entries<document::replace_tables>(state, true); }
BENCHMARK(BM_FillList)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillColumn)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

int write_fixtures(const std::string& dir, int rows) {
  document::Docx doc = package(table_document());
  package::save_zip(doc.files, dir + "/table.docx");
  std::ofstream(dir + "/table.json", std::ios::binary) << table_data(rows);
  document::Docx entries = package(entries_document());
  package::save_zip(entries.files, dir + "/entries.docx");
  std::ofstream(dir + "/list.json", std::ios::binary) << entries_data(rows, false);
  std::ofstream(dir + "/column.json", std::ios::binary) << entries_data(rows, true);
  return 0;
}

}  // namespace
}  // namespace tavrolin

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "--write-fixtures")
    return tavrolin::write_fixtures(argv[2], argc == 4 ? std::atoi(argv[3]) : 100'000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
