// Captures standard output while the logger writes at a level; time stamps are masked.
#pragma once

#include <cstdint>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "platform/console.hpp"

// Log output with the time stamp at the start of each line replaced by replacement.
inline std::string without_stamps(const std::string& out, const std::string& replacement = "") {
  static const std::regex stamp(R"((^|\n)\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\] )");
  return std::regex_replace(out, stamp, "$1" + replacement);
}

class LogCapture {
 public:
  explicit LogCapture(std::uint64_t verbosity = 3) {
    tavrolin::base::log::init_logging(verbosity, tavrolin::platform::write_stdout);
    testing::internal::CaptureStdout();
  }
  ~LogCapture() {
    if (!taken_) testing::internal::GetCapturedStdout();
    tavrolin::base::log::init_logging(0, tavrolin::platform::write_stdout);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string lines() {
    taken_ = true;
    return without_stamps(testing::internal::GetCapturedStdout());
  }

 private:
  bool taken_ = false;
};
