#pragma once
// A key press or release as the display server reports it, before the window handles it:
// what the desktop's key listeners (a screen reader's commands) are asked about.

#include <cstdint>
#include <string>

namespace talvora::ui {

struct DeviceKey {
  bool pressed = true;
  std::uint32_t keysym = 0;     // with the modifiers' level applied ("A" for Shift+a)
  std::uint32_t keycode = 0;    // the server's key code
  std::uint32_t modifiers = 0;  // the server's modifier and button mask
  std::uint32_t time = 0;       // the server's time, ms
  std::string text;             // what the key types, else the key's name ("KP_Enter")
  bool typesText = false;
};

}  // namespace talvora::ui
