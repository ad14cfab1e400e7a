// URLs: the WHATWG parser for http/https, joining a reference onto a base, and the
// password mask that log lines use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::base::url {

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

// True when the text names an http: or https: URL (lower case only).
bool is_url(std::string_view path);

// A path or URL as log lines show it: a password as "***", control characters escaped.
std::string shown_path(std::string_view path);

// "%XX" escapes decoded; a "%" not followed by two hexadecimal digits stays.
std::string percent_decode(std::string_view in);

}  // namespace tavrolin::base::url
