// The entry functions over the real composition root against the devserver: the edition's
// role, the environment a name means, and the router's values reaching the app.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/root/main_view_controller.hpp"
#include "mobile/shared-ios/screens/account/auth_landing.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "recording_screens.hpp"
#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"

namespace talvora::shared::ios {
namespace {

using core::auth::AuthState;
using testing::RecordingScreens;

TEST(EnvironmentNamed, LiveOrProductionInAnyCaseIsLiveAndEverythingElseStaging) {
  for (const char* name : {"live", "LIVE", "Live", "production", "Production", "PRODUCTION"})
    EXPECT_EQ(environmentNamed(name), TalvoraEnvironment::LIVE) << name;
  for (const char* name : {"prod", "staging", "", " live", "live ", "lives", "dev"})
    EXPECT_EQ(environmentNamed(name), TalvoraEnvironment::STAGING) << name;
}

class EntryFunctions : public ::testing::Test, public testing::AppGraphFixture {
 protected:
  AppHost uiHost() {
    AppHost h = AppGraphFixture::host();
    h.mainExecutor = test_.executor();
    return h;
  }
  void hostContent(TalvoraViewController& controller) {
    test_.setContent([this, &controller] {
      ui::CompositionLocalProvider({LocalAppScreens.provides(&screens_)}, [&] { controller.Content(); });
    });
    test_.waitForIdle();
  }
  bool shows(const std::string& text) { return test_.onNodeWithText(text).exists(); }

  ui::testing::UiTest test_;
  IosDeepLinkRouter router_;
  RecordingScreens recorded_;
  AppScreens screens_ = recorded_.screens();
};

TEST_F(EntryFunctions, EachEntryRendersItsOwnRoleWhateverTheEnvironmentSays) {
  auto creator = creatorViewController("Production", server.baseUrl(), "com.talvora.creator", router_, uiHost());
  EXPECT_EQ(creator->role(), TalvoraAppRole::CREATOR);
  EXPECT_EQ(creator->environment(), TalvoraEnvironment::LIVE);
  EXPECT_EQ(ui::resourceRoot(), resources::bundleDirectory());
  hostContent(*creator);
  test_.advanceTimeBy(100);
  EXPECT_TRUE(shows("login creator ready"));
  // No URL opened yet: no route, so the home opens on the role's first tab.
  test_.loop().run(creator->session().registerAccount("Ada", "ada@x.test", "a long password"));
  test_.waitForIdle();
  EXPECT_TRUE(shows("screen dashboard"));
  EXPECT_TRUE(shows("Environment: Live"));
}

TEST_F(EntryFunctions, TheRoutersValuesReachTheSignedInHome) {
  auto reader = readerViewController("live", server.baseUrl(), "com.talvora.reader", router_, uiHost());
  EXPECT_EQ(reader->role(), TalvoraAppRole::READER);
  hostContent(*reader);
  // Signed out, a link waits in the router.
  router_.open("talvora://app/Sessions");
  test_.advanceTimeBy(100);
  EXPECT_TRUE(shows("login reader ready"));

  test_.loop().run(reader->session().registerAccount("Reader", "reader@x.test", "a long password"));
  test_.waitForIdle();
  EXPECT_TRUE(shows("screen sessions"));
  EXPECT_TRUE(shows("Environment: Live"));

  test_.onNodeWithText("open session").performClick();
  router_.foreground();
  router_.foreground();
  router_.background();
  test_.waitForIdle();
  EXPECT_TRUE(shows("player from-sessions 2/1"));
  router_.open("talvora://app/discover?ref=mail");
  test_.waitForIdle();
  EXPECT_TRUE(shows("screen discover"));
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
}

TEST_F(EntryFunctions, TheLandingPictureReadAheadStaysForTheFirstFrameAndTheHostsRootIsTaken) {
  // The shell's bundle: the module's pictures somewhere else.
  const std::filesystem::path bundle = dir.path() / "Resources";
  const std::filesystem::path pictures = "talvora.shared.ios.resources/drawable";
  std::filesystem::create_directories(bundle / pictures);
  std::filesystem::copy(resources::bundleDirectory() / pictures, bundle / pictures);
  ui::setResourceRoot(bundle);
  prepareFirstFrame(TalvoraAppRole::READER);
  const ui::ImageBitmap readAhead = ui::imageResource(landingPicture(TalvoraAppRole::READER));
  ASSERT_FALSE(readAhead.empty());

  AppHost host = uiHost();
  host.resourceRoot = bundle;
  auto reader = readerViewController("staging", server.baseUrl(), "com.talvora.reader", router_, std::move(host));
  EXPECT_EQ(ui::resourceRoot(), bundle);
  EXPECT_EQ(ui::imageResource(landingPicture(TalvoraAppRole::READER)).id(), readAhead.id());

  // Without a root of its own the entry points the layer back at the module's folder.
  auto creator = creatorViewController("staging", server.baseUrl(), "com.talvora.creator", router_, uiHost());
  EXPECT_EQ(ui::resourceRoot(), resources::bundleDirectory());
}

TEST_F(EntryFunctions, ADatabaseThatCannotBeUsedFailsTheEntry) {
  std::filesystem::create_directories(databaseFile().parent_path());
  std::ofstream(databaseFile()) << "not a database, not at all, certainly not SQLite";
  EXPECT_THROW(readerViewController("staging", server.baseUrl(), "com.talvora.reader", router_, uiHost()),
               LocalStoreUnavailableError);
}

}  // namespace
}  // namespace talvora::shared::ios
