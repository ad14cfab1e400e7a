#include "app/transform.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace tavrolin::app {
namespace {

TEST(Transform, ExtensionAndDirectoryOfTheTarget) {
  struct Case {
    std::string_view target;
    std::optional<std::string_view> extension;
    std::string_view directory;
  };
  const Case cases[] = {
      {"report.pdf", "pdf", ""},
      {"a.tar.pdf", "pdf", ""},
      {"report", std::nullopt, ""},
      {".pdf", std::nullopt, ""},
      {"report.", "", ""},
      {"x.pdf.d/x.pdf", "pdf", "x.pdf.d/"},  // only the final component goes
      {"out/report.pdf", "pdf", "out/"},
      {"/abs/out.d/r.odt", "odt", "/abs/out.d/"},
      {"report.PDF", "PDF", ""},
      {"out.d/report", std::nullopt, "out.d/"},  // a dot in the folder is no extension
      {"out/.pdf", std::nullopt, "out/"},
      {"out/", std::nullopt, "out/"},
      {"", std::nullopt, ""},
      // On POSIX a backslash is part of the name, not a separator.
      {"C:\\out\\report.pdf", "pdf", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target_extension(c.target), c.extension) << c.target;
    EXPECT_EQ(output_directory(c.target), c.directory) << c.target;
  }
}

TEST(Transform, ConverterProgramFromConfig) {
  struct Case {
    std::string_view config;
    std::string program;
  };
  const std::string fallback(platform::kDefaultConverter);
  const Case cases[] = {
      {"null", fallback},
      {"{}", fallback},
      {"[1]", fallback},
      {R"({"transform": null})", fallback},
      {R"({"transform": "x"})", fallback},
      {R"({"transform": {"libreoffice_path": null}})", fallback},
      {R"({"transform": {"other": "x"}})", fallback},
      {R"({"transform": {"libreoffice_path": "/opt/lo/soffice"}})", "/opt/lo/soffice"},
      {R"({"transform": {"libreoffice_path": "\"/opt/Libre Office/s&o\""}})",
       "/opt/Libre Office/s&o"},
      {R"({"transform": {"libreoffice_path": "a\"b\"\"c"}})", "abc"},
      {R"({"transform": {"libreoffice_path": "a&lt;<b>"}})", "a&lt;<b>"},  // no escaping
      {R"({"transform": {"libreoffice_path": ""}})", ""},
      {R"({"transform": {"libreoffice_path": 5}})", "5"},
      {R"({"transform": {"libreoffice_path": 1.50}})", "1.50"},
      {R"({"transform": {"libreoffice_path": true}})", "true"},
      {R"({"transform": {"libreoffice_path": {"a": 1}}})", "null"},
      {R"({"transform": {"libreoffice_path": ["x"]}})", "null"},
  };
  for (const Case& c : cases) {
    base::json::ParseResult parsed = base::json::parse(c.config);
    ASSERT_FALSE(parsed.error) << c.config;
    EXPECT_EQ(converter_program(parsed.document.root()), c.program) << c.config;
  }
  EXPECT_EQ(converter_program(base::json::Value::null()), fallback);
}

TEST(Transform, OutputRendering) {
  struct Case {
    std::string bytes;
    std::string rendered;
  };
  const Case cases[] = {
      {"", R"(Ok(""))"},
      {"convert /tmp/a.docx -> /tmp/a.pdf using filter : writer_pdf_Export\n",
       R"(Ok("convert /tmp/a.docx -> /tmp/a.pdf using filter : writer_pdf_Export\n"))"},
      {"back\\slash \"quoted\" 'single'", R"(Ok("back\\slash \"quoted\" 'single'"))"},
      {"\r\t", R"(Ok("\r\t"))"},
      {std::string("nul\0end", 7), R"(Ok("nul\0end"))"},
      {"\x1b[0m\x7f", R"(Ok("\u{1b}[0m\u{7f}"))"},
      {"\xc2\x85|\xc2\xa0|\xc3\xa9|\xe2\x82\xac|\xf0\x9f\x98\x80",  // U+0085 is a control
       "Ok(\"\\u{85}|\xc2\xa0|\xc3\xa9|\xe2\x82\xac|\xf0\x9f\x98\x80\")"},
      {"ok\xff", "Err(invalid UTF-8 sequence at byte 2)"},
      {"\xc3", "Err(invalid UTF-8 sequence at byte 0)"},          // cut short
      {"a\xc0\xaf", "Err(invalid UTF-8 sequence at byte 1)"},     // overlong
      {"ab\xed\xa0\x80", "Err(invalid UTF-8 sequence at byte 2)"},  // surrogate
      {"\xf4\x90\x80\x80", "Err(invalid UTF-8 sequence at byte 0)"},  // above U+10FFFF
      {"\xe2\x82", "Err(invalid UTF-8 sequence at byte 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_output(c.bytes), c.rendered) << c.rendered;
}

}  // namespace
}  // namespace tavrolin::app
