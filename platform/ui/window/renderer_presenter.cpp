/*
 * Keeps the frame in a buffer in memory, copies its changed parts to a streaming texture and has
 * the renderer draw that texture over the whole window. A successful pixels call must come before
 * present, as it makes the texture and the buffer at one size. The pointer it hands out holds
 * until a call with another size.
 */
#include "platform/ui/window/renderer_presenter.hpp"

#include <algorithm>

#include "platform/ui/window/sdl_library.hpp"

namespace talvora::ui {

std::unique_ptr<RendererPresenter> RendererPresenter::open(SDL_Window* window) {
  SDL_Renderer* renderer = sdl().CreateRenderer(window, -1, 0);
  if (!renderer) return nullptr;
  return std::unique_ptr<RendererPresenter>(new RendererPresenter(renderer));
}

RendererPresenter::~RendererPresenter() {
  // The texture goes first: destroying a renderer frees its textures too, so the pointer would
  // dangle afterwards.
  if (texture_) sdl().DestroyTexture(texture_);
  sdl().DestroyRenderer(renderer_);
}

std::optional<FramePresenter::Pixels> RendererPresenter::pixels(int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  // At an unchanged size the buffer keeps the last frame's pixels; a new size starts from zeroes.
  if (!texture_ || width != width_ || height != height_) {
    if (texture_) sdl().DestroyTexture(texture_);
    texture_ = sdl().CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) return std::nullopt;
    sdl().SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  }
  return Pixels{reinterpret_cast<unsigned char*>(pixels_.data()), width_, height_, width_ * 4, false};
}

void RendererPresenter::present(std::span<const SDL_Rect> rects) {
  if (!texture_) return;
  for (SDL_Rect r : rects) {
    const int left = std::clamp(r.x, 0, width_), top = std::clamp(r.y, 0, height_);
    // Edges are clamped rather than the width: x = -10 with w = 30 gives left 0 and width 20.
    const SDL_Rect part{left, top, std::clamp(r.x + r.w, 0, width_) - left, std::clamp(r.y + r.h, 0, height_) - top};
    if (part.w <= 0 || part.h <= 0) continue;
    const std::uint32_t* from = pixels_.data() + static_cast<std::size_t>(part.y) * static_cast<std::size_t>(width_) +
                                static_cast<std::size_t>(part.x);
    sdl().UpdateTexture(texture_, &part, from, width_ * 4);
  }
  sdl().RenderCopy(renderer_, texture_, nullptr, nullptr);
  sdl().RenderPresent(renderer_);
}

}  // namespace talvora::ui
