#include "platform/http.hpp"

#include <cstdlib>
#include <new>

#include "platform/memory.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

namespace tavrolin::platform {

using base::url::mask_url_password;
using base::url::percent_decode;
using base::url::Url;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Each wait (for a connection, for the response, within its body) may last this long;
// a transfer that brings fewer than kLowSpeedLimit bytes a second for that long ends, so
// a body that trickles in never holds the run. A slow real server sends far more.
constexpr long kWaitSeconds = 30;
constexpr long kLowSpeedLimit = 100;

struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  bool sized = false;  // room for a declared length was asked for
  std::uint64_t max_body = UINT64_MAX;
  long status = 0;
  long header_blocks = 0;  // completed non-informational header blocks
  bool out_of_memory = false;
  bool too_large = false;
};

// Room for a body whose length the response declares, taken at once so the body is never
// copied while it grows; where that much cannot be had, the body grows as it arrives.
void reserve_declared_length(Transfer& t) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length <= 0 || static_cast<std::uint64_t>(length) > t.max_body)
    return;
  try {
    reserve_large(t.body, static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
  }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (n > t->max_body - t->body.size()) {
    t->too_large = true;
    return 0;  // ends the transfer
  }
  try {
    if (!t->sized) {
      t->sized = true;
      reserve_declared_length(*t);
    }
    // Grown towards the bound, not doubled past it: an endless body stops near it.
    if (n > t->body.capacity() - t->body.size())
      grow_text(t->body, t->body.size() + n, static_cast<std::size_t>(t->max_body));
    t->body.append(data, n);
  } catch (const std::bad_alloc&) {
    t->out_of_memory = true;
    return 0;
  }
  return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto blank = line.find(' ');
    long status = 0;
    for (std::size_t i = blank + 1; blank != std::string_view::npos && i < line.size() && is_digit(line[i]); ++i)
      status = status * 10 + (line[i] - '0');
    t->status = status;
  } else if ((line == "\r\n" || line == "\n") && (t->status < 100 || t->status >= 200)) {
    ++t->header_blocks;
  }
  return size * count;
}

void global_init_once() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)rc;
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  ~EasyHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

// curl leaves upper-case HTTP_PROXY alone because a CGI request header "Proxy:" turns
// into that variable. We honour it as the system proxy setting for http URLs when the
// lower-case form is absent, but not inside a CGI request, where it is untrusted.
const char* upper_case_http_proxy(const Url& url) {
  if (url.scheme != "http" || std::getenv("http_proxy") || std::getenv("REQUEST_METHOD"))
    return nullptr;
  const char* value = std::getenv("HTTP_PROXY");
  return value && *value ? value : nullptr;
}

}  // namespace

std::string read_limit_text(std::uint64_t limit) {
  return fmt::format("larger than {} bytes, the most one read may hold", limit);
}

FetchResult fetch(const Url& url, std::uint64_t max_body) {
  global_init_once();
  FetchResult result;
  if (!url.special()) {
    result.error = fmt::format("builder error for url ({}): URL scheme is not allowed",
                               mask_url_password(url.href()));
    return result;
  }
  EasyHandle easy;
  CURL* h = easy.handle;
  if (!h) return result;

  // Credentials travel in the Authorization header, never in the request line.
  Url target = url;
  target.username.clear();
  target.password.clear();
  target.fragment.reset();
  const std::string href = target.href();
  Url shown = url;
  if (!shown.password.empty()) shown.password = "***";
  const std::string shown_href = shown.href();
  const std::string user = percent_decode(url.username);
  const std::string password = percent_decode(url.password);

  Transfer transfer;
  transfer.handle = h;
  transfer.max_body = max_body;
  char error_buffer[CURL_ERROR_SIZE] = {};
  bool ok = curl_easy_setopt(h, CURLOPT_URL, href.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kWaitSeconds) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kWaitSeconds) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_USERAGENT, "tavrolin") == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
  // A body whose declared length is already too large is refused before it comes.
  if (max_body < static_cast<std::uint64_t>(INT64_MAX))
    ok = ok && curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                                static_cast<curl_off_t>(max_body)) == CURLE_OK;
  if (!url.username.empty() || !url.password.empty()) {
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str()) == CURLE_OK;
  }
  if (const char* proxy = upper_case_http_proxy(url))
    ok = ok && curl_easy_setopt(h, CURLOPT_PROXY, proxy) == CURLE_OK;
  if (!ok) return result;

  const CURLcode rc = curl_easy_perform(h);
  if (transfer.out_of_memory) throw std::bad_alloc();
  const auto body_error = [&](std::string_view cause) {
    return fmt::format("error reading response body for url ({}): {}", shown_href, cause);
  };
  if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    result.too_large = true;
    result.error = body_error(read_limit_text(max_body));
    return result;
  }
  long redirects = 0;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  result.status = transfer.status;
  // A connection closed inside the headers brought no response at all.
  const bool response_arrived =
      rc != CURLE_TOO_MANY_REDIRECTS && transfer.header_blocks > redirects;
  if (response_arrived && rc == CURLE_OK) {
    result.ok = true;
    result.body = std::move(transfer.body);
    return result;
  }
  // A body that ends early (shorter than its length, a broken chunk, a time-out) would be
  // taken for the whole content: it fails the fetch.
  if (response_arrived) {
    const std::string cause =
        rc == CURLE_OPERATION_TIMEDOUT
            ? fmt::format("operation timed out: less than {} bytes a second arrived for {} seconds",
                          kLowSpeedLimit, kWaitSeconds)
        : error_buffer[0] ? std::string(error_buffer)
                          : std::string(curl_easy_strerror(rc));
    result.error = body_error(cause);
    return result;
  }
  result.status = 0;
  std::string_view kind = "error sending request";
  if (rc == CURLE_TOO_MANY_REDIRECTS || (rc == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0))
    kind = "error following redirect";
  else if (rc == CURLE_URL_MALFORMAT)
    kind = "builder error";
  std::string cause;
  if (rc == CURLE_OK)
    cause = "connection closed before the response headers were complete";
  else if (rc == CURLE_TOO_MANY_REDIRECTS)
    cause = "too many redirects";
  else if (rc == CURLE_OPERATION_TIMEDOUT)
    cause = "operation timed out";
  else if (error_buffer[0])
    cause = error_buffer;
  else
    cause = curl_easy_strerror(rc);
  result.error = fmt::format("{} for url ({}): {}", kind, shown_href, cause);
  return result;
}

}  // namespace tavrolin::platform
