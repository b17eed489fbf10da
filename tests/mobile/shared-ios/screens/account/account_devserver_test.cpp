// The account screens over the composition root's real clients against the devserver: what
// each flow sends, and what the screens show of the answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <memory>
#include <string>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/account/account_screens.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/media/screenshot_picker.hpp"
#include "platform/media/testing/scripted_image_picker.hpp"
#include "platform/text/base64.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"
#include "tests/platform/image/image_fixtures.hpp"

namespace talvora::shared::ios {
namespace {

using core::auth::AuthState;
using ::testing::MatchesRegex;
using tools::devserver::DevRequest;

// Gives each test a devserver, an app graph that talks to it and a UI test whose loop runs both
// the screens and the graph's main work. A test composes a screen with show(), works it by its
// labels through type() and click(), and then reads what the server captured. Time has to be
// advanced for an exchange to finish, which show() and click() do themselves and type() does not.
class AccountDevserver : public ::testing::Test, public testing::AppGraphFixture {
 protected:
  void SetUp() override {
    ui::setResourceRoot(resources::bundleDirectory());
    AppHost appHost = host();
    // Puts the graph's main work on the UI test's loop, so the clock that moves the screens also
    // lets their calls complete.
    appHost.mainExecutor = t.executor();
    AppStart start = IosAppSession(server.baseUrl(), "com.talvora.reader", appHost);
    // The start result is a variant with the graph as one outcome. The assertion stops here on
    // another one, where std::get would throw.
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TalvoraAppGraph>>(start));
    graph = std::move(std::get<std::unique_ptr<TalvoraAppGraph>>(start));
  }
  void TearDown() override {
    // Empty content makes the screen leave while the session and pickers still exist. Members are
    // destroyed in reverse order, so otherwise graph would be gone before t let go of the screen.
    t.setContent([] {});
    t.waitForIdle();
    ui::setResourceRoot({});
  }
  AppSession& session() { return graph->session(); }
  // A fresh screen: the one shown before leaves with its state.
  void show(std::function<void()> screen) {
    t.setContent([] {});
    t.waitForIdle();
    // The screen is moved into the content lambda, because the content can run again after show()
    // has returned.
    t.setContent([this, screen = std::move(screen)] {
      ui::CompositionLocalProvider(
          {ui::LocalLocale.provides(ui::Locale{"en"}),
           platform::media::LocalImagePickerFactory.provides(pickers.factory())},
          [&] {
            TalvoraTheme(false, [&] { ui::Surface({.modifier = ui::Modifier().fillMaxSize()}, [&] { screen(); }); });
          });
    });
    t.advanceTimeBy(100);
  }
  // Typing, clicking and letting the exchange with the server finish.
  void type(const std::string& label, const std::string& text) {
    // Takes an editable node whose first text is the label, so a plain text with the same words is
    // not mistaken for the field.
    t.onNode(
         [label](const ui::SemanticsNode& n) {
           return n.config.editableText && !n.config.text.empty() && n.config.text.front() == label;
         },
         label)
        .performTextInput(text);
  }
  void click(const std::string& label) {
    // Asks for a role and exactly one text, so a heading that reads the same as a button, but has
    // no role, is passed over.
    t.onNode(
         [label](const ui::SemanticsNode& n) {
           return n.config.role && n.config.text.size() == 1 && n.config.text.front() == label;
         },
         label)
        .performClick();
    t.advanceTimeBy(500);
  }
  bool shows(const std::string& text) { return t.onNodeWithText(text).exists(); }
  bool signedIn() { return session().state().value().is<AuthState::LoggedIn>(); }
  void registerAda() {
    // Registers through the session without a screen and then drops the captured requests, so a
    // test counts just its own. It leaves Ada signed in; tests that need the sign-in form log out
    // first.
    t.loop().run(session().registerAccount("Ada", "ada@x.test", "a long password"));
    server.clearCaptured();
  }
  std::vector<DevRequest> captured(const std::string& method, const std::string& path) {
    std::vector<DevRequest> out;
    for (const DevRequest& r : server.captured())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  ui::testing::UiTest t;
  std::unique_ptr<TalvoraAppGraph> graph;
  platform::media::testing::ScriptedImagePickers pickers;
};

TEST_F(AccountDevserver, RegisterThenSignInAgainAndAWrongPasswordShowsTheServersMessage) {
  t.loop().run(session().initialize());
  show([this] { LoginScreen(TalvoraAppRole::READER, false, session()); });
  click("Register");
  type("Display name", " Ada ");
  type("Email", " ada@x.test ");
  type("Password", "a long password");
  type("Confirm password", "a long password");
  click("Create account");
  EXPECT_TRUE(signedIn());
  const auto registered = captured("POST", "/api/v1/auth/register");
  ASSERT_EQ(registered.size(), 1u);
  const auto body = boost::json::parse(registered[0].body).as_object();
  EXPECT_EQ(body.at("email"), "ada@x.test");
  EXPECT_EQ(body.at("display_name"), "Ada");

  t.loop().run(session().logout());
  show([this] { LoginScreen(TalvoraAppRole::READER, false, session()); });
  click("Sign in");
  type("Email", "ada@x.test");
  type("Password", "wrong password");
  click("Sign in");
  EXPECT_FALSE(signedIn());
  // The generic sentence must be absent because the server's own message is wanted. Its wording is
  // not fixed here, so the message is found as the one node marked as a live region and only
  // checked for being non-empty.
  EXPECT_FALSE(shows("Something went wrong. Please try again."));
  const auto refused = t.allNodes([](const ui::SemanticsNode& n) { return n.config.liveRegion.has_value(); });
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_FALSE(refused[0].config.text.empty());
  type("Password", "");  // the error goes with the next edit
  // Finds the field by its password flag instead of its label. The single character is a real
  // edit, after which no live region may remain.
  t.onNode([](const ui::SemanticsNode& n) { return n.config.password; }, "password").performTextInput("x");
  EXPECT_TRUE(t.allNodes([](const ui::SemanticsNode& n) { return n.config.liveRegion.has_value(); }).empty());
  show([this] { LoginScreen(TalvoraAppRole::READER, false, session()); });
  click("Sign in");
  type("Email", "ada@x.test");
  type("Password", "a long password");
  click("Sign in");
  EXPECT_TRUE(signedIn());
}

TEST_F(AccountDevserver, AResetCodeRequestReadsTheSameForAnyAddressAndTheCodeSetsANewPassword) {
  registerAda();
  t.loop().run(session().logout());
  const std::string sent = "If an account exists for this email address, we've sent it a reset code.";
  // One address has no account and the other has one. Both must lead to the identical sentence, so
  // the screen does not tell which of them is registered.
  for (const std::string address : {"nobody@x.test", "ada@x.test"}) {
    show([this] { LoginScreen(TalvoraAppRole::CREATOR, false, session()); });
    click("Sign in");
    click("Forgot your password?");
    type("Email", address);
    click("Send reset code");
    EXPECT_TRUE(shows(sent)) << address;
  }
  EXPECT_EQ(captured("POST", "/api/v1/auth/forgot-password").size(), 2u);
  const auto code = server.auth().lastResetToken("ada@x.test");
  ASSERT_TRUE(code);
  type("Reset code", *code);
  type("New password", "another long one");
  click("Set new password");
  EXPECT_TRUE(shows("Your password has been changed. You can sign in now."));
  // Only the password is typed: the sign-in form that follows the change still holds the email
  // from the recovery form.
  type("Password", "another long one");
  click("Sign in");
  EXPECT_TRUE(signedIn());
}

TEST_F(AccountDevserver, TheLegalDocumentIsFetchedWithoutAuthorizationEvenWhenSignedIn) {
  registerAda();
  bool closed = false;
  show([&] { IosLegalDocumentScreen("terms", "Terms of Service", session(), [&] { closed = true; }); });
  t.advanceTimeBy(500);
  EXPECT_FALSE(shows("Restoring your session…"));
  EXPECT_FALSE(shows("Something went wrong. Please try again."));
  const auto requests = captured("GET", "/api/v1/legal/terms");
  ASSERT_EQ(requests.size(), 1u);
  // registerAda left a signed-in session, so a token was at hand; the missing header shows that
  // the fetch leaves it out.
  EXPECT_FALSE(requests[0].header("Authorization"));

  // An unknown document makes the fetch fail, and the failure has to appear as the generic error,
  // not as an empty page.
  show([&] { IosLegalDocumentScreen("no-such-document", "Terms of Service", session(), [&] { closed = true; }); });
  t.advanceTimeBy(500);
  EXPECT_TRUE(shows("Something went wrong. Please try again."));
}

TEST_F(AccountDevserver, ABugReportArrivesWithItsJpegScreenshot) {
  registerAda();
  show([this] { BugReportScreen(TalvoraAppRole::READER, TalvoraEnvironment::LIVE, session(), [] {}); });
  click("Attach a screenshot");
  ASSERT_TRUE(pickers.showing());
  namespace fx = platform::image::testing;
  // The picked image is a PNG on purpose: the report must carry a JPEG, so the conversion is
  // tested along with the upload.
  pickers.choose({fx::encodePng(fx::patternImage(64, 48, false))});
  t.advanceTimeBy(100);
  type("Summary", "The map is blank");
  type("Description", "After the second chapter the map shows nothing.");
  click("Send report");
  const auto reports = captured("POST", "/api/v1/product-reports");
  ASSERT_EQ(reports.size(), 1u);
  const auto body = boost::json::parse(reports[0].body).as_object();
  // After the prefix come 1 to 16 lowercase hex digits, as many as a 64-bit number can need.
  // IOS_1f matches and IOS_1F does not.
  EXPECT_THAT(std::string(body.at("client_submission_id").as_string()), MatchesRegex("IOS_[0-9a-f]{1,16}"));
  EXPECT_EQ(body.at("report_type"), "bug");
  // The reader role goes out under the name player, and the LIVE environment turns up in the
  // context as ios-live.
  EXPECT_EQ(body.at("product_mode"), "player");
  EXPECT_EQ(body.at("context").as_object().at("screen"), "ios-live");
  const auto& shot = body.at("screenshot").as_object();
  EXPECT_EQ(shot.at("mime_type"), "image/jpeg");
  EXPECT_EQ(shot.at("filename"), "screenshot.jpg");
  const auto jpeg = platform::text::base64Decode(std::string(shot.at("data_base64").as_string()));
  ASSERT_TRUE(jpeg);
  ASSERT_GE(jpeg->size(), 3u);
  // JPEG data starts with the bytes FF D8 FF, so this checks the image itself and not just the
  // type and filename declared for it.
  EXPECT_EQ(jpeg->substr(0, 3), std::string("\xFF\xD8\xFF", 3));
  EXPECT_TRUE(shows("Thank you! We received your report (reference TR-0001).")) << t.semanticsTree();
}

TEST_F(AccountDevserver, TheProfileShowsTheSignedInPersonsFieldsAndSignsOut) {
  registerAda();
  show([this] { ProfileScreen(session()); });
  t.advanceTimeBy(500);
  EXPECT_TRUE(shows("ada@x.test")) << t.semanticsTree();
  EXPECT_TRUE(shows("Ada"));
  // One request, although the screen has had 100 ms in show() and 500 ms more, so recomposing it
  // does not fetch again.
  EXPECT_EQ(captured("GET", "/api/v1/me/profile").size(), 1u);
  click("Sign out");
  EXPECT_TRUE(session().state().value().is<AuthState::LoggedOut>());
}

}  // namespace
}  // namespace talvora::shared::ios
