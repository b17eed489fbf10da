#pragma once
// A composition driven on the main loop's real clock without a window, for screens that
// talk to the devserver: the headless harness waits for every exchange in flight before it
// returns, so it cannot look at a screen while an answer is still on its way. Frames are
// made whenever the composition or an animation asks for one.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios::testing {

class RealLoopUi {
 public:
  explicit RealLoopUi(ui::Size windowDp = {390, 844}, float density = 2) : density_(density) {
    window_ = {windowDp.width * density, windowDp.height * density};
    composition_.setErrorHandler([this](std::exception_ptr e) { failures.push_back(e); });
    composition_.setEnvironment(ui::Environment{ui::Density{density, 1}});
  }
  ~RealLoopUi() {
    composition_.setContent([] {});
  }

  platform::async::Executor executor() { return loop_.executor(); }
  ui::Composition& composition() { return composition_; }
  void setContent(std::function<void()> content) { composition_.setContent(std::move(content)); }

  // Runs the loop, with frames, until done() holds or the limit passes; every(), when
  // given, looks at each frame on the way.
  template <class Done>
  bool runUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10),
                const std::function<void()>& every = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      pump();
      if (every) every();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }
  void runFor(std::chrono::milliseconds span, const std::function<void()>& every = {}) {
    runUntil([] { return false; }, span, every);
  }

  ui::SemanticsNode tree(bool merged = false) { return ui::buildSemanticsTree(composition_.rootNode(), merged); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    collect(tree(), [&](const ui::SemanticsNode& n) {
      if (!n.config.text.empty()) out.push_back(n.config.text.front());
    });
    return out;
  }
  bool shows(const std::string& text) {
    for (const auto& t : texts())
      if (t == text) return true;
    return false;
  }
  bool spinner() {
    bool found = false;
    collect(tree(), [&](const ui::SemanticsNode& n) { found = found || n.config.role == ui::Role::ProgressIndicator; });
    return found;
  }
  // A press and release at the middle of the node that shows text (its clickable parent
  // takes it); false when nothing shows it.
  bool click(const std::string& text, int times = 1) {
    std::optional<ui::Rect> bounds;
    collect(tree(), [&](const ui::SemanticsNode& n) {
      if (!bounds && !n.config.text.empty() && n.config.text.front() == text) bounds = n.bounds;
    });
    if (!bounds) return false;
    const ui::Offset centre{(bounds->left + bounds->right) / 2, (bounds->top + bounds->bottom) / 2};
    for (int i = 0; i < times; ++i) {
      composition_.input().pointerDown(centre);
      composition_.input().pointerUp(centre);
    }
    return true;
  }
  // Replaces the text of the screen's one text field, as the platform's text service does.
  bool setFieldText(const std::string& text) {
    std::function<bool(const std::string&)> setText;
    collect(tree(), [&](const ui::SemanticsNode& n) {
      if (!setText && n.config.setText) setText = n.config.setText;
    });
    return setText && setText(text);
  }

  std::vector<std::exception_ptr> failures;

 private:
  template <class F>
  static void collect(const ui::SemanticsNode& n, F&& f) {
    f(n);
    for (const auto& c : n.children) collect(c, f);
  }
  void pump() {
    loop_.context().run_for(std::chrono::milliseconds(4));
    auto& clock = ui::frameClock(loop_.executor());
    if (clock.hasAwaiters())
      clock.sendFrame(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count());
    if (composition_.needsFrame()) composition_.frame(window_, nullptr);
  }

  platform::async::MainLoop loop_;
  ui::Composition composition_{loop_.executor()};
  float density_;
  ui::Size window_;
};

}  // namespace talvora::shared::ios::testing
