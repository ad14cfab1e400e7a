/*
 * Parses URL text into a Url: scheme, user information, host, port, path segments, query and
 * fragment. parse_url trims the input and reads the scheme. Schemes for which special() does not
 * hold keep the rest as opaque text. Otherwise the input goes through parse_authority, or through
 * parse_relative against a base. parse_authority hands the host to parse_host, which handles
 * bracketed IPv6, percent-decoding, IDNA through libidn2 and numeric IPv4 forms, and then hands
 * the rest to parse_path. parse_path goes on to parse_query and parse_fragment. Each step writes
 * into the same Url and returns an error text, empty on success. href writes the result back out.
 * mask_url_password and shown_path prepare raw URL text for log lines.
 */
#include "base/url.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>
#include <idn2.h>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace tavrolin::base::url {

namespace {

// Every step returns one of these as its error. An empty view means success, so none of them may
// be empty.
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidIdn = "invalid international domain name";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainChar = "invalid domain character";
constexpr std::string_view kTooLong = "URLs more than 4 GB are not supported";
constexpr std::string_view kNoBase = "relative URL without a base";

// Setting bit 0x20 moves A-Z onto a-z and moves no other byte into that range, so a single range
// test covers both cases.
bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_slash(char c) { return c == '/' || c == '\\'; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

// Gives -1 for a byte that is not a hexadecimal digit; callers test for a negative result.
int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  c |= 0x20;
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The percent-encode sets, each a superset of the one before.
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

// Works byte by byte with upper-case hex, so a multi-byte character becomes one escape per byte,
// e.g. "é" (C3 A9) gives "%C3%A9".
void percent_encode(std::string& out, std::string_view in, bool (*set)(unsigned char)) {
  for (unsigned char c : in) {
    if (set(c))
      out += fmt::format("%{:02X}", c);
    else
      out += static_cast<char>(c);
  }
}

}  // namespace

// A "%" that is not followed by two hex digits stays literal, so "%41b" gives "Ab" and "%zz" stays
// "%zz". The result may hold any byte, including invalid UTF-8.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    int hi = 0;
    int lo = 0;
    if (in[i] == '%' && i + 2 < in.size() &&
        (hi = hex_value(in[i + 1])) >= 0 && (lo = hex_value(in[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

namespace {

bool forbidden_host_char(unsigned char c) {
  // The length is given explicitly because the list starts with a NUL byte, which would otherwise
  // end the literal at once.
  constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}
// Adds every C0 control, "%" and DEL to the host list.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// IPv4 ---------------------------------------------------------------------------------

// A number in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix); saturates far
// above anything valid so that huge inputs still fail the range checks.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    radix = 8;
    in.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (unsigned char c : in) {
    int d = hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    // The cap at 2^40 keeps value * 16 + d far below 2^64. The cap is also above every valid
    // value, so a saturated number still fails the range checks.
    value = std::min<std::uint64_t>(value * radix + d, std::uint64_t{1} << 40);
  }
  return value;
}

// There is always at least one part. "a..b" gives "a", "" and "b", and a trailing separator adds
// an empty last part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto cut = s.find(sep);
    parts.push_back(s.substr(0, cut));
    if (cut == std::string_view::npos) return parts;
    s.remove_prefix(cut + 1);
  }
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  // A single trailing dot is ignored, so "example.1." is judged by "1". An empty host is never
  // numeric.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); }))
    return true;
  // This also accepts octal and hexadecimal forms, so "foo.0x10" counts as numeric while "foo.bar"
  // does not.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255,
                     (address >> 8) & 255, address & 255);
}

// IPv6 ---------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view s) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  // The piece index at which "::" stood, or -1 when there was none.
  int compress = -1;
  std::size_t p = 0;
  // Yields -1 past the end, so lookahead needs no separate bounds check.
  auto at = [&](std::size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < s.size()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Reads at most four hex digits; a fifth digit is left over and makes the separator check
    // below fail.
    while (length < 4 && at(p) >= 0 && hex_value(static_cast<unsigned char>(at(p))) >= 0) {
      value = value * 16 + hex_value(static_cast<unsigned char>(at(p)));
      ++p;
      ++length;
    }
    // A dot means the digits just read start a dotted IPv4 tail. The code rewinds over them and
    // rereads them as decimal. The tail fills two pieces, so it can start at piece 6 at the
    // latest.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < s.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (at(p) < 0 || !is_digit(static_cast<unsigned char>(at(p)))) return std::nullopt;
        while (at(p) >= 0 && is_digit(static_cast<unsigned char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A colon must be followed by more text, so a single trailing ":" is rejected.
      if (p >= s.size()) return std::nullopt;
    } else if (p < s.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces written after "::" to the end. For example, "1::2" first holds 1, 2 in pieces
  // 0 and 1 with compress 1. One swap then gives 1, 0, 0, 0, 0, 0, 0, 2.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces becomes "::".
  int compress = -1;
  // Starting at 1 means a lone zero piece is never compressed. The strict ">" keeps the first of
  // several runs of equal length.
  int best = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // Example: 1, 0, 0, 0, 0, 0, 0, 2 writes "1:", then ":" at the run, skips its zeros and ends
      // as "[1::2]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", a[i]);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Domains ------------------------------------------------------------------------------

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// IDNA to ASCII label by label. Plain ASCII labels are only lower-cased (no hyphen or
// length rules, as browsers do); labels with non-ASCII text or an "xn--" prefix go
// through libidn2's non-transitional processing.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  std::size_t i = 0;
  // Using "<=" lets a trailing separator produce a final empty label, so "a." keeps its dot.
  while (i <= domain.size()) {
    // Label separators: "." and the ideographic and full-width full stops.
    std::size_t end = i;
    std::size_t sep_len = 0;
    while (end < domain.size()) {
      std::string_view rest = domain.substr(end);
      if (rest[0] == '.') {
        sep_len = 1;
        break;
      }
      if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
          rest.starts_with("\xEF\xBD\xA1")) {
        sep_len = 3;
        break;
      }
      ++end;
    }
    std::string label(domain.substr(i, end - i));
    if (is_ascii(label)) {
      for (char& c : label) c = to_lower(c);
    }
    // ASCII labels that start with "xn--" are handed to libidn2 as well, so that it checks them
    // too.
    if (!is_ascii(label) || label.starts_with("xn--")) {
      char* converted = nullptr;
      int rc = idn2_to_ascii_8z(label.c_str(), &converted, IDN2_NONTRANSITIONAL);
      if (rc != IDN2_OK) {
        idn2_free(converted);
        return std::nullopt;
      }
      label = converted;
      idn2_free(converted);
    }
    out += label;
    if (end >= domain.size()) break;
    out += '.';
    i = end + sep_len;
  }
  // An empty result counts as a failure.
  if (out.empty()) return std::nullopt;
  return out;
}

// On success, error is empty and host holds the serialised host.
struct HostParse {
  std::string host;
  std::string_view error;
};

HostParse parse_host(std::string_view in) {
  if (in.starts_with('[')) {
    if (!in.ends_with(']') || in.size() < 2) return {{}, kInvalidIpv6};
    auto address = parse_ipv6(in.substr(1, in.size() - 2));
    if (!address) return {{}, kInvalidIpv6};
    return {serialize_ipv6(*address), {}};
  }
  // Decoding comes before IDNA, so "EX%41MPLE.com" turns into "example.com".
  std::string domain = percent_decode(in);
  if (!base::utf8::is_valid(domain)) return {{}, kInvalidIdn};
  // Forbidden ASCII would only make the IDNA step fail with a less precise reason.
  if (!is_ascii(domain) &&
      std::any_of(domain.begin(), domain.end(), [](char c) { return forbidden_domain_char(c); }))
    return {{}, kInvalidDomainChar};
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return {{}, kInvalidIdn};
  // Plain ASCII reaches this check only after IDNA, e.g. "a<b" is rejected here.
  if (std::any_of(ascii->begin(), ascii->end(), [](char c) { return forbidden_domain_char(c); }))
    return {{}, kInvalidDomainChar};
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return {{}, kInvalidIpv4};
    return {*v4, {}};
  }
  return {std::move(*ascii), {}};
}

// Parser -------------------------------------------------------------------------------

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// "..", ".%2e", "%2e." and "%2e%2e", in any case.
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2: return s == "..";
    case 4:
      // Covers ".%2e" and "%2e.", with either case of "E".
      return (s[0] == '.' && is_single_dot(s.substr(1))) ||
             (s[3] == '.' && is_single_dot(s.substr(0, 3)));
    case 6: return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
    default: return false;
  }
}

void parse_fragment(Url& url, std::string_view s) {
  url.fragment.emplace();
  percent_encode(*url.fragment, s, in_fragment_set);
}

void parse_query(Url& url, std::string_view s) {
  auto hash = s.find('#');
  url.query.emplace();
  percent_encode(*url.query, s.substr(0, hash), in_special_query_set);
  if (hash != std::string_view::npos) parse_fragment(url, s.substr(hash + 1));
}

// Appends the segments of `s` to the path, up to a "?" or "#".
void parse_path(Url& url, std::string_view s) {
  // Segments split at "/" or "\". "." is dropped and ".." removes the previous segment. When
  // either of them ends the input, an empty segment is added so the path keeps a trailing "/". For
  // example, "a/b/.." gives "a" and "" (href "/a/"), and "a/" also gives "a" and "".
  std::string buffer;
  for (std::size_t i = 0;; ++i) {
    const bool eof = i >= s.size();
    const char c = eof ? '\0' : s[i];
    if (eof || is_slash(c) || c == '?' || c == '#') {
      const bool slash = !eof && is_slash(c);
      if (is_double_dot(buffer)) {
        if (!url.path.empty()) url.path.pop_back();
        if (!slash) url.path.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (!slash) url.path.emplace_back();
      } else {
        url.path.push_back(buffer);
      }
      buffer.clear();
      if (eof) return;
      if (c == '?') return parse_query(url, s.substr(i + 1));
      if (c == '#') return parse_fragment(url, s.substr(i + 1));
    } else {
      // Encoding happens byte by byte into the buffer. "%" is not in the path set, so an encoded
      // dot stays "%2e" and is still recognised as a dot segment.
      percent_encode(buffer, s.substr(i, 1), in_path_set);
    }
  }
}

// From the authority on: s starts after the slashes that follow "scheme:".
std::string_view parse_authority(Url& url, std::string_view s) {
  // The authority ends at the first "/", "\", "?" or "#", or at the end of the text.
  const auto end = std::min(s.find_first_of("/\\?#"), s.size());
  std::string_view authority = s.substr(0, end);
  std::string_view rest = s.substr(end);
  // The last "@" separates the user information from the host, so "a@b@host" gives the user
  // "a%40b".
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return kEmptyHost;
    // Earlier "@" signs belong to the user information.
    const auto colon = userinfo.find(':');
    percent_encode(url.username, userinfo.substr(0, colon), in_userinfo_set);
    if (colon != std::string_view::npos)
      percent_encode(url.password, userinfo.substr(colon + 1), in_userinfo_set);
  }
  bool in_brackets = false;
  std::size_t colon = std::string_view::npos;
  // A colon inside brackets belongs to an IPv6 address. The first colon outside brackets starts
  // the port.
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  std::string_view host_text = authority.substr(0, colon);
  if (host_text.empty()) return kEmptyHost;
  auto host = parse_host(host_text);
  if (!host.error.empty()) return host.error;
  url.host = std::move(host.host);
  if (colon != std::string_view::npos) {
    std::string_view port_text = authority.substr(colon + 1);
    std::uint32_t port = 0;
    // Only digits are accepted, and the range is checked after each one. An empty port, as in
    // "host:", sets no port.
    for (char c : port_text) {
      if (!is_digit(c)) return kInvalidPort;
      port = port * 10 + (c - '0');
      if (port > 65535) return kInvalidPort;
    }
    const std::uint16_t default_port = url.scheme == "https" ? 443 : 80;
    if (!port_text.empty() && port != default_port) url.port = static_cast<std::uint16_t>(port);
  }
  // One leading slash is dropped because href puts a "/" before every segment.
  if (!rest.empty() && is_slash(rest[0])) rest.remove_prefix(1);
  parse_path(url, rest);
  return {};
}

std::string_view skip_slashes(std::string_view s) {
  while (!s.empty() && is_slash(s[0])) s.remove_prefix(1);
  return s;
}

// A reference against a special base of the same scheme.
std::string_view parse_relative(Url& url, const Url& base, std::string_view s) {
  if (!s.empty() && is_slash(s[0])) {
    if (s.size() >= 2 && is_slash(s[1])) return parse_authority(url, skip_slashes(s));
    url.username = base.username;
    url.password = base.password;
    url.host = base.host;
    url.port = base.port;
    parse_path(url, s.substr(1));
    return {};
  }
  url.username = base.username;
  url.password = base.password;
  url.host = base.host;
  url.port = base.port;
  url.path = base.path;
  url.query = base.query;
  if (s.empty()) return {};
  if (s[0] == '?') {
    parse_query(url, s.substr(1));
  } else if (s[0] == '#') {
    parse_fragment(url, s.substr(1));
  } else {
    url.query.reset();
    // The last base segment is replaced: base path "a", "b" with "c" gives "a", "c".
    if (!url.path.empty()) url.path.pop_back();
    parse_path(url, s);
  }
  return {};
}

// Leading and trailing C0 controls and spaces go, tabs and newlines anywhere go.
std::string preprocess(std::string_view in) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  std::string out;
  out.reserve(in.size());
  for (char c : in)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// The scheme's length when `s` starts with one followed by ":", else 0.
std::size_t scheme_length(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const unsigned char c = s[i];
    if (c == ':') return i;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  // Text with no ":" has no scheme.
  return 0;
}

// Where the password of "scheme:[//]user:password@host" stands in the raw text.
std::optional<std::pair<std::size_t, std::size_t>> password_span(std::string_view text) {
  const std::size_t scheme = scheme_length(text);
  if (scheme == 0) return std::nullopt;
  std::string name(text.substr(0, scheme));
  for (char& c : name) c = to_lower(c);
  std::size_t start = scheme + 1;
  const bool slashes = text.substr(start).starts_with("//");
  // For schemes other than http and https, user information is only looked for after "//".
  if (name != "http" && name != "https" && !slashes) return std::nullopt;
  while (start < text.size() && is_slash(text[start])) ++start;
  const auto end = std::min(text.find_first_of("/\\?#", start), text.size());
  const auto at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const auto colon = text.substr(start, at).find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{start + colon + 1, start + at};
}

}  // namespace

std::string Url::href() const {
  // Non-special URLs are written back just as they were parsed.
  if (!special()) return scheme + ":" + opaque;
  std::string out = scheme + "://";
  // "@" is written only when there is a user name or a password.
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += '@';
  }
  out += host;
  if (port) out += fmt::format(":{}", *port);
  for (const auto& segment : path) out += "/" + segment;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

UrlParse parse_url(std::string_view raw, const Url* base) {
  // The length is checked before the input is copied.
  if (raw.size() > std::numeric_limits<std::uint32_t>::max()) return {std::nullopt, std::string(kTooLong)};
  const std::string input = preprocess(raw);
  std::string_view s = input;
  Url url;
  std::string_view error;
  if (const std::size_t n = scheme_length(s)) {
    url.scheme = s.substr(0, n);
    for (char& c : url.scheme) c = to_lower(c);
    s.remove_prefix(n + 1);
    if (!url.special()) {
      // Only http and https are fetched; other schemes are passed on as written.
      url.opaque = s;
      return {std::move(url), {}};
    }
    if (base && base->special() && base->scheme == url.scheme && !s.starts_with("//"))
      error = parse_relative(url, *base, s);
    else
      error = parse_authority(url, skip_slashes(s));
  } else {
    // Text without a scheme can only be resolved against a special base.
    if (!base || !base->special()) return {std::nullopt, std::string(kNoBase)};
    url.scheme = base->scheme;
    error = parse_relative(url, *base, s);
  }
  if (!error.empty()) return {std::nullopt, std::string(error)};
  return {std::move(url), {}};
}

std::string mask_url_password(std::string_view text) {
  auto span = password_span(text);
  if (!span) return std::string(text);
  // Only the password is replaced with "***"; text without a password comes back unchanged.
  return fmt::format("{}***{}", text.substr(0, span->first), text.substr(span->second));
}

// The prefix test is case-sensitive, so "HTTP:" does not count.
bool is_url(std::string_view path) { return path.starts_with("http:") || path.starts_with("https:"); }

// Masking runs on the raw text first. Escapes add backslashes, which password_span treats as
// separators and which would cut the authority short.
std::string shown_path(std::string_view path) { return log::escape_controls(mask_url_password(path)); }

}  // namespace tavrolin::base::url
