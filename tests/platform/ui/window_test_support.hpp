#pragma once
// What tests of a real window share: running the loop until a condition holds, finding a
// text on screen, and the host's window.

#include <SDL.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui::testing {

// Runs the loop until pred holds (or a generous deadline passes, for a broken display).
template <class Pred>
bool runUntil(async::MainLoop& loop, Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred() && std::chrono::steady_clock::now() < deadline) loop.context().run_for(std::chrono::milliseconds(10));
  return pred();
}

// The bounds of the node that shows text, in window pixels.
inline std::optional<Rect> boundsOfText(LayoutNode& root, const std::string& text) {
  std::vector<SemanticsNode> stack{buildSemanticsTree(root)};
  while (!stack.empty()) {
    SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    for (const auto& t : n.config.text)
      if (t == text) return n.bounds;
    for (auto& c : n.children) stack.push_back(std::move(c));
  }
  return std::nullopt;
}

// Its centre; (-1, -1) when no node shows text.
inline Offset centreOf(LayoutNode& root, const std::string& text) {
  const auto b = boundsOfText(root, text);
  return b ? Offset{(b->left + b->right) / 2, (b->top + b->bottom) / 2} : Offset{-1, -1};
}

// The host's window: the newest SDL knows of.
inline SDL_Window* newestWindow() {
  SDL_Window* found = nullptr;
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) found = w;
  return found;
}

}  // namespace talvora::ui::testing
