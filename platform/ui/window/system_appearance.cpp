#include <cstdlib>
#include <string>

#include "platform/ui/window/window_host.hpp"

namespace talvora::ui {

bool systemDarkAppearance() {
  if (const char* v = std::getenv("TALVORA_DARK_APPEARANCE"); v && *v) {
    const std::string s = v;
    return s == "1" || s == "true" || s == "yes" || s == "dark";
  }
  if (const char* theme = std::getenv("GTK_THEME"); theme && *theme) {
    const std::string t = theme;
    return t.size() >= 5 && t.compare(t.size() - 5, 5, ":dark") == 0;
  }
  return false;
}

}  // namespace talvora::ui
