/*
 * Holds the rules of the sign-in form as functions that keep no state between calls: each takes
 * form values and returns a verdict, a request or a changed form. A submit goes through
 * validateSubmit; if that gives a LoginAction, requestOf builds what is sent, and afterAction
 * turns the result into the next form. authSubmitAllowed answers the narrower question of whether
 * a submit may be pressed at all, and its blank checks have to stay in step with those of
 * validateSubmit.
 */
#include "mobile/shared-ios/screens/account/login_form.hpp"

#include "core/network/api_exception.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::shared::ios {

namespace text = platform::text;

namespace {

bool blank(const std::string& s) { return text::isBlank(s, text::kUnicodeWhiteSpace); }
std::string trimmed(const std::string& s) { return std::string(text::trim(s, text::kUnicodeWhiteSpace)); }
constexpr std::size_t kMinPasswordUnits = 8;
// The length is counted in UTF-16 units, not bytes or visible characters: "ü" counts 1 although it
// takes two bytes in UTF-8, and four emoji outside the basic plane count 2 each, which reaches 8.
bool longEnough(const std::string& password) { return text::utf16Length(password) >= kMinPasswordUnits; }

// Whether the failure carries an answer of the service: a request for a reset code then
// went through, whatever the answer said.
bool answered(const std::exception_ptr& failure) {
  // Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null
  // here, so afterAction tests for success first.
  try {
    std::rethrow_exception(failure);
  } catch (const core::network::ApiException&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool authSubmitAllowed(IosAuthMode mode, bool busy, const std::string& email, const std::string& displayName,
                       const std::string& password, const std::string& confirmPassword, const std::string& resetToken,
                       bool resetRequested) {
  if (busy) return false;
  switch (mode) {
    case IosAuthMode::Closed: return false;
    case IosAuthMode::Login: return !blank(email) && !blank(password);
    // Length and equality of the passwords are left out on purpose of this check: the submit stays
    // possible, and validateSubmit then answers with a message.
    case IosAuthMode::Register:
      return !blank(displayName) && !blank(email) && !blank(password) && !blank(confirmPassword);
    case IosAuthMode::Recover: return resetRequested ? !blank(resetToken) && longEnough(password) : !blank(email);
  }
  return false;
}

LoginForm changeMode(LoginForm form, IosAuthMode mode) {
  // A running action was started for the current panel, and afterAction will write its result into
  // that form, so the panel must not change underneath it.
  if (form.busy) return form;
  form.mode = mode;
  form.password.clear();
  form.confirmPassword.clear();
  form.resetToken.clear();
  form.resetRequested = false;
  form.passwordVisible = false;
  form.error.reset();
  form.notice.reset();
  return form;
}

LoginSubmit validateSubmit(const LoginForm& f) {
  switch (f.mode) {
    case IosAuthMode::Closed: return std::monostate();
    case IosAuthMode::Login:
      if (blank(f.email) || blank(f.password)) return std::monostate();
      return LoginAction::Login;
    case IosAuthMode::Register:
      if (blank(f.displayName) || blank(f.email) || blank(f.password) || blank(f.confirmPassword)) {
        return std::monostate();
      }
      // Length comes before equality, so "abc" with "abd" reports a short password, not a
      // mismatch.
      if (!longEnough(f.password)) return LoginCheck::PasswordTooShort;
      if (f.password != f.confirmPassword) return LoginCheck::PasswordMismatch;
      return LoginAction::Register;
    case IosAuthMode::Recover:
      if (!f.resetRequested) {
        if (blank(f.email)) return std::monostate();
        return LoginAction::RequestReset;
      }
      if (blank(f.resetToken) || !longEnough(f.password)) return std::monostate();
      return LoginAction::Reset;
  }
  return std::monostate();
}

LoginRequest requestOf(const LoginForm& f) {
  return {trimmed(f.email), trimmed(f.displayName), f.password, trimmed(f.resetToken)};
}

LoginForm afterAction(LoginForm form, LoginAction action, const std::exception_ptr& failure, const LoginTexts& texts) {
  form.busy = false;
  switch (action) {
    case LoginAction::Login:
    case LoginAction::Register:
      if (failure) form.error = detail::loadFailureText(failure, texts.generic);
      break;
    case LoginAction::RequestReset:
      // Every answer reads the same, so the form never tells whether the address has an
      // account; only a request that reached no one says it failed.
      if (!failure || answered(failure)) {
        form.resetRequested = true;
        form.notice = texts.recoverSent;
      } else {
        form.error = texts.recoverFailed;
      }
      break;
    case LoginAction::Reset:
      if (failure) {
        form.error = texts.recoverFailed;
      } else {
        // The e-mail stays filled in, so after a reset only the new password has to be typed to
        // sign in.
        form.mode = IosAuthMode::Login;
        form.resetRequested = false;
        form.resetToken.clear();
        form.password.clear();
        form.notice = texts.recoverSuccess;
      }
      break;
  }
  return form;
}

}  // namespace talvora::shared::ios
