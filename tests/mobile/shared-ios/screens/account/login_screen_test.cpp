/*
 * Runs the signed-out screens against the fake session: the landing, its sign-in, register and
 * recover panels, and the legal documents. A test opens a panel, types, presses a button and
 * compares session.calls with the exact list it expects, so a request too many fails as surely as
 * a missing one. Requests end when the test moves the clock past the fake's 100 ms; without that
 * step the panel stays busy, which the busy checks depend on. The restoring flag comes from
 * outside the screen and can change while a panel is open.
 */
#include "mobile/shared-ios/screens/account/login_screen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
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
// Worded so that it does not tell whether the address has an account; the screen also shows it
// when the server answers with an error.
constexpr const char* kSent = "If an account exists for this email address, we've sent it a reset code.";
constexpr const char* kFailed = "We couldn't reset your password. Check the code and try again.";
constexpr const char* kChanged = "Your password has been changed. You can sign in now.";
// Stands in for a failure whose own message is blank.
constexpr const char* kGeneric = "Something went wrong. Please try again.";

// The sign-in screen over a fake session; restoring can change while it is shown.
struct SignIn : ScreenFixture {
  explicit SignIn(TalvoraAppRole role = TalvoraAppRole::READER, bool restoringAtStart = false, testing::Look look = {})
      : ScreenFixture(look) {
    // Set before show(), so that the first frame already has the flag. The content reads it each
    // time it runs, which is how later changes reach the screen.
    restoring.setValue(restoringAtStart);
    show([this, role] { LoginScreen(role, restoring.value(), session); });
  }
  // Starts from the landing. Recover has no button there, so it is reached through the sign-in
  // panel; Closed leaves the landing as it is.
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
    // Forgets the request just made, so that a test's expected calls list just what comes after
    // this step.
    session.calls.clear();
  }
  // Fills the register panel in for Ann with password, twice, and submits it.
  void submitRegistration(const std::string& password) {
    // Needs the register panel to be open. The clock is not moved, so if the checks pass, the
    // request is still in flight on return.
    type("Display name", "Ann");
    type("Email", "ann@example.com");
    type("Password", password);
    type("Confirm password", password);
    click("Create account");
  }
  bool shows(const std::string& text) { return t.onNodeWithText(text).exists(); }

  ui::MutableState<bool> restoring = ui::mutableStateOf(false);
};

// A case may leave out trailing fields; those are then empty strings.
struct Fields {
  std::string displayName, email, password, confirm, token;
};

// Each case fills one panel, presses its submit button and compares the calls. Passwords are
// measured and sent untrimmed: " 8 chars " has nine characters and passes, though it would have
// seven without its outer spaces. Register lets a short password be submitted and then explains
// the problem, checking length before equality, so "abc" against "xyz" reports the length. The
// reset step instead keeps its button disabled below eight characters.
TEST(LoginScreen, ModesFieldsBusyAndRestoringDecideWhatSubmitDoes) {
  using M = IosAuthMode;
  // While restoring, submit stays enabled but nothing is sent, so enabled is true and calls is
  // empty. A busy case lists one call: the first press made it, and the second finds the button
  // disabled.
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
    // The address for the reset is entered in here, which is why the reset cases leave their
    // e-mail empty.
    if (c.resetRequested) s.requestCode();
    // The second recover step swaps the e-mail field for the code and new password fields.
    const bool resetStep = c.mode == M::Recover && c.resetRequested;
    if (c.mode == M::Register) {
      // type() returns false for a field that does not accept text, so this also checks that the
      // field is there and enabled.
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
    // Turned on this late because restoring disables the landing's entry buttons and would hold
    // back the request for a code.
    if (c.restoring) {
      s.restoring.setValue(true);
      s.t.waitForIdle();
    }
    if (c.busy) {
      // The first press starts the request; the clock stays still, so the panel is busy for all
      // that follows.
      s.click(c.mode == M::Login ? "Sign in" : c.mode == M::Register ? "Create account" : "Send reset code");
    }
    s.t.waitForIdle();
    auto submit = s.button(c.submit);
    EXPECT_EQ(submit.isEnabled(), c.enabled);
    // Pressed even when disabled, to show that a disabled button sends nothing.
    submit.performClick();
    s.t.waitForIdle();
    // Busy cases skip this, so they are compared while their first request is still in flight.
    if (!c.busy) s.t.advanceTimeBy(200);
    // No message means that the case makes no check on messages, not that the screen shows none.
    if (c.message) {
      EXPECT_TRUE(s.shows(*c.message)) << s.t.semanticsTree();
    }
    EXPECT_EQ(s.session.calls, c.calls);
    EXPECT_TRUE(s.t.failures().empty()) << s.t.failureMessages();
  }
}

TEST(LoginScreen, ActionFailuresShowTheirOwnMessageOrTheGenericTextAndTypingClearsOnlyTheError) {
  SignIn s;
  s.open(IosAuthMode::Recover);
  s.requestCode();
  s.click("Back to sign in");
  EXPECT_FALSE(s.shows(kSent));  // another panel clears the notice
  s.open(IosAuthMode::Recover);
  s.requestCode();
  // A reset that fails keeps the code and the password for another try.
  s.session.failures.push_back(std::make_exception_ptr(std::runtime_error("Invalid token")));
  // The failure was queued after requestCode(), which would otherwise have used it up for its own
  // request.
  EXPECT_TRUE(s.type("Reset code", "bad"));
  EXPECT_TRUE(s.type("New password", "password1"));
  s.click("Set new password");
  s.t.advanceTimeBy(200);
  // The thrown text, "Invalid token", is replaced by the fixed one, unlike the sign-in failures
  // below, which show their own text when they have one.
  EXPECT_TRUE(s.shows(kFailed));
  EXPECT_TRUE(s.shows(kSent));  // the notice above it stays
  EXPECT_TRUE(s.t.onNodeWithText(kSent).boundsDp().bottom <= s.t.onNodeWithText(kFailed).boundsDp().top);
  EXPECT_EQ(s.field("Reset code").config().editableText, "bad");
  // Typing takes away the error but not the notice, since the code that was sent can still be
  // used.
  s.type("Reset code", "x");
  EXPECT_FALSE(s.shows(kFailed));
  EXPECT_TRUE(s.shows(kSent));

  // A message of nothing but white space counts as blank, just as an empty one does.
  for (const auto& [thrown, shown] :
       {std::pair<std::string, std::string>{"Wrong password", "Wrong password"}, {" \t ", kGeneric}, {"", kGeneric}}) {
    SignIn f;
    f.open(IosAuthMode::Login);
    f.session.failures.push_back(std::make_exception_ptr(std::runtime_error(thrown)));
    f.type("Email", "ann@example.com");
    f.type("Password", "secret");
    f.click("Sign in");
    f.t.advanceTimeBy(200);
    EXPECT_TRUE(f.shows(shown)) << thrown;
    EXPECT_TRUE(f.button("Sign in").isEnabled());  // no longer busy
    EXPECT_EQ(f.field("Email").config().editableText, "ann@example.com");
  }
}

// An ApiException means that the server answered, here with a 404; the runtime_error stands for a
// request that got no answer. If the 404 were shown as a failure, anyone could find out which
// addresses have accounts, so it reads like a success and its own text stays hidden.
TEST(LoginScreen, AnsweredResetRequestsAllReadTheSameAndOnlyAnUnansweredOneFails) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "an error answer" : "no answer");
    SignIn s;
    s.open(IosAuthMode::Recover);
    s.session.failures.push_back(
        answered ? std::make_exception_ptr(core::network::ApiException("NOT_FOUND", "No such account", 404))
                 : std::make_exception_ptr(std::runtime_error("Could not connect")));
    s.type("Email", "ann@example.com");
    s.click("Send reset code");
    s.t.advanceTimeBy(200);
    EXPECT_EQ(s.shows(kSent), answered);
    EXPECT_EQ(s.shows(kFailed), !answered);
    // An answer leads on to the code step; without one the e-mail field stays, ready for another
    // try.
    EXPECT_EQ(s.field("Reset code").exists(), answered);
    EXPECT_EQ(s.field("Email").exists(), !answered);
    EXPECT_FALSE(s.shows("No such account"));
  }
}

TEST(LoginScreen, ASuccessfulResetOpensSignInWithTheNoticeAndTheAddress) {
  SignIn s;
  s.open(IosAuthMode::Recover);
  s.requestCode();
  s.type("Reset code", "code");
  s.type("New password", "password1");
  s.click("Set new password");
  s.t.advanceTimeBy(200);
  EXPECT_TRUE(s.shows("Welcome back"));
  // Changing panels by hand clears the notice, so this one has to survive the move to sign-in.
  EXPECT_TRUE(s.shows(kChanged));
  EXPECT_EQ(s.field("Email").config().editableText, "ann@example.com");
  // The password just chosen is not filled in; the address from the first step is.
  EXPECT_EQ(s.field("Password").config().editableText, "");
}

TEST(LoginScreen, WhileBusyOnlyTheShowButtonAndTheLegalLinksWork) {
  SignIn s;
  s.open(IosAuthMode::Register);
  // The clock is not moved in this test, so the registration stays in flight to the end.
  s.submitRegistration("password1");
  for (const char* label : {"Display name", "Email", "Password", "Confirm password"}) {
    EXPECT_FALSE(s.field(label).isEnabled()) << label;
  }
  for (const char* label : {"Close", "Already have an account? Sign in", "Creating account…"}) {
    EXPECT_FALSE(s.button(label).isEnabled()) << label;
  }
  for (const char* label : {"Show", "Terms of Service", "Privacy Policy"}) {
    EXPECT_TRUE(s.button(label).isEnabled()) << label;
  }
  // The field is disabled and refuses the text.
  EXPECT_FALSE(s.type("Email", "other"));
  s.click("Show");
  EXPECT_TRUE(s.field("Password").config().password);  // revealed, still secure entry
  // One bullet for each of the nine characters of "password1": even when shown on screen, the
  // password is not exposed as text in the semantics tree.
  EXPECT_EQ(s.field("Password").config().editableText, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  // The registration alone; showing the password sends nothing.
  EXPECT_EQ(s.session.calls.size(), 1u);
}

TEST(LoginScreen, AnotherPanelKeepsTheAddressAndNameAndEmptiesThePasswords) {
  SignIn s;
  s.open(IosAuthMode::Register);
  // Three characters fail the length check, so nothing is sent and the panel stays usable with its
  // error shown.
  s.submitRegistration("abc");
  EXPECT_TRUE(s.shows(kTooShort));
  // Brings the link at the foot of the panel into view before it is pressed; the 500 ms let the
  // scrolling settle.
  s.t.onNodeWithText("Create your account").performScrollBy({0, 400});
  s.t.advanceTimeBy(500);
  s.click("Already have an account? Sign in");
  EXPECT_FALSE(s.shows(kTooShort));
  EXPECT_EQ(s.field("Email").config().editableText, "ann@example.com");
  EXPECT_EQ(s.field("Password").config().editableText, "");
  s.click("New here? Create an account");
  EXPECT_EQ(s.field("Display name").config().editableText, "Ann");
  EXPECT_EQ(s.field("Confirm password").config().editableText, "");
  // Closing leads back to the landing, whose own "Sign in" button is there again while the e-mail
  // field is gone.
  s.click("Close");
  EXPECT_TRUE(s.button("Sign in").exists());
  EXPECT_FALSE(s.field("Email").exists());
}

TEST(LoginScreen, TheLegalDocumentsReplaceTheLandingAndGiveItBackAsItWas) {
  SignIn s;
  s.session.documents["terms"] = {.markdown = "# Terms\nBe kind."};
  s.session.documents["privacy"] = {.markdown = "# Privacy\nWe keep little."};
  s.open(IosAuthMode::Register);
  s.type("Email", "ann@example.com");
  // Both links are followed from the same open panel, so the second round also shows that the
  // first left it intact.
  for (const auto& [link, title, body] : {std::tuple{"Terms of Service", "Terms of Service", "Be kind."},
                                          std::tuple{"Privacy Policy", "Privacy Policy", "We keep little."}}) {
    s.click(link);
    // The document takes the place of the whole landing, so the panel's text has to be kept
    // outside the panel to be there after Back.
    EXPECT_FALSE(s.field("Email").exists());
    EXPECT_TRUE(s.shows(title));
    s.t.advanceTimeBy(200);
    EXPECT_TRUE(s.shows(body));
    s.click("Back");
    EXPECT_EQ(s.field("Email").config().editableText, "ann@example.com");
    EXPECT_TRUE(s.shows("Create your account"));
  }
  // One load for each visit, and the links map to the slugs "terms" and "privacy".
  EXPECT_THAT(s.session.calls, ElementsAre("legal(terms)", "legal(privacy)"));
}

TEST(AuthLanding, TheRoleChoosesTheTaglineAndRestoringDisablesTheEntryButtons) {
  // Restoring is already on in the first frame, as when the app starts with a saved session.
  SignIn reader(TalvoraAppRole::READER, true);
  EXPECT_TRUE(reader.shows("TALVORA"));
  EXPECT_TRUE(reader.t.onNodeWithText("Stories that change with every choice you make.").config().heading);
  EXPECT_TRUE(reader.shows("Restoring your session…"));
  EXPECT_FALSE(reader.button("Sign in").isEnabled());
  EXPECT_FALSE(reader.button("Register").isEnabled());
  // Ending the restore is enough to enable the buttons; the screen is not built anew.
  reader.restoring.setValue(false);
  reader.t.waitForIdle();
  EXPECT_FALSE(reader.shows("Restoring your session…"));
  EXPECT_TRUE(reader.button("Sign in").isEnabled());

  SignIn creator(TalvoraAppRole::CREATOR);
  EXPECT_TRUE(creator.shows("Build worlds, tell stories and grow your audience."));
  EXPECT_FALSE(creator.shows("Stories that change with every choice you make."));
}

// The card is the window less 20 dp on either side, up to 480 dp. At 390 that gives 350, from 20
// to 370; at 1280 the limit applies and the rest is halved: (1280 - 480) / 2 = 400, so it runs
// from 400 to 880.
TEST(AuthLanding, HeaderAndCardAreCentredAndAtMost480Wide) {
  const struct {
    float width;
    float cardLeft, cardRight;
  } cases[] = {{390, 20, 370}, {1280, 400, 880}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    SignIn s(TalvoraAppRole::READER, false, {.width = ui::Dp(c.width), .height = ui::Dp(800), .density = 1});
    // The two buttons share the card less its 8 dp padding.
    EXPECT_NEAR(s.button("Sign in").boundsDp().left, c.cardLeft + 8, 0.5);
    EXPECT_NEAR(s.button("Register").boundsDp().right, c.cardRight - 8, 0.5);
    const auto tagline = s.t.onNodeWithText("Stories that change with every choice you make.").boundsDp();
    EXPECT_NEAR((tagline.left + tagline.right) / 2, c.width / 2, 0.5);
    // The header has its 20 dp margins inside the 480, so the tagline gets at most 350 dp in the
    // narrow window and 440 in the wide one. The extra 0.5 is for rounding.
    EXPECT_LE(tagline.width(), std::min(c.width, 480.0f) - 40 + 0.5);
    s.open(IosAuthMode::Login);
    const auto email = s.field("Email").boundsDp();
    // The open panel has 16 dp of padding, so the field runs from 36 to 354 in the narrow window.
    EXPECT_NEAR(email.left, c.cardLeft + 16, 0.5);
    EXPECT_NEAR(email.right, c.cardRight - 16, 0.5);
  }
}

TEST(AuthLanding, ThePanelIsCappedAt60PercentOfTheLandingAndScrollsAboveTheKeyboard) {
  for (const float keyboard : {0.0f, 200.0f}) {
    SCOPED_TRACE(keyboard);
    SignIn s(TalvoraAppRole::READER, false, {.width = ui::Dp(390), .height = ui::Dp(700), .density = 1});
    // A 24 dp status bar and, in the second round, a 200 dp keyboard. Neither changes the cap,
    // which is taken from the full height of 700.
    s.t.setInsets({.systemBars = {ui::Dp(0), ui::Dp(24), ui::Dp(0), ui::Dp(0)},
                   .ime = {ui::Dp(0), ui::Dp(0), ui::Dp(0), ui::Dp(keyboard)}});
    s.open(IosAuthMode::Register);
    const float cap = 0.6f * 700;
    // The panel ends 16 dp above the window's bottom edge or the keyboard: at 684 without one, at
    // 484 with it.
    const float panelBottom = 700 - keyboard - 16;
    const auto title = s.t.onNodeWithText("Create your account").boundsDp();
    // The title sits 16 dp below the panel's top. With a cap of 420 the top is at 264, or at 64
    // with the keyboard, so the title starts at 280 or 80.
    EXPECT_NEAR(title.top - 16, panelBottom - cap, 0.5);  // the panel's top
    const float linkTop = s.button("Already have an account? Sign in").boundsDp().top;
    EXPECT_GT(linkTop, panelBottom);  // below the visible card until scrolled
    // Scrolling starts from the title, which is inside the visible card, and must bring the last
    // link fully above the panel's bottom edge.
    s.t.onNodeWithText("Create your account").performScrollBy({0, 400});
    s.t.advanceTimeBy(500);
    EXPECT_LT(s.button("Already have an account? Sign in").boundsDp().bottom, panelBottom);
  }
}

}  // namespace
}  // namespace talvora::shared::ios
