#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/url.hpp"

namespace {

using tavrolin::base::url::parse_url;
using tavrolin::base::url::Url;

struct UrlCase {
  std::string_view input;
  std::string_view expected;  // the serialisation, or the error text
};

std::string parse_result(std::string_view input, const Url* base = nullptr) {
  auto parsed = parse_url(input, base);
  return parsed.url ? parsed.url->href() : "error: " + parsed.error;
}

TEST(ParseUrl, NormalisesLikeBrowsers) {
  constexpr UrlCase cases[] = {
      {"http://example.com", "http://example.com/"},
      {"HTTP://EXAMPLE.COM/A", "http://example.com/A"},
      {"https://example.com:443/x", "https://example.com/x"},
      {"http://example.com:80/", "http://example.com/"},
      {"http://example.com:0080/", "http://example.com/"},
      {"https://example.com:80/", "https://example.com:80/"},
      {"http://example.com:/", "http://example.com/"},
      {"http:example.com/a", "http://example.com/a"},
      {"https:///x//y", "https://x//y"},
      {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
      {"  http://example.com/\t\n ", "http://example.com/"},
      {"http://ex\tam\nple.com/", "http://example.com/"},
      {"http://example.com/a/./b/../c", "http://example.com/a/c"},
      {"http://example.com/a/%2e%2E/c/.", "http://example.com/c/"},
      {"http://example.com/a/..", "http://example.com/"},
      {"http://example.com/../../x", "http://example.com/x"},
      {"http://example.com?x", "http://example.com/?x"},
      {"http://example.com#f", "http://example.com/#f"},
      {"http://example.com/a b?c d'#e f`", "http://example.com/a%20b?c%20d%27#e%20f%60"},
      {"http://example.com/\xC3\xA9{}?\xC3\xA9", "http://example.com/%C3%A9%7B%7D?%C3%A9"},
      {"http://example.com/%zz%41", "http://example.com/%zz%41"},
      {"http://user:pa ss@example.com/", "http://user:pa%20ss@example.com/"},
      {"http://a@b:c@example.com/", "http://a%40b:c@example.com/"},
      {"http://:secret@example.com/", "http://:secret@example.com/"},
      {"http://user:@example.com/", "http://user@example.com/"},
      {"http://a%41.com/", "http://aa.com/"},
      {"http://a_b.example/", "http://a_b.example/"},
      {"http://-x.example/", "http://-x.example/"},
      {"http://b\xC3\xBC" "cher.de/", "http://xn--bcher-kva.de/"},
      {"http://B\xC3\x9C" "CHER.de/", "http://xn--bcher-kva.de/"},
      {"http://example\xE3\x80\x82" "com/", "http://example.com/"},
      {"http://xn--bcher-kva.de/", "http://xn--bcher-kva.de/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.01/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"http://1.2.3.4.example/", "http://1.2.3.4.example/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0:2:0:3:0:4:0]/", "http://[1:0:2:0:3:0:4:0]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[ABCD::]/", "http://[abcd::]/"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_result(c.input), c.expected) << c.input;
}

TEST(ParseUrl, ReportsTheFaultOfTheHost) {
  constexpr UrlCase cases[] = {
      {"http://", "empty host"},
      {"http:", "empty host"},
      {"https://?x", "empty host"},
      {"http://:80/", "empty host"},
      {"http://user@/", "empty host"},
      {"http://user:pw@:80/", "empty host"},
      {"http://example.com:99999/", "invalid port number"},
      {"http://example.com:65536/", "invalid port number"},
      {"http://example.com:8a/", "invalid port number"},
      {"http://example.com:-1/", "invalid port number"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://0x100000000/", "invalid IPv4 address"},
      {"http://1.2.3.08/", "invalid IPv4 address"},
      {"http://99999999999999999999999/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://[::1]x/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://[::1.2.3.256]/", "invalid IPv6 address"},
      {"http://[g::]/", "invalid IPv6 address"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"http://a%2Fb/", "invalid domain character"},
      {"http://a%00b/", "invalid domain character"},
      {"http://a^b/", "invalid domain character"},
      {"http://\xC3\xA9<.com/", "invalid domain character"},
      {"http://xn--a/", "invalid international domain name"},
      {"http://ex%FFample/", "invalid international domain name"},
      {"http://\xC3\xA9\xFF.com/", "invalid international domain name"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_result(c.input), "error: " + std::string(c.expected)) << c.input;
}

TEST(ParseUrl, ResolvesReferencesAgainstABase) {
  const auto base = parse_url("https://host/dir/page.html?a#b");
  ASSERT_TRUE(base.url);
  constexpr UrlCase cases[] = {
      {"a.css", "https://host/dir/a.css"},
      {"sub/../b.css", "https://host/dir/b.css"},
      {"sub\\b.css", "https://host/dir/sub/b.css"},
      {"../a.css", "https://host/a.css"},
      {"../../../a.css", "https://host/a.css"},
      {"/x.css", "https://host/x.css"},
      {"//other/x.css", "https://other/x.css"},
      {"\\\\other\\x.css", "https://other/x.css"},
      {"?q=1", "https://host/dir/page.html?q=1"},
      {"#frag", "https://host/dir/page.html?a#frag"},
      {"", "https://host/dir/page.html?a"},
      {".", "https://host/dir/"},
      {"https:c.css", "https://host/dir/c.css"},
      {"http:c.css", "http://c.css/"},
      {"http://x/y", "http://x/y"},
      {"ftp://x/../y", "ftp://x/../y"},
      {"//", "error: empty host"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_result(c.input, &*base.url), c.expected) << c.input;
  EXPECT_EQ(parse_result("a.css"), "error: relative URL without a base");
}

TEST(MaskUrlPassword, HidesOnlyThePassword) {
  constexpr UrlCase cases[] = {
      {"http://user:secret@host/", "http://user:***@host/"},
      {"https://user:s:e@host:8080/p?q#f", "https://user:***@host:8080/p?q#f"},
      {"http://a@b:c@host/", "http://a@b:***@host/"},
      {"http:user:secret@host", "http:user:***@host"},
      {"HTTP://u:p@x/", "HTTP://u:***@x/"},
      {"ftp://u:p@x/", "ftp://u:***@x/"},
      {"https://user@host/", "https://user@host/"},
      {"http://host/p?x=a:b@c", "http://host/p?x=a:b@c"},
      {"notes:a:b@c", "notes:a:b@c"},
      {"/tmp/a:b@c", "/tmp/a:b@c"},
  };
  for (const auto& c : cases) EXPECT_EQ(tavrolin::base::url::mask_url_password(c.input), c.expected) << c.input;
}

}  // namespace
