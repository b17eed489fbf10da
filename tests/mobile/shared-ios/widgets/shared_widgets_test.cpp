/*
 * Checks the small shared widgets, their layout in dp, the status labels and the look of
 * Loadable's states. Each test composes widgets in its own UiTest and reads back bounds, clicks,
 * labels or snapshots. The fixture supplies the resource root that the translated texts need.
 */
#include <gtest/gtest.h>

#include "loader_script.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios {
namespace {

using resources::Res;
using ui::operator""_dp;
using ui::testing::UiTest;

class SharedWidgets : public ::testing::Test {
 protected:
  // The root is shared by the whole process, so it is set before each test and cleared after it.
  void SetUp() override { ui::setResourceRoot(resources::bundleDirectory()); }
  void TearDown() override { ui::setResourceRoot({}); }
};

TEST_F(SharedWidgets, TitleRowWithRefreshAtTheEnd) {
  UiTest test;
  int refreshed = 0;
  test.setContent([&] {
    ui::Column([&] {
      ScreenTitle(Res::string::library_title(), [&] { ++refreshed; });
      SectionTitle(Res::string::creator_section_worlds());
    });
  });
  const auto title = test.onNodeWithText("Your library").boundsDp();
  const auto refresh = test.onNodeWithText("Refresh").boundsDp();
  EXPECT_NEAR(title.left, 0, 0.5);
  // The test surface is 390 dp wide, so the button's right edge must meet the end of the row.
  EXPECT_NEAR(refresh.right, 390, 0.5);  // pushed to the far end
  // Title and button may differ in height, so their centres are compared rather than their tops.
  EXPECT_NEAR((title.top + title.bottom) / 2, (refresh.top + refresh.bottom) / 2, 0.5);
  test.onNodeWithText("Refresh").performClick();
  EXPECT_EQ(refreshed, 1);
  const auto section = test.onNodeWithText("Worlds").boundsDp();
  EXPECT_NEAR(section.left, 0, 0.5);  // no padding of its own
  EXPECT_GE(section.top, refresh.bottom - 0.5);
}

TEST_F(SharedWidgets, EmptyMessageAdds20DpAboveAndBelowInsideTheCallersPadding) {
  UiTest test;
  test.setContent([&] {
    ui::Column([&] {
      // The same text without the widget gives the size to compare with, so no font metrics are
      // written into the test.
      ui::Text("No stories here yet.", {.modifier = ui::Modifier().testTag("bare")});
      // The tag stands before the padding, so the measured bounds include the caller's 10 dp.
      EmptyMessage(Res::string::stories_empty(), ui::Modifier().testTag("empty").padding(10_dp));
    });
  });
  const auto bare = test.onNodeWithTag("bare").boundsDp();
  const auto outer = test.onNodeWithTag("empty").boundsDp();
  // For example, a bare text 20 dp high must give 80 dp in all.
  EXPECT_NEAR(outer.height(), 10 + 20 + bare.height() + 20 + 10, 0.5);
  // Nothing of its own left and right: only the caller's 10 dp each side.
  EXPECT_NEAR(outer.width(), 10 + bare.width() + 10, 0.5);
}

TEST_F(SharedWidgets, StatusLabelsInTheCurrentLanguage) {
  // Listed statuses match in any letter case and are translated. Others keep their wording in
  // every locale, with underscores turned into spaces and the first letter raised: on_hold gives
  // "On hold", while ON_HOLD gives "ON HOLD" even in German. An empty status has no label. The
  // zh-Hant and sr-Latn-RS rows show that the language decides the text here and the script part
  // does not change it.
  const struct {
    const char* status;
    const char* locale;
    std::optional<std::string> label;
  } cases[] = {
      {"active", "en", "Active"},         {"ACTIVE", "en", "Active"},
      {"Active", "de", "Aktiv"},          {"paused", "pt_BR", "Pausada"},
      {"completed", "ja", "完了"},        {"ended", "en", "Ended"},
      {"abandoned", "ar", "متروكة"},      {"Draft", "fr", "Brouillon"},
      {"published", "zh-Hant", "已发布"}, {"IN_REVIEW", "sr-Latn-RS", "На прегледу"},
      {"archived", "ur", "محفوظ شدہ"},    {"on_hold", "en", "On hold"},
      {"ON_HOLD", "de", "ON HOLD"},       {" active", "en", " active"},  // not trimmed, so unlisted
      {"", "en", std::nullopt},
  };
  for (const auto& c : cases) {
    UiTest test;
    // Starts with a value no row expects, so the empty status passes only if statusLabel ran and
    // returned nothing.
    std::optional<std::string> label = std::string("unset");
    test.setContent([&] {
      ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{c.locale})},
                                   [&] { label = statusLabel(c.status); });
    });
    EXPECT_EQ(label, c.label) << c.status << " " << c.locale;
  }
}

TEST_F(SharedWidgets, SnapshotsOfTheLoaderStates) {
  // One left-to-right and one right-to-left language. The layout direction is provided separately,
  // next to the locale.
  for (const char* locale : {"en", "ar"}) {
    UiTest test;
    auto script = std::make_shared<testing::LoaderScript>();
    // The blank message makes the error snapshot show the translated generic text.
    script->steps = {testing::fails("  "), testing::succeeds("content")};
    test.setContent([&] {
      ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{locale}),
                                    ui::LocalLayoutDirection.provides(ui::layoutDirectionOf(locale))},
                                   [&] {
                                     ui::Column({.modifier = ui::Modifier().fillMaxSize().padding(16_dp)}, [&] {
                                       Loadable(std::string("k"), testing::LoaderScript::loaderOf(script),
                                                [&](const std::string&, const std::function<void()>& reload) {
                                                  ScreenTitle(Res::string::library_title(), reload);
                                                  SectionTitle(Res::string::discover_recommended_title());
                                                  EmptyMessage(Res::string::stories_empty());
                                                });
                                     });
                                   });
    });
    // Taken before the clock moves, while the first load is still waiting out its 100 ms.
    test.saveSnapshot(std::string("loadable_loading_") + locale);
    test.advanceTimeBy(100);
    test.saveSnapshot(std::string("loadable_error_") + locale);
    // Found by role because its label depends on the language. The title's refresh button is not
    // composed until content is shown.
    test.onNodeWithRole(ui::Role::Button).performClick();
    test.advanceTimeBy(100);
    test.saveSnapshot(std::string("loadable_content_") + locale);
    EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
  }
}

}  // namespace
}  // namespace talvora::shared::ios
