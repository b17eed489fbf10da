// The reader edition as a person uses it, in a real window under synthetic mouse and
// keyboard (a virtual X server in CI), over the shell's root view, the real entry function
// and the devserver: the stored login restored (none: the landing), a sign-in typed on the
// keyboard, a deep link to a tab, a story opened and one turn streamed, and signing out,
// after which the device keeps no turn and no transcript. A picture of each step is saved.

#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>

#include "iosApp/Sources/Common/shared_module_entries.hpp"
#include "iosApp/Sources/Common/talvora_root_view.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/iosApp/reader_window.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::ios {
namespace {

[[maybe_unused]] const bool keepVideoLoaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;

using ui::testing::centreOf;
using ui::testing::runFor;
using ui::testing::runUntil;

TEST(AppEndToEnd, RestoreSignInDeepLinkPlayATurnAndSignOut) {
  ui::testing::XInput x;
  if (!x.ok() || !x.canType()) GTEST_SKIP() << "no X display with the test extension";
  testing::ReaderWindow app;
  if (auto why = app.open()) GTEST_SKIP() << *why;
  auto& server = app.server;
  auto& dir = app.dir;
  auto& loop = app.loop;
  auto& host = app.host;
  auto& keychain = app.keychain;

  auto at = [&](const std::string& text) { return centreOf(host->composition().rootNode(), text); };
  auto shows = [&](const std::string& text) { return at(text).x >= 0; };
  auto waitFor = [&](const std::string& text) {
    return runUntil(
        loop, [&] { return shows(text); }, std::chrono::seconds(20));
  };
  int step = 0;
  auto picture = [&](const std::string& name) {
    runFor(loop, std::chrono::milliseconds(300));
    EXPECT_TRUE(host->saveScreenshot(
        (ui::testing::snapshotDir() / ("app_end_to_end_" + std::to_string(++step) + "_" + name + ".png")).string()));
  };

  // Restore: nothing stored, so the landing.
  ASSERT_TRUE(waitFor("Register"));
  SDL_Window* sdl = ui::testing::newestWindow();
  ASSERT_NE(sdl, nullptr);
  x.focus(sdl);
  runFor(loop, std::chrono::milliseconds(200));
  picture("landing");
  ui::testing::Pointer pointer(x, loop, *host, sdl);
  auto click = [&](const std::string& text) { ASSERT_TRUE(pointer.click(text, std::chrono::seconds(20))) << text; };
  auto typeInto = [&](const std::string& label, const std::string& text) {
    // A field takes input only once its screen is ready (the player's after its opening):
    // the click waits until it is enabled.
    ASSERT_TRUE(pointer.clickInto(label, std::chrono::seconds(30))) << label;
    std::size_t sent = 0;
    while (sent < text.size()) {
      const std::size_t typed = x.type(text.substr(sent));
      ASSERT_GT(typed, 0u);
      sent += typed;
      runFor(loop, std::chrono::milliseconds(50));
    }
  };

  // Sign in by hand.
  click("Sign in");
  ASSERT_TRUE(waitFor("Welcome back"));
  typeInto("Email", "ann@example.com");
  typeInto("Password", "a long password");
  picture("sign_in");
  click("Sign in");
  ASSERT_TRUE(waitFor("Discover")) << "not signed in";
  picture("home");

  // A deep link selects a tab; the discover tab lists the devserver's stories.
  host->deliverUrl("talvora://app/sessions");
  ASSERT_TRUE(waitFor("Your sessions"));
  host->deliverUrl("talvora://app/discover");
  ASSERT_TRUE(waitFor("Harbour Lights"));
  picture("discover");
  click("Harbour Lights");
  click("Start or continue");

  // One turn, streamed.
  ASSERT_TRUE(waitFor("Describe your own action")) << "the player shows no input";
  typeInto("Describe your own action", "Look around");
  click("Send");
  const bool answered = runUntil(
      loop,
      [&] {
        for (const auto& r : server.captured())
          if (r.method == "POST" && r.path.find("/messages") != std::string::npos) return true;
        return false;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(answered) << "no turn was posted";
  // The streamed turn is through: its outbox row is gone (the stage's text is drawn, not in
  // the semantics tree; the picture shows it).
  const auto database = dir.path() / "support" / "databases" / "talvora.db";
  auto count = [&](const std::string& table) {
    talvora::testing::RawDatabase db(database);
    return std::stoll(db.rows("SELECT COUNT(*) FROM " + table).at(0));
  };
  EXPECT_TRUE(runUntil(
      loop, [&] { return count("turn_outbox") == 0; }, std::chrono::seconds(20)))
      << count("turn_outbox") << " outbox rows";
  picture("turn");

  // The session opened again from the sessions tab: its transcript is now kept on the device.
  host->deliverUrl("talvora://app/sessions");
  ASSERT_TRUE(waitFor("Your sessions"));
  click("Harbour Lights");
  EXPECT_TRUE(runUntil(
      loop, [&] { return count("transcript_message") > 0; }, std::chrono::seconds(20)))
      << "no transcript was cached";

  // Signing out from the profile: the landing again, and nothing of the session kept.
  host->deliverUrl("talvora://app/profile");
  click("Sign out");
  ASSERT_TRUE(waitFor("Register"));
  picture("signed_out");
  EXPECT_EQ(count("turn_outbox"), 0);
  EXPECT_EQ(count("transcript_message"), 0);
  EXPECT_EQ(keychain->find({"com.talvora.reader.auth", "access_token"}), std::nullopt);

  x.restoreKeyboard();
}

}  // namespace
}  // namespace talvora::ios
