#include "mobile/shared-ios/screens/account/login_screen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/network/api_exception.hpp"
#include "mobile/shared-ios/screens/account/auth_landing.hpp"
#include "screen_fixture.hpp"

namespace talvora::shared::ios {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScreenFixture;

constexpr const char* kTooShort = "The password must be at least 8 characters long.";
constexpr const char* kMismatch = "The passwords don't match.";
constexpr const char* kSent = "If an account exists for this email address, we've sent it a reset code.";
constexpr const char* kFailed = "We couldn't reset your password. Check the code and try again.";
constexpr const char* kChanged = "Your password has been changed. You can sign in now.";
constexpr const char* kGeneric = "Something went wrong. Please try again.";

// The sign-in screen over a fake session; restoring can change while it is shown.
struct SignIn : ScreenFixture {
  explicit SignIn(TalvoraAppRole role = TalvoraAppRole::READER, bool restoringAtStart = false, testing::Look look = {})
      : ScreenFixture(look) {
    restoring.setValue(restoringAtStart);
    show([this, role] { LoginScreen(role, restoring.value(), session); });
  }
  void open(IosAuthMode mode) {
    if (mode == IosAuthMode::Closed) return;
    click(mode == IosAuthMode::Register ? "Register" : "Sign in");
    if (mode == IosAuthMode::Recover) click("Forgot your password?");
  }
  // Runs the reset request so that the recover panel moves to its second step.
  void requestCode() {
    type("Email", "ann@example.com");
    click("Send reset code");
    t.advanceTimeBy(200);
    session.calls.clear();
  }
  bool shows(const std::string& text) { return t.onNodeWithText(text).exists(); }

  ui::MutableState<bool> restoring = ui::mutableStateOf(false);
};

struct Fields {
  std::string displayName, email, password, confirm, token;
};

TEST(LoginScreen, ModesFieldsBusyAndRestoringDecideWhatSubmitDoes) {
  using M = IosAuthMode;
  const struct Case {
    const char* name;
    M mode;
    Fields fields;
    bool resetRequested, busy, restoring;
    const char* submit;  // the submit button's label while the case holds
    bool enabled;
    std::optional<std::string> message;  // shown after pressing submit and waiting
    std::vector<std::string> calls;
  } cases[] = {
      {"login trims the e-mail, never the password",
       M::Login,
       {"", "  ann@example.com ", " pa ss "},
       false,
       false,
       false,
       "Sign in",
       true,
       std::nullopt,
       {"login(ann@example.com, pa ss )"}},
      {"login with a blank e-mail",
       M::Login,
       {"", "   ", "secret"},
       false,
       false,
       false,
       "Sign in",
       false,
       std::nullopt,
       {}},
      {"login with a blank password",
       M::Login,
       {"", "ann@example.com", " \t"},
       false,
       false,
       false,
       "Sign in",
       false,
       std::nullopt,
       {}},
      {"login while running",
       M::Login,
       {"", "ann@example.com", "secret"},
       false,
       true,
       false,
       "Signing in…",
       false,
       std::nullopt,
       {"login(ann@example.com,secret)"}},
      {"login while restoring",
       M::Login,
       {"", "ann@example.com", "secret"},
       false,
       false,
       true,
       "Sign in",
       true,
       std::nullopt,
       {}},
      {"register with a blank name",
       M::Register,
       {"   ", "ann@example.com", "password1", "password1"},
       false,
       false,
       false,
       "Create account",
       false,
       std::nullopt,
       {}},
      {"register with 7 characters",
       M::Register,
       {"Ann", "ann@example.com", "passwor", "passwor"},
       false,
       false,
       false,
       "Create account",
       true,
       kTooShort,
       {}},
      {"register with 3 characters is allowed to press",
       M::Register,
       {"Ann", "a@b.c", "abc", "xyz"},
       false,
       false,
       false,
       "Create account",
       true,
       kTooShort,
       {}},
      {"register with a confirmation differing in case",
       M::Register,
       {"Ann", "a@b.c", "Password", "password"},
       false,
       false,
       false,
       "Create account",
       true,
       kMismatch,
       {}},
      {"register trims the name and e-mail",
       M::Register,
       {" Ann ", " a@b.c ", " 8 chars ", " 8 chars "},
       false,
       false,
       false,
       "Create account",
       true,
       std::nullopt,
       {"register(Ann,a@b.c, 8 chars )"}},
      {"register while running",
       M::Register,
       {"Ann", "a@b.c", "password1", "password1"},
       false,
       true,
       false,
       "Creating account…",
       false,
       std::nullopt,
       {"register(Ann,a@b.c,password1)"}},
      {"register while restoring shows its checks but sends nothing",
       M::Register,
       {"Ann", "a@b.c", "short", "short"},
       false,
       false,
       true,
       "Create account",
       true,
       kTooShort,
       {}},
      {"recover asks for a code",
       M::Recover,
       {"", " ann@example.com "},
       false,
       false,
       false,
       "Send reset code",
       true,
       kSent,
       {"requestReset(ann@example.com)"}},
      {"recover with a blank e-mail",
       M::Recover,
       {"", "  "},
       false,
       false,
       false,
       "Send reset code",
       false,
       std::nullopt,
       {}},
      {"recover while running keeps its label",
       M::Recover,
       {"", "ann@example.com"},
       false,
       true,
       false,
       "Send reset code",
       false,
       std::nullopt,
       {"requestReset(ann@example.com)"}},
      {"reset with 7 characters",
       M::Recover,
       {"", "", "passwor", "", "code"},
       true,
       false,
       false,
       "Set new password",
       false,
       std::nullopt,
       {}},
      {"reset with a blank code",
       M::Recover,
       {"", "", "password", "", "  "},
       true,
       false,
       false,
       "Set new password",
       false,
       std::nullopt,
       {}},
      {"reset trims the code, never the password",
       M::Recover,
       {"", "", " passwor", "", " code "},
       true,
       false,
       false,
       "Set new password",
       true,
       kChanged,
       {"reset(code, passwor)"}},
      {"reset while restoring",
       M::Recover,
       {"", "", "password", "", "code"},
       true,
       false,
       true,
       "Set new password",
       true,
       std::nullopt,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignIn s;
    s.open(c.mode);
    if (c.resetRequested) s.requestCode();
    const bool resetStep = c.mode == M::Recover && c.resetRequested;
    if (c.mode == M::Register) {
      EXPECT_TRUE(s.type("Display name", c.fields.displayName));
    }
    if (!resetStep) {
      EXPECT_TRUE(s.type("Email", c.fields.email));
    }
    if (resetStep) {
      EXPECT_TRUE(s.type("Reset code", c.fields.token));
    }
    if (c.mode == M::Login || c.mode == M::Register) {
      EXPECT_TRUE(s.type("Password", c.fields.password));
    }
    if (resetStep) {
      EXPECT_TRUE(s.type("New password", c.fields.password));
    }
    if (c.mode == M::Register) {
      EXPECT_TRUE(s.type("Confirm password", c.fields.confirm));
    }
    if (c.restoring) {
      s.restoring.setValue(true);
      s.t.waitForIdle();
    }
    if (c.busy) {
      s.click(c.mode == M::Login ? "Sign in" : c.mode == M::Register ? "Create account" : "Send reset code");
    }
    s.t.waitForIdle();
    auto submit = s.button(c.submit);
    EXPECT_EQ(submit.isEnabled(), c.enabled);
    submit.performClick();
    s.t.waitForIdle();
    if (!c.busy) s.t.advanceTimeBy(200);
    if (c.message) {
      EXPECT_TRUE(s.shows(*c.message)) << s.t.semanticsTree();
    }
    EXPECT_EQ(s.session.calls, c.calls);
    EXPECT_TRUE(s.t.failures().empty()) << s.t.failureMessages();
  }
}

}  // namespace
}  // namespace talvora::shared::ios
