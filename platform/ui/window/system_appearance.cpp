/*
 * Tells whether the appearance is dark and notifies listeners when the desktop's preference
 * changes. A choice in the environment wins; without one, a single portal is made on first need,
 * and its callback stores the newest preference and runs the listeners. One mutex guards all of
 * this state.
 */
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop/appearance_portal.hpp"
#include "platform/ui/window/window_host.hpp"

namespace talvora::ui {

namespace {

namespace desktop = platform::desktop;

// The process's one reading of the desktop's preference, and who follows it. Kept until
// the process ends (its thread waits on the bus).
struct DesktopAppearance {
  std::mutex mutex;
  desktop::AppearancePortal* portal = nullptr;
  std::optional<desktop::ColorSchemePreference> latest;
  std::map<int, std::function<void()>> listeners;
  int nextListener = 0;
};

DesktopAppearance& desktopAppearance() {
  static DesktopAppearance* state = new DesktopAppearance;
  return *state;
}

desktop::AppearancePortal& portal() {
  DesktopAppearance& d = desktopAppearance();
  const std::lock_guard lock(d.mutex);
  if (!d.portal) {
    d.portal = new desktop::AppearancePortal([](desktop::ColorSchemePreference p) {
      DesktopAppearance& d = desktopAppearance();
      const std::lock_guard lock(d.mutex);
      d.latest = p;
      // Listeners run with the mutex held, and it is not recursive: they must not add or release a
      // subscription or call systemDarkAppearance here.
      for (const auto& [id, fn] : d.listeners) fn();
    });
  }
  return *d.portal;
}

// An environment's choice, which the desktop's does not override.
std::optional<bool> environmentDarkAppearance() {
  if (const char* v = std::getenv("TALVORA_DARK_APPEARANCE"); v && *v) {
    const std::string s = v;
    return s == "1" || s == "true" || s == "yes" || s == "dark";
  }
  if (const char* theme = std::getenv("GTK_THEME"); theme && *theme) {
    const std::string t = theme;
    // "Adwaita:dark" is dark; "Adwaita" lacks the suffix and settles on light without asking the
    // desktop.
    return t.size() >= 5 && t.compare(t.size() - 5, 5, ":dark") == 0;
  }
  return std::nullopt;
}

}  // namespace

void startReadingSystemAppearance() {
  if (!environmentDarkAppearance()) portal();
}

bool systemDarkAppearance() {
  if (auto chosen = environmentDarkAppearance()) return *chosen;
  desktop::AppearancePortal& p = portal();
  // Called before locking, so the portal's callback, which takes the same mutex, can run
  // meanwhile.
  const desktop::ColorSchemePreference first = p.initial();
  DesktopAppearance& d = desktopAppearance();
  const std::lock_guard lock(d.mutex);
  // A preference the callback has delivered outranks the initial one.
  return d.latest.value_or(first) == desktop::ColorSchemePreference::Dark;
}

std::shared_ptr<void> onSystemAppearanceChange(std::function<void()> fn) {
  DesktopAppearance& d = desktopAppearance();
  const std::lock_guard lock(d.mutex);
  const int id = d.nextListener++;
  d.listeners.emplace(id, std::move(fn));
  // The last copy of this handle to go unregisters fn. Erasing waits for the mutex, so fn is
  // neither running nor called again afterwards.
  return std::shared_ptr<int>(new int(id), [](int* id) {
    DesktopAppearance& d = desktopAppearance();
    {
      const std::lock_guard lock(d.mutex);
      d.listeners.erase(*id);
    }
    delete id;
  });
}

}  // namespace talvora::ui
