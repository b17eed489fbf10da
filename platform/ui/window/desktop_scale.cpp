/*
 * Turns environment variables and a font resolution into a window density and a text scale. The
 * first overload works only on what it is passed; the second feeds it the process environment,
 * then runs it again with the X resource only if the first pass left the density unset.
 */
#include "platform/ui/window/desktop_scale.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace talvora::ui {

namespace {

std::optional<double> numberOf(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  // strtod stops at the first character it cannot use, so "2x" reads as 2; text with no leading
  // number, "inf" and "nan" give nothing.
  if (end == text->c_str() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

DesktopScale desktopScale(const std::function<std::optional<std::string>(const char*)>& getenv,
                          std::optional<float> resourceDpi) {
  DesktopScale scale;
  // A whole number, as the toolkit takes it ("2.5" scales by 2).
  if (const auto gdk = numberOf(getenv("GDK_SCALE")); gdk && *gdk >= 1) {
    scale.density = static_cast<float>(std::min(std::floor(*gdk), 8.0));
  } else if (resourceDpi && std::isfinite(*resourceDpi) && *resourceDpi > 0) {
    // 144 gives 1.5; 72 would give 0.75 and is raised to 1.
    scale.density = std::clamp(*resourceDpi / 96.0f, 1.0f, 8.0f);
  }
  if (const auto text = numberOf(getenv("GDK_DPI_SCALE")); text && *text > 0)
    scale.fontScale = static_cast<float>(std::clamp(*text, 0.25, 4.0));
  return scale;
}

DesktopScale desktopScale(bool readResources) {
  auto env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
  // The resources are read only when they decide: it takes a connection to the server.
  DesktopScale scale = desktopScale(env, std::nullopt);
  if (!scale.density && readResources) scale = desktopScale(env, x11ResourceDpi());
  return scale;
}

}  // namespace talvora::ui
