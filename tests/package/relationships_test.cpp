#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/relationships.hpp"
#include "support/log_capture.hpp"

namespace tavrolin::package {
namespace {

using Strings = std::vector<std::string>;

TEST(RelationshipId, DrawsUnusedIdentifiersAndWritesNoLine) {
  LogCapture capture;
  const std::regex form("rId(0|[1-9][0-9]{0,4})");
  for (int i = 0; i < 50; ++i) {
    const auto id = new_relationship_id({});
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_LT(std::stoul(id.substr(3)), 65536u);
  }
  Strings all_but_one;
  for (int i = 0; i < 65536; ++i)
    if (i != 4242) all_but_one.push_back("rId" + std::to_string(i));
  // Texts that only look like identifiers do not block any.
  all_but_one.push_back("rId04242");
  all_but_one.push_back("rid4242");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(new_relationship_id(all_but_one), "rId4242");
  // With every drawable one taken the identifiers go on above the range and above every
  // larger one in use.
  Strings all = all_but_one;
  all.push_back("rId4242");
  EXPECT_EQ(new_relationship_id(all), "rId65536");
  all.push_back("rId70000");
  all.push_back("rId080000");
  all.push_back("rId99999999999999999999");
  EXPECT_EQ(new_relationship_id(all), "rId70001");
  EXPECT_EQ(capture.lines(), "");
}

}  // namespace
}  // namespace tavrolin::package
