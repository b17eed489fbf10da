#pragma once
// Frames put on the window through a renderer of the display library, from pixels of our own
// at the window's size in pixels. Where the compositor scales its outputs (Wayland), the
// window surface the display library offers is only as large as the window in the
// compositor's points and would be stretched to the output: this keeps every pixel sharp.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <SDL.h>

#include "platform/ui/window/frame_presenter.hpp"

namespace talvora::ui {

class RendererPresenter final : public FramePresenter {
 public:
  // Nothing when the window gets no renderer.
  static std::unique_ptr<RendererPresenter> open(SDL_Window* window);
  ~RendererPresenter() override;
  RendererPresenter(const RendererPresenter&) = delete;
  RendererPresenter& operator=(const RendererPresenter&) = delete;

  std::optional<Pixels> pixels(int width, int height) override;
  // The texture takes the changed parts; the whole of it is drawn again, as what a renderer
  // showed before is gone after it presents.
  void present(std::span<const SDL_Rect> rects) override;

 private:
  explicit RendererPresenter(SDL_Renderer* renderer) : renderer_(renderer) {}
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint32_t> pixels_;
  int width_ = 0, height_ = 0;
};

}  // namespace talvora::ui
