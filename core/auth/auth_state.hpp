#pragma once

#include <string>
#include <variant>

namespace talvora::core::auth {

namespace auth_state_kind {

// The stored tokens have not been read yet: the initial state.
struct Unknown {
  bool operator==(const Unknown&) const = default;
};
// No tokens are stored.
struct LoggedOut {
  bool operator==(const LoggedOut&) const = default;
};
// A pair is stored and its guest flag is false.
struct LoggedIn {
  std::string accessToken;
  bool operator==(const LoggedIn&) const = default;
};
// A pair is stored and its guest flag is true.
struct Guest {
  std::string accessToken;
  bool operator==(const Guest&) const = default;
};

}  // namespace auth_state_kind

// The login state of the app: exactly one of AuthState::Unknown, LoggedOut, LoggedIn,
// Guest.
struct AuthState : std::variant<auth_state_kind::Unknown, auth_state_kind::LoggedOut, auth_state_kind::LoggedIn,
                                auth_state_kind::Guest> {
  using Unknown = auth_state_kind::Unknown;
  using LoggedOut = auth_state_kind::LoggedOut;
  using LoggedIn = auth_state_kind::LoggedIn;
  using Guest = auth_state_kind::Guest;
  using variant::variant;

  template <class Kind>
  bool is() const noexcept {
    return std::holds_alternative<Kind>(*this);
  }
};

}  // namespace talvora::core::auth
