#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/desktop/settings_portal_stand_in.hpp"
#include "tests/platform/ui/damage_expect.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::ui {
namespace {

using testing::boundsOfText;
using testing::centreOf;
using testing::newestWindow;
using testing::runUntil;
using testing::XInput;

void Sample(MutableState<int> taps, MutableState<std::string> typed) {
  const bool dark = isSystemInDarkTheme();
  MaterialTheme(
      dark ? ColorScheme::baselineDark() : ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
        Surface({.modifier = Modifier().fillMaxSize()}, [&] {
          Column({.modifier = Modifier().fillMaxSize().padding(24_dp),
                  .verticalArrangement = Arrangement::spacedBy(12_dp)},
                 [&] {
                   Text("Talvora", {.style = theme::typography().headlineMedium});
                   Text("Taps: " + std::to_string(taps.value()));
                   Button([taps]() mutable { taps.update([](int n) { return n + 1; }); }, [] { Text("Tap"); });
                   OutlinedTextField(
                       typed.value(), [typed](const std::string& v) mutable { typed.setValue(v); },
                       {.modifier = Modifier().fillMaxWidth(), .label = std::string("Name"), .singleLine = true});
                   LinearProgressIndicator(0.6f, {.modifier = Modifier().fillMaxWidth()});
                 });
        });
      });
}

void pushButton(Uint32 type, Offset p) {
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = static_cast<Sint32>(p.x);
  e.button.y = static_cast<Sint32>(p.y);
  SDL_PushEvent(&e);
}

struct Window {
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  MutableState<int> taps = mutableStateOf(0);
  MutableState<std::string> typed = mutableStateOf(std::string());

  // False (and the test skips) without a display.
  bool open(WindowHostOptions options = {.title = "Talvora sample", .density = 2}) {
    if (testing::openHost(host, loop.executor(), std::move(options))) return false;
    host->setContent([this] { Sample(taps, typed); });
    return runUntil(loop, [&] { return host->framesDrawn() >= 1; });
  }
  Offset at(const std::string& text) { return centreOf(host->composition().rootNode(), text); }
};

TEST(WindowHost, ASampleCompositionRunsInARealWindow) {
  Window w;
  std::vector<std::string> urls;
  async::MainLoop& loop = w.loop;
  if (auto why = testing::openHost(w.host, loop.executor(), {.title = "Talvora sample", .density = 2}))
    GTEST_SKIP() << *why;
  WindowHost* host = w.host.get();
  host->deliverUrl("talvora://app/library");  // before a handler: kept for it
  host->setContent([&] { Sample(w.taps, w.typed); });
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 1 && !host->composition().needsFrame(); }));
  host->setOpenUrlHandler([&urls](const std::string& u) { urls.push_back(u); });
  EXPECT_EQ(urls, std::vector<std::string>{"talvora://app/library"});

  const Offset tap = w.at("Tap");
  ASSERT_GE(tap.x, 0);
  pushButton(SDL_MOUSEBUTTONDOWN, tap);
  pushButton(SDL_MOUSEBUTTONUP, tap);
  host->pumpEvents();
  EXPECT_EQ(w.taps.peek(), 1);
  ASSERT_TRUE(runUntil(loop, [&] { return w.at("Taps: 1").x >= 0; }));

  // The new appearance takes a frame, drawn into the same surface as the ones before.
  const std::uint64_t frames = host->framesDrawn();
  std::vector<bool> darkSeen;
  auto sub = host->darkAppearance().subscribe(loop.executor(), [&darkSeen](const bool& d) { darkSeen.push_back(d); });
  host->setDarkAppearance(!host->darkAppearance().value());
  ASSERT_TRUE(runUntil(loop, [&] { return !darkSeen.empty() && host->framesDrawn() > frames; }));
  EXPECT_EQ(host->drawingSurfacesMade(), 1u);
  const Size px = host->sizePx();
  SDL_SetWindowSize(newestWindow(), static_cast<int>(px.width) - 100, static_cast<int>(px.height) - 100);
  host->requestFrame();
  ASSERT_TRUE(runUntil(loop, [&] { return host->drawingSurfacesMade() == 2; }));

  const std::string path = (testing::snapshotDir() / "window_sample.png").string();
  ASSERT_TRUE(host->saveScreenshot(path));
  const ImageBitmap png = ImageBitmap::loadPng(path);
  EXPECT_EQ(png.width(), static_cast<int>(px.width) - 100);
  EXPECT_EQ(png.height(), static_cast<int>(px.height) - 100);
}

// The window shows what a whole repaint of the frame would draw.
void expectShownAsWholeRepaint(XInput& x, WindowHost& host, SDL_Window* window, const std::string& name) {
  x.sync();
  int width = 0, height = 0;
  const std::vector<std::uint32_t> shown = x.shownPixels(window, width, height);
  ASSERT_FALSE(shown.empty());
  const std::string path = (std::filesystem::temp_directory_path() / ("talvora_" + name + ".png")).string();
  ASSERT_TRUE(host.saveScreenshot(path));
  const ImageBitmap whole = ImageBitmap::loadPng(path);
  std::filesystem::remove(path);
  ASSERT_EQ(whole.width(), width);
  ASSERT_EQ(whole.height(), height);
  int differing = 0;
  for (int y = 0; y < height; ++y)
    for (int px = 0; px < width; ++px)
      if ((whole.pixel(px, y) & 0xFFFFFFu) != shown[static_cast<std::size_t>(y * width + px)] && differing++ == 0)
        ADD_FAILURE() << name << ": pixel " << px << "," << y << " differs";
  EXPECT_EQ(differing, 0) << name;
}

TEST(WindowHost, TheFirstFrameIsToldOnceAsSoonAsItIsPresented) {
  Window w;
  if (auto why = testing::openHost(w.host, w.loop.executor(), {.title = "Talvora first frame", .density = 2}))
    GTEST_SKIP() << *why;
  WindowHost& host = *w.host;
  std::vector<std::uint64_t> told;  // the frames drawn when told
  host.setFirstFrameListener([&] { told.push_back(host.framesDrawn()); });
  host.setContent([&] { Sample(w.taps, w.typed); });
  ASSERT_TRUE(runUntil(w.loop, [&] { return host.framesDrawn() >= 1; }));
  EXPECT_EQ(told, std::vector<std::uint64_t>{1});

  const std::uint64_t frames = host.framesDrawn();
  w.taps.setValue(3);
  ASSERT_TRUE(runUntil(w.loop, [&] { return host.framesDrawn() > frames; }));
  EXPECT_EQ(told.size(), 1u);
  // A listener that comes later hears of it at once.
  bool late = false;
  host.setFirstFrameListener([&] { late = true; });
  EXPECT_TRUE(late);
}

// Frames reach the window from an image shared with the server, or, where none can be
// shared, through the display library's window surface; either way the window shows them.
TEST(WindowHost, AFrameRepaintsAndPresentsOnlyWhatChanged) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared image" : "window surface");
    if (!shared) ::setenv("TALVORA_UI_NO_SHARED_IMAGE", "1", 1);
    Window w;
    const bool opened = w.open();
    ::unsetenv("TALVORA_UI_NO_SHARED_IMAGE");
    if (!opened) GTEST_SKIP() << "no display";
    XInput x;
    if (!x.ok()) GTEST_SKIP() << "no test extension";
    WindowHost& host = *w.host;
    SDL_Window* window = newestWindow();
    x.focus(window);
    ASSERT_TRUE(runUntil(w.loop, [&] { return !host.composition().needsFrame(); }));
    // Whatever the window manager did meanwhile, the next change is the only one.
    host.requestFrame();
    ASSERT_TRUE(runUntil(w.loop, [&] { return !host.composition().needsFrame(); }));
    expectShownAsWholeRepaint(x, host, window, "first");

    const Rect before = boundsOfText(host.composition().rootNode(), "Taps: 0").value_or(Rect{});
    const std::uint64_t frames = host.framesDrawn();
    w.taps.setValue(12);
    ASSERT_TRUE(runUntil(w.loop, [&] { return host.framesDrawn() > frames && !host.composition().needsFrame(); }));
    const Rect after = boundsOfText(host.composition().rootNode(), "Taps: 12").value_or(Rect{});
    EXPECT_TRUE(repaintedOnlyWithin(host.lastRepaint(), before, after));
    expectShownAsWholeRepaint(x, host, window, "changed_text");

    // A click through the pointer: the button's state layer comes and goes, the count changes.
    const Offset tap = w.at("Tap");
    x.moveTo(window, static_cast<int>(tap.x), static_cast<int>(tap.y));
    x.click();
    ASSERT_TRUE(runUntil(w.loop, [&] { return w.taps.peek() == 13 && !host.composition().needsFrame(); }));
    expectShownAsWholeRepaint(x, host, window, "clicked");

    // A new size takes new memory to draw into, shown whole.
    const Size px = host.sizePx();
    const std::uint64_t surfaces = host.drawingSurfacesMade();
    SDL_SetWindowSize(window, static_cast<int>(px.width) + 40, static_cast<int>(px.height) - 60);
    host.requestFrame();
    ASSERT_TRUE(runUntil(w.loop, [&] {
      return host.drawingSurfacesMade() > surfaces && host.sizePx().width == px.width + 40 &&
             !host.composition().needsFrame();
    }));
    expectShownAsWholeRepaint(x, host, window, "resized");
  }
}

// Drawing and presenting a frame reads the display connection and moves what the server
// sent meanwhile into the display library's queue: those events must be handled without
// waiting for more traffic (a click with the mouse held still, a key, a close).
TEST(WindowHost, EventsQueuedWhileAFrameIsPresentedAreHandledWithNothingAfterThem) {
  XInput x;
  Window w;
  if (!x.ok() || !w.open()) GTEST_SKIP() << "no X display with the test extension";
  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);

  const Offset tap = w.at("Tap");
  x.moveTo(window, static_cast<int>(tap.x), static_cast<int>(tap.y));
  // Hovering shows the hand over the button.
  ASSERT_TRUE(runUntil(w.loop, [&] { return w.host->pointerIcon() == PointerIcon::Hand; }));

  x.button(true);
  x.button(false);
  ASSERT_TRUE(XInput::waitQueued(window, {XInput::Kind::Press, XInput::Kind::Release}));
  w.host->requestFrame();
  EXPECT_TRUE(runUntil(
      w.loop, [&] { return w.taps.peek() == 1; }, std::chrono::seconds(3)));

  // Into the field, which takes the keyboard and shows the I-beam.
  const Offset field = w.at("Name");
  ASSERT_GE(field.x, 0);
  x.moveTo(window, static_cast<int>(field.x), static_cast<int>(field.y));
  x.button(true);
  x.button(false);
  x.focus(window);
  ASSERT_TRUE(runUntil(w.loop, [&] { return SDL_IsTextInputActive() && w.host->pointerIcon() == PointerIcon::Text; }));
  x.key("a", true);
  x.key("a", false);
  ASSERT_TRUE(XInput::waitQueued(window, {XInput::Kind::KeyDown, XInput::Kind::KeyUp}));
  w.host->requestFrame();
  EXPECT_TRUE(runUntil(
      w.loop, [&] { return w.typed.peek() == "a"; }, std::chrono::seconds(3)));

  bool quit = false;
  w.host->setQuitHandler([&quit] { quit = true; });
  x.close(window);
  ASSERT_TRUE(XInput::waitQueued(window, {XInput::Kind::Message}));
  w.host->requestFrame();
  EXPECT_TRUE(runUntil(
      w.loop, [&] { return quit; }, std::chrono::seconds(3)));
}

// What assistive technology reads follows the keyboard focus in the window itself: a click
// into the field, a click elsewhere, and Tab in and out.
TEST(WindowHost, TheFieldSaysItHasTheKeyboardWhileTheWindowGivesItTheKeys) {
  XInput x;
  Window w;
  if (!x.ok() || !w.open()) GTEST_SKIP() << "no X display with the test extension";
  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  x.focus(window);
  LayoutNode& root = w.host->composition().rootNode();
  InputRouter& input = w.host->composition().input();
  auto says = [&](const std::string& text) {
    const auto n = testing::nodeShowing(root, text);
    return n && n->config.focused;
  };
  auto press = [&](const std::string& key) {
    x.key(key, true);
    x.key(key, false);
    if (!XInput::waitQueued(window, {XInput::Kind::KeyDown, XInput::Kind::KeyUp})) return false;
    w.host->requestFrame();
    return true;
  };
  testing::Pointer pointer(x, w.loop, *w.host, window);
  EXPECT_FALSE(says("Name"));
  ASSERT_TRUE(pointer.clickInto("Name"));
  EXPECT_TRUE(says("Name"));  // as soon as the window gives it the keys, no frame later
  ASSERT_TRUE(pointer.click("Talvora"));
  ASSERT_TRUE(runUntil(w.loop, [&] { return !input.hasTextInputFocus(); }));
  EXPECT_FALSE(says("Name"));

  // The button comes first, then the field, then the button again.
  ASSERT_TRUE(press("Tab"));
  ASSERT_TRUE(runUntil(w.loop, [&] { return says("Tap"); }));
  EXPECT_FALSE(says("Name"));
  ASSERT_TRUE(press("Tab"));
  ASSERT_TRUE(runUntil(w.loop, [&] { return input.hasTextInputFocus(); }));
  EXPECT_TRUE(says("Name"));
  EXPECT_FALSE(says("Tap"));
  ASSERT_TRUE(press("Tab"));
  ASSERT_TRUE(runUntil(w.loop, [&] { return !input.hasTextInputFocus(); }));
  EXPECT_FALSE(says("Name"));
  EXPECT_TRUE(says("Tap"));
}

// A wheel turned down or to the right shows what lies further down or to the right, and the
// other way back; each notch covers the same distance. A row that scrolls only sideways
// takes turns up and down too, and Shift turns the wheel sideways: a column that scrolls
// only up and down leaves those to what lies around it.
TEST(WindowHost, TheWheelScrollsTowardWhereItTurns) {
  XInput x;
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  if (auto why = testing::openHost(host, loop.executor(), {.title = "Talvora wheel", .density = 1}))
    GTEST_SKIP() << *why;
  ScrollState* across = nullptr;
  ScrollState* down = nullptr;
  ScrollState* inner = nullptr;
  host->setContent([&] {
    across = &rememberScrollState();
    down = &rememberScrollState();
    inner = &rememberScrollState();
    Column(Modifier().fillMaxSize(), [&] {
      Row(Modifier().fillMaxWidth().height(60_dp).horizontalScroll(*across), [&] {
        for (int i = 0; i < 20; ++i) key(i, [&] { Box(Modifier().size(100_dp, 60_dp)); });
      });
      Column(Modifier().fillMaxWidth().weight(1).verticalScroll(*down), [&] {
        // A row in the column, far wider than the window, with another beside it.
        Row(Modifier().fillMaxWidth().height(100_dp).horizontalScroll(*inner), [&] {
          for (int i = 0; i < 30; ++i) key(i, [&] { Box(Modifier().size(100_dp)); });
        });
        for (int i = 0; i < 30; ++i) key(i, [&] { Box(Modifier().size(100_dp)); });
      });
    });
  });
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 1; }));
  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  x.focus(window);
  testing::Pointer pointer(x, loop, *host, window);
  const float notch = wheelStepPx(Density{1, 1});
  struct Turn {
    Offset at;
    int dx, dy;
    bool shift;
    float across, down, inner;
  };
  const Offset row{200, 30}, column{200, 400}, rowInColumn{200, 100};
  for (const Turn& t : {
           Turn{column, 0, 2, false, 0, 2, 0}, Turn{row, 3, 0, false, 3, 2, 0}, Turn{column, 0, -1, false, 3, 1, 0},
           Turn{row, -2, 0, false, 1, 1, 0}, Turn{row, 0, 2, false, 3, 1, 0},  // down is on to the right
           Turn{row, 0, -1, false, 2, 1, 0}, Turn{row, 0, 2, true, 4, 1, 0},   // Shift: sideways
           Turn{column, 0, 2, true, 4, 1, 0},                                  // the column goes only up and down
           Turn{column, 0, -1, false, 4, 0, 0}, Turn{rowInColumn, 0, 3, true, 4, 0, 3},
           Turn{rowInColumn, 0, 2, false, 4, 0, 5},  // the inner row before the column
       }) {
    SCOPED_TRACE(std::to_string(t.dx) + ", " + std::to_string(t.dy) + (t.shift ? " with Shift" : ""));
    if (t.shift) {
      x.key("Shift_L", true);
      ASSERT_TRUE(XInput::waitQueued(window, {XInput::Kind::KeyDown}));
    }
    ASSERT_TRUE(pointer.wheel(t.at, t.dx, t.dy));
    // Let go at once: the window reads the release with the turns, and the turns still go
    // sideways.
    if (t.shift) x.key("Shift_L", false);
    EXPECT_TRUE(runUntil(loop,
                         [&] {
                           return across->value() == t.across * notch && down->value() == t.down * notch &&
                                  inner->value() == t.inner * notch;
                         }))
        << across->value() << ", " << down->value() << ", " << inner->value();
  }
}

TEST(WindowHost, ATerminationSignalAsksToQuitWithNothingAfterIt) {
  Window w;
  if (!w.open()) GTEST_SKIP() << "no display";
  int quits = 0;
  w.host->setQuitHandler([&quits] { ++quits; });
  ASSERT_TRUE(runUntil(w.loop, [&] { return !w.host->composition().needsFrame(); }));
  std::raise(SIGTERM);
  EXPECT_TRUE(runUntil(
      w.loop, [&] { return quits == 1; }, std::chrono::seconds(3)));
  std::raise(SIGINT);
  EXPECT_TRUE(runUntil(
      w.loop, [&] { return quits == 2; }, std::chrono::seconds(3)));
}

// An event another thread pushes into the display library's queue arrives on no
// connection: it wakes the window all the same.
TEST(WindowHost, AnEventPushedFromAnotherThreadIsHandledWithNothingAfterIt) {
  Window w;
  if (!w.open()) GTEST_SKIP() << "no display";
  int quits = 0;
  w.host->setQuitHandler([&quits] { ++quits; });
  ASSERT_TRUE(runUntil(w.loop, [&] { return !w.host->composition().needsFrame(); }));
  testing::pushQuitFromAnotherThread();
  EXPECT_TRUE(runUntil(
      w.loop, [&] { return quits == 1; }, std::chrono::seconds(3)));
}

TEST(WindowHost, TheFirstSizeFitsTheWorkAreaAndTheDensityFollowsTheDisplay) {
  XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X display";
  x.setWorkArea(0, 40, 1280, 600);  // a panel above, a dock below
  Window w;
  const bool opened = w.open({.title = "Talvora sample", .displayDensity = [](int display) -> std::optional<float> {
                                return display == 0 ? 2 : 3;
                              }});
  x.clearWorkArea();
  if (!opened) GTEST_SKIP() << "no display";
  EXPECT_EQ(w.host->density(), 2);
  const Size first = w.host->sizePx();
  EXPECT_EQ(first.width, 780);
  EXPECT_EQ(first.height, 600);

  SDL_Event moved{};
  moved.type = SDL_WINDOWEVENT;
  moved.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
  moved.window.windowID = SDL_GetWindowID(newestWindow());
  moved.window.data1 = 1;
  SDL_PushEvent(&moved);
  w.host->pumpEvents();
  EXPECT_EQ(w.host->density(), 3);
  ASSERT_TRUE(runUntil(w.loop, [&] { return w.host->sizePx().width == 1170; }));
  EXPECT_EQ(w.host->sizePx().height, 900);  // the same size in dp
  ASSERT_TRUE(runUntil(w.loop, [&] { return !w.host->composition().needsFrame(); }));
  EXPECT_EQ(w.host->composition().environment().density.density, 3);
}

Rect boundsOfTag(LayoutNode& root, const std::string& tag) {
  std::vector<SemanticsNode> stack{buildSemanticsTree(root)};
  while (!stack.empty()) {
    SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    if (n.config.testTag == tag) return n.bounds;
    for (auto& c : n.children) stack.push_back(std::move(c));
  }
  return {};
}

TEST(WindowHost, TextTypedAtFullSpeedThroughTheKeyboardArrivesWhole) {
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  if (auto why = testing::openHost(host, loop.executor(), {.title = "Talvora typing", .density = 1}))
    GTEST_SKIP() << *why;
  XInput keyboard;
  if (!keyboard.canType()) GTEST_SKIP() << "no X test extension";
  auto text = mutableStateOf(std::string());
  host->setContent([&] {
    MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
      Surface({.modifier = Modifier().fillMaxSize()}, [&] {
        Column({.modifier = Modifier().padding(16_dp)}, [&] {
          OutlinedTextField(text.value(), [text](const std::string& v) mutable { text.setValue(v); },
                            {.modifier = Modifier().fillMaxWidth().testTag("field"), .label = "Story"});
        });
      });
    });
  });
  auto until = [&](auto pred) { return runUntil(loop, pred); };
  ASSERT_TRUE(until([&] { return host->framesDrawn() >= 1; }));
  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window, &wx, &wy);
  const Rect field = boundsOfTag(host->composition().rootNode(), "field");
  keyboard.focus(window);
  keyboard.moveTo(wx + static_cast<int>((field.left + field.right) / 2),
                  wy + static_cast<int>((field.top + field.bottom) / 2));
  // A click right after the window gains focus would be taken as the focusing click.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  until([&] { return std::chrono::steady_clock::now() > settle; });
  keyboard.click();
  ASSERT_TRUE(until([&] { return host->composition().input().hasTextInputFocus(); }));

  // Latin with accents, Arabic, Cyrillic, CJK and an emoji, with no pause between keys.
  std::string typed;
  for (int i = 0; i < 4; ++i)
    typed +=
        "Once upon a time Zo\u00EB met \u0633\u0644\u0627\u0645 and \u041F\u0440\u0438\u0432\u0435\u0442, "
        "\u4F60\u597D \U0001F642 #" +
        std::to_string(i) + ". ";
  std::size_t sent = 0;
  while (sent < typed.size()) {
    const std::size_t n = keyboard.type(typed.substr(sent));
    ASSERT_GT(n, 0u);
    sent += n;
    const std::string want = typed.substr(0, sent);
    ASSERT_TRUE(until([&] { return text.peek().size() >= want.size(); })) << text.peek();
  }
  keyboard.restoreKeyboard();
  EXPECT_EQ(text.peek(), typed);
}

TEST(WindowHost, TheComposeTableIsParsedOnceIntoAPrivateCache) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("talvora_cache_" + std::to_string(::getpid()));
  fs::remove_all(home);
  const char* before = std::getenv("XDG_CACHE_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
  ::unsetenv("XCOMPOSECACHE");
  {
    Window w;
    if (!w.open()) GTEST_SKIP() << "no display";
  }
  const fs::path dir = home / "talvora" / "compose";
  const char* chosen = std::getenv("XCOMPOSECACHE");
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(fs::path(chosen), dir);
  // The display library writes only into a directory no one else may write to.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  // It caches for ordinary users, never for root.
  if (::geteuid() != 0) {
    EXPECT_FALSE(fs::is_empty(dir));
  }

  // A directory the environment names is left as it is.
  ::setenv("XCOMPOSECACHE", "/elsewhere", 1);
  {
    Window w;
    ASSERT_TRUE(w.open());
  }
  EXPECT_STREQ(std::getenv("XCOMPOSECACHE"), "/elsewhere");
  ::unsetenv("XCOMPOSECACHE");
  if (before)
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  fs::remove_all(home);
}

TEST(WindowHost, TheDarkAppearanceCanBeForcedForTests) {
  setenv("TALVORA_DARK_APPEARANCE", "1", 1);
  EXPECT_TRUE(systemDarkAppearance());
  setenv("TALVORA_DARK_APPEARANCE", "0", 1);
  EXPECT_FALSE(systemDarkAppearance());
  unsetenv("TALVORA_DARK_APPEARANCE");
}

// With no override in the environment, the window follows the desktop's colour scheme as
// the settings portal announces it, frame and all.
TEST(WindowHost, TheDesktopsColourSchemeSwitchesTheWindowAsItChanges) {
  XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X display";
  if (!platform::desktop::connectSessionBus()) GTEST_SKIP() << "no session bus";
  struct Unset {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    Unset() {
      for (const char* name : {"TALVORA_DARK_APPEARANCE", "GTK_THEME"}) {
        const char* v = std::getenv(name);
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        ::unsetenv(name);
      }
    }
    ~Unset() {
      for (const auto& [name, v] : saved)
        if (v) ::setenv(name.c_str(), v->c_str(), 1);
    }
  } unset;
  platform::desktop::testing::SettingsPortalStandIn portal(2);
  ASSERT_TRUE(portal.owned()) << "this session has a portal of its own";
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  if (auto why = testing::openHost(host, loop.executor(),
                                   {.title = "Talvora scheme", .width = Dp(80), .height = Dp(80), .density = 1}))
    GTEST_SKIP() << *why;
  host->setContent([] {
    Spacer(
        Modifier().fillMaxSize().background(LocalSystemDarkTheme.current() ? Color(0xFF000000u) : Color(0xFFFFFFFFu)));
  });
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 1 && !host->composition().needsFrame(); }));
  EXPECT_FALSE(host->darkAppearance().value());
  SDL_Window* window = testing::newestWindow();
  ASSERT_NE(window, nullptr);
  for (const bool dark : {true, false, true}) {
    portal.set(dark ? 1 : 2);
    ASSERT_TRUE(runUntil(loop, [&] { return host->darkAppearance().value() == dark; })) << dark;
    ASSERT_TRUE(runUntil(loop, [&] { return !host->composition().needsFrame(); }));
    x.sync();
    int width = 0, height = 0;
    const std::vector<std::uint32_t> shown = x.shownPixels(window, width, height);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[static_cast<std::size_t>(height / 2 * width + width / 2)], dark ? 0x000000u : 0xFFFFFFu) << dark;
  }
  // No preference leaves the window light.
  portal.set(0);
  EXPECT_TRUE(runUntil(loop, [&] { return !host->darkAppearance().value(); }));
  host.reset();
}

}  // namespace
}  // namespace talvora::ui
