// Process-wide logger: levels, per-target limits, the line format, and the one fatal path.
// It belongs to the base layer (logger, JSON, UTF-8, text helpers, URLs), which every
// other layer uses and which uses only fmt and libidn2.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tavrolin::base::log {

// Ordered from "nothing passes" to "everything passes"; a record passes a limit
// when its level is not above it.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline constexpr std::string_view kMain = "tavrolin";
inline constexpr std::string_view kParsers = "tavrolin::parsers";
inline constexpr std::string_view kStructures = "tavrolin::structures";
inline constexpr std::string_view kXml = "tavrolin::xml";
inline constexpr std::string_view kDocx = "tavrolin::docx";
inline constexpr std::string_view kHandlers = "tavrolin::handlers";
inline constexpr std::string_view kZip = "tavrolin::zip";
// The HTML5 parser's own target; it is capped at warn whatever the -v count.
inline constexpr std::string_view kHtml5Parser = "gumbo";

// The installed maximum: the one comparison a disabled log call costs.
extern Level g_max_level;

inline bool may_pass(Level level) { return level <= g_max_level; }

// Default limit for a count of -v flags.
Level limit_for_verbosity(std::uint64_t verbosity);

// Limit that applies to a target (overrides found by cutting the target at "::").
Level limit_for_target(std::string_view target);

// Where whole lines go (the run driver gives standard output); false when writing failed.
using LineWriter = bool (*)(std::string_view line);

// Sets the limits, the fatal reporter and where lines go. Call once per run.
void init_logging(std::uint64_t verbosity, LineWriter write);

// The line without its separator, for the given local time stamp text.
std::string format_log_line(Level level, std::string_view target, std::string_view message,
                            std::string_view stamp);

// Writes one record as one whole line (if its target's limit lets it pass).
void write(Level level, std::string_view target, std::string_view message);

// Whether a fatal error writes its diagnostic on standard error.
bool fatal_reports_enabled();

// A value from outside (a path, a URL, a name, a data value) as a log line quotes it: a
// line feed cannot start a forged line and an escape sequence cannot reach the terminal.
// LF, CR and TAB show as \n, \r and \t, every other control character (C0, DEL and C1,
// U+0080-U+009F) as \u{HH} (ESC as \u{1b}), the form the converter's output line uses,
// and a byte that is no part of UTF-8 as \xHH. Everything else, a backslash included,
// stays as it is.
std::string escape_controls(std::string_view text);

// For one character (its UTF-8 bytes): a control character's escape of that form appended
// to out, and true; false, and nothing appended, for any other character.
bool append_control_escape(std::string& out, std::string_view character);

}  // namespace tavrolin::base::log

namespace tavrolin::base {

// Where a fatal error was raised. The builtins work in g++ and clang alike, where
// std::source_location does not (clang 14 with libstdc++ 12, used for fuzzing).
struct SourcePlace {
  const char* file = "";
  unsigned line = 0;
  static constexpr SourcePlace here(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

// Thrown by fatal(); main turns it into exit status 101. Unwinding lets temporary
// files be removed on the way out.
struct FatalError : std::runtime_error {
  FatalError(std::string message, SourcePlace where)
      : std::runtime_error(std::move(message)), where(where) {}
  SourcePlace where;
};

// Ends the run: exit status 101, a diagnostic on stderr only at three or more -v.
[[noreturn]] void fatal(std::string message, SourcePlace where = SourcePlace::here());

// Reports an error that reached main and gives the exit status for it.
int report_fatal(const FatalError& error);

}  // namespace tavrolin::base

// The arguments are evaluated only when the record can pass.
#define TAV_LOG(level, target, ...)                                                   \
  do {                                                                                \
    if (::tavrolin::base::log::may_pass(level))                                             \
      ::tavrolin::base::log::write(level, target, ::fmt::format(__VA_ARGS__));              \
  } while (0)

#define LOG_ERROR(target, ...) TAV_LOG(::tavrolin::base::log::Level::Error, target, __VA_ARGS__)
#define LOG_WARN(target, ...) TAV_LOG(::tavrolin::base::log::Level::Warn, target, __VA_ARGS__)
#define LOG_INFO(target, ...) TAV_LOG(::tavrolin::base::log::Level::Info, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) TAV_LOG(::tavrolin::base::log::Level::Debug, target, __VA_ARGS__)
#define LOG_TRACE(target, ...) TAV_LOG(::tavrolin::base::log::Level::Trace, target, __VA_ARGS__)
