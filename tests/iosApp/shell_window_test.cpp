// The shell in a real window (a virtual X server in CI): the window's focus, hiding and
// showing reach the router as phases, and a later start of the program hands its URL to
// the running instance over the session bus.

#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>

#include "iosApp/Sources/Common/talvora_root_view.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/desktop/application_service.hpp"
#include "platform/desktop/session_bus.hpp"
#include "platform/text/uuid.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/iosApp/x11_stacking.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::ios {
namespace {

using ui::testing::runUntil;

std::string freshId() {
  std::string id = "dev.talvora.shelltest.t" + platform::text::randomUuidV4();
  for (char& c : id)
    if (c == '-') c = '_';
  return id;
}

// Makes dir a bundle of a fresh identifier, with only its Info.plist (and the entries of
// extra, as plist text); the identifier.
std::string writeBundle(const std::filesystem::path& dir, const std::string& extra = "") {
  std::string id = freshId();
  std::ofstream(dir / "Info.plist") << "<plist><dict><key>CFBundleIdentifier</key><string>" + id + "</string>" + extra +
                                           "</dict></plist>";
  return id;
}

// Runs the program to its end, with the environment's variables set as NAME=value in
// settings and its standard error into errors when given; its exit status, or -1 when it
// did not end in time.
int runProgram(const std::vector<std::string>& args, std::chrono::seconds limit,
               const std::vector<std::string>& settings = {}, const std::filesystem::path& errors = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string& s) {
      return entry.substr(0, entry.find('=') + 1) == std::string_view(s).substr(0, s.find('=') + 1);
    });
    if (!replaced) envp.push_back(*e);
  }
  for (const auto& s : settings) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  const int errorsFd = errors.empty() ? -1 : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (errorsFd >= 0) ::dup2(errorsFd, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (errorsFd >= 0) ::close(errorsFd);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// Starts the program over the bundle in dir to save its landing as picture and quit; its
// exit status, as runProgram has it.
int runToLanding(const std::filesystem::path& dir, const std::filesystem::path& picture,
                 const std::vector<std::string>& settings = {}, const std::filesystem::path& errors = {}) {
  return runProgram(
      {TALVORA_READER_PROGRAM, "--bundle", dir.string(), "--screenshot", picture.string(), "--quit-after-screenshot"},
      std::chrono::seconds(60), settings, errors);
}

std::string textOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Why the program cannot start here (the test skips with that): no display for x to reach,
// or no session bus.
std::optional<std::string> noDesktop(const ui::testing::XInput& x) {
  if (!x.ok()) return "no X display";
  if (!platform::desktop::connectSessionBus()) return "no session bus";
  return std::nullopt;
}

TEST(ShellWindow, PhasesAndALaterStartsUrlReachTheRouter) {
  ui::testing::XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  if (!platform::desktop::connectSessionBus()) GTEST_SKIP() << "no session bus";
  platform::async::MainLoop loop;
  std::unique_ptr<ui::WindowHost> host;
  if (auto why = ui::testing::openHost(host, loop.executor(), {.title = "Talvora shell"})) GTEST_SKIP() << *why;
  talvora::testing::TempDir dir;
  const std::string id = writeBundle(dir.path());
  const auto bundle = platform::bundle::Bundle::at(dir.path());

  auto router = std::make_shared<shared::ios::IosDeepLinkRouter>();
  auto entry = [](const std::string&, const std::string&, const std::string&, shared::ios::IosDeepLinkRouter&) {
    return HostedViewController{nullptr, [] { ui::Text("Hosted"); }};
  };
  TalvoraHostView view(false, router);
  WindowHostShellWindow window(*host);
  view.show(window, bundle, {entry, entry}, "https://api.staging.example");
  auto service = platform::desktop::ApplicationService::start(id, loop.executor(),
                                                              {.open =
                                                                   [&](std::vector<std::string> urls) {
                                                                     for (const auto& u : urls) host->deliverUrl(u);
                                                                   },
                                                               .activate = [&] { host->raise(); }});
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() > 0; }));
  SDL_Window* sdl = ui::testing::newestWindow();
  ASSERT_NE(sdl, nullptr);

  ASSERT_TRUE(runUntil(loop, [&] {
    if (host->phase().value() != ui::WindowPhase::Active) x.focus(sdl);
    return host->phase().value() == ui::WindowPhase::Active;
  }));
  // The phase the window had when it was shown counted nothing; the first focus may have.
  const std::int64_t foreground = router->foregroundCount().value();
  EXPECT_LE(foreground, 1);
  EXPECT_EQ(router->backgroundCount().value(), 0);
  // Showing and hiding from here may leave their events in SDL's queue, which the host reads
  // only when the display has more: pump them.
  SDL_HideWindow(sdl);
  ASSERT_TRUE(runUntil(loop, [&] {
    host->pumpEvents();
    return router->backgroundCount().value() == 1;
  }));
  SDL_ShowWindow(sdl);
  // Focus can be given only once the window is mapped again.
  ASSERT_TRUE(runUntil(loop, [&] {
    host->pumpEvents();
    return host->phase().value() != ui::WindowPhase::Background;
  }));
  ASSERT_TRUE(runUntil(loop,
                       [&] {
                         host->pumpEvents();
                         if (host->phase().value() != ui::WindowPhase::Active) x.focus(sdl);
                         return router->foregroundCount().value() > foreground;
                       }))
      << "phase " << static_cast<int>(host->phase().value()) << ", foreground " << router->foregroundCount().value()
      << " from " << foreground;
  EXPECT_EQ(router->backgroundCount().value(), 1);

  // The program started again for this bundle ends at once, its URL handed over.
  int status = -2;
  std::thread second([&] {
    status = runProgram(
        {TALVORA_READER_PROGRAM, "--bundle", dir.path().string(), "--open-url", "talvora://app/stories/abc?x=1#top"},
        std::chrono::seconds(20));
  });
  const bool routed = runUntil(
      loop, [&] { return router->route().value() == std::optional<std::string>("stories/abc"); },
      std::chrono::seconds(20));
  second.join();
  EXPECT_TRUE(routed);
  EXPECT_EQ(status, 0);

  // Started again without a URL, the program brings the running window to the front: here
  // above another window opened over it.
  SDL_Window* cover = SDL_CreateWindow("cover", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 200, 200, 0);
  ASSERT_NE(cover, nullptr);
  ASSERT_GT(testing::stackingPlace(cover), testing::stackingPlace(sdl));
  status = -2;
  std::thread third([&] {
    status = runProgram({TALVORA_READER_PROGRAM, "--bundle", dir.path().string()}, std::chrono::seconds(20));
  });
  const bool raised = runUntil(
      loop, [&] { return testing::stackingPlace(sdl) > testing::stackingPlace(cover); }, std::chrono::seconds(20));
  third.join();
  EXPECT_TRUE(raised);
  EXPECT_EQ(status, 0);
  SDL_DestroyWindow(cover);
  service.reset();
  view.dismantle();
  host.reset();
}

TEST(ShellWindow, TheProgramDrawsItsLandingSavesAPictureAndEndsCleanly) {
  ui::testing::XInput x;
  if (auto why = noDesktop(x)) GTEST_SKIP() << *why;
  talvora::testing::TempDir dir;
  writeBundle(dir.path());
  const auto picture = dir.path() / "landing.png";
  // Under the sanitizers a leak at exit would end it with another status.
  EXPECT_EQ(runToLanding(dir.path(), picture), 0);
  const ui::ImageBitmap shown = ui::ImageBitmap::loadPng(picture.string());
  ASSERT_FALSE(shown.empty());
  EXPECT_GT(shown.width(), 100);
}

// The database opens beside the window; one that cannot be used still stops the start
// before the landing, with the reason.
TEST(ShellWindow, ADatabaseThatCannotBeUsedStopsTheStart) {
  ui::testing::XInput x;
  if (auto why = noDesktop(x)) GTEST_SKIP() << *why;
  talvora::testing::TempDir dir;
  writeBundle(dir.path());
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(data / "talvora" / "databases");
  std::ofstream(data / "talvora" / "databases" / "talvora.db") << std::string(8192, 'Z');
  const auto picture = dir.path() / "landing.png";
  const auto errors = dir.path() / "errors.txt";
  EXPECT_EQ(runToLanding(dir.path(), picture, {"XDG_DATA_HOME=" + data.string()}, errors), 1);
  const std::string said = textOf(errors);
  EXPECT_NE(said.find("talvora-reader: "), std::string::npos) << said;
  EXPECT_NE(said.find("not a database"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(picture));
}

// A base URL the client refuses ends the start with the setting named and why, as an
// unusable database does: status 1, no abort.
TEST(ShellWindow, ARefusedApiBaseUrlStopsTheStartWithTheReason) {
  ui::testing::XInput x;
  if (auto why = noDesktop(x)) GTEST_SKIP() << *why;
  const struct {
    std::string url;
    std::string shown;
    std::string why;
  } cases[] = {
      {"http://api.talvora.example", "http://api.talvora.example", "must use https"},
      {" https://api.talvora.example", " https://api.talvora.example", "scheme://host[:port]"},
      {"https://user:secret@api.talvora.example", "https://***@api.talvora.example", "scheme://host[:port]"},
      {"", "", "scheme://host[:port]"},
  };
  for (const auto& c : cases) {
    talvora::testing::TempDir dir;
    writeBundle(dir.path(), "<key>API_BASE_URL</key><string>" + c.url + "</string>");
    const auto picture = dir.path() / "landing.png";
    const auto errors = dir.path() / "errors.txt";
    EXPECT_EQ(runToLanding(dir.path(), picture, {"XDG_DATA_HOME=" + (dir.path() / "data").string()}, errors), 1)
        << "'" << c.url << "'";
    const std::string said = textOf(errors);
    EXPECT_NE(said.find("talvora-reader: the bundle's setting API_BASE_URL \"" + c.shown + "\""), std::string::npos)
        << said;
    EXPECT_NE(said.find(c.why), std::string::npos) << said;
    EXPECT_EQ(said.find("secret"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(picture)) << c.url;
  }
}

}  // namespace
}  // namespace talvora::ios
