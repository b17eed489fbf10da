// Pictures of the account screens for review: phone and desktop sizes, light and dark,
// English and Arabic (right to left).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/account/account_screens.hpp"
#include "screen_fixture.hpp"

namespace talvora::shared::ios {
namespace {

using resources::Res;
using testing::Look;

// Turns a look into the test's name suffix: 390 by 844, dark and Arabic gives 390x844_dark_ar.
// GoogleTest accepts only letters, digits and underscores here, so a locale with a hyphen would be
// refused.
std::string nameOf(const Look& l) {
  return std::to_string(static_cast<int>(l.width.value)) + "x" + std::to_string(static_cast<int>(l.height.value)) +
         (l.dark ? "_dark_" : "_light_") + l.locale;
}

class AccountSnapshots : public ::testing::TestWithParam<Look> {
 protected:
  // Looks labels up in the locale under test, so the same script of clicks works in English and
  // Arabic.
  std::string tr(const ui::StringResource& key) { return ui::getString(key, GetParam().locale); }
};

TEST_P(AccountSnapshots, SignIn) {
  struct SignIn : testing::ScreenFixture {
    using ScreenFixture::ScreenFixture;
    // Read inside the content, so setting it to false turns the same composed landing from
    // restoring to ready.
    ui::MutableState<bool> restoring = ui::mutableStateOf(true);
  } s(GetParam());
  s.show([&] { LoginScreen(TalvoraAppRole::READER, s.restoring.value(), s.session); });
  s.snapshot("account_landing_restoring");
  s.restoring.setValue(false);
  s.t.waitForIdle();
  s.click(tr(Res::string::action_register()));
  s.type(tr(Res::string::auth_display_name()), "Ada");
  s.type(tr(Res::string::login_email()), "ada@example.com");
  // Five letters are too few for the form, so submitting puts the error into the next picture.
  s.type(tr(Res::string::login_password()), "short");
  s.type(tr(Res::string::auth_confirm_password()), "short");
  s.click(tr(Res::string::action_create_account()));
  s.snapshot("account_register_error");
  // The link to the sign-in panel comes after the form and can lie outside a small screen, so the
  // panel is scrolled and left to settle before the click.
  s.t.onNodeWithText(tr(Res::string::auth_register_title())).performScrollBy({0, 400});
  s.t.advanceTimeBy(500);
  s.click(tr(Res::string::auth_switch_to_login()));
  s.click(tr(Res::string::auth_forgot_password()));
  s.click(tr(Res::string::auth_recover_send()));
  s.t.advanceTimeBy(200);
  s.snapshot("account_recover_code");
  EXPECT_TRUE(s.t.failures().empty()) << s.t.failureMessages();
}

TEST_P(AccountSnapshots, LegalDocument) {
  testing::ScreenFixture s(GetParam());
  // The key has to match the document name given to the screen below. The text mixes two heading
  // levels, paragraphs and list items so that the picture covers them all.
  s.session.documents["terms"] = {
      .markdown =
          "# Terms of Service\nLast updated: 1 May 2026\n## Your account\nKeep your password to "
          "yourself.\n- Be kind to other readers.\n- Report what looks wrong.\n## Stories\nWhat you write "
          "stays yours."};
  s.show([&] { IosLegalDocumentScreen("terms", tr(Res::string::auth_terms()), s.session, [] {}); });
  s.t.advanceTimeBy(200);
  s.snapshot("account_legal");
}

TEST_P(AccountSnapshots, BugReport) {
  testing::ScreenFixture s(GetParam());
  s.show([&] { BugReportScreen(TalvoraAppRole::READER, TalvoraEnvironment::STAGING, s.session, [] {}); });
  s.type(tr(Res::string::bug_report_summary()), "The map is blank");
  s.type(tr(Res::string::bug_report_description()), "After the second chapter the map shows nothing.");
  s.snapshot("account_bug_report");
  s.click(tr(Res::string::bug_report_submit()));
  // The answer arrives after a delay; without this the picture would show the report still being
  // sent.
  s.t.advanceTimeBy(200);
  s.snapshot("account_bug_report_sent");
}

TEST_P(AccountSnapshots, Profile) {
  testing::ScreenFixture s(GetParam());
  s.session.fields = {{"Display name", "Ada"},
                      {"Email", "ada@example.com"},
                      {"Stories read", "12"},
                      {"Name", "Northmarch", UiSection::WORLDS}};
  s.show([&] { ProfileScreen(s.session); });
  s.t.advanceTimeBy(200);
  s.snapshot("account_profile");
}

// Two themes, two locales and two sizes make eight looks, so each test above runs eight times.
std::vector<Look> looks() {
  std::vector<Look> all;
  for (bool dark : {false, true})
    for (const char* locale : {"en", "ar"}) {
      all.push_back({ui::Dp(390), ui::Dp(844), dark, locale, 3});
      all.push_back({ui::Dp(1280), ui::Dp(800), dark, locale, 2});
    }
  return all;
}

// GoogleTest needs a different name for each look. Two looks that differ only in their last number
// would collide, since nameOf leaves it out.
INSTANTIATE_TEST_SUITE_P(Looks, AccountSnapshots, ::testing::ValuesIn(looks()),
                         [](const ::testing::TestParamInfo<Look>& info) { return nameOf(info.param); });

}  // namespace
}  // namespace talvora::shared::ios
