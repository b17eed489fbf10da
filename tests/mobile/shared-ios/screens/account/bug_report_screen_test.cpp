/*
 * Drives the bug report form and its helper functions on virtual time, with a scripted image
 * picker and a fake session behind the screen. A test fills the fields and presses the send
 * button, which leaves a line of text in session.calls; moving the clock past the fake's 100 ms
 * delay then brings the success or the queued failure back to the form. Until the clock moves the
 * report is still in flight, and several checks rely on that, so the order of presses and clock
 * steps matters.
 */
#include "mobile/shared-ios/screens/account/bug_report_screen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "platform/media/screenshot_picker.hpp"
#include "platform/media/testing/scripted_image_picker.hpp"
#include "platform/text/utf16.hpp"
#include "screen_fixture.hpp"
#include "tests/platform/image/image_fixtures.hpp"

namespace talvora::shared::ios {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
namespace text = platform::text;
namespace image = platform::image;

const std::string kEmoji = "\U0001F600";  // two UTF-16 units

// The limit is counted in UTF-16 units, not in bytes: kEmoji is four bytes of UTF-8 but two units.
TEST(BugReportDescription, IsCutTo12000UnitsWithoutSplittingAPair) {
  EXPECT_EQ(cutBugReportDescription(std::string(15000, 'a')), std::string(12000, 'a'));
  EXPECT_EQ(cutBugReportDescription("short"), "short");
  // The pair would take units 12000 and 12001: it is left out whole.
  EXPECT_EQ(cutBugReportDescription(std::string(11999, 'a') + kEmoji + "b"), std::string(11999, 'a'));
  // 11998 letters and the pair make exactly 12000 units, so the pair stays and the b is dropped.
  EXPECT_EQ(cutBugReportDescription(std::string(11998, 'a') + kEmoji + "b"), std::string(11998, 'a') + kEmoji);
  EXPECT_EQ(text::utf16Length(cutBugReportDescription(std::string(11998, 'a') + kEmoji + "b")), 12000u);
}

TEST(ClientSubmissionId, LowerCaseHexWithoutLeadingZerosFromAnOsSeededSource) {
  EXPECT_EQ(clientSubmissionIdOf(0), "IOS_0");
  EXPECT_EQ(clientSubmissionIdOf(0xABCull), "IOS_abc");
  EXPECT_EQ(clientSubmissionIdOf(~0ull), "IOS_ffffffffffffffff");
  std::set<std::string> seen;
  // Among 1000 ids spread over 64 bits a repeat is practically impossible, so one here would point
  // at the source of the numbers.
  for (int i = 0; i < 1000; ++i) {
    const std::string id = newClientSubmissionId();
    EXPECT_THAT(id, MatchesRegex("IOS_[0-9a-f]{1,16}"));
    // Index 4 is the first digit after "IOS_"; it may be 0 just when the whole number is 0.
    EXPECT_TRUE(id == "IOS_0" || id[4] != '0') << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(BugReportOrigin, RoleAndEnvironmentNameTheProductModeAndTheScreen) {
  EXPECT_EQ(productModeOf(TalvoraAppRole::READER), "player");
  EXPECT_EQ(productModeOf(TalvoraAppRole::CREATOR), "creator");
  EXPECT_EQ(screenOf(TalvoraEnvironment::STAGING), "ios-staging");
  EXPECT_EQ(screenOf(TalvoraEnvironment::LIVE), "ios-live");
}

// Shows the form for as long as open is true and counts its requests to close. The content is set
// in the constructor's body because it uses pickers and open, which are built after the base
// class. It captures role and environment by value, since it can run again after the constructor
// has returned.
struct BugReport : testing::ScreenFixture {
  explicit BugReport(TalvoraAppRole role = TalvoraAppRole::READER,
                     TalvoraEnvironment environment = TalvoraEnvironment::STAGING, testing::Look look = {})
      : ScreenFixture(look) {
    show([this, role, environment] {
      ui::CompositionLocalProvider({platform::media::LocalImagePickerFactory.provides(pickers.factory())}, [&] {
        if (open.value()) BugReportScreen(role, environment, session, [this] { ++closed; });
      });
    });
  }
  void fill(const std::string& summary, const std::string& description) {
    type("Summary", summary);
    type("Description", description);
  }
  // The client submission id of the latest report sent.
  std::string lastId() const {
    // Skips the seven characters of "report(" and stops at the first comma, so
    // "report(IOS_abc,improvement,…" gives "IOS_abc". The latest call has to be a report, and
    // there must be one: back() on an empty vector is undefined.
    const std::string& call = session.calls.back();
    return call.substr(7, call.find(',') - 7);
  }
  ui::testing::NodeHandle send() { return button("Send report"); }
  bool shows(const std::string& s) { return t.onNodeWithText(s).exists(); }

  platform::media::testing::ScriptedImagePickers pickers;
  ui::MutableState<bool> open = ui::mutableStateOf(true);
  int closed = 0;
};

constexpr const char* kFailed = "We couldn't send your report. Please try again.";
std::string received(const std::string& id) { return "Thank you! We received your report (reference " + id + ")."; }

TEST(BugReportScreen, AFreshFormAndTheThreeCharacterRule) {
  BugReport s;
  s.t.onNodeWithText("Bug").assertIsSelected();
  s.t.onNodeWithText("Suggestion").assertIsNotSelected();
  EXPECT_TRUE(s.shows("0 / 12000"));
  EXPECT_FALSE(s.send().isEnabled());
  EXPECT_FALSE(s.shows(kFailed));
  // Both texts need three characters once the white space around them is gone: "  ab  " is six
  // characters long but counts as two, and " \t " counts as none.
  const struct {
    const char* summary;
    const char* description;
    bool enabled;
  } cases[] = {
      {"ab", "a long description", false},
      {"  abc  ", "  ab  ", false},
      {"  abc  ", "abc", true},
      {"abc", " \t ", false},
      {"\u00e9\u00e9\u00e9", "abc", true},
  };
  for (const auto& c : cases) {
    // A new form for each case, so that no text is carried over from the one before.
    BugReport f;
    f.fill(c.summary, c.description);
    EXPECT_EQ(f.send().isEnabled(), c.enabled) << c.summary << "|" << c.description;
  }
}

TEST(BugReportScreen, TheDescriptionKeepsItsFirst12000UnitsAndCountsThem) {
  BugReport s;
  s.type("Description", std::string(15000, 'x'));
  EXPECT_EQ(s.field("Description").config().editableText, std::string(12000, 'x'));
  EXPECT_TRUE(s.shows("12000 / 12000"));
  s.type("Summary", std::string(15000, 'y'));  // no limit
  EXPECT_EQ(s.field("Summary").config().editableText->size(), 15000u);
}

TEST(BugReportScreen, ASuccessEmptiesTheFormKeepsTheTypeAndTheNextReportGetsANewId) {
  BugReport s(TalvoraAppRole::CREATOR, TalvoraEnvironment::LIVE);
  s.t.onNodeWithText("Suggestion").performClick();
  s.fill("  abc  ", " what happened ");
  s.send().performClick();
  EXPECT_FALSE(s.send().isEnabled());  // sending
  // 200 ms is past the fake's delay of 100 ms, so the answer has reached the screen.
  s.t.advanceTimeBy(200);
  ASSERT_EQ(s.session.calls.size(), 1u);
  const std::string first = s.lastId();
  // Suggestion goes out as "improvement" and both texts are trimmed. The two empty places are
  // steps and expected, and "none" means that no screenshot was attached.
  EXPECT_EQ(s.session.calls[0], "report(" + first + ",improvement,abc,what happened,,,creator,ios-live,none)");
  EXPECT_TRUE(s.shows(received("TR-0001")));
  EXPECT_EQ(s.field("Summary").config().editableText, "");
  EXPECT_EQ(s.field("Description").config().editableText, "");
  s.t.onNodeWithText("Suggestion").assertIsSelected();
  // Nothing is being sent now; the emptied fields fall short of three characters again.
  EXPECT_FALSE(s.send().isEnabled());

  // An empty id is a success too; the next report names itself anew.
  s.session.reportId = "";
  s.fill("second", "report");
  s.send().performClick();
  s.t.advanceTimeBy(200);
  EXPECT_NE(s.lastId(), first);
  EXPECT_TRUE(s.shows(received("")));
}

TEST(BugReportScreen, AFailureKeepsTheInputAndTheIdAndAnEarlierSuccessStaysShown) {
  BugReport s(TalvoraAppRole::READER, TalvoraEnvironment::STAGING);
  s.fill("first", "report");
  s.send().performClick();
  s.t.advanceTimeBy(200);
  // Queued after the first report has gone through, so the second one takes it. The queue is then
  // empty and the retry below succeeds.
  s.session.failures.push_back(std::make_exception_ptr(std::runtime_error("offline")));
  s.fill("second", "report");
  s.send().performClick();
  s.t.advanceTimeBy(200);
  const std::string failedId = s.lastId();
  EXPECT_TRUE(s.shows(kFailed));
  EXPECT_TRUE(s.shows(received("TR-0001")));
  EXPECT_FALSE(s.shows("offline"));
  EXPECT_EQ(s.field("Summary").config().editableText, "second");
  s.send().performClick();
  EXPECT_FALSE(s.shows(kFailed));  // hidden while the send runs
  s.t.advanceTimeBy(200);
  EXPECT_EQ(s.lastId(), failedId);
  EXPECT_THAT(s.session.calls.back(), ::testing::EndsWith(",player,ios-staging,none)"));
}

TEST(BugReportScreen, AScreenshotIsSentAndRemovedAfterTheSuccessAndBackClosesWhileSending) {
  BugReport s;
  s.click("Attach a screenshot");
  ASSERT_TRUE(s.pickers.showing());
  // The picked file is a PNG, but the form lists it as screenshot.jpg and the session receives it
  // as image/jpeg.
  s.pickers.choose({image::testing::encodePng(image::testing::patternImage(8, 6, false))});
  s.t.waitForIdle();
  ASSERT_TRUE(s.shows("Screenshot attached \u00B7 screenshot.jpg"));
  s.fill("abc", "def");
  s.send().performClick();
  s.t.advanceTimeBy(200);
  EXPECT_THAT(s.session.calls.back(), ::testing::EndsWith(",screenshot.jpg)"));
  // Ends the test when no screenshot came, because the next line reads through the optional.
  ASSERT_TRUE(s.session.lastScreenshot);
  EXPECT_EQ(s.session.lastScreenshot->mimeType, "image/jpeg");
  EXPECT_FALSE(s.shows("Screenshot attached \u00B7 screenshot.jpg"));

  s.fill("abc", "def");
  s.send().performClick();
  s.click("Back");
  EXPECT_EQ(s.closed, 1);
  // Back merely calls the close callback, so the test takes the form away itself. The clock then
  // passes the 100 ms, which shows that a report still in flight when its form goes causes no
  // failure.
  s.open.setValue(false);
  s.t.waitForIdle();
  s.t.advanceTimeBy(200);
  EXPECT_TRUE(s.t.failures().empty()) << s.t.failureMessages();
}

}  // namespace
}  // namespace talvora::shared::ios
