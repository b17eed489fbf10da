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

using ui::testing::runFor;
using ui::testing::runUntil;

TEST(AppEndToEnd, RestoreSignInDeepLinkPlayATurnAndSignOut) {
  testing::Person ann;
  if (auto why = ann.open()) GTEST_SKIP() << *why;
  auto& server = ann.app.server;
  auto& dir = ann.app.dir;
  auto& loop = ann.app.loop;
  auto& host = ann.app.host;
  auto& keychain = ann.app.keychain;

  auto picture = [&](const std::string& name) { ann.picture("app_end_to_end", name); };

  // Restore: nothing stored, so the landing.
  ASSERT_TRUE(ann.atLanding());
  picture("landing");

  // Sign in by hand.
  ASSERT_TRUE(ann.fillSignIn());
  picture("sign_in");
  ASSERT_TRUE(ann.click("Sign in"));
  ASSERT_TRUE(ann.waitFor("Discover")) << "not signed in";
  picture("home");

  // A deep link selects a tab; the discover tab lists the devserver's stories.
  host->deliverUrl("talvora://app/sessions");
  ASSERT_TRUE(ann.waitFor("Your sessions"));
  host->deliverUrl("talvora://app/discover");
  ASSERT_TRUE(ann.waitFor("Harbour Lights"));
  picture("discover");
  ASSERT_TRUE(ann.click("Harbour Lights"));
  ASSERT_TRUE(ann.click("Start or continue"));

  // One turn, streamed.
  ASSERT_TRUE(ann.waitFor("Describe your own action")) << "the player shows no input";
  ASSERT_TRUE(ann.typeInto("Describe your own action", "Look around"));
  ASSERT_TRUE(ann.click("Send"));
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
  ASSERT_TRUE(ann.waitFor("Your sessions"));
  ASSERT_TRUE(ann.click("Harbour Lights"));
  EXPECT_TRUE(runUntil(
      loop, [&] { return count("transcript_message") > 0; }, std::chrono::seconds(20)))
      << "no transcript was cached";

  // Signing out from the profile: the landing again, and nothing of the session kept.
  host->deliverUrl("talvora://app/profile");
  ASSERT_TRUE(ann.click("Sign out"));
  ASSERT_TRUE(ann.waitFor("Register"));
  picture("signed_out");
  EXPECT_EQ(count("turn_outbox"), 0);
  EXPECT_EQ(count("transcript_message"), 0);
  EXPECT_EQ(keychain->find({"com.talvora.reader.auth", "access_token"}), std::nullopt);

  ann.x.restoreKeyboard();
}

}  // namespace
}  // namespace talvora::ios
