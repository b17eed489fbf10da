// The entry functions over the real composition root against the devserver: the edition's
// role, the environment a name means, and the router's values reaching the app.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/root/main_view_controller.hpp"
#include "mobile/shared-ios/screens/account/auth_landing.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"
#include "platform/ui/runtime/composition.hpp"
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

// The first frame: the landing in its restoring form.
void RestoringLanding(TalvoraAppRole role) {
  AuthLanding(role, IosAuthMode::Closed, true, false, "", "", "", "", "", false, false, std::nullopt, std::nullopt, {},
              {}, {}, {}, {}, {}, {}, {}, {}, {});
}

bool samePixels(const ui::ImageBitmap& a, const ui::ImageBitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  const int stride = cairo_image_surface_get_stride(a.surface());
  return stride == cairo_image_surface_get_stride(b.surface()) &&
         std::memcmp(cairo_image_surface_get_data(a.surface()), cairo_image_surface_get_data(b.surface()),
                     static_cast<std::size_t>(stride) * static_cast<std::size_t>(a.height())) == 0;
}

TEST(FirstFrame, ThePictureScaledAheadIsTakenAndDrawsTheFrameTheWindowWouldDrawItself) {
  ui::setResourceRoot(resources::bundleDirectory());
  struct Case {
    TalvoraAppRole role;
    ui::Dp width, height;
    float density;
  };
  // The shell's window at two densities, a wider one (cropped the other way) and a
  // fractional density.
  for (const Case& c : {Case{TalvoraAppRole::READER, ui::Dp{390}, ui::Dp{844}, 1},
                        Case{TalvoraAppRole::READER, ui::Dp{390}, ui::Dp{844}, 3},
                        Case{TalvoraAppRole::CREATOR, ui::Dp{900}, ui::Dp{700}, 1.25f}}) {
    SCOPED_TRACE(c.density);
    const ui::testing::UiTestOptions options{.width = c.width, .height = c.height, .density = c.density};
    prepareFirstFrame(c.role);
    ui::testing::UiTest own(options);
    own.setContent([&] { RestoringLanding(c.role); });
    const ui::ImageBitmap ownFrame = own.render();
    EXPECT_GE(own.composition().imageCache().resamplings(), 1u);
    const ui::Size windowPx{static_cast<float>(ownFrame.width()), static_cast<float>(ownFrame.height())};

    ui::ScaledImageCache images;
    prepareFirstFrame(c.role, windowPx, images);
    EXPECT_EQ(images.entries(), 1u);
    ui::testing::UiTest ahead(options);
    ahead.composition().imageCache().takeFrom(images);
    EXPECT_EQ(images.entries(), 0u);
    ahead.setContent([&] { RestoringLanding(c.role); });
    const ui::ImageBitmap aheadFrame = ahead.render();
    EXPECT_EQ(ahead.composition().imageCache().resamplings(), 0u);
    EXPECT_TRUE(samePixels(aheadFrame, ownFrame));

    // Made for another size, it is not what the frame asks for: the window makes its own.
    ui::ScaledImageCache other;
    prepareFirstFrame(c.role, {windowPx.width + 1, windowPx.height}, other);
    ui::testing::UiTest resized(options);
    resized.composition().imageCache().takeFrom(other);
    resized.setContent([&] { RestoringLanding(c.role); });
    EXPECT_TRUE(samePixels(resized.render(), ownFrame));
    EXPECT_GE(resized.composition().imageCache().resamplings(), 1u);
  }
}

TEST_F(EntryFunctions, ADatabaseThatCannotBeUsedFailsTheEntry) {
  std::filesystem::create_directories(databaseFile().parent_path());
  std::ofstream(databaseFile()) << "not a database, not at all, certainly not SQLite";
  EXPECT_THROW(readerViewController("staging", server.baseUrl(), "com.talvora.reader", router_, uiHost()),
               LocalStoreUnavailableError);
}

}  // namespace
}  // namespace talvora::shared::ios
