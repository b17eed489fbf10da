// The reader's first frame in a real window (a virtual X server in CI) is the screen the
// person will use: the landing, or the home of a stored login, read before that frame while
// the keychain answers in time; only a keychain still opening then gets the restoring form.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/auth/ios_token_storage.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/keychain/keychain_store.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/iosApp/reader_window.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"

namespace talvora::ios {
namespace {

constexpr const char* kRestoringForm = "Restoring your session…";

// What the window's first presented frame showed.
struct FirstFrameShown {
  bool seen = false;
  bool restoring = false;
  bool landing = false;
  bool home = false;
};

// Opens the app and runs it until its first frame is on screen.
FirstFrameShown openUntilFirstFrame(testing::ReaderWindow& app, std::optional<std::string>& skip) {
  FirstFrameShown first;
  skip = app.open();
  if (skip) return first;
  app.host->setFirstFrameListener([&] {
    first.seen = true;
    first.restoring = app.shows(kRestoringForm);
    first.landing = app.shows("Register");
    first.home = app.shows("Discover");
  });
  ui::testing::runUntil(
      app.loop, [&] { return first.seen; }, std::chrono::seconds(20));
  app.host->setFirstFrameListener(nullptr);
  return first;
}

TEST(AppFirstFrame, IsTheLandingWhenNothingIsStored) {
  testing::ReaderWindow app;
  std::optional<std::string> skip;
  const FirstFrameShown first = openUntilFirstFrame(app, skip);
  if (skip) GTEST_SKIP() << *skip;
  ASSERT_TRUE(first.seen);
  EXPECT_FALSE(first.restoring);
  EXPECT_TRUE(first.landing);
  EXPECT_TRUE(app.host->saveScreenshot((ui::testing::snapshotDir() / "app_first_frame_landing.png").string()));
}

TEST(AppFirstFrame, IsTheHomeOfAStoredLogin) {
  testing::ReaderWindow app;
  platform::keychain::KeychainStore store(app.keychain, core::auth::IosTokenStorage::serviceFor("com.talvora.reader"));
  store.putString(core::auth::IosTokenStorage::kAccessTokenKey, "stored access");
  store.putString(core::auth::IosTokenStorage::kRefreshTokenKey, "stored refresh");
  std::optional<std::string> skip;
  const FirstFrameShown first = openUntilFirstFrame(app, skip);
  if (skip) GTEST_SKIP() << *skip;
  ASSERT_TRUE(first.seen);
  EXPECT_FALSE(first.restoring);
  EXPECT_FALSE(first.landing);
  EXPECT_TRUE(first.home);
  EXPECT_TRUE(app.host->saveScreenshot((ui::testing::snapshotDir() / "app_first_frame_home.png").string()));
}

// A keychain that takes longer to open than the first frame waits: the restoring form, then
// the landing once it answers.
TEST(AppFirstFrame, WaitsForASlowKeychainOnlyBriefly) {
  testing::ReaderWindow app;
  app.appKeychain = platform::keychain::openSystemKeychainInBackground(nullptr, [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    return std::static_pointer_cast<platform::keychain::Keychain>(
        std::make_shared<platform::keychain::InMemoryKeychain>());
  });
  std::optional<std::string> skip;
  const auto opened = std::chrono::steady_clock::now();
  const FirstFrameShown first = openUntilFirstFrame(app, skip);
  if (skip) GTEST_SKIP() << *skip;
  ASSERT_TRUE(first.seen);
  EXPECT_LT(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(3000));
  EXPECT_TRUE(first.restoring);
  EXPECT_TRUE(ui::testing::runUntil(
      app.loop, [&] { return app.shows("Register") && !app.shows(kRestoringForm); }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace talvora::ios
