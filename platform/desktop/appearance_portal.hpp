#pragma once
// The desktop's colour-scheme preference as the settings portal keeps it
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance" "color-scheme"), read at
// start and followed: a thread with a GLib context of its own holds the bus connection and
// hears the portal's SettingChanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvora::platform::desktop {

// The values the portal gives: 0 no preference, 1 prefer dark, 2 prefer light; any other
// counts as none.
enum class ColorSchemePreference { None = 0, Dark = 1, Light = 2 };

ColorSchemePreference colorSchemePreferenceOf(std::uint32_t value);

class AppearancePortal {
 public:
  using Listener = std::function<void(ColorSchemePreference)>;
  // Connects and reads at once, on the portal's thread, to the session bus or the bus at
  // busAddress. onChange runs on that thread for each change the portal announces; a signal
  // from any other sender than the portal's name is not heard.
  explicit AppearancePortal(Listener onChange, std::optional<std::string> busAddress = std::nullopt);
  ~AppearancePortal();
  AppearancePortal(const AppearancePortal&) = delete;
  AppearancePortal& operator=(const AppearancePortal&) = delete;

  // The answer of the first read, waited for until the bus deadline counted from the
  // start: None without a bus, a portal or the setting, or when no answer came by then.
  ColorSchemePreference initial();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace talvora::platform::desktop
