// PNG snapshots of every reader screen in the light and dark schemes, in English and in
// Arabic (laid out right to left), for review under the build tree's ui-snapshots.

#include <gtest/gtest.h>

#include "fake_reader_session.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/reader/ios_reader_discovery_feature.hpp"
#include "mobile/shared-ios/screens/reader/session_list_screen.hpp"
#include "reader_test_support.hpp"

namespace talvora::shared::ios {
namespace {

using resources::Res;
using testing::answer;
using testing::failure;
using testing::story;

// The tests loop over the variants below: each pass scripts the fake session's answers, sets the
// locale and scheme, shows a screen and saves one or two pictures named after the variant. The
// passes of a test share one session and one composition, so the answers are set again before
// show, which drops the state of the screen before it.
struct Variant {
  const char* locale;
  bool dark;
  // Keeps the pictures of one screen apart: {"ar", true} gives ar_dark, {"en", false} gives
  // en_light.
  std::string name() const { return std::string(locale) + (dark ? "_dark" : "_light"); }
};
constexpr Variant kVariants[] = {{"en", false}, {"en", true}, {"ar", false}, {"ar", true}};

// Stories as the service would send them to a reader of the language.
std::vector<UiStory> storiesIn(const std::string& locale) {
  if (locale != "ar") return testing::sampleStories();
  return {story("harbour-lights", "أضواء المرفأ", "حارس المنارة يسمع البحر يجيبه.", "مارا كويل", "غموض", 4.5, 12),
          story("glass-orchard", "البستان الزجاجي", "كل ثمرة تحمل ذكرى.", "إيليا براند", "خيال", 4.0, 1204567),
          story("night-train", "قطار الليل", "", std::nullopt, std::nullopt, 3.256, std::nullopt)};
}

// Row 1 keeps its blank title in both languages, so the fallback title is pictured too.
std::vector<UiSession> sessionsIn(const std::string& locale) {
  auto rows = testing::sampleSessions();
  if (locale == "ar") {
    rows[0].title = "أضواء المرفأ";
    rows[2].title = "البستان الزجاجي";
    rows[3].title = "قطار الليل";
  }
  return rows;
}

class ReaderSnapshots : public testing::ReaderUiTest {
 protected:
  testing::FakeReaderSession session;
};

TEST_F(ReaderSnapshots, Discover) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name());
    session.discoverOp.otherwise = answer(storiesIn(v.locale));
    // From the second pass on, the last screen is still up here and recomposes in the new
    // language; show then replaces it.
    setLocale(v.locale);
    setDark(v.dark);
    show([this] { DiscoverScreen(session, [](const UiStory&) {}); });
    test.advanceTimeBy(100);
    test.saveSnapshot("reader_discover_" + v.name());
    EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
  }
}

TEST_F(ReaderSnapshots, StoryListEmptyAndFull) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name());
    // The order matters: the load made by show takes the empty list, the refresh below takes the
    // full one.
    session.libraryOp.queued = {answer(std::vector<UiStory>{}), answer(storiesIn(v.locale))};
    setLocale(v.locale);
    setDark(v.dark);
    show([this] {
      StoryListScreen(
          Res::string::library_title(), [this] { return session.library(); }, [](const UiStory&) {});
    });
    test.advanceTimeBy(100);
    test.saveSnapshot("reader_library_empty_" + v.name());
    test.onNodeWithRole(ui::Role::Button).performClick();  // the refresh button, the only one
    test.advanceTimeBy(100);
    test.saveSnapshot("reader_library_" + v.name());
  }
}

TEST_F(ReaderSnapshots, StoryDetailWithAFailedOpening) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name());
    UiStory shown = storiesIn(v.locale)[0];
    // The sample stories have an empty synopsis, which would picture the fallback text. The locale
    // is wrapped in a string so that == compares characters, not addresses.
    shown.synopsis = std::string(v.locale) == "ar"
                         ? "يعود الضباب كل ليلة ومعه صوت لا يعرفه أحد في القرية. تقرر الحارسة أن تتبعه إلى الصخور."
                         : "Every night the fog comes back, and with it a voice nobody in the village knows. The "
                           "keeper decides to follow it down to the rocks.";
    // With an empty message the page shows its generic failure text instead of the exception's own
    // words.
    session.startOp.otherwise = failure<UiPlayerRoute>(std::runtime_error(""));
    setLocale(v.locale);
    setDark(v.dark);
    show([this, shown] { StoryDetailScreen(shown, session, [](const UiPlayerRoute&) {}); });
    test.saveSnapshot("reader_story_detail_" + v.name());
    test.onNodeWithRole(ui::Role::Button).performClick();
    test.advanceTimeBy(100);
    test.saveSnapshot("reader_story_detail_failed_" + v.name());
  }
}

TEST_F(ReaderSnapshots, SessionListOpeningAndFailed) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name());
    session.sessionsOp.otherwise = answer(sessionsIn(v.locale));
    // One answer for each tap below: rows[2] gets the failure, rows[0] a route that takes 500 ms,
    // so the picture is taken while that opening is pending.
    session.openOp.queued = {failure<UiPlayerRoute>(std::runtime_error("")), answer(UiPlayerRoute{"s-1", ""}, 500)};
    setLocale(v.locale);
    setDark(v.dark);
    show([this] { SessionListScreen(session, [](const UiPlayerRoute&) {}); });
    test.advanceTimeBy(100);
    // Taps find a row by its text, so the titles must be those of the variant on screen.
    const auto rows = sessionsIn(v.locale);
    click(rows[2].title);
    test.advanceTimeBy(100);
    click(rows[0].title);
    test.saveSnapshot("reader_sessions_" + v.name());
    // Lets the 500 ms answer land before the next pass replaces the list.
    test.advanceTimeBy(500);
  }
}

}  // namespace
}  // namespace talvora::shared::ios
