// Response: from a click sent to the display server to the changed pixels on screen, in a
// real window (a virtual X server under scripts/with-session). The click goes through the
// server's test extension on a connection of the benchmark's own; the end is when that
// connection reads the new colour back from the window. Each click starts from an idle
// window; a second run holds the button as a person does. The counters split the time into its steps (milliseconds,
// means):
//   read      click sent -> the host's pump read it
//   dispatch  read -> the click handler ran
//   wait      handler -> the frame started (the display's next frame time)
//   compose   recomposition and layout
//   draw      drawing the damaged part
//   present   putting it on the window, until the server has read it
//   shown     presented -> the benchmark's connection reads the new pixels
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"

// Last: the X11 headers define macros (None, Bool, Status) that clash with C++ names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace talvora::ui;
namespace async = ::talvora::platform::async;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A screen of some weight: a header, a button that swaps the colour of a panel, and rows of
// text below.
void Screen(MutableState<int> clicks, Clock::time_point& clickedAt) {
  MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
    Surface({.modifier = Modifier().fillMaxSize()}, [&] {
      Column({.modifier = Modifier().fillMaxSize().padding(16_dp), .verticalArrangement = Arrangement::spacedBy(8_dp)},
             [&] {
               Text("Response", {.style = theme::typography().headlineMedium});
               Button(
                   [clicks, &clickedAt]() mutable {
                     clickedAt = Clock::now();
                     clicks.update([](int n) { return n + 1; });
                   },
                   [] { Text("Swap"); });
               const bool odd = clicks.value() % 2 == 1;
               Box(Modifier().fillMaxWidth().height(80_dp).background(odd ? Color(0xFF2040C0u) : Color(0xFFC04020u)));
               for (int i = 0; i < 24; ++i)
                 key(i, [&] { Text("Row " + std::to_string(i) + " of the list under the panel, with some words"); });
             });
    });
  });
}

struct Display {
  ::Display* x = XOpenDisplay(nullptr);
  ~Display() {
    if (x) XCloseDisplay(x);
  }
};

void BM_ClickToChangedPixels(benchmark::State& state) {
  const std::chrono::milliseconds hold(state.range(0));
  Display d;
  int ev = 0, er = 0, major = 0, minor = 0;
  if (!d.x || !XTestQueryExtension(d.x, &ev, &er, &major, &minor)) {
    state.SkipWithError("no X display with the test extension");
    return;
  }
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  try {
    host = std::make_unique<WindowHost>(loop.executor(), WindowHostOptions{.title = "Talvora response", .density = 1});
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  auto clicks = mutableStateOf(0);
  Clock::time_point clickedAt{};
  host->setContent([&] { Screen(clicks, clickedAt); });
  auto runUntil = [&](auto pred, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!pred() && Clock::now() < deadline) loop.context().run_one_for(std::chrono::milliseconds(1));
    return pred();
  };
  if (!runUntil([&] { return host->framesDrawn() >= 1 && !host->composition().needsFrame(); },
                std::chrono::seconds(10))) {
    state.SkipWithError("no first frame");
    return;
  }
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) window = w;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    state.SkipWithError("not an X11 window");
    return;
  }
  const ::Window xid = info.info.x11.window;
  XRaiseWindow(d.x, xid);
  XSync(d.x, False);

  // Where the button and the panel are, in window pixels.
  auto centreOf = [&](auto match) {
    std::vector<SemanticsNode> stack{buildSemanticsTree(host->composition().rootNode())};
    while (!stack.empty()) {
      SemanticsNode n = std::move(stack.back());
      stack.pop_back();
      if (match(n)) return Offset{(n.bounds.left + n.bounds.right) / 2, (n.bounds.top + n.bounds.bottom) / 2};
      for (auto& c : n.children) stack.push_back(std::move(c));
    }
    return Offset{-1, -1};
  };
  const Offset button =
      centreOf([](const SemanticsNode& n) { return !n.config.text.empty() && n.config.text[0] == "Swap"; });
  const Offset row = centreOf([](const SemanticsNode& n) {
    return !n.config.text.empty() && n.config.text[0] == "Row 0 of the list under the panel, with some words";
  });
  const int panelX = static_cast<int>(button.x);
  const int panelY = static_cast<int>((button.y + row.y) / 2);  // the panel lies between them
  int wx = 0, wy = 0;
  ::Window child = 0;
  XTranslateCoordinates(d.x, xid, DefaultRootWindow(d.x), static_cast<int>(button.x), static_cast<int>(button.y), &wx,
                        &wy, &child);
  XTestFakeMotionEvent(d.x, DefaultScreen(d.x), wx, wy, CurrentTime);
  XSync(d.x, False);
  auto shownPixel = [&] {
    XImage* image = XGetImage(d.x, xid, panelX, panelY, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0ul;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFFul;
    XDestroyImage(image);
    return p;
  };

  std::vector<double> totals;
  double read = 0, dispatch = 0, wait = 0, compose = 0, draw = 0, present = 0, shown = 0;
  for (auto _ : state) {
    // From an idle window: the hover and the last press have settled.
    runUntil([] { return false; }, std::chrono::milliseconds(30));
    runUntil([&] { return !host->composition().needsFrame(); }, std::chrono::seconds(2));
    runUntil([] { return false; }, std::chrono::milliseconds(30));
    const int before = clicks.peek();
    const unsigned long want = (before + 1) % 2 == 1 ? 0x2040C0ul : 0xC04020ul;
    if (hold.count() > 0) {
      // A person's click: the press shows its state layer, whose motion runs on frames
      // while the button is held; the click counts from the release.
      XTestFakeButtonEvent(d.x, 1, True, CurrentTime);
      XFlush(d.x);
      runUntil([] { return false; }, hold);
    }
    const std::uint64_t framesBefore = host->framesDrawn();
    const Clock::time_point sent = Clock::now();
    if (hold.count() == 0) XTestFakeButtonEvent(d.x, 1, True, CurrentTime);
    XTestFakeButtonEvent(d.x, 1, False, CurrentTime);
    XFlush(d.x);
    // The first frame after the click that read it, and the first that drew the change.
    WindowHost::FrameTimes first{}, change{};
    std::uint64_t seen = framesBefore;
    bool done = false;
    const auto deadline = sent + std::chrono::seconds(2);
    while (!done && Clock::now() < deadline) {
      loop.context().run_one_for(std::chrono::milliseconds(1));
      if (host->framesDrawn() == seen) continue;
      seen = host->framesDrawn();
      const WindowHost::FrameTimes& t = host->lastFrameTimes();
      if (first.input == Clock::time_point{} && t.input >= sent) first = t;
      if (clicks.peek() == before || t.composed < clickedAt) continue;
      change = t;
      // The frame is presented: the server has the pixels; read them back.
      while (shownPixel() != want && Clock::now() < deadline) {}
      done = true;
    }
    const Clock::time_point end = Clock::now();
    if (!done) {
      state.SkipWithError("the change never reached the screen");
      return;
    }
    const Clock::time_point readAt = first.input != Clock::time_point{} ? first.input : change.input;
    read += ms(readAt - sent);
    dispatch += ms(clickedAt - readAt);
    wait += std::max(0.0, ms(change.started - clickedAt));
    compose += ms(change.composed - std::max(change.started, clickedAt));
    draw += ms(change.drawn - change.composed);
    present += ms(change.presented - change.drawn);
    shown += ms(end - change.presented);
    totals.push_back(ms(end - sent));
    state.SetIterationTime(std::chrono::duration<double>(end - sent).count());
  }
  const double n = static_cast<double>(totals.size());
  std::sort(totals.begin(), totals.end());
  state.counters["read_ms"] = read / n;
  state.counters["dispatch_ms"] = dispatch / n;
  state.counters["wait_ms"] = wait / n;
  state.counters["compose_ms"] = compose / n;
  state.counters["draw_ms"] = draw / n;
  state.counters["present_ms"] = present / n;
  state.counters["shown_ms"] = shown / n;
  state.counters["min_ms"] = totals.front();
  state.counters["median_ms"] = totals[totals.size() / 2];
  state.counters["max_ms"] = totals.back();
}
// The argument: how long the button is held, in milliseconds (0: pressed and released at
// once, as a synthetic click; 80: about a person's click).
BENCHMARK(BM_ClickToChangedPixels)
    ->ArgName("hold_ms")
    ->Arg(0)
    ->Arg(80)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

}  // namespace
