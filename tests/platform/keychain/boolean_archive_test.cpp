/*
 * Checks that a boolean survives encoding to a keyed-archive binary property list and back, and
 * that damaged or foreign bytes decode to no value. The damaged samples are made by patching a
 * valid archive at offsets counted from its end.
 */
#include "platform/keychain/boolean_archive.hpp"

#include <gtest/gtest.h>

namespace talvora::platform::keychain {
namespace {

TEST(BooleanArchive, RoundTripsBothValues) {
  for (bool value : {false, true}) {
    const std::string bytes = encodeBooleanArchive(value);
    EXPECT_TRUE(bytes.starts_with("bplist00"));
    EXPECT_NE(bytes.find("NSKeyedArchiver"), std::string::npos);
    EXPECT_EQ(decodeBooleanArchive(bytes), value);
  }
  EXPECT_NE(encodeBooleanArchive(false), encodeBooleanArchive(true));
}

TEST(BooleanArchive, RefusesBytesThatAreNoArchive) {
  std::string truncated = encodeBooleanArchive(true);
  truncated.resize(truncated.size() - 1);
  std::string badTop = encodeBooleanArchive(true);
  // The trailer is the last 32 bytes, with the big-endian top object index in its bytes 16 to 23,
  // so size - 9 is that index's lowest byte.
  badTop[badTop.size() - 9] = '\x7F';  // top object out of range
  std::string badOffset = encodeBooleanArchive(true);
  badOffset[badOffset.size() - 32 - 13] = '\xFF';  // first offset points past the table
  for (const std::string& bytes :
       {std::string(), std::string("true"), std::string("bplist00"), truncated, badTop, badOffset}) {
    EXPECT_FALSE(decodeBooleanArchive(bytes)) << bytes.size();
  }
}

}  // namespace
}  // namespace talvora::platform::keychain
