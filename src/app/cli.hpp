// Command line -> RunOptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrolin::app {

inline constexpr const char* kVersion = "1.1.0";

struct RunOptions {
  std::string action;
  std::vector<std::string> data;
  std::vector<std::string> input;
  std::string output;
  std::string template_name;  // the `template` option
  std::uint64_t verbosity = 0;
};

// Help, version and usage errors end the process through this, with its status.
struct Exit {
  int status;
};

// Throws Exit for help/version (0) and usage errors (1); a value that is not UTF-8 is fatal.
RunOptions parse_command_line(int argc, const char* const* argv);

}  // namespace tavrolin::app
