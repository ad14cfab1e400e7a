#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "app/readers.hpp"
#include "base/url.hpp"

#include "support/temp_dir.hpp"

namespace {

TEST(IsUrl, OnlyLowerCaseHttpSchemes) {
  EXPECT_TRUE(tavrolin::base::url::is_url("http:x"));
  EXPECT_TRUE(tavrolin::base::url::is_url("https://x/"));
  for (std::string_view s : {"HTTP://x/", "Https://x/", "ftp://x/", "httpx://x", "http", " http://x/", ""})
    EXPECT_FALSE(tavrolin::base::url::is_url(s)) << s;
}

struct Utf8Case {
  std::string_view name;
  std::string_view bytes;
  std::string_view text;
};

TEST(DecodeUtf8Lossy, OneReplacementPerMaximalInvalidSubsequence) {
  using namespace std::string_view_literals;
  constexpr Utf8Case cases[] = {
      {"empty", "", ""},
      {"ascii", "abc", "abc"},
      {"multi-byte kept", "\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9"},
      {"leading BOM dropped", "\xEF\xBB\xBF" "a\xE9", "a\xEF\xBF\xBD"},
      {"inner BOM kept", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"latin-1 e9", "caf\xE9 ok", "caf\xEF\xBF\xBD ok"},
      {"truncated 3-byte", "\xE2\x82", "\xEF\xBF\xBD"},
      {"truncated 3-byte mid", "\xE2\x82x", "\xEF\xBF\xBDx"},
      {"truncated 4-byte", "\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"truncated then lead", "\xF0\x9F\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9"},
      {"lone continuations", "\x80\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong 2-byte", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong 3-byte", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong 4-byte", "\xF0\x8F\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"last scalar", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"invalid leads", "\xF5\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"UTF-16 BOM", "\xFF\xFE" "a\0"sv, "\xEF\xBF\xBD\xEF\xBF\xBD" "a\0"sv},
  };
  for (const auto& c : cases) EXPECT_EQ(tavrolin::app::decode_utf8_lossy(c.bytes), c.text) << c.name;
}

using ReadTextFile = TempDir;

TEST_F(ReadTextFile, KeepsValidTextAndRepairsTheRest) {
  constexpr Utf8Case cases[] = {
      {"empty", "", ""},
      {"BOM kept when valid", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
      {"BOM dropped on repair", "\xEF\xBB\xBF{\xE9}", "{\xEF\xBF\xBD}"},
      {"latin-1", "caf\xE9", "caf\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto path = write("in.txt", c.bytes);
    EXPECT_EQ(tavrolin::app::read_text_file(path), c.text) << c.name;
    EXPECT_EQ(tavrolin::app::read_file_or_url(path), c.bytes) << c.name;
  }
}

TEST_F(ReadTextFile, UnopenablePathsAreFatal) {
  for (const auto& path : {(dir_ / "missing.txt").string(), dir_.string(), std::string("HTTP://example.com/")})
    EXPECT_THROW(tavrolin::app::read_file_or_url(path), tavrolin::base::FatalError) << path;
}

}  // namespace
