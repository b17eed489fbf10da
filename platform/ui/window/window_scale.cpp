// The window host's density and size: pixels per dp as the options, the desktop and the
// display decide, followed when the window moves to another display or output, the window
// keeping its size in dp.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/ui/window/sdl_library.hpp"
#include "platform/ui/window/window_host_impl.hpp"

namespace talvora::ui {

std::optional<float> fixedDensity(const WindowHostOptions& o) {
  if (o.density && std::isfinite(*o.density) && *o.density > 0) return *o.density;
  if (const char* env = std::getenv("TALVORA_UI_DENSITY"); env && *env) {
    const float d = std::strtof(env, nullptr);
    if (std::isfinite(d) && d > 0 && d <= 8) return d;
  }
  return std::nullopt;
}

namespace {

// outputScale: the scale of the compositor's output the window is on, where the compositor
// scales its outputs (Wayland); it takes the place of the display's resolution there, as the
// desktop's own toolkits read no resolution on such a display.
float displayDensity(const WindowHostOptions& o, const DesktopScale& desktop, int display,
                     std::optional<float> outputScale) {
  if (auto fixed = fixedDensity(o)) return *fixed;
  if (o.displayDensity) {
    if (auto d = o.displayDensity(display); d && std::isfinite(*d) && *d > 0) return std::min(*d, 8.0f);
  }
  if (desktop.density) return *desktop.density;
  if (outputScale) return std::clamp(*outputScale, 1.0f, 8.0f);
  float ddpi = 0;
  if (sdl().GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
    return std::clamp(ddpi / 96.0f, 1.0f, 4.0f);
  return 1;
}

}  // namespace

SDL_Rect WindowHost::Impl::fitWorkArea(int display, int w, int h) {
  SDL_Rect area{0, 0, w, h};
  if (sdl().GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) return {0, 0, w, h};
  return {area.x, area.y, std::clamp(w, 1, area.w), std::clamp(h, 1, area.h)};
}

// The desktop's own scale, read once; its X resources only when nothing fixes the density.
void WindowHost::Impl::readScale() {
  const char* videoDriver = sdl().GetCurrentVideoDriver();
  scale.desktop = desktopScale(!fixedDensity(options) && videoDriver && std::string_view(videoDriver) == "x11");
  scale.scaledOutputs = videoDriver && std::string_view(videoDriver) == "wayland";
  scale.displayIndex = 0;  // where a centred window opens
  // On Wayland the output's scale is known once the window is there: sized for a scale of 1
  // until then.
  scale.density = densityHere();
  scale.sizedFor = {1, scale.density};
}

// The display the window opened on, which may not be the one it was centred on.
void WindowHost::Impl::followShownDisplay() {
  if (const int shown = sdl().GetWindowDisplayIndex(window); shown >= 0 && shown != scale.displayIndex) {
    scale.displayIndex = shown;
    scale.density = densityHere();
    scale.sizedFor.density = scale.density;
  }
  scale.shownDisplay = scale.displayIndex;
  // Before anything is drawn or presented: a Wayland window shows nothing until then.
  if (scale.scaledOutputs) followScale();
}

Size WindowHost::Impl::sizePx() const {
  int w = 0, h = 0;
  sdl().GetWindowSizeInPixels(window, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

Size WindowHost::Impl::sizePoints() const {
  int w = 0, h = 0;
  sdl().GetWindowSize(window, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

float WindowHost::Impl::measuredPointScale() const {
  const Size points = sizePoints(), px = sizePx();
  if (points.width <= 0 || px.width <= 0) return 1;
  return px.width / points.width;
}

Offset WindowHost::Impl::pixelsAt(int x, int y) const {
  return {static_cast<float>(x) * scale.pointScale, static_cast<float>(y) * scale.pointScale};
}

float WindowHost::Impl::densityHere() const {
  return displayDensity(options, scale.desktop, scale.displayIndex,
                        scale.scaledOutputs ? std::optional<float>(scale.pointScale) : std::nullopt);
}

void WindowHost::Impl::updateInterval() {
  SDL_DisplayMode mode;
  if (sdl().GetCurrentDisplayMode(scale.displayIndex, &mode) == 0 && mode.refresh_rate > 0) {
    frames.interval = std::chrono::nanoseconds(1'000'000'000 / mode.refresh_rate);
  }
}

// The window went to another display: take its density, keeping the size in dp.
void WindowHost::Impl::displayChanged(int index) {
  if (index < 0 || index == scale.displayIndex) return;
  scale.displayIndex = index;
  updateInterval();
  followScale();
}

// The output's scale or the density changed (the window went to another output, or the
// compositor scales it anew): the frames take the new density, and the window keeps its
// size in dp, in points as many as that takes at the output's scale.
void WindowHost::Impl::followScale() {
  if (scale.scaledOutputs) scale.pointScale = measuredPointScale();
  const float next = densityHere();
  if (next == scale.sizedFor.density && scale.pointScale == scale.sizedFor.pointScale) return;
  const Size points = sizePoints();
  const float ratio = (next / scale.pointScale) / (scale.sizedFor.density / scale.sizedFor.pointScale);
  scale.sizedFor = {scale.pointScale, next};
  if (ratio != 1) {
    surfaceTouched();  // resizing may replace the surface
    const SDL_Rect fit = fitWorkArea(scale.displayIndex, static_cast<int>(std::lround(points.width * ratio)),
                                     static_cast<int>(std::lround(points.height * ratio)));
    sdl().SetWindowSize(window, fit.w, fit.h);
  }
  if (next != scale.density) {
    scale.density = next;
    updateEnvironment();
  }
  presentation.presentWhole = true;
  composition.invalidate(Phase::Layout);
  pumpSoon();
}

}  // namespace talvora::ui
