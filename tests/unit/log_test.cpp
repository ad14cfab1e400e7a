/*
 * Checks the logging module: verbosity counts mapped to level limits, the exact layout of a log
 * line, per-target limits set by init_logging, and that disabled records skip their arguments.
 */
#include <gtest/gtest.h>

#include "log.hpp"

using namespace tavrolin::log;

TEST(Logging, LimitFollowsVerbosityCount) {
  // Counts 0 to 4 climb from Error to Trace and 10 still gives Trace, but 11 and 12 fall back to
  // Warn.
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
  init_logging(0);
  EXPECT_EQ(limit_for_target("tavrolin::xml"), Level::Error);
  // Even at count 0 the parser target and its children stay at Warn, and g_max_level follows that
  // override rather than the Error default.
  EXPECT_EQ(limit_for_target(kHtml5Parser), Level::Warn);
  EXPECT_EQ(limit_for_target(std::string(kHtml5Parser) + "::tokenizer"), Level::Warn);
  EXPECT_EQ(g_max_level, Level::Warn);
  init_logging(5);
  EXPECT_EQ(limit_for_target(std::string(kHtml5Parser) + "::tree_builder::x"), Level::Warn);
  EXPECT_EQ(limit_for_target("tavrolin"), Level::Trace);
  EXPECT_TRUE(fatal_reports_enabled());
  init_logging(2);
  EXPECT_FALSE(fatal_reports_enabled());
}

TEST(Logging, DisabledRecordDoesNotBuildItsArguments) {
  init_logging(0);
  int evaluated = 0;
  auto costly = [&] { ++evaluated; return 1; };
  // Both levels are off at count 0, so costly() must never run.
  LOG_DEBUG(kMain, "{}", costly());
  LOG_INFO(kMain, "{}", costly());
  EXPECT_EQ(evaluated, 0);
}
