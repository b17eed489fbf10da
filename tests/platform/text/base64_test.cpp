/*
 * Checks the standard and URL-safe Base64 functions against fixed vectors, malformed strings and
 * all byte values. Both decoders are expected to take padded and unpadded text, but to return
 * nullopt for the other alphabet's symbols or a wrong length. The tests share only the constant
 * vector table, so they can run in any order.
 */
#include "platform/text/base64.hpp"

#include <gtest/gtest.h>

namespace talvora::platform::text {
namespace {

struct Vector {
  std::string bytes;
  std::string padded;
  std::string unpadded;
};

const Vector kVectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesWithAndWithoutPadding) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(base64Encode(v.bytes), v.padded);
    EXPECT_EQ(base64UrlEncode(v.bytes, true), v.padded);
    EXPECT_EQ(base64UrlEncode(v.bytes, false), v.unpadded);
    EXPECT_EQ(base64Decode(v.padded), v.bytes) << v.padded;
    EXPECT_EQ(base64Decode(v.unpadded), v.bytes) << v.unpadded;
    EXPECT_EQ(base64UrlDecode(v.padded), v.bytes) << v.padded;
    EXPECT_EQ(base64UrlDecode(v.unpadded), v.bytes) << v.unpadded;
  }
}

TEST(Base64, KeepsTheAlphabetsApart) {
  // These 24 bits split into the six-bit values 62, 63, 63, 62, so the text consists solely of the
  // two symbols in which the alphabets differ.
  const std::string bytes = "\xFB\xFF\xFE";
  EXPECT_EQ(base64Encode(bytes), "+//+");
  EXPECT_EQ(base64UrlEncode(bytes, false), "-__-");
  EXPECT_EQ(base64Decode("+//+"), bytes);
  EXPECT_EQ(base64UrlDecode("-__-"), bytes);
  EXPECT_EQ(base64Decode("-__-"), std::nullopt);
  EXPECT_EQ(base64UrlDecode("+//+"), std::nullopt);
}

TEST(Base64, RejectsMalformedInput) {
  // "Z" and "Zm9vY" leave a single character over, which carries only six bits and cannot make a
  // byte. "Zg=" has one pad where two are due, and "Zg==Zg==" goes on after padding.
  for (const char* bad : {"Z", "Zm9vY", "Zg=", "Zm8==", "Zg===", "=", "==", "Zg==Zg==", "Zm 9v", "Zm9v\n", "Zm9v!"}) {
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
    EXPECT_EQ(base64UrlDecode(bad), std::nullopt) << bad;
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= 4; ++length) {
    // Rotating the bytes shifts their place within the three-byte groups. The URL check also drops
    // length bytes, so sizes 256 down to 252 cover all three remainders modulo 3.
    const std::string sample = bytes.substr(length) + bytes.substr(0, length);
    EXPECT_EQ(base64Decode(base64Encode(sample)), sample);
    EXPECT_EQ(base64UrlDecode(base64UrlEncode(sample.substr(length), false)), sample.substr(length));
  }
}

}  // namespace
}  // namespace talvora::platform::text
