/*
 * Draws 200 random UUIDs, requires each to match the version 4 text form in full, and counts them
 * in a set so that one repeat fails.
 */
#include "platform/text/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace talvora::platform::text {
namespace {

TEST(RandomUuidV4, IsLowerCaseVersionFourWithTheRfcVariant) {
  const std::regex format("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = randomUuidV4();
    ASSERT_TRUE(std::regex_match(uuid, format)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace talvora::platform::text
