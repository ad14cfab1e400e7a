#include <gtest/gtest.h>

#include "base/log.hpp"
#include "platform/console.hpp"

using namespace tavrolin::base::log;

TEST(Logging, LimitFollowsVerbosityCount) {
  const std::pair<std::uint64_t, Level> cases[] = {
      {0, Level::Error}, {1, Level::Warn},  {2, Level::Info},  {3, Level::Debug},
      {4, Level::Trace}, {10, Level::Trace}, {11, Level::Warn}, {12, Level::Warn},
  };
  for (auto [n, limit] : cases) EXPECT_EQ(limit_for_verbosity(n), limit) << n;
}

TEST(Logging, LineFormatIsExact) {
  EXPECT_EQ(format_log_line(Level::Info, "tavrolin", "tavrolin version: 1.1.0",
                            "[2024-03-05][14:07:09]"),
            "[2024-03-05][14:07:09] [\x1b[34mINFO\x1b[0m] tavrolin tavrolin version: 1.1.0");
  EXPECT_EQ(format_log_line(Level::Error, "tavrolin::zip", "x", "S"), "S [\x1b[31mERROR\x1b[0m] tavrolin::zip x");
  EXPECT_EQ(format_log_line(Level::Warn, "t", "x", "S"), "S [\x1b[33mWARN\x1b[0m] t x");
  EXPECT_EQ(format_log_line(Level::Debug, "t", "x", "S"), "S [\x1b[37mDEBUG\x1b[0m] t x");
  EXPECT_EQ(format_log_line(Level::Trace, "t", "x", "S"), "S [\x1b[37mTRACE\x1b[0m] t x");
}

TEST(Logging, OverrideCoversTargetsBelowIt) {
  init_logging(0, tavrolin::platform::write_stdout);
  EXPECT_EQ(limit_for_target("tavrolin::xml"), Level::Error);
  EXPECT_EQ(limit_for_target(kHtml5Parser), Level::Warn);
  EXPECT_EQ(limit_for_target(std::string(kHtml5Parser) + "::tokenizer"), Level::Warn);
  EXPECT_EQ(g_max_level, Level::Warn);
  init_logging(5, tavrolin::platform::write_stdout);
  EXPECT_EQ(limit_for_target(std::string(kHtml5Parser) + "::tree_builder::x"), Level::Warn);
  EXPECT_EQ(limit_for_target("tavrolin"), Level::Trace);
  EXPECT_TRUE(fatal_reports_enabled());
  init_logging(2, tavrolin::platform::write_stdout);
  EXPECT_FALSE(fatal_reports_enabled());
}

TEST(Logging, DisabledRecordDoesNotBuildItsArguments) {
  init_logging(0, tavrolin::platform::write_stdout);
  int evaluated = 0;
  auto costly = [&] { ++evaluated; return 1; };
  LOG_DEBUG(kMain, "{}", costly());
  LOG_INFO(kMain, "{}", costly());
  EXPECT_EQ(evaluated, 0);
}

TEST(Logging, QuotedValuesShowControlCharactersEscaped) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain/path é € 𝄞.css", "plain/path é € 𝄞.css"},
      {"a\x1b[31mb", "a\\u{1b}[31mb"},
      {"one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
      {std::string_view("\0\x01\x1f\x7f", 4), "\\u{0}\\u{1}\\u{1f}\\u{7f}"},
      // C1 controls as UTF-8; U+00A0 is the first character after them.
      {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f\xc2\xa0", "\\u{80}\\u{85}\\u{9b}\\u{9f}\xc2\xa0"},
      // Bytes that are no part of UTF-8, a lone 8-bit CSI among them.
      {"\x9b" "2J \xff \xc2 \xe2\x82", "\\x9b2J \\xff \\xc2 \\xe2\\x82"},
      // A backslash stays.
      {"C:\\dir\\x1b", "C:\\dir\\x1b"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(escape_controls(text), shown) << text;
}
