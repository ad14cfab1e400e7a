// Running a child program: an argument vector (never a shell), empty standard input,
// both output streams captured, the caller waiting until the child ends.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace tavrolin::platform {

// The LibreOffice converter run when the data names none; found through the program search.
#ifdef _WIN32
inline constexpr std::string_view kDefaultConverter = "soffice.exe";
#else
inline constexpr std::string_view kDefaultConverter = "soffice";
#endif

// How many bytes of each stream to keep; the rest is read and dropped, so a child that
// writes without end cannot exhaust memory, and never blocks on a full pipe.
struct CaptureLimits {
  std::size_t out = std::numeric_limits<std::size_t>::max();
  std::size_t err = std::numeric_limits<std::size_t>::max();
};

struct ProcessResult {
  // System error code when the program could not be started or waited for; 0 otherwise,
  // and then the fields below describe the finished child.
  int error = 0;
  int exit_code = -1;  // when the child exited
  int signal = 0;      // when a signal ended it
  std::string out;
  std::string err;
  bool out_truncated = false;
  bool err_truncated = false;
};

// Starts program with args (program itself is passed as the first argument); a program
// name without "/" is looked up in PATH. Returns once the child has ended and both of
// its streams are closed.
ProcessResult run_process(const std::string& program, std::span<const std::string> args,
                          CaptureLimits limits = {});

// The system's text for an error code from ProcessResult::error, with the code.
std::string system_error_text(int error);

}  // namespace tavrolin::platform
