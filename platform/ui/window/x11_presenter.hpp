#pragma once
// Frames put from a shared-memory image of our own straight onto an X11 window, in place of
// the display library's window surface: the image is made with the window, and the server
// reads it through once while the first frame is still being composed, so the first present
// does not wait for the server to map the new memory page by page.

#include <memory>
#include <optional>
#include <span>

#include <SDL.h>

#include "platform/ui/window/frame_presenter.hpp"

namespace talvora::ui {

class X11Presenter final : public FramePresenter {
 public:
  // Nothing when the window is not on an X11 display, the server shares no memory with us,
  // or its pixels are not 32-bit words of blue, green, red (and alpha) in our byte order.
  static std::unique_ptr<X11Presenter> open(SDL_Window* window);
  ~X11Presenter() override;
  X11Presenter(const X11Presenter&) = delete;
  X11Presenter& operator=(const X11Presenter&) = delete;

  // Has the server read the image through once, into a scratch column, without waiting for
  // it: the server maps the new memory while the first frame is drawn. Until it has, any
  // call that waits for the server waits for that too.
  void prepareFirstPresent() override;

  // The image a frame of this size is drawn into, made again when the size changed; nothing
  // when no image can be shared any more (the caller falls back to the window surface).
  std::optional<Pixels> pixels(int width, int height) override;
  // Puts these parts of the image on the window and waits until the server has read them.
  void present(std::span<const SDL_Rect> rects) override;

  struct Impl;

 private:
  explicit X11Presenter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvora::ui
