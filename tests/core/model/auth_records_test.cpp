/*
 * Fixes the JSON form of the sign-in records in both directions. Decoding is checked for defaults,
 * unknown keys and the exact messages of failures; encoding is checked as literal text, so key
 * order and omitted members count. Expected values are built with designated initialisers, which
 * leave unnamed members at their defaults.
 */
#include "core/model/auth_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/json_codec.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using platform::json::JsonError;

// Turns the outcome into text so that success and failure compare in the same way: the message of
// a JsonError, or a marker when decoding worked. Another type of exception passes through and
// fails the test.
template <class T>
std::string decodeError(std::string_view json) {
  try {
    decodeJson<T>(json);
  } catch (const JsonError& e) {
    return e.what();
  }
  return "<decoded>";
}

TEST(AuthRecords, DecodesTokenPairsWithTheirDefaults) {
  EXPECT_EQ(decodeJson<TokenPairDto>(R"({"access_token":"a"})"), TokenPairDto{.accessToken = "a"});
  // For the optional keys, null means the same as leaving the key out.
  EXPECT_EQ(decodeJson<TokenPairDto>(R"({"access_token":"a","refresh_token":null,"user":null,"claimed_guest":null})"),
            TokenPairDto{.accessToken = "a"});
  const TokenPairDto full{
      .accessToken = "a",
      .refreshToken = "r",
      .user =
          UserDto{.userId = "u", .email = "e@x", .displayName = "D", .roles = {"reader", "creator"}, .isGuest = true},
      .claimedGuest = true};
  // The keys come in a different order from the members, and the unknown avatar and v are skipped.
  EXPECT_EQ(
      decodeJson<TokenPairDto>(
          R"({"claimed_guest":true,"user":{"user_id":"u","email":"e@x","display_name":"D",)"
          R"("roles":["reader","creator"],"is_guest":true,"avatar":"x"},"refresh_token":"r","access_token":"a","v":2})"),
      full);
  EXPECT_EQ(decodeJson<UserDto>(R"({"user_id":"u","roles":null,"is_guest":null})"), UserDto{.userId = "u"});
}

TEST(AuthRecords, FailsWithoutTheRequiredKeys) {
  EXPECT_EQ(decodeError<TokenPairDto>(R"({"refresh_token":"r"})"), "Missing required key 'access_token' at $");
  // A required key that is null gives a different message from one that is absent, and the path
  // then names the key itself.
  EXPECT_EQ(decodeError<TokenPairDto>(R"({"access_token":null})"),
            "Expected a string but found null at $.access_token");
  // The user may be left out, but once present its own required key applies, and the path shows
  // the nesting.
  EXPECT_EQ(decodeError<TokenPairDto>(R"({"access_token":"a","user":{"email":"e"}})"),
            "Missing required key 'user_id' at $.user");
  EXPECT_EQ(decodeError<UserDto>(R"({"user_id":null})"), "Expected a string but found null at $.user_id");
  EXPECT_EQ(decodeError<LoginRequest>(R"({"email":"e"})"), "Missing required key 'password' at $");
  EXPECT_EQ(decodeError<RegisterRequest>(R"({"password":"p"})"), "Missing required key 'email' at $");
  EXPECT_EQ(decodeError<RefreshRequest>("{}"), "Missing required key 'refresh_token' at $");
}

TEST(AuthRecords, WritesRequestBodiesWithExactlyTheirKeys) {
  EXPECT_EQ(encodeJson(LoginRequest{.email = "e@x", .password = "p"}), R"({"email":"e@x","password":"p"})");
  EXPECT_EQ(encodeJson(LoginRequest{}), R"({"email":"","password":""})");
  EXPECT_EQ(encodeJson(RegisterRequest{.email = "e", .password = "p", .displayName = "Ann"}),
            R"({"email":"e","password":"p","display_name":"Ann"})");
  // Without a display name the key is dropped, whereas the required keys of a default LoginRequest
  // above are still written.
  EXPECT_EQ(encodeJson(RegisterRequest{.email = "e", .password = "p"}), R"({"email":"e","password":"p"})");
  EXPECT_EQ(encodeJson(RefreshRequest{.refreshToken = "r"}), R"({"refresh_token":"r"})");
  EXPECT_EQ(encodeJson(decodeJson<UserDto>(R"({"user_id":"u"})")), R"({"user_id":"u"})");
  EXPECT_EQ(encodeJson(TokenPairDto{.accessToken = "a", .user = UserDto{.userId = "u", .isGuest = true}}),
            R"({"access_token":"a","user":{"user_id":"u","is_guest":true}})");
}

}  // namespace
}  // namespace talvora::core::model
