/*
 * Defines plain value records that carry their own JSON mapping. Each one pairs its wire keys with
 * member pointers in a constexpr jsonFields and marks the keys it cannot do without as required.
 * The defaulted comparisons cover every member, including the UserDto nested in a TokenPairDto.
 */
#pragma once
// Bodies of the login, registration and refresh calls, and the token pair they answer
// with.

#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

// Only user_id is marked required; without the other keys the initial values are no email, no
// display name, no roles and not a guest.
struct UserDto {
  std::string userId;
  std::optional<std::string> email;
  std::optional<std::string> displayName;
  std::vector<std::string> roles;
  bool isGuest = false;

  bool operator==(const UserDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    // The strings are the wire names. A member can be renamed freely if its pointer follows, but
    // changing a string changes the JSON.
    return fields(required("user_id", &UserDto::userId), field("email", &UserDto::email),
                  field("display_name", &UserDto::displayName), field("roles", &UserDto::roles),
                  field("is_guest", &UserDto::isGuest));
  }
};

// Only the access token is marked required, so code using the refresh token or the user has to
// test for them first.
struct TokenPairDto {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<UserDto> user;
  bool claimedGuest = false;

  bool operator==(const TokenPairDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("access_token", &TokenPairDto::accessToken),
                  field("refresh_token", &TokenPairDto::refreshToken), field("user", &TokenPairDto::user),
                  field("claimed_guest", &TokenPairDto::claimedGuest));
  }
};

struct LoginRequest {
  std::string email;
  std::string password;
  // Optional, unlike the two credentials, which are marked required.
  std::optional<std::string> deviceId;

  bool operator==(const LoginRequest&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("email", &LoginRequest::email), required("password", &LoginRequest::password),
                  field("device_id", &LoginRequest::deviceId));
  }
};

struct RegisterRequest {
  std::string email;
  std::string password;
  std::optional<std::string> displayName;
  std::optional<std::string> deviceId;

  bool operator==(const RegisterRequest&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("email", &RegisterRequest::email), required("password", &RegisterRequest::password),
                  field("display_name", &RegisterRequest::displayName), field("device_id", &RegisterRequest::deviceId));
  }
};

struct RefreshRequest {
  // A plain string, while TokenPairDto holds an optional one: a pair without a refresh token has
  // nothing to put here.
  std::string refreshToken;

  bool operator==(const RefreshRequest&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("refresh_token", &RefreshRequest::refreshToken));
  }
};

}  // namespace talvora::core::model
