// The reader edition as a blind reader meets it: a real window whose semantics tree reaches
// the session's accessibility bus, read and driven by a screen reader's client library
// (tests/iosApp/screen_reader_client.py) against the devserver: the landing's buttons and
// headings, the sign-in panel opened and filled through the bus (the password only ever as
// bullets), a story's place in the discovery list, the player's caption announced as it
// changes, and the narration volume set through its slider.

#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/async/main_loop.hpp"
#include "platform/ui/accessibility/atspi_bus.hpp"
#include "platform/ui/accessibility/window_accessibility.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/iosApp/reader_window.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

extern char** environ;

namespace talvora::ios {
namespace {

using testing::Order;
using testing::walkSemantics;
using ui::testing::runUntil;

constexpr const char* kApplication = "talvora-reader";

// The client run as a separate process while the window's loop runs; what it printed.
struct ClientRun {
  bool ok = false;
  std::string output;
};

// A client started and left running; what it printed goes to out.
struct Client {
  pid_t pid = 0;
  std::filesystem::path out;
};

std::string printed(const std::filesystem::path& out) {
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Client spawnClient(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  static int runs = 0;
  const std::filesystem::path out = dir / ("client-" + std::to_string(++runs) + ".txt");
  std::vector<std::string> all{"/usr/bin/python3", TALVORA_SCREEN_READER_CLIENT};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  return {spawned == 0 ? pid : 0, out};
}

// Runs the window's loop until the client ends (or three minutes pass).
ClientRun waitClient(platform::async::MainLoop& loop, const Client& client) {
  if (!client.pid) return {false, "could not start the client"};
  int status = 0;
  bool ended = false;
  runUntil(
      loop,
      [&] {
        ended = ended || ::waitpid(client.pid, &status, WNOHANG) == client.pid;
        return ended;
      },
      std::chrono::seconds(180));
  if (!ended) {
    ::kill(client.pid, SIGKILL);
    ::waitpid(client.pid, &status, 0);
  }
  return {ended && WIFEXITED(status) && WEXITSTATUS(status) == 0, printed(client.out)};
}

// Starts the client and runs the window's loop until it ends.
ClientRun runClient(platform::async::MainLoop& loop, const std::filesystem::path& dir,
                    const std::vector<std::string>& args) {
  return waitClient(loop, spawnClient(dir, args));
}

// Whether a field holds value, as the app's own semantics tree says it.
bool aFieldHolds(ui::LayoutNode& root, const std::string& value) {
  bool found = false;
  walkSemantics(root, Order::Reading,
                [&](const ui::SemanticsNode& n) { return found = n.config.editableText == value; });
  return found;
}

// Why no screen reader can meet the window here (the test skips with that).
std::optional<std::string> noScreenReaderHere() {
  if (!std::getenv("DISPLAY")) return "no X display";
  if (!ui::accessibility::accessibilityBusAddress()) return "no accessibility bus (scripts/with-session starts one)";
  return std::nullopt;
}

TEST(ScreenReader, ReadsTheLandingSignsInAndHearsTheCaption) {
  if (auto why = noScreenReaderHere()) GTEST_SKIP() << *why;
  testing::ReaderWindow app;
  if (auto why = app.open()) GTEST_SKIP() << *why;
  auto& loop = app.loop;
  auto& host = app.host;
  auto accessibility = std::make_unique<ui::accessibility::WindowAccessibility>(*host, kApplication, "Talvora");

  ASSERT_TRUE(runUntil(
      loop, [&] { return accessibility->connected() && app.shows("Register"); }, std::chrono::seconds(20)))
      << "the window never reached the accessibility registry";
  const std::string pid = std::to_string(::getpid());
  auto client = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, {kApplication, pid});
    return runClient(loop, app.dir.path(), args);
  };

  // The landing read, the panel opened and filled, all through the bus.
  ClientRun run = client({"landing"});
  ASSERT_TRUE(run.ok) << run.output;
  EXPECT_TRUE(aFieldHolds(host->composition().rootNode(), "ann@example.com")) << "the typed e-mail is not in the field";
  // The password reached the field: signing in with it works.
  run = client({"press", "Sign in"});
  ASSERT_TRUE(run.ok) << run.output;
  ASSERT_TRUE(runUntil(
      loop, [&] { return app.shows("Discover"); }, std::chrono::seconds(20)))
      << "not signed in";

  // The discovery list: its title, then the feed's five stories by plays (the most played
  // first); Harbour Lights is the second of them.
  host->deliverUrl("talvora://app/discover");
  run = client({"tab", "Discover"});
  EXPECT_TRUE(run.ok) << run.output;
  run = client({"list", "Harbour Lights", "2", "5"});
  EXPECT_TRUE(run.ok) << run.output;

  // The player: a turn answered with a speaker's line; the caption announces each cue as
  // "speaker: text".
  run = client({"press", "Harbour Lights"});
  ASSERT_TRUE(run.ok) << run.output;
  run = client({"press", "Start or continue"});
  ASSERT_TRUE(run.ok) << run.output;
  run = client({"announce", "Mara: ", "Describe your own action", "Hello #speaker=Mara", "Send"});
  EXPECT_TRUE(run.ok) << run.output;

  // The narration volume set through the slider's value: the sheet follows, and the service
  // gets the new volume once.
  // The sheet takes the focus, at its first control; no scrim nor handle is read.
  run = client({"press", "Narration"});
  ASSERT_TRUE(run.ok) << run.output;
  run = client({"sheet", "Narration"});
  EXPECT_TRUE(run.ok) << run.output;
  run = client({"focused", "Close"});
  EXPECT_TRUE(run.ok) << run.output;
  run = client({"slide", "Voice volume", "0.3"});
  EXPECT_TRUE(run.ok) << run.output;
  auto savedVolume = [&]() -> std::optional<std::int64_t> {
    auto& world = app.server.world();
    const std::lock_guard lock(world.mutex);
    const auto* volume = world.cinematicPreferences.if_contains("voice_volume");
    if (!volume || !volume->is_int64()) return std::nullopt;
    return volume->as_int64();
  };
  EXPECT_TRUE(runUntil(
      loop, [&] { return savedVolume() == 30; }, std::chrono::seconds(10)))
      << "the service has the volume " << savedVolume().value_or(-1);

  EXPECT_TRUE(host->saveScreenshot((ui::testing::snapshotDir() / "screen_reader_player.png").string()));
  accessibility.reset();
}

// The name of what holds the focus, as the app's own semantics tree says it ("" for none).
std::string focusedName(ui::LayoutNode& root) {
  std::string found;
  walkSemantics(root, Order::Reading, [&](const ui::SemanticsNode& n) {
    if (n.config.focused && !n.config.contentDescription.empty()) found = n.config.contentDescription.front();
    if (n.config.focused && found.empty() && !n.config.text.empty()) found = n.config.text.front();
    return !found.empty();
  });
  return found;
}

// A reader that was there first hears the window come and what holds the focus; the
// reader's own keys reach it before the window, which drops those it takes; what opens in
// place of the focused button takes the focus.
TEST(ScreenReader, HearsTheWindowComeTakesItsKeysFirstAndTheFocusFollows) {
  if (auto why = noScreenReaderHere()) GTEST_SKIP() << *why;
  testing::Person ann;
  if (!ann.x.ok()) GTEST_SKIP() << "no X test extension";
  if (auto why = ann.open(false)) GTEST_SKIP() << *why;
  auto& app = ann.app;
  auto& loop = app.loop;
  auto& host = app.host;
  ASSERT_TRUE(ann.waitFor("Register"));
  ASSERT_TRUE(ann.focusWindow());
  ASSERT_TRUE(runUntil(
      loop, [&] { return host->phase().value() == ui::WindowPhase::Active; }, std::chrono::seconds(10)));

  const std::string pid = std::to_string(::getpid());
  auto listening = [&](const Client& c) {
    return runUntil(
        loop, [&] { return printed(c.out).find("listening") != std::string::npos; }, std::chrono::seconds(20));
  };
  const Client first = spawnClient(app.dir.path(), {"start", kApplication, pid, "Sign in"});
  ASSERT_TRUE(listening(first)) << printed(first.out);
  auto accessibility = std::make_unique<ui::accessibility::WindowAccessibility>(*host, kApplication, "Talvora");
  ClientRun run = waitClient(loop, first);
  EXPECT_TRUE(run.ok) << run.output;
  EXPECT_EQ(focusedName(host->composition().rootNode()), "Sign in");

  // The reader takes KP_Enter: the focused button is not pressed. Return is the window's.
  const Client keys = spawnClient(app.dir.path(), {"keys", kApplication, pid, "KP_Enter"});
  ASSERT_TRUE(listening(keys)) << printed(keys.out);
  ann.tap("KP_Enter");
  ui::testing::runFor(loop, std::chrono::milliseconds(500));
  EXPECT_TRUE(app.shows("Register")) << "the reader's key pressed the button";
  ann.tap("Return");
  EXPECT_TRUE(ann.waitFor("Email", std::chrono::seconds(10))) << "Return did not reach the window";
  // The pressed button left with the landing: the panel's first control has the focus.
  EXPECT_TRUE(runUntil(
      loop, [&] { return focusedName(host->composition().rootNode()) == "Close"; }, std::chrono::seconds(10)))
      << "the focus is on " << focusedName(host->composition().rootNode());
  ann.tap("Tab");
  run = waitClient(loop, keys);
  EXPECT_TRUE(run.ok) << run.output;
  EXPECT_EQ(focusedName(host->composition().rootNode()), "Email");
  accessibility.reset();
}

// A blind reader in the player, by the keyboard alone: Tab to Narration, Return opens its
// sheet with the focus at its first control, Escape closes it and the focus is back on
// Narration, in the window and on the bus alike.
TEST(ScreenReader, GivesTheFocusBackToNarrationWhenItsSheetCloses) {
  if (auto why = noScreenReaderHere()) GTEST_SKIP() << *why;
  testing::Person ann;
  if (auto why = ann.open()) GTEST_SKIP() << *why;
  auto& app = ann.app;
  auto& loop = app.loop;
  auto& host = app.host;
  auto accessibility = std::make_unique<ui::accessibility::WindowAccessibility>(*host, kApplication, "Talvora");
  ASSERT_TRUE(runUntil(
      loop, [&] { return accessibility->connected() && app.shows("Register"); }, std::chrono::seconds(20)));
  ASSERT_TRUE(ann.focusWindow());
  ASSERT_TRUE(runUntil(
      loop, [&] { return host->phase().value() == ui::WindowPhase::Active; }, std::chrono::seconds(10)));

  auto focusedIs = [&](const std::string& name) {
    return runUntil(
        loop, [&] { return focusedName(host->composition().rootNode()) == name; }, std::chrono::seconds(20));
  };
  // Tab until the focus is on name (the player's controls are enabled once it has opened).
  auto tabTo = [&](const std::string& name) {
    for (int i = 0; i < 40; ++i) {
      if (focusedName(host->composition().rootNode()) == name) return true;
      ann.tap("Tab");
      ui::testing::runFor(loop, std::chrono::milliseconds(150));
    }
    return focusedName(host->composition().rootNode()) == name;
  };

  // Signed in and into the player by the keyboard.
  ASSERT_TRUE(focusedIs("Sign in"));
  ann.tap("Return");
  ASSERT_TRUE(focusedIs("Close"));
  ann.tap("Tab");
  ASSERT_TRUE(focusedIs("Email"));
  ASSERT_TRUE(ann.type("ann@example.com"));
  ann.tap("Tab");
  ASSERT_TRUE(focusedIs("Password"));
  ASSERT_TRUE(ann.type("a long password"));
  ASSERT_TRUE(tabTo("Sign in"));
  ann.tap("Return");
  ASSERT_TRUE(ann.waitFor("Harbour Lights")) << "not signed in";
  ASSERT_TRUE(tabTo("Harbour Lights"));
  ann.tap("Return");
  // The story's own control, not the header's that stayed.
  ASSERT_TRUE(focusedIs("Start or continue")) << "the focus is on " << focusedName(host->composition().rootNode());
  ann.tap("Return");
  ASSERT_TRUE(ann.waitFor("Describe your own action", std::chrono::seconds(30)));

  ASSERT_TRUE(tabTo("Narration")) << "the focus is on " << focusedName(host->composition().rootNode());
  ann.tap("Return");
  EXPECT_TRUE(ann.waitFor("Voice volume", std::chrono::seconds(10))) << "the narration sheet did not open";
  EXPECT_TRUE(focusedIs("Close")) << "the focus is on " << focusedName(host->composition().rootNode());
  ann.tap("Escape");
  EXPECT_TRUE(runUntil(
      loop, [&] { return !app.shows("Voice volume"); }, std::chrono::seconds(10)))
      << "Escape did not close the sheet";
  EXPECT_TRUE(focusedIs("Narration")) << "the focus is on " << focusedName(host->composition().rootNode());
  const ClientRun run =
      runClient(loop, app.dir.path(), {"focused", kApplication, std::to_string(::getpid()), "Narration"});
  EXPECT_TRUE(run.ok) << run.output;
  accessibility.reset();
}

}  // namespace
}  // namespace talvora::ios
