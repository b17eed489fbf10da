// Pictures of the signed-in home over the devserver's data, for review: both roles, light
// and dark, phone and desktop sizes, English and Arabic; and of the app before sign-in.

#include <gtest/gtest.h>

#include <string>

#include "mobile/shared-ios/root/main_view_controller.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"

namespace talvora::shared::ios {
namespace {

// One picture to take: sizes are in dp, and density is the number of pixels to a dp.
struct Shot {
  TalvoraAppRole role;
  bool dark;
  float width, height, density;
  const char* locale;
};

// Serves as both the test's name and the picture's, so it keeps to letters, digits and
// underscores, as GoogleTest asks. A light reader phone in English gives
// "home_reader_light_390x844_en". Density is left out, so two shots that differ in nothing else
// would clash.
std::string nameOf(const Shot& s) {
  return std::string("home_") + (s.role == TalvoraAppRole::READER ? "reader" : "creator") + "_" +
         (s.dark ? "dark" : "light") + "_" + std::to_string(static_cast<int>(s.width)) + "x" +
         std::to_string(static_cast<int>(s.height)) + "_" + s.locale;
}

class HomeSnapshots : public ::testing::TestWithParam<Shot>, public testing::AppGraphFixture {};

TEST_P(HomeSnapshots, OfTheFirstTab) {
  const Shot shot = GetParam();
  ui::testing::UiTest test(ui::testing::UiTestOptions{
      .width = ui::Dp(shot.width), .height = ui::Dp(shot.height), .density = shot.density, .darkTheme = shot.dark});
  AppHost appHost = host();
  // Puts the app's main-thread work on the test's own loop, which the calls below drive.
  appHost.mainExecutor = test.executor();
  IosDeepLinkRouter router;
  auto controller = shot.role == TalvoraAppRole::READER
                        ? readerViewController("staging", server.baseUrl(), "com.talvora.reader", router, appHost)
                        : creatorViewController("staging", server.baseUrl(), "com.talvora.creator", router, appHost);
  test.setContent([&] {
    ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{shot.locale})}, [&] { controller->Content(); });
  });
  test.advanceTimeBy(100);
  test.saveSnapshot(nameOf(shot) + "_signed_out");
  // Signs in through the session instead of the form, running the loop until the registration is
  // done.
  test.loop().run(controller->session().registerAccount("Ada", "ada@x.test", "a long password"));
  test.advanceTimeBy(1000);
  EXPECT_TRUE(test.onNodeWithText("Talvora", true).exists());
  test.saveSnapshot(nameOf(shot));
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

// Two roles, two themes, two languages and two sizes make 16 shots. The phone comes out at
// 1170x2532 pixels and the desktop at 2560x1600.
std::vector<Shot> shots() {
  std::vector<Shot> all;
  for (TalvoraAppRole role : {TalvoraAppRole::READER, TalvoraAppRole::CREATOR})
    for (bool dark : {false, true})
      for (const char* locale : {"en", "ar"}) {
        all.push_back({role, dark, 390, 844, 3, locale});
        all.push_back({role, dark, 1280, 800, 2, locale});
      }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Home, HomeSnapshots, ::testing::ValuesIn(shots()),
                         [](const ::testing::TestParamInfo<Shot>& info) { return nameOf(info.param); });

}  // namespace
}  // namespace talvora::shared::ios
