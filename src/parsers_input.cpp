// Input readers: the whole content of a local file or an http/https URL.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.hpp"
#include "parsers.hpp"
#include "platform/http.hpp"
#include "platform/memory.hpp"
#include "utf8.hpp"

namespace tavrolin::parsers {

namespace {

// What one read may hold: an input that never ends (a device, an endless HTTP body) must
// end the run with a reason before it takes the machine's memory.
constexpr std::uint64_t kMaxReadSize = std::uint64_t{2} << 30;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

[[noreturn]] void fail_open(std::string_view what, std::string_view path, std::string_view cause) {
  const std::string shown = platform::mask_url_password(path);
  LOG_ERROR(log::kParsers, "{} {}", what, shown);
  LOG_ERROR(log::kParsers, "{}", cause);
  fatal(fmt::format("{} {}: {}", what, shown, cause));
}

std::string read_url(std::string_view path) {
  auto parsed = platform::parse_url(path);
  if (!parsed.url) fail_open("Opening URL", path, parsed.error);
  auto response = platform::fetch(*parsed.url, kMaxReadSize);
  if (!response.ok) {
    if (response.error.empty()) fatal("the HTTP client could not be set up");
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

std::string read_file(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) fail_open("Opening file", path, std::strerror(EINVAL));
  const std::string name(path);
  FileDescriptor file{::open(name.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) fail_open("Opening file", path, std::strerror(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) == 0 && S_ISDIR(info.st_mode))
    fail_open("Opening file", path, std::strerror(EISDIR));

  const auto too_large = [&] { fail_open("Opening file", path, platform::read_limit_text(kMaxReadSize)); };
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kMaxReadSize) too_large();

  // Read straight into the string: a large template is not copied through a buffer.
  // One byte more than the bound tells a longer input apart.
  constexpr std::size_t kMaxBuffer = kMaxReadSize + 1;
  std::string content;
  std::size_t size = 0;
  std::size_t capacity =
      S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 65536;
  platform::reserve_large(content, std::min(capacity, kMaxBuffer));
  content.resize(std::min(capacity, kMaxBuffer));
  for (;;) {
    if (size == content.size()) {
      if (size > kMaxReadSize) too_large();
      // Grown towards the bound, not doubled past it: an endless input stops near it.
      platform::grow_text(content, size + 1, kMaxBuffer);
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

}  // namespace

bool is_url(std::string_view path) { return path.starts_with("http:") || path.starts_with("https:"); }

std::string read_file_or_url(std::string_view path) {
  return is_url(path) ? read_url(path) : read_file(path);
}

std::string decode_utf8_lossy(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const long n = utf8::sequence_or_prefix_length(bytes);
    if (n > 0) {
      text.append(bytes.substr(0, static_cast<std::size_t>(n)));
    } else {
      text.append(kReplacement);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n > 0 ? n : -n));
  }
  return text;
}

std::string read_text_file(std::string_view path) {
  std::string bytes = read_file_or_url(path);
  if (utf8::is_valid(bytes)) return bytes;
  LOG_INFO(log::kParsers, "Opening file {}", platform::mask_url_password(path));
  LOG_WARN(log::kParsers, "{}. Try to transform it to UTF-8.", "stream did not contain valid UTF-8");
  return decode_utf8_lossy(bytes);
}

}  // namespace tavrolin::parsers
