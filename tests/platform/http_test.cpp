#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "base/url.hpp"
#include "platform/http.hpp"

namespace {

using tavrolin::base::url::parse_url;

TEST(Fetch, ClosedPortNamesKindUrlAndCauseWithoutThePassword) {
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);
  const auto url = parse_url("http://user:secret@127.0.0.1:1/x");
  ASSERT_TRUE(url.url);
  const auto result = tavrolin::platform::fetch(*url.url);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.rfind("error sending request for url (http://user:***@127.0.0.1:1/x): ", 0), 0u)
      << result.error;
  EXPECT_EQ(result.error.find("secret"), std::string::npos);

  const auto other = parse_url("ftp://host/x");
  ASSERT_TRUE(other.url);
  EXPECT_EQ(tavrolin::platform::fetch(*other.url).error,
            "builder error for url (ftp://host/x): URL scheme is not allowed");
}

}  // namespace
