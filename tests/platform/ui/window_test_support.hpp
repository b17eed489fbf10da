#pragma once
// What tests of a real window share: opening a host, running the loop until a condition
// holds, finding a text on screen, the host's window, clicking in it and where pictures go.

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::ui::testing {

// Opens host, or says why no window can open; the test skips with that, as a skip works
// only in the test's own body:
//   if (auto why = openHost(host, loop.executor(), {...})) GTEST_SKIP() << *why;
inline std::optional<std::string> openHost(std::unique_ptr<WindowHost>& host, async::Executor executor,
                                           WindowHostOptions options) {
  try {
    host = std::make_unique<WindowHost>(std::move(executor), std::move(options));
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Where a test keeps the pictures of its window for a person to look at.
inline std::filesystem::path snapshotDir() {
  const char* dir = std::getenv("TALVORA_UI_SNAPSHOT_DIR");
  std::filesystem::path path = dir && *dir ? dir : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(path);
  return path;
}

// Runs the loop until pred holds (or a generous deadline passes, for a broken display).
template <class Pred>
bool runUntil(async::MainLoop& loop, Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred() && std::chrono::steady_clock::now() < deadline) loop.context().run_for(std::chrono::milliseconds(10));
  return pred();
}

// Runs the loop for that long.
inline void runFor(async::MainLoop& loop, std::chrono::milliseconds span) {
  runUntil(
      loop, [] { return false; }, span);
}

// The node that shows text, as assistive technology reads it.
inline std::optional<SemanticsNode> nodeShowing(LayoutNode& root, const std::string& text) {
  std::vector<SemanticsNode> stack{buildSemanticsTree(root)};
  while (!stack.empty()) {
    SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    for (const auto& t : n.config.text)
      if (t == text) return n;
    for (auto& c : n.children) stack.push_back(std::move(c));
  }
  return std::nullopt;
}

// Its bounds, in window pixels.
inline std::optional<Rect> boundsOfText(LayoutNode& root, const std::string& text) {
  const auto n = nodeShowing(root, text);
  return n ? std::optional<Rect>(n->bounds) : std::nullopt;
}

inline Offset centreOf(const Rect& b) { return {(b.left + b.right) / 2, (b.top + b.bottom) / 2}; }

// Its centre; (-1, -1) when no node shows text.
inline Offset centreOf(LayoutNode& root, const std::string& text) {
  const auto b = boundsOfText(root, text);
  return b ? centreOf(*b) : Offset{-1, -1};
}

// The host's window: the newest SDL knows of.
inline SDL_Window* newestWindow() {
  SDL_Window* found = nullptr;
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) found = w;
  return found;
}

// Pushes a quit request into the display library's queue from a thread of its own, as a
// library's worker would.
inline void pushQuitFromAnotherThread() {
  std::thread([] {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }).join();
}

// A person's pointer on the host's window, through the display's test extension.
class Pointer {
 public:
  Pointer(XInput& x, async::MainLoop& loop, WindowHost& host, SDL_Window* window)
      : x_(x), loop_(loop), host_(host), window_(window) {}

  // Presses and releases the button at p (window pixels) and has the host read them with
  // its next frame; false when they never reached the window.
  [[nodiscard]] bool clickAt(Offset p) {
    x_.moveTo(window_, static_cast<int>(p.x), static_cast<int>(p.y));
    x_.button(true);
    x_.button(false);
    if (!XInput::waitQueued(window_, {XInput::Kind::Press, XInput::Kind::Release})) return false;
    host_.requestFrame();
    return true;
  }

  // Presses at from, moves to to in steps a frame apart, as a finger or a held mouse drags,
  // and lets go there; false when the input never reached the window.
  [[nodiscard]] bool drag(Offset from, Offset to, int steps = 10) {
    x_.moveTo(window_, static_cast<int>(from.x), static_cast<int>(from.y));
    x_.button(true);
    if (!XInput::waitQueued(window_, {XInput::Kind::Press})) return false;
    host_.requestFrame();
    runFor(loop_, std::chrono::milliseconds(16));
    for (int i = 1; i <= steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      x_.moveTo(window_, static_cast<int>(from.x + (to.x - from.x) * f),
                static_cast<int>(from.y + (to.y - from.y) * f));
      if (!XInput::waitQueued(window_, {XInput::Kind::Motion})) return false;
      host_.requestFrame();
      runFor(loop_, std::chrono::milliseconds(16));
    }
    x_.button(false);
    if (!XInput::waitQueued(window_, {XInput::Kind::Release})) return false;
    host_.requestFrame();
    return true;
  }

  // Turns the wheel over p: notches to the right (dx) and down (dy), negative the other way.
  [[nodiscard]] bool wheel(Offset p, int dx, int dy) {
    x_.moveTo(window_, static_cast<int>(p.x), static_cast<int>(p.y));
    x_.wheel(dx, dy);
    if (!XInput::waitQueued(window_, {XInput::Kind::Press, XInput::Kind::Release})) return false;
    host_.requestFrame();
    return true;
  }

  // Clicks the node that shows text once it is enabled and has held its place for a moment;
  // false when that did not come within limit. A screen that is still opening moves what it
  // shows: a click where a text was lands on whatever took its place (the player's pause
  // button, which pauses the session, where its input field stood a frame before).
  [[nodiscard]] bool click(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    constexpr auto still = std::chrono::milliseconds(200);
    bool holding = false;
    Rect held{};
    auto since = std::chrono::steady_clock::now();
    const bool settled = runUntil(
        loop_,
        [&] {
          const auto n = nodeShowing(host_.composition().rootNode(), text);
          const auto now = std::chrono::steady_clock::now();
          if (!n || n->config.disabled) {
            holding = false;
          } else if (!holding || held != n->bounds) {
            holding = true;
            held = n->bounds;
            since = now;
          }
          return holding && now - since >= still;
        },
        limit);
    return settled && clickAt(centreOf(held));
  }

  // Clicks into the field labelled label and waits until the window takes text; the focus
  // moves once the loop has read the press, and keys typed before then go to the field that
  // had it.
  [[nodiscard]] bool clickInto(const std::string& label, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!click(label, limit)) return false;
    runFor(loop_, std::chrono::milliseconds(300));
    return runUntil(loop_, [&] { return host_.composition().input().hasTextInputFocus(); });
  }

 private:
  XInput& x_;
  async::MainLoop& loop_;
  WindowHost& host_;
  SDL_Window* window_;
};

}  // namespace talvora::ui::testing
