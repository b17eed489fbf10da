// What the window host draws its frames into and how they reach the display: a presenter's
// image (shared with the X server, or a renderer's texture on Wayland) while it can be had,
// else the display library's window surface; only the parts a frame repainted are presented.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/ui/window/renderer_presenter.hpp"
#include "platform/ui/window/sdl_library.hpp"
#include "platform/ui/window/window_host_impl.hpp"
#include "platform/ui/window/x11_presenter.hpp"

namespace talvora::ui {

void WindowHost::Impl::openPresenter() {
  if (scale.scaledOutputs)
    presentation.presenter = RendererPresenter::open(window);
  else if (!std::getenv("TALVORA_UI_NO_SHARED_IMAGE"))
    presentation.presenter = X11Presenter::open(window);
  if (!options.hidden) touchFirstSurface();
}

std::optional<WindowHost::Impl::Target> WindowHost::Impl::frameTarget() {
  if (FramePresenter* presenter = presentation.presenter.get()) {
    const Size px = sizePx();
    if (auto p = presenter->pixels(static_cast<int>(px.width), static_cast<int>(px.height))) {
      return Target{nullptr,   p->data,   p->width,
                    p->height, p->stride, p->alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888,
                    false};
    }
    // No image can be shared any more: the window surface from now on.
    releaseDrawing();
    presentation.presenter.reset();
  }
  SDL_Surface* s = sdl().GetWindowSurface(window);
  if (!s) return std::nullopt;
  return Target{s, s->pixels, s->w, s->h, s->pitch, s->format->format, SDL_MUSTLOCK(s)};
}

// What the first frame is drawn into is new memory: the first frame would fault its pages
// in one by one as it draws (costly on virtual machines). A thread does it now, writing
// back what it reads; it is done before anything else uses the memory, or it may be
// replaced.
void WindowHost::Impl::touchFirstSurface() {
  const std::optional<Target> target = frameTarget();
  if (!target || !target->pixels || target->mustLock) return;
  auto* pixels = static_cast<unsigned char*>(target->pixels);
  const std::size_t size = static_cast<std::size_t>(target->pitch) * static_cast<std::size_t>(target->h);
  presentation.firstSurfacePages = std::jthread([pixels, size] {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#if defined(MADV_POPULATE_WRITE)
    // The pages mapped in one call where the kernel can (Linux 5.14), cheaper than a fault
    // each; a virtual machine's host may still map them in only on the first write, so the
    // writes follow.
    const auto from = reinterpret_cast<std::uintptr_t>(pixels) & ~(page - 1);
    const std::size_t length = reinterpret_cast<std::uintptr_t>(pixels) + size - from;
    ::madvise(reinterpret_cast<void*>(from), length, MADV_POPULATE_WRITE);
#endif
    for (std::size_t at = 0; at < size; at += page) {
      volatile unsigned char* p = pixels + at;
      *p = *p;
    }
  });
}

void WindowHost::Impl::surfaceTouched() {
  if (presentation.firstSurfacePages.joinable()) presentation.firstSurfacePages.join();
}

void WindowHost::Impl::releaseDrawing() {
  auto& drawing = presentation.drawing;
  if (drawing.staging) sdl().FreeSurface(drawing.staging);
  if (drawing.surface) cairo_surface_destroy(drawing.surface);
  drawing = {};
}

// The surface for this frame: made again only when the target changes.
cairo_surface_t* WindowHost::Impl::drawingSurface(const Target& target) {
  auto& drawing = presentation.drawing;
  const Target& was = drawing.target;
  if (drawing.surface && was.surface == target.surface && was.pixels == target.pixels && was.w == target.w &&
      was.h == target.h && was.pitch == target.pitch) {
    return drawing.surface;
  }
  releaseDrawing();
  const Uint32 f = target.format;
  const cairo_format_t format = f == SDL_PIXELFORMAT_ARGB8888 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  const bool direct = (f == SDL_PIXELFORMAT_ARGB8888 || f == SDL_PIXELFORMAT_RGB888) && !target.mustLock &&
                      target.pitch == cairo_format_stride_for_width(format, target.w);
  // Only the window surface can be copied into.
  if (!direct && !target.surface) return nullptr;
  cairo_surface_t* surface = direct ? cairo_image_surface_create_for_data(static_cast<unsigned char*>(target.pixels),
                                                                          format, target.w, target.h, target.pitch)
                                    : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target.w, target.h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  drawing = {target, surface, nullptr};
  if (!direct) {
    drawing.staging =
        sdl().CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface), target.w, target.h, 32,
                                             cairo_image_surface_get_stride(surface), SDL_PIXELFORMAT_ARGB8888);
    if (!drawing.staging) {
      releaseDrawing();
      return nullptr;
    }
  }
  ++presentation.surfacesMade;
  presentation.damage.reset();
  presentation.presentWhole = true;
  return surface;
}

void WindowHost::Impl::present(const Target& target) {
  std::vector<SDL_Rect> rects;
  if (presentation.presentWhole) {
    presentation.presentWhole = false;
    rects.push_back({0, 0, target.w, target.h});
  } else {
    const DamageRegion& repaint = presentation.lastRepaint;
    if (repaint.empty()) return;
    rects.reserve(repaint.rects().size());
    for (const Rect& r : repaint.rects())
      rects.push_back({static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width()),
                       static_cast<int>(r.height())});
  }
  if (!target.surface) {
    presentation.presenter->present(rects);
    return;
  }
  if (presentation.drawing.staging) {
    for (SDL_Rect r : rects) {
      SDL_Rect to = r;
      sdl().UpperBlit(presentation.drawing.staging, &r, target.surface, &to);
    }
  }
  sdl().UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
}

}  // namespace talvora::ui
