// The action transform: hands one local document to LibreOffice's converter.
#include "app/transform.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/url.hpp"
#include "platform/process.hpp"

namespace tavrolin::app {

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/";
#else
constexpr std::string_view kSeparators = "/";
#endif

constexpr std::array<std::string_view, 6> kAdmittedExtensions{"doc", "docx", "odt",
                                                               "pdf", "rtf",  "txt"};

// Only the log line shows the converter's output, so a converter that writes without end
// must not take the process's memory with it; real converters print a line or two.
constexpr std::size_t kMaxLoggedOutput = 64 * 1024 * 1024;

std::string_view file_name(std::string_view path) {
  auto cut = path.find_last_of(kSeparators);
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// What the converter writes on its standard error is shown when it writes no result;
// a line or two from a real one.
constexpr std::size_t kMaxShownErrors = 64 * 1024;

// The file the converter writes: the source's name with its last extension replaced by
// the target's, or the target's added when it has none (".docx" gives ".docx.pdf").
std::string result_name(std::string_view source_name, std::string_view extension) {
  const std::size_t dot = source_name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? source_name : source_name.substr(0, dot);
  return fmt::format("{}.{}", stem, extension);
}

// What tells a file written now from one left by an earlier run.
struct FileState {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  static FileState of(const std::string& path) {
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0) return {};
    return {true, entry.st_dev, entry.st_ino, entry.st_size, entry.st_mtim, entry.st_ctim};
  }
  bool same_as(const FileState& other) const {
    const auto same_time = [](timespec a, timespec b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           same_time(modified, other.modified) && same_time(changed, other.changed);
  }
};

std::string ending_of(const platform::ProcessResult& child) {
  return child.signal != 0 ? fmt::format("ended by signal {}", child.signal)
                           : fmt::format("exit status {}", child.exit_code);
}

// Its standard error as one escaped line, without the line break that ends it.
std::string shown_errors(const platform::ProcessResult& child) {
  std::string_view errors = child.err;
  while (errors.ends_with('\n') || errors.ends_with('\r')) errors.remove_suffix(1);
  std::string shown = base::log::escape_controls(errors);
  if (child.err_truncated) shown += fmt::format(" [cut at {} bytes]", kMaxShownErrors);
  return shown;
}

// A path that begins with "-" would reach the converter as an option (LibreOffice reads
// "-env:..." wherever it stands on its command line); "./" keeps it a path.
std::string as_path_argument(std::string_view path) {
  std::string argument = path.starts_with('-') ? "./" : "";
  argument += path;
  return argument;
}

}  // namespace

std::optional<std::string_view> target_extension(std::string_view target) {
  std::string_view name = file_name(target);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view output_directory(std::string_view target) {
  std::string_view name = file_name(target);
  // The last occurrence of the file name is the final component itself.
  return target.substr(0, target.rfind(name));
}

std::string converter_program(const base::json::Value& config) {
  const base::json::Value& path = config["transform"]["libreoffice_path"];
  if (path.is_null()) return std::string(platform::kDefaultConverter);
  std::string program = base::json::scalar_text(path);
  std::erase(program, '"');
  return program;
}

std::string render_output(std::string_view bytes) {
  std::string out = "Ok(\"";
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = base::utf8::sequence_length(bytes.substr(i));
    if (len == 0) return fmt::format("Err(invalid UTF-8 sequence at byte {})", i);
    const std::string_view character = bytes.substr(i, len);
    if (character == "\\")
      out += "\\\\";
    else if (character == "\"")
      out += "\\\"";
    else if (character.front() == '\0')
      out += "\\0";
    else if (!base::log::append_control_escape(out, character))
      out.append(character);
    i += len;
  }
  out += "\")";
  return out;
}

void transform(std::string_view target, std::string_view source, const base::json::Value& config) {
  const std::string source_path(source);
  struct stat entry {};
  if (::stat(source_path.c_str(), &entry) != 0) {
    LOG_ERROR(base::log::kHandlers, "File {} not exists", base::url::shown_path(source));
    base::fatal("Source file does not exist");
  }

  std::optional<std::string_view> extension = target_extension(target);
  if (!extension) {
    LOG_ERROR(base::log::kHandlers, "Unable to get the extension from {}", base::log::escape_controls(target));
    base::fatal("Target has no extension");
  }
  if (std::ranges::find(kAdmittedExtensions, *extension) == kAdmittedExtensions.end()) {
    LOG_ERROR(base::log::kHandlers, "Extension not supported: {}", base::log::escape_controls(*extension));
    base::fatal("Target extension not supported");
  }

  const std::string program = converter_program(config);
  LOG_INFO(base::log::kHandlers, "Transforming {} to {}", base::url::shown_path(source),
           base::log::escape_controls(target));
  LOG_INFO(base::log::kHandlers, "LibreOffice path: {}, extension: {}", base::log::escape_controls(program),
           base::log::escape_controls(*extension));

  std::string_view directory = output_directory(target);
  std::vector<std::string> args{"--invisible", "--convert-to", std::string(*extension),
                                as_path_argument(source_path)};
  if (!directory.empty()) {
    args.emplace_back("--outdir");
    args.emplace_back(as_path_argument(directory));
  }

  // LibreOffice exits with 0 when it cannot read the source; only its result tells.
  const std::string result = fmt::format("{}{}", directory, result_name(file_name(source), *extension));
  const FileState before = FileState::of(result);

  const bool show_output = base::log::limit_for_target(base::log::kHandlers) >= base::log::Level::Info;
  // Standard output is shown only in the info line, standard error only when no result came.
  platform::CaptureLimits limits{.out = show_output ? kMaxLoggedOutput : 0, .err = kMaxShownErrors};
  platform::ProcessResult child = platform::run_process(program, args, limits);
  if (child.error != 0)
    base::fatal("Failed to execute LibreOffice.: " + platform::system_error_text(child.error));

  LOG_INFO(base::log::kHandlers, "{}", render_output(child.out));

  const FileState after = FileState::of(result);
  if (!after.exists || after.same_as(before)) {
    LOG_ERROR(base::log::kHandlers, "LibreOffice did not write {} ({}); standard error: {}",
              base::log::escape_controls(result), ending_of(child), shown_errors(child));
    base::fatal("The converter wrote no result");
  }
}

}  // namespace tavrolin::app
