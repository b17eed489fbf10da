// The window host on a Wayland compositor: a compositor of the test's own (weston, nested in
// the session's X display, which gives it a seat), the display library told to take it.
// Its own program: the display library picks its display once per process.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

extern char** environ;

namespace talvora::ui {
namespace {

namespace fs = std::filesystem;
using testing::runUntil;

// A compositor for the program, gone with it; `options` for its output (its scale, its size
// in points). One for all tests: the display library keeps its connection for the process.
class Compositor {
 public:
  explicit Compositor(std::vector<std::string> options) {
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
    std::vector<char*> argv{arg0.data(), backend.data(), pixman.data(), sock.data(), idle.data()};
    for (auto& o : options) argv.push_back(o.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawnp(&pid_, "weston", &io, nullptr, argv.data(), environ);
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
    // The compositor decorates no windows and has no decoration library's plug-in here: the
    // library's fallback then crashes the display library (2.26) in a second window's
    // configure, so the display library's own toplevels are used instead.
    ::setenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0", 1);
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

// Twice as fine as its points; its window, 1200 by 960 pixels, fits the session's screen,
// where the tests read it.
const Compositor& compositor() {
  static const Compositor c({"--scale=2", "--width=600", "--height=480"});
  return c;
}

// On Wayland the window draws its frames, sleeps while nothing happens (no polling of the
// event queue), and wakes for an event another thread pushes.
TEST(WaylandWindow, DrawsSleepsWhileIdleAndWakesForAnEventFromAnotherThread) {
  if (compositor().why()) GTEST_SKIP() << *compositor().why();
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

// Where `colour` first shows in a picture of `width` pixels a row, and how far it runs to the
// right and down from there.
struct Found {
  int x = -1, y = -1, width = 0, height = 0;
};
Found find(const std::vector<std::uint32_t>& pixels, int width, std::uint32_t colour) {
  Found f;
  const int height = static_cast<int>(pixels.size()) / width;
  auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x]; };
  for (int y = 0; y < height && f.x < 0; ++y)
    for (int x = 0; x < width; ++x)
      if (at(x, y) == colour) {
        f.x = x;
        f.y = y;
        break;
      }
  if (f.x < 0) return f;
  while (f.x + f.width < width && at(f.x + f.width, f.y) == colour) ++f.width;
  while (f.y + f.height < height && at(f.x, f.y + f.height) == colour) ++f.height;
  return f;
}

void savePng(const std::vector<std::uint32_t>& pixels, int width, int height, const fs::path& path) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  const int stride = cairo_image_surface_get_stride(image);
  cairo_surface_flush(image);
  for (int y = 0; y < height; ++y)
    std::memcpy(cairo_image_surface_get_data(image) + static_cast<std::ptrdiff_t>(y) * stride,
                pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                static_cast<std::size_t>(width) * 4);
  cairo_surface_mark_dirty(image);
  cairo_surface_write_to_png(image, path.c_str());
  cairo_surface_destroy(image);
}

// The compositor's output is twice as fine as its points: the window takes density 2 from it
// (the desktop's own settings still win), draws each of its pixels (stripes one pixel wide
// come out one pixel wide, not doubled by the compositor), and a click lands where it shows.
TEST(WaylandWindow, FollowsTheOutputScaleDrawsEveryPixelAndMapsClicks) {
  ::unsetenv("TALVORA_UI_DENSITY");
  ::unsetenv("GDK_SCALE");
  if (compositor().why()) GTEST_SKIP() << *compositor().why();
  testing::XInput input;
  if (!input.ok()) GTEST_SKIP() << "no test extension";
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  if (auto why = testing::openHost(host, loop.executor(),
                                   {.title = "Talvora at scale 2", .width = Dp{200}, .height = Dp{150}}))
    GTEST_SKIP() << *why;
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "wayland");
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  EXPECT_EQ(host->density(), 2.0f);
  EXPECT_EQ(host->sizePx(), (Size{400, 300}));

  constexpr std::uint32_t magenta = 0xFF00FF;
  int taps = 0;
  host->setContent([&] {
    Box(Modifier().fillMaxSize().background(Color::white()).drawBehind([](DrawScope& d) {
      Canvas& c = d.canvas();
      // A 40 dp square to find the window by, then stripes of single pixels beside it.
      c.drawRect({d.px(Dp{10}), d.px(Dp{10}), d.px(Dp{50}), d.px(Dp{50})}, Brush::solid(Color(magenta | 0xFF000000u)));
      for (float x = d.px(Dp{60}) + 1; x < d.px(Dp{100}); x += 2)
        c.drawRect({x, d.px(Dp{10}), x + 1, d.px(Dp{50})}, Brush::solid(Color::black()));
    }),
        [&] {
          Box(Modifier().offset(Dp{110}, Dp{10}).size(Dp{40}).background(Color(0xFF0000FFu)).clickable([&] {
            ++taps;
          }));
        });
  });
  const int screenW = 1200, screenH = 960;
  std::vector<std::uint32_t> screen;
  Found marker;
  ASSERT_TRUE(runUntil(loop, [&] {
    screen = input.screenPixels(0, 0, screenW, screenH);
    if (screen.empty()) return false;
    marker = find(screen, screenW, magenta);
    return marker.width >= 80;
  })) << "the frame never showed";
  EXPECT_EQ(marker.width, 80);
  EXPECT_EQ(marker.height, 80);
  const int left = marker.x - 20, top = marker.y - 20;  // the window's first pixel
  auto shown = [&](int x, int y) {
    return screen[static_cast<std::size_t>(top + y) * static_cast<std::size_t>(screenW) +
                  static_cast<std::size_t>(left + x)];
  };
  int wrong = 0;
  for (int x = 120; x < 200; ++x)
    if (shown(x, 60) != (x % 2 ? 0x000000u : 0xFFFFFFu)) ++wrong;
  EXPECT_EQ(wrong, 0) << "stripes one pixel wide are not shown one pixel wide";
  savePng(screen, screenW, screenH, testing::snapshotDir() / "wayland_scale2_screen.png");

  // This compositor exports no toplevels: no parent for another program's dialog, and the
  // asking leaves the window's events to it (the click below is still handled).
  EXPECT_EQ(host->foreignHandle(), "");

  // The middle of the blue square (130, 30 dp); in points, where the compositor's pointer
  // is counted, that is (130, 30), a place in the stripes if taken for pixels.
  // The compositor's X11 backend moves its pointer by how far the X pointer went since it
  // entered the compositor's window: the pointer leaves that window first, so that its way
  // in is an entry there, wherever an earlier program left it.
  input.moveTo(screenW + 40, screenH + 40);
  testing::runFor(loop, std::chrono::milliseconds(100));
  input.moveTo(left + 260, top + 60);
  testing::runFor(loop, std::chrono::milliseconds(100));
  input.click();
  EXPECT_TRUE(runUntil(
      loop, [&] { return taps == 1; }, std::chrono::seconds(3)));
  host.reset();

  // GDK_SCALE wins over the output's scale: frames of 3 pixels a dp, on an output of 2.
  ::setenv("GDK_SCALE", "3", 1);
  std::unique_ptr<WindowHost> scaled;
  auto why = testing::openHost(scaled, loop.executor(),
                               {.title = "Talvora at GDK_SCALE 3", .width = Dp{200}, .height = Dp{150}});
  ::unsetenv("GDK_SCALE");
  ASSERT_FALSE(why) << *why;
  EXPECT_EQ(scaled->density(), 3.0f);
  EXPECT_EQ(scaled->sizePx(), (Size{600, 450}));
}

}  // namespace
}  // namespace talvora::ui
