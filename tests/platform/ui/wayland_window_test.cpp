// The window host on a Wayland compositor: a compositor of the test's own (weston, nested in
// the session's X display, which gives it a seat), the display library told to take it.
// Its own program: the display library picks its display once per process.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/ui/window_test_support.hpp"

extern char** environ;

namespace talvora::ui {
namespace {

namespace fs = std::filesystem;
using testing::runUntil;

// A compositor for the test, gone with it.
class Compositor {
 public:
  Compositor() {
    const char* x11 = std::getenv("DISPLAY");
    if (!x11 || !*x11) {
      why_ = "no X display to nest a compositor in";
      return;
    }
    runtime_ = fs::temp_directory_path() / ("talvora_wayland_" + std::to_string(::getpid()));
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    const std::string socket = "talvora-test";
    std::string arg0 = "weston", backend = "--backend=x11-backend.so", pixman = "--use-pixman",
                sock = "--socket=" + socket, idle = "--idle-time=0";
    char* argv[] = {arg0.data(), backend.data(), pixman.data(), sock.data(), idle.data(), nullptr};
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawnp(&pid_, "weston", &io, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&io);
    if (rc != 0) {
      pid_ = 0;
      why_ = "no weston to test on";
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(runtime_ / socket) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(runtime_ / socket)) {
      why_ = "weston did not start";
      return;
    }
    ::setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "wayland", 1);
  }
  ~Compositor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!runtime_.empty()) fs::remove_all(runtime_, ignored);
  }
  // Why there is none, when there is none.
  const std::optional<std::string>& why() const { return why_; }

 private:
  pid_t pid_ = 0;
  fs::path runtime_;
  std::optional<std::string> why_;
};

// On Wayland the window draws its frames, sleeps while nothing happens (no polling of the
// event queue), and wakes for an event another thread pushes.
TEST(WaylandWindow, DrawsSleepsWhileIdleAndWakesForAnEventFromAnotherThread) {
  Compositor compositor;
  if (compositor.why()) GTEST_SKIP() << *compositor.why();
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  if (auto why = testing::openHost(host, loop.executor(), {.title = "Talvora on Wayland", .density = 1}))
    GTEST_SKIP() << *why;
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "wayland");
  // Video stays up for the process, as in the other window tests: the libraries it loaded
  // would otherwise be gone at exit, and what they keep would show as leaks of no module.
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  auto taps = mutableStateOf(0);
  host->setContent([&] {
    MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
      Surface({.modifier = Modifier().fillMaxSize()}, [&] { Text("Taps: " + std::to_string(taps.value())); });
    });
  });
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 1 && !host->composition().needsFrame(); }));
  const std::uint64_t frames = host->framesDrawn();
  taps.setValue(1);
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() > frames; }));

  // What the compositor says after the first frames, then nothing: the loop runs no handler.
  testing::runFor(loop, std::chrono::milliseconds(300));
  EXPECT_LE(loop.context().run_for(std::chrono::milliseconds(400)), 2u);

  int quits = 0;
  host->setQuitHandler([&quits] { ++quits; });
  testing::pushQuitFromAnotherThread();
  EXPECT_TRUE(runUntil(
      loop, [&] { return quits == 1; }, std::chrono::seconds(3)));
  host.reset();
}

}  // namespace
}  // namespace talvora::ui
