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
#include "mobile/shared-ios/theme/talvora_theme.hpp"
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
  // Near misses: the whole name has to match, so a shortened or longer word, or a stray space, is
  // not live. A mistyped name therefore lands on staging and not on the live service.
  for (const char* name : {"prod", "staging", "", " live", "live ", "lives", "dev"})
    EXPECT_EQ(environmentNamed(name), TalvoraEnvironment::STAGING) << name;
}

// Runs the real entry functions against the devserver, but draws recorded screens in place of the
// real ones, so a test can read role, route and counters from plain text on screen.
class EntryFunctions : public ::testing::Test, public testing::AppGraphFixture {
 protected:
  AppHost uiHost() {
    AppHost h = AppGraphFixture::host();
    // The entry's main-thread work must run on the loop that test_ drives, or waiting for idle
    // would not cover it.
    h.mainExecutor = test_.executor();
    return h;
  }
  void hostContent(TalvoraViewController& controller) {
    // The controller is held by reference and used at every composition, so the caller has to keep
    // it alive while the content is shown.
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
  // The name given here settles the environment alone; the role comes from which entry function is
  // called.
  auto creator = creatorViewController("Production", server.baseUrl(), "com.talvora.creator", router_, uiHost());
  EXPECT_EQ(creator->role(), TalvoraAppRole::CREATOR);
  EXPECT_EQ(creator->environment(), TalvoraEnvironment::LIVE);
  // Building the controller also points the resource layer at the module's folder, before anything
  // is drawn.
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
  // The link was opened before sign-in and written with a capital S; it is kept until the home
  // exists and still finds the sessions tab.
  EXPECT_TRUE(shows("screen sessions"));
  EXPECT_TRUE(shows("Environment: Live"));

  test_.onNodeWithText("open session").performClick();
  // Two foregrounds and one background reach the player as "2/1". They are sent with no wait
  // between them, so the check is on the totals and not on each step.
  router_.foreground();
  router_.foreground();
  router_.background();
  test_.waitForIdle();
  EXPECT_TRUE(shows("player from-sessions 2/1"));
  // The query after the route does not keep it from matching, and a new link takes the person out
  // of the open player.
  router_.open("talvora://app/discover?ref=mail");
  test_.waitForIdle();
  EXPECT_TRUE(shows("screen discover"));
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
}

TEST_F(EntryFunctions, TheLandingPictureReadAheadStaysForTheFirstFrameAndTheHostsRootIsTaken) {
  // The shell's bundle: the module's pictures somewhere else.
  const std::filesystem::path bundle = dir.path() / "Resources";
  for (const char* folder : {"drawable", "drawable-mdpi", "drawable-xhdpi"}) {
    const std::filesystem::path pictures = std::filesystem::path("talvora.shared.ios.resources") / folder;
    // The parent folders have to exist first, because copying a directory creates no more than the
    // last level of its target.
    std::filesystem::create_directories(bundle / pictures);
    std::filesystem::copy(resources::bundleDirectory() / pictures, bundle / pictures);
  }
  // Has to come before the picture is read ahead, since pictures are looked up under the current
  // root.
  ui::setResourceRoot(bundle);
  prepareFirstFrame(TalvoraAppRole::READER, 1);
  const ui::ImageBitmap readAhead = ui::imageResource(landingPicture(TalvoraAppRole::READER), 1);
  ASSERT_FALSE(readAhead.empty());
  // The picture made for density 1 is as wide as the 390 dp phone window, one pixel to a dp.
  EXPECT_EQ(readAhead.width(), 390);

  AppHost host = uiHost();
  // The same folder that is already set: the entry is given a root, but it must not lose what was
  // read from there.
  host.resourceRoot = bundle;
  auto reader = readerViewController("staging", server.baseUrl(), "com.talvora.reader", router_, std::move(host));
  EXPECT_EQ(ui::resourceRoot(), bundle);
  // The same id means the same decoded picture. If the entry had dropped the pictures already
  // read, this would be a fresh one with another id.
  EXPECT_EQ(ui::imageResource(landingPicture(TalvoraAppRole::READER), 1).id(), readAhead.id());

  // Without a root of its own the entry points the layer back at the module's folder.
  auto creator = creatorViewController("staging", server.baseUrl(), "com.talvora.creator", router_, uiHost());
  EXPECT_EQ(ui::resourceRoot(), resources::bundleDirectory());
}

// The first frame: the landing in its restoring form.
void RestoringLanding(TalvoraAppRole role) {
  // The third argument puts the landing in its restoring form. The texts and the trailing
  // arguments are empty, since nothing is typed or pressed in a first frame.
  AuthLanding(role, IosAuthMode::Closed, true, false, "", "", "", "", "", false, false, std::nullopt, std::nullopt, {},
              {}, {}, {}, {}, {}, {}, {}, {}, {});
}

bool samePixels(const ui::ImageBitmap& a, const ui::ImageBitmap& b) {
  // Sizes are compared first, so that the byte comparison below covers the same number of rows in
  // both pictures.
  if (a.width() != b.width() || a.height() != b.height()) return false;
  // The stride is the length of a row in bytes, padding included. At 4 bytes a pixel, a 390x844
  // picture has a stride of 1560, and 1,316,640 bytes are compared.
  const int stride = cairo_image_surface_get_stride(a.surface());
  return stride == cairo_image_surface_get_stride(b.surface()) &&
         std::memcmp(cairo_image_surface_get_data(a.surface()), cairo_image_surface_get_data(b.surface()),
                     static_cast<std::size_t>(stride) * static_cast<std::size_t>(a.height())) == 0;
}

// Draws the same landing in three windows for each case: one that prepares its own picture, one
// that is handed a picture made ahead, and one that is handed a picture of the wrong size. All
// three must give the same pixels; the cache counters tell who did the scaling.
TEST(FirstFrame, ThePicturePreparedAheadIsTakenAndDrawsTheFrameTheWindowWouldDrawItself) {
  ui::setResourceRoot(resources::bundleDirectory());
  struct Case {
    TalvoraAppRole role;
    ui::Dp width, height;
    float density;
    // Whether the picture made for the density has to be resampled to the window.
    bool resampled;
  };
  // The shell's window at each density the pictures are made for, a wider one (cropped the
  // other way) and a fractional density.
  for (const Case& c : {Case{TalvoraAppRole::READER, ui::Dp{390}, ui::Dp{844}, 1, false},
                        Case{TalvoraAppRole::CREATOR, ui::Dp{390}, ui::Dp{844}, 1, false},
                        Case{TalvoraAppRole::READER, ui::Dp{390}, ui::Dp{844}, 2, false},
                        Case{TalvoraAppRole::READER, ui::Dp{390}, ui::Dp{844}, 3, false},
                        Case{TalvoraAppRole::CREATOR, ui::Dp{900}, ui::Dp{700}, 1.25f, true},
                        Case{TalvoraAppRole::READER, ui::Dp{900}, ui::Dp{700}, 1, true}}) {
    SCOPED_TRACE(::testing::Message() << c.width.value << " dp at " << c.density);
    const ui::testing::UiTestOptions options{.width = c.width, .height = c.height, .density = c.density};
    // This form takes no window size: it reads the picture for the density and leaves any scaling
    // to the window.
    prepareFirstFrame(c.role, c.density);
    ui::testing::UiTest own(options);
    own.setContent([&] { RestoringLanding(c.role); });
    const ui::ImageBitmap ownFrame = own.render();
    // The window's own frame resamples on workers; the picture arrives before render ends.
    EXPECT_EQ(own.composition().imageCache().resamplings() + own.composition().imageCache().scaledOnWorkers(),
              c.resampled ? 1u : 0u);
    // Taken from the drawn frame so that the prepared size agrees with the window to the pixel:
    // 900x700 dp at 1.25 is 1125x875.
    const ui::Size windowPx{static_cast<float>(ownFrame.width()), static_cast<float>(ownFrame.height())};

    ui::ScaledImageCache images;
    prepareFirstFrame(c.role, c.density, windowPx, images);
    // There is one entry even when nothing had to be resampled, so the window finds a picture in
    // both kinds of case.
    EXPECT_EQ(images.entries(), 1u);
    EXPECT_EQ(images.resamplings(), c.resampled ? 1u : 0u);
    ui::testing::UiTest ahead(options);
    // The handover has to come before the content is set and drawn; otherwise the frame would find
    // an empty cache and make its own picture. It moves the entries, which leaves the source
    // empty.
    ahead.composition().imageCache().takeFrom(images);
    EXPECT_EQ(images.entries(), 0u);
    ahead.setContent([&] { RestoringLanding(c.role); });
    const ui::ImageBitmap aheadFrame = ahead.render();
    EXPECT_EQ(ahead.composition().imageCache().resamplings(), 0u);
    EXPECT_EQ(ahead.composition().imageCache().scaledOnWorkers(), 0u);
    // The frame drew the prepared picture: it made no other.
    EXPECT_EQ(ahead.composition().imageCache().entries(), 1u);
    EXPECT_TRUE(samePixels(aheadFrame, ownFrame));

    // Made for another size, it is not what the frame asks for: the window makes its own.
    ui::ScaledImageCache other;
    // One pixel too wide is enough to miss: a picture made for 391 pixels is not used in a window
    // of 390.
    prepareFirstFrame(c.role, c.density, {windowPx.width + 1, windowPx.height}, other);
    ui::testing::UiTest resized(options);
    resized.composition().imageCache().takeFrom(other);
    resized.setContent([&] { RestoringLanding(c.role); });
    EXPECT_TRUE(samePixels(resized.render(), ownFrame));
    // Its own beside the unused one.
    EXPECT_EQ(resized.composition().imageCache().entries(), own.composition().imageCache().entries() + 1);
  }
}

// The landing at the densities below the full one, for review: the pictures painted for
// them, in both themes and both directions.
TEST(FirstFrame, LandingSnapshotsAtOneAndTwoPixelsADp) {
  // Two densities, two themes, two languages and two forms make 16 pictures.
  ui::setResourceRoot(resources::bundleDirectory());
  for (float density : {1.0f, 2.0f})
    for (bool dark : {false, true})
      for (const char* locale : {"en", "ar"})
        for (bool restoring : {true, false}) {
          // Role and form are tied together: the reader is pictured while restoring and the
          // creator when it is not, which shows both roles without doubling the pictures.
          const TalvoraAppRole role = restoring ? TalvoraAppRole::READER : TalvoraAppRole::CREATOR;
          ui::testing::UiTest t({.width = ui::Dp{390}, .height = ui::Dp{844}, .density = density, .darkTheme = dark});
          // The landing is drawn without the app around it, so the test has to supply locale,
          // reading direction and theme itself.
          t.setContent([&] {
            ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{locale}),
                                          ui::LocalLayoutDirection.provides(ui::layoutDirectionOf(locale))},
                                         [&] {
                                           TalvoraTheme(dark, [&] {
                                             AuthLanding(role, IosAuthMode::Closed, restoring, false, "", "", "", "",
                                                         "", false, false, std::nullopt, std::nullopt, {}, {}, {}, {},
                                                         {}, {}, {}, {}, {}, {});
                                           });
                                         });
          });
          t.waitForIdle();
          const ui::ImageBitmap frame = t.render();
          EXPECT_EQ(frame.width(), static_cast<int>(390 * density));
          // At whole densities the picture made for that density already fits the phone window, so
          // a resampling here would mean the wrong picture was chosen.
          EXPECT_EQ(t.composition().imageCache().resamplings(), 0u);
          // For example "first_frame_landing_reader_restoring_1x_light_en".
          t.saveSnapshot(std::string("first_frame_landing_") + (restoring ? "reader_restoring_" : "creator_") +
                         std::to_string(static_cast<int>(density)) + "x" + (dark ? "_dark_" : "_light_") + locale);
        }
}

TEST_F(EntryFunctions, ADatabaseThatCannotBeUsedFailsTheEntry) {
  // No entry has run yet, and opening a file for writing does not create its folders.
  std::filesystem::create_directories(databaseFile().parent_path());
  // The stream is a temporary, so the text is written out and the file closed before the entry
  // opens it. It lacks the header that SQLite expects.
  std::ofstream(databaseFile()) << "not a database, not at all, certainly not SQLite";
  // The failure comes out of the entry call itself, so the caller gets no controller.
  EXPECT_THROW(readerViewController("staging", server.baseUrl(), "com.talvora.reader", router_, uiHost()),
               LocalStoreUnavailableError);
}

}  // namespace
}  // namespace talvora::shared::ios
