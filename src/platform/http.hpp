// URLs (WHATWG parsing for http/https) and one-shot HTTP GET fetches over libcurl.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::platform {

// A parsed URL. For "http" and "https" every field is filled and normalised the WHATWG
// way (lower-case host, IDNA to ASCII, dot segments resolved, default port dropped,
// percent-encoding). Any other scheme is kept as it was written, in `opaque`.
struct Url {
  std::string scheme;
  std::string username;  // percent-encoded, as serialised
  std::string password;  // percent-encoded, as serialised
  std::string host;      // serialised host: domain, dotted IPv4 or "[v6]"
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  std::string opaque;  // everything after "scheme:" for schemes other than http/https

  bool special() const { return scheme == "http" || scheme == "https"; }
  std::string href() const;
};

struct UrlParse {
  std::optional<Url> url;
  std::string error;  // the parser's description when url is empty ("empty host", ...)
};

// Parses `input`; a relative reference needs `base` (an http/https URL).
UrlParse parse_url(std::string_view input, const Url* base = nullptr);

// The text with the password of an http/https URL shown as "***", for log lines.
// Text that does not parse as such a URL is searched for "scheme://user:pass@" instead.
std::string mask_url_password(std::string_view text);

struct FetchResult {
  bool ok = false;
  long status = 0;      // the final response's status (0 when none arrived)
  std::string body;     // the whole body, or the bytes received before a read failure
  // When !ok: "<kind> for url (<url>): <cause>" with the password masked; empty when
  // the client could not be set up at all.
  std::string error;
};

// One GET for an http/https URL with a client made for this fetch: 30 s per wait,
// proxies from the environment, at most 10 redirects (http/https only), verified TLS,
// Basic authorization from the URL's user information. The status is not examined.
FetchResult fetch(const Url& url);

}  // namespace tavrolin::platform
