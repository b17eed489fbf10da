#pragma once
// The sign-in screen's form as one value, and the pure steps over it: switching panels,
// validating a submit and applying an action's result.

#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "mobile/shared-ios/screens/account/auth_landing.hpp"

namespace talvora::shared::ios {

struct LoginForm {
  IosAuthMode mode = IosAuthMode::Closed;
  std::string email, displayName, password, confirmPassword, resetToken;
  bool resetRequested = false;
  bool passwordVisible = false;
  std::optional<std::string> error, notice;
  bool busy = false;
  // The slug of the legal document being read.
  std::optional<std::string> legalDocument;
  bool operator==(const LoginForm&) const = default;
};

enum class LoginAction { Login, Register, RequestReset, Reset };
// The two checks of a registration that explain themselves.
enum class LoginCheck { PasswordTooShort, PasswordMismatch };
// What a submit comes to: nothing (a blank field, or no panel), a message, or an action.
using LoginSubmit = std::variant<std::monostate, LoginCheck, LoginAction>;

// The texts the actions show, in the language of the latest composition.
struct LoginTexts {
  std::string generic, tooShort, mismatch, recoverSent, recoverFailed, recoverSuccess;
  bool operator==(const LoginTexts&) const = default;
};

// Another panel: passwords, token, flags and messages cleared, e-mail and name kept;
// nothing changes while an action runs.
LoginForm changeMode(LoginForm form, IosAuthMode mode);
LoginSubmit validateSubmit(const LoginForm& form);

// What the action sends: e-mail, name and token trimmed, passwords as typed.
struct LoginRequest {
  std::string email, displayName, password, resetToken;
  bool operator==(const LoginRequest&) const = default;
};
LoginRequest requestOf(const LoginForm& form);

// The form after an action ended (failure empty on success); busy is cleared.
LoginForm afterAction(LoginForm form, LoginAction action, const std::exception_ptr& failure, const LoginTexts& texts);

}  // namespace talvora::shared::ios
