// One-shot HTTP GET fetches over libcurl.
#pragma once

#include <cstdint>
#include <string>

#include "base/url.hpp"

namespace tavrolin::platform {

struct FetchResult {
  bool ok = false;
  long status = 0;      // the final response's status (0 when none arrived)
  std::string body;     // the whole body
  // When !ok: "<kind> for url (<url>): <cause>" with the password masked; empty when
  // the client could not be set up at all.
  std::string error;
  bool too_large = false;  // the body was longer than max_body
};

// One GET for an http/https URL with a client made for this fetch: 30 s per wait (and
// at least 100 bytes a second over any 30 s), proxies from the environment, at most 10
// redirects (http/https only), verified TLS, Basic authorization from the URL's user
// information. The status is not examined. A body that does not arrive whole (cut short,
// a broken chunk, a time-out) or is longer than max_body bytes fails the fetch ("error
// reading response body").
FetchResult fetch(const base::url::Url& url, std::uint64_t max_body = UINT64_MAX);

// Why a read that would hold more than limit bytes was refused.
std::string read_limit_text(std::uint64_t limit);

}  // namespace tavrolin::platform
