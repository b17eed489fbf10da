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
#include <functional>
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

[[maybe_unused]] const bool keepVideoLoaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;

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

ClientRun runClient(platform::async::MainLoop& loop, const std::filesystem::path& dir,
                    const std::vector<std::string>& args) {
  const std::filesystem::path out = dir / "client.txt";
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
  if (spawned != 0) return {false, "could not start the client"};
  int status = 0;
  bool ended = false;
  runUntil(
      loop,
      [&] {
        ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
        return ended;
      },
      std::chrono::seconds(180));
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return {ended && WIFEXITED(status) && WEXITSTATUS(status) == 0, text.str()};
}

// The value a field holds as the app's own semantics tree says it.
std::optional<std::string> fieldText(ui::LayoutNode& root, const std::string& shown) {
  std::function<std::optional<std::string>(const ui::SemanticsNode&)> walk =
      [&](const ui::SemanticsNode& n) -> std::optional<std::string> {
    if (n.config.editableText == shown) return n.config.editableText;
    for (const auto& c : n.children)
      if (auto found = walk(c)) return found;
    return std::nullopt;
  };
  return walk(ui::buildSemanticsTree(root, true));
}

TEST(ScreenReader, ReadsTheLandingSignsInAndHearsTheCaption) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  if (!ui::accessibility::accessibilityBusAddress())
    GTEST_SKIP() << "no accessibility bus (scripts/with-session starts one)";
  testing::ReaderWindow app;
  if (auto why = app.open()) GTEST_SKIP() << *why;
  auto& loop = app.loop;
  auto& host = app.host;
  auto accessibility = std::make_unique<ui::accessibility::WindowAccessibility>(*host, kApplication, "Talvora");

  auto shows = [&](const std::string& text) {
    return ui::testing::centreOf(host->composition().rootNode(), text).x >= 0;
  };
  ASSERT_TRUE(runUntil(
      loop, [&] { return accessibility->connected() && shows("Register"); }, std::chrono::seconds(20)))
      << "the window never reached the accessibility registry";
  const std::string pid = std::to_string(::getpid());
  auto client = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, {kApplication, pid});
    return runClient(loop, app.dir.path(), args);
  };

  // The landing read, the panel opened and filled, all through the bus.
  ClientRun run = client({"landing"});
  ASSERT_TRUE(run.ok) << run.output;
  EXPECT_TRUE(fieldText(host->composition().rootNode(), "ann@example.com")) << "the typed e-mail is not in the field";
  // The password reached the field: signing in with it works.
  run = client({"press", "Sign in"});
  ASSERT_TRUE(run.ok) << run.output;
  ASSERT_TRUE(runUntil(
      loop, [&] { return shows("Discover"); }, std::chrono::seconds(20)))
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
  std::function<std::string(const ui::SemanticsNode&)> walk = [&](const ui::SemanticsNode& n) -> std::string {
    if (n.config.focused && !n.config.contentDescription.empty()) return n.config.contentDescription.front();
    if (n.config.focused && !n.config.text.empty()) return n.config.text.front();
    for (const auto& c : n.children)
      if (std::string found = walk(c); !found.empty()) return found;
    return {};
  };
  return walk(ui::buildSemanticsTree(root, true));
}

// A reader that was there first hears the window come and what holds the focus; the
// reader's own keys reach it before the window, which drops those it takes; what opens in
// place of the focused button takes the focus.
TEST(ScreenReader, HearsTheWindowComeTakesItsKeysFirstAndTheFocusFollows) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  if (!ui::accessibility::accessibilityBusAddress())
    GTEST_SKIP() << "no accessibility bus (scripts/with-session starts one)";
  ui::testing::XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X test extension";
  testing::ReaderWindow app;
  if (auto why = app.open()) GTEST_SKIP() << *why;
  auto& loop = app.loop;
  auto& host = app.host;
  ASSERT_TRUE(runUntil(
      loop, [&] { return app.shows("Register"); }, std::chrono::seconds(20)));
  SDL_Window* sdl = ui::testing::newestWindow();
  ASSERT_NE(sdl, nullptr);
  x.focus(sdl);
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
  auto tap = [&](const std::string& key) {
    x.key(key, true);
    x.key(key, false);
    x.sync();
  };
  tap("KP_Enter");
  ui::testing::runFor(loop, std::chrono::milliseconds(500));
  EXPECT_TRUE(app.shows("Register")) << "the reader's key pressed the button";
  tap("Return");
  EXPECT_TRUE(runUntil(
      loop, [&] { return app.shows("Email"); }, std::chrono::seconds(10)))
      << "Return did not reach the window";
  // The pressed button left with the landing: the panel's first control has the focus.
  EXPECT_TRUE(runUntil(
      loop, [&] { return focusedName(host->composition().rootNode()) == "Close"; }, std::chrono::seconds(10)))
      << "the focus is on " << focusedName(host->composition().rootNode());
  tap("Tab");
  run = waitClient(loop, keys);
  EXPECT_TRUE(run.ok) << run.output;
  EXPECT_EQ(focusedName(host->composition().rootNode()), "Email");
  accessibility.reset();
}

// A blind reader in the player, by the keyboard alone: Tab to Narration, Return opens its
// sheet with the focus at its first control, Escape closes it and the focus is back on
// Narration, in the window and on the bus alike.
TEST(ScreenReader, GivesTheFocusBackToNarrationWhenItsSheetCloses) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  if (!ui::accessibility::accessibilityBusAddress())
    GTEST_SKIP() << "no accessibility bus (scripts/with-session starts one)";
  ui::testing::XInput x;
  if (!x.ok() || !x.canType()) GTEST_SKIP() << "no X display with the test extension";
  testing::ReaderWindow app;
  if (auto why = app.open()) GTEST_SKIP() << *why;
  auto& loop = app.loop;
  auto& host = app.host;
  auto accessibility = std::make_unique<ui::accessibility::WindowAccessibility>(*host, kApplication, "Talvora");
  ASSERT_TRUE(runUntil(
      loop, [&] { return accessibility->connected() && app.shows("Register"); }, std::chrono::seconds(20)));
  SDL_Window* sdl = ui::testing::newestWindow();
  ASSERT_NE(sdl, nullptr);
  x.focus(sdl);
  ASSERT_TRUE(runUntil(
      loop, [&] { return host->phase().value() == ui::WindowPhase::Active; }, std::chrono::seconds(10)));

  auto tap = [&](const std::string& key) {
    x.key(key, true);
    x.key(key, false);
    x.sync();
  };
  auto focusedIs = [&](const std::string& name) {
    return runUntil(
        loop, [&] { return focusedName(host->composition().rootNode()) == name; }, std::chrono::seconds(20));
  };
  auto typeText = [&](const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const std::size_t typed = x.type(text.substr(sent));
      ASSERT_GT(typed, 0u);
      sent += typed;
      ui::testing::runFor(loop, std::chrono::milliseconds(50));
    }
  };
  // Tab until the focus is on name (the player's controls are enabled once it has opened).
  auto tabTo = [&](const std::string& name) {
    for (int i = 0; i < 40; ++i) {
      if (focusedName(host->composition().rootNode()) == name) return true;
      tap("Tab");
      ui::testing::runFor(loop, std::chrono::milliseconds(150));
    }
    return focusedName(host->composition().rootNode()) == name;
  };

  // Signed in and into the player by the keyboard.
  ASSERT_TRUE(focusedIs("Sign in"));
  tap("Return");
  ASSERT_TRUE(focusedIs("Close"));
  tap("Tab");
  ASSERT_TRUE(focusedIs("Email"));
  typeText("ann@example.com");
  tap("Tab");
  ASSERT_TRUE(focusedIs("Password"));
  typeText("a long password");
  ASSERT_TRUE(tabTo("Sign in"));
  tap("Return");
  ASSERT_TRUE(runUntil(
      loop, [&] { return app.shows("Harbour Lights"); }, std::chrono::seconds(20)))
      << "not signed in";
  ASSERT_TRUE(tabTo("Harbour Lights"));
  tap("Return");
  // The story's own control, not the header's that stayed.
  ASSERT_TRUE(focusedIs("Start or continue")) << "the focus is on " << focusedName(host->composition().rootNode());
  tap("Return");
  ASSERT_TRUE(runUntil(
      loop, [&] { return app.shows("Describe your own action"); }, std::chrono::seconds(30)));

  ASSERT_TRUE(tabTo("Narration")) << "the focus is on " << focusedName(host->composition().rootNode());
  tap("Return");
  EXPECT_TRUE(runUntil(
      loop, [&] { return app.shows("Voice volume"); }, std::chrono::seconds(10)))
      << "the narration sheet did not open";
  EXPECT_TRUE(focusedIs("Close")) << "the focus is on " << focusedName(host->composition().rootNode());
  tap("Escape");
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
