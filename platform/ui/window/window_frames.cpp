// The window host's frames: one is drawn only while the composition is invalid or someone
// waits for a frame, at most at the display's rate, after the coroutines the frame resumed.

#include <algorithm>
#include <chrono>

#include <boost/asio/post.hpp>

#include "platform/async/time.hpp"
#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/runtime/color.hpp"
#include "platform/ui/runtime/frame_clock.hpp"
#include "platform/ui/window/window_host_impl.hpp"

namespace talvora::ui {

void WindowHost::Impl::schedule() {
  if (frames.scheduled || !alive) return;
  frames.scheduled = true;
  const auto now = std::chrono::steady_clock::now();
  frames.invalidated = now;
  const auto at = std::max(now, frames.last + frames.interval);
  frames.timer.expires_at(at);
  frames.timer.async_wait([this, weak = self.ref()](boost::system::error_code ec) {
    if (ec || !weak) return;
    frames.scheduled = false;
    frames.last = std::chrono::steady_clock::now();
    auto& clock = frameClock(executor);
    if (clock.hasAwaiters()) clock.sendFrame(async::timeService(executor).nowMillis() * 1000000);
    // Draw after the coroutines that this frame resumed have run.
    boost::asio::post(executor, [this, weak] {
      if (weak) render();
    });
  });
}

void WindowHost::Impl::render() {
  if (minimized) return;
  surfaceTouched();
  const std::optional<Target> target = frameTarget();
  cairo_surface_t* surface = target ? drawingSurface(*target) : nullptr;
  if (surface) {
    FrameTimes t{frames.inputRead, frames.invalidated, frames.last};
    frames.inputRead = {};
    const Size size{static_cast<float>(target->w), static_cast<float>(target->h)};
    composition.frame(size, nullptr);
    t.composed = std::chrono::steady_clock::now();
    cairo_t* cr = cairo_create(surface);
    Canvas canvas(cr);
    presentation.lastRepaint = composition.frameDamaged(size, canvas, presentation.damage, Color::white());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    t.drawn = std::chrono::steady_clock::now();
    present(*target);
    t.presented = std::chrono::steady_clock::now();
    frames.times = t;
    ++frames.drawn;
    if (frames.drawn == 1) {
      const platform::base::WeakRef<Impl> weak = self.ref();
      tellFirstFrame();
      if (!weak) return;  // the listener closed the window
    }
    if (frames.listener) frames.listener();
    // The layout may have moved under a pointer that stands still.
    updateCursor();
  }
  // Presenting waits for the display server, reading what it sent meanwhile.
  pumpSoon();
  if (composition.needsFrame() || frameClock(executor).hasAwaiters()) schedule();
}

void WindowHost::Impl::tellFirstFrame() {
  auto listener = std::move(frames.firstListener);
  frames.firstListener = nullptr;
  if (!listener) return;
  try {
    listener();
  } catch (...) {
    composition.reportError(std::current_exception());
  }
}

}  // namespace talvora::ui
