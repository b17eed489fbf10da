#pragma once
// Where the window host puts its frames when not on the display library's window surface.

#include <optional>
#include <span>

#include <SDL.h>

namespace talvora::ui {

class FramePresenter {
 public:
  virtual ~FramePresenter() = default;

  struct Pixels {
    unsigned char* data = nullptr;
    int width = 0, height = 0, stride = 0;
    bool alpha = false;  // premultiplied alpha, else the fourth byte is unused
  };
  // What a frame of this size (in pixels) is drawn into, made again when the size changed;
  // nothing when it cannot be had any more (the caller falls back to the window surface).
  virtual std::optional<Pixels> pixels(int width, int height) = 0;
  // Puts these parts of the pixels on the window.
  virtual void present(std::span<const SDL_Rect> rects) = 0;
  // Starts, without waiting for it, what the display must do before it can take the first
  // frame, while that frame is composed; nothing by default.
  virtual void prepareFirstPresent() {}
};

}  // namespace talvora::ui
