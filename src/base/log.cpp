/*
 * Filters log records by a per-target limit, formats each record that passes as one coloured,
 * time-stamped line for the installed writer, and escapes outside text for such lines.
 * init_logging sets the shared state that may_pass, write and the fatal reporter read. Before it
 * runs, only Error passes may_pass and every line is dropped because no writer is set. Fatal
 * errors travel as FatalError exceptions to report_fatal, which prints only when the verbosity was
 * three or more.
 */
#include "base/log.hpp"

#include <array>
#include <cstdio>
#include <ctime>

#include <iterator>

#include "base/utf8.hpp"

namespace tavrolin::base::log {

Level g_max_level = Level::Error;

namespace {

Level g_default_limit = Level::Error;
bool g_fatal_reports = true;
LineWriter g_write = nullptr;

struct Override {
  std::string_view target;
  Level limit;
};
// Checked before the default limit, so "gumbo" and any "gumbo::..." target stay at Warn at every
// verbosity.
constexpr std::array kOverrides{Override{kHtml5Parser, Level::Warn}};

struct LevelStyle {
  std::string_view name;
  std::string_view colour;
};
// Indexed by Level; Off never reaches a line.
constexpr std::array<LevelStyle, 6> kColouredLevels{{
    {"", ""},
    {"ERROR", "31"},
    {"WARN", "33"},
    {"INFO", "34"},
    {"DEBUG", "37"},
    {"TRACE", "37"},
}};

std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "[%Y-%m-%d][%H:%M:%S]", &tm);
  return std::string(buf, n);
}

}  // namespace

Level limit_for_verbosity(std::uint64_t verbosity) {
  switch (verbosity) {
    case 0: return Level::Error;
    case 1: return Level::Warn;
    case 2: return Level::Info;
    case 3: return Level::Debug;
    // Counts from four up to ten all give Trace.
    default: return verbosity <= 10 ? Level::Trace : Level::Warn;
  }
}

// Tries the whole target, then shorter prefixes. For example, "tavrolin::xml::reader" tries
// itself, then "tavrolin::xml", then "tavrolin", and falls back to the default limit.
Level limit_for_target(std::string_view target) {
  for (;;) {
    for (const auto& o : kOverrides)
      if (o.target == target) return o.limit;
    auto cut = target.rfind("::");
    if (cut == std::string_view::npos) return g_default_limit;
    target = target.substr(0, cut);
  }
}

void init_logging(std::uint64_t verbosity, LineWriter write) {
  g_default_limit = limit_for_verbosity(verbosity);
  g_write = write;
  // The gate must let Warn through even at verbosity 0 so that the Warn override can apply. Finer
  // filtering is then left to write: at verbosity 0 a warning for "tavrolin::zip" passes may_pass,
  // but write drops it against the Error limit.
  g_max_level = std::max(g_default_limit, Level::Warn);
  g_fatal_reports = verbosity >= 3;
}

std::string format_log_line(Level level, std::string_view target, std::string_view message,
                            std::string_view stamp) {
  // Level values 1 to 5 index their own row; write never calls this with Off.
  const auto& style = kColouredLevels[static_cast<std::size_t>(level)];
  return fmt::format("{} [\x1b[{}m{}\x1b[0m] {} {}", stamp, style.colour, style.name, target,
                     message);
}

void write(Level level, std::string_view target, std::string_view message) {
  // Off never passes, whatever the limit.
  if (level == Level::Off || level > limit_for_target(target)) return;
  std::string line = format_log_line(level, target, message, local_stamp());
  line += '\n';
  if (g_write) g_write(line);
}

bool fatal_reports_enabled() { return g_fatal_reports; }

bool append_control_escape(std::string& out, std::string_view character) {
  const auto first = static_cast<unsigned char>(character.front());
  std::uint32_t code = first;
  if (character.size() == 2)
    code = ((first & 0x1Fu) << 6) | (static_cast<unsigned char>(character[1]) & 0x3Fu);
  else if (character.size() > 2)
    return false;
  switch (code) {
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default: break;
  }
  // C0 controls, DEL and the C1 controls (U+0080 to U+009F).
  if (code >= 0x20 && (code < 0x7F || code > 0x9F)) return false;
  fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", code);
  return true;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = base::utf8::sequence_length(text);
    if (length == 0) {
      // A byte that starts no valid sequence is shown alone and the scan moves on by one byte.
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    const std::string_view character = text.substr(0, length);
    if (!append_control_escape(out, character)) out.append(character);
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace tavrolin::base::log

namespace tavrolin::base {

void fatal(std::string message, SourcePlace where) {
  throw FatalError(std::move(message), where);
}

int report_fatal(const FatalError& error) {
  if (base::log::fatal_reports_enabled()) {
    // Sends pending standard output first, so the diagnostic appears after it.
    std::fflush(stdout);
    // The message may quote a path or an address from outside.
    std::fprintf(stderr, "tavrolin: fatal error at %s:%u: %s\n", error.where.file,
                 error.where.line, base::log::escape_controls(error.what()).c_str());
  }
  // The status is the same whether or not anything was printed.
  return 101;
}

}  // namespace tavrolin::base
