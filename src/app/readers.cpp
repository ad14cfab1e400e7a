// Input readers: the whole content of a local file or an http/https URL.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.hpp"
#include "app/readers.hpp"
#include "platform/http.hpp"
#include "platform/memory.hpp"
#include "base/utf8.hpp"

namespace tavrolin::app {

using base::url::is_url;
using base::url::shown_path;

namespace {

// What one read may hold: an input that never ends (a device, an endless HTTP body) must
// end the run with a reason before it takes the machine's memory.
constexpr std::uint64_t kMaxReadSize = std::uint64_t{2} << 30;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The reader's two error lines, what was being opened with its path and the cause; then
// the run ends.
[[noreturn]] void fail_open(std::string_view what, std::string_view path, std::string_view cause) {
  LOG_ERROR(base::log::kParsers, "{} {}", what, shown_path(path));
  LOG_ERROR(base::log::kParsers, "{}", base::log::escape_controls(cause));
  base::fatal(fmt::format("{} {}: {}", what, base::url::mask_url_password(path), cause));
}

// Here and in read_file, a read beyond max_size sets *too_large and gives nothing when
// too_large is given, and ends the run with the reader's lines otherwise.
std::string read_url(std::string_view path, std::uint64_t max_size, bool* too_large) {
  auto parsed = base::url::parse_url(path);
  if (!parsed.url) fail_open("Opening URL", path, parsed.error);
  auto response = platform::fetch(*parsed.url, max_size);
  if (!response.ok) {
    if (response.error.empty()) base::fatal("the HTTP client could not be set up");
    if (too_large && response.too_large) {
      *too_large = true;
      return {};
    }
    fail_open("Opening URL", path, response.error);
  }
  return std::move(response.body);
}

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::string_view kNotRegular =
    "Not a regular file: a stylesheet must be a regular file or an http: or https: URL";

// A stylesheet read from a pipe or a device would wait for a writer or never end.
void check_regular(std::string_view path, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) fail_open("Opening file", path, std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) fail_open("Opening file", path, kNotRegular);
}

std::string read_file(std::string_view path, std::uint64_t max_size, bool regular_only, bool* too_large) {
  if (path.find('\0') != std::string_view::npos) fail_open("Opening file", path, std::strerror(EINVAL));
  const std::string name(path);
  struct stat info {};
  // Looked at before opening: opening a FIFO waits for a writer.
  if (regular_only && ::stat(name.c_str(), &info) == 0) check_regular(path, info);
  FileDescriptor file{::open(name.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0))};
  if (file.fd < 0) fail_open("Opening file", path, std::strerror(errno));
  if (::fstat(file.fd, &info) == 0 && S_ISDIR(info.st_mode))
    fail_open("Opening file", path, std::strerror(EISDIR));
  if (regular_only) check_regular(path, info);

  const auto over = [&] {
    if (!too_large) fail_open("Opening file", path, platform::read_limit_text(max_size));
    *too_large = true;
    return std::string();
  };
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > max_size) return over();

  // Read straight into the string: a large template is not copied through a buffer.
  // One byte more than the bound tells a longer input apart.
  const std::size_t max_buffer = static_cast<std::size_t>(max_size) + 1;
  std::string content;
  std::size_t size = 0;
  std::size_t capacity =
      S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 65536;
  platform::reserve_large(content, std::min(capacity, max_buffer));
  content.resize(std::min(capacity, max_buffer));
  for (;;) {
    if (size == content.size()) {
      if (size > max_size) return over();
      // Grown towards the bound, not doubled past it: an endless input stops near it.
      platform::grow_text(content, size + 1, max_buffer);
      content.resize(content.capacity());
    }
    const ssize_t n = ::read(file.fd, content.data() + size, content.size() - size);
    if (n < 0 && errno == EINTR) continue;
    // A read error after opening only ends the content early.
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  content.resize(size);
  return content;
}

// The bytes as text: as they are when valid UTF-8, repaired after an info and a warn line
// otherwise.
std::string text_of(std::string_view path, std::string bytes) {
  if (base::utf8::is_valid(bytes)) return bytes;
  LOG_INFO(base::log::kParsers, "Opening file {}", shown_path(path));
  LOG_WARN(base::log::kParsers, "{}. Try to transform it to UTF-8.", "stream did not contain valid UTF-8");
  return decode_utf8_lossy(bytes);
}

}  // namespace

std::string read_file_or_url(std::string_view path) {
  return is_url(path) ? read_url(path, kMaxReadSize, nullptr)
                      : read_file(path, kMaxReadSize, false, nullptr);
}

std::string decode_utf8_lossy(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const long n = base::utf8::sequence_or_prefix_length(bytes);
    if (n > 0) {
      text.append(bytes.substr(0, static_cast<std::size_t>(n)));
    } else {
      text.append(kReplacement);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n > 0 ? n : -n));
  }
  return text;
}

std::string read_text_file(std::string_view path) { return text_of(path, read_file_or_url(path)); }

std::optional<std::string> read_stylesheet(std::string_view path, std::uint64_t max_size) {
  max_size = std::min(max_size, kMaxReadSize);
  bool too_large = false;
  std::string bytes = is_url(path) ? read_url(path, max_size, &too_large)
                                   : read_file(path, max_size, true, &too_large);
  if (too_large) return std::nullopt;
  return text_of(path, std::move(bytes));
}

}  // namespace tavrolin::app
