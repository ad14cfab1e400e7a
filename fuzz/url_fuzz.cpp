// URL parser on arbitrary text, alone and against a base: never crashes, and a
// serialisation parses back to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrolin::base::url::parse_url;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto base = parse_url("https://user:pw@host:8080/dir/page.html?q#f");
  for (const auto* b : {static_cast<const tavrolin::base::url::Url*>(nullptr), &*base.url}) {
    const auto parsed = parse_url(text, b);
    if (parsed.url && parsed.url->special()) {
      const auto href = parsed.url->href();
      const auto again = parse_url(href);
      if (!again.url || again.url->href() != href) std::abort();
    }
  }
  (void)tavrolin::base::url::mask_url_password(text);
  return 0;
}
