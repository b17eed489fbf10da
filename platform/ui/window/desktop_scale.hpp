#pragma once
// The scale the desktop asks of its windows, read as its own toolkits read it.

#include <functional>
#include <optional>
#include <string>

namespace talvora::ui {

struct DesktopScale {
  // Pixels per dp for the whole window; none: the display's resolution decides.
  std::optional<float> density;
  // What text is scaled by on top of it.
  float fontScale = 1;
  bool operator==(const DesktopScale&) const = default;
};

// GDK_SCALE (a whole number) scales the window, else the font resolution of the desktop's X
// resources (Xft.dpi, 96 being one pixel per dp) does; GDK_DPI_SCALE scales text. Values
// that are no numbers, or none a window could use, are left out.
DesktopScale desktopScale(const std::function<std::optional<std::string>(const char*)>& getenv,
                          std::optional<float> resourceDpi);

// Over the process environment and, when asked to and GDK_SCALE leaves it to them, the X
// resources.
DesktopScale desktopScale(bool readResources);

// Xft.dpi as the X resources of the display in DISPLAY say it (display_connection.cpp).
std::optional<float> x11ResourceDpi();

}  // namespace talvora::ui
