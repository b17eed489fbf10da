#pragma once
// Where an X11 desktop may publish the accessibility bus's address: the root window's
// AT_SPI_BUS property.

#include <optional>
#include <string>

namespace talvora::ui::accessibility {

// The address on the root window of DISPLAY's default screen; nothing without an X11
// display or the property. Blocks on the display: call it off the main thread.
std::optional<std::string> rootWindowBusAddress();

}  // namespace talvora::ui::accessibility
