/*
 * Checks two HTML steps against plain models. clean_newlines is compared with a version that
 * applies each pattern in turn, on random texts and on one very long page. minify_html_into is
 * compared with minify_html for reused buffers of several sizes.
 */
#include "html/pipeline.hpp"

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "html/minify.hpp"

namespace tavrolin::html {
namespace {

// The cleaning as its rule reads: each replacement in turn over the whole text, left to right.
std::string cleaned_plainly(std::string text) {
  // Matches do not overlap: each search starts at the end of the previous match, so a
  // replacement's output is never rescanned in the same pass. Later calls do see it, which makes
  // the order of calls part of the rule. Example: from "</p>\n<" on "a</p>\n<p>" gives "a</p><p>".
  const auto replace_all = [&text](const std::string& from, const std::string& to) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
      out += text.substr(done, at - done) + to;
      done = at + from.size();
    }
    text = out + text.substr(done);
  };
  for (const std::string tag : {"h1", "h2", "h3", "h4", "h5", "h6", "p"}) {
    replace_all("</" + tag + ">\r\n<", "</" + tag + "><");
    replace_all("</" + tag + ">\n<", "</" + tag + "><");
    replace_all(">\r\n<" + tag + ">", "><" + tag + ">");
    replace_all(">\n<" + tag + ">", "><" + tag + ">");
  }
  replace_all("</style>\r\n</head>", "</style></head>");
  replace_all("</style>\n</head>", "</style></head>");
  replace_all("\r\n</body>", "</body>");
  replace_all("\n</body>", "</body>");
  return text;
}

TEST(CleanNewlines, SameAsReplacingEachPatternInTurn) {
  const std::vector<std::string> pieces = {
      "</p>", "<p>", "</h1>", "<h2>", "</h6>", "</style>", "</head>", "</body>", "<body>",
      "\n", "\r\n", "\r", "\n\n", ">", "<", "text", " ", "</p", "p>", "<h3"};
  // The fixed seed means every run checks the same 20000 texts of 0 to 23 pieces. Pieces such as
  // "\r", "</p" and "p>" build partial and split patterns.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = static_cast<int>(random() % 24); n > 0; --n) text += pieces[random() % pieces.size()];
    std::string cleaned = text;
    clean_newlines(cleaned);
    ASSERT_EQ(cleaned, cleaned_plainly(text)) << text;
  }
  std::string page;
  for (int i = 0; i < 20000; ++i) page += "<p>a</p>\n<h2>b</h2>\r\n<i>c</i>\n";
  // The closing "\n</body>" after 20000 repeats tests a long input, and EXPECT_TRUE keeps the huge
  // strings out of a failure message.
  std::string cleaned = page + "\n</body>";
  clean_newlines(cleaned);
  EXPECT_TRUE(cleaned == cleaned_plainly(page + "\n</body>"));
}

TEST(MinifyHtmlInto, SameAsMinifyHtml) {
  for (const std::string_view html : {"", "<p>a</p>\n  <p>b</p>", "<style>a { b : c }</style>",
                                      "<style>}</style>", "  x  "}) {
    // The buffer starts as room bytes of 'r', so the output must depend neither on its size nor on
    // what it held before.
    for (const std::size_t room : {0, 4, 1000}) {
      std::string memory(room, 'r');
      EXPECT_EQ(minify_html_into(html, std::move(memory)), minify_html(html)) << html;
    }
  }
}

}  // namespace
}  // namespace tavrolin::html
