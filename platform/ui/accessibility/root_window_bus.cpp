#include "platform/ui/accessibility/root_window_bus.hpp"

#if defined(TALVORA_ACCESSIBILITY_HAVE_XCB)
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace talvora::ui::accessibility {

std::optional<std::string> rootWindowBusAddress() {
#if defined(TALVORA_ACCESSIBILITY_HAVE_XCB)
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::nullopt;
  // A connection of its own, through xcb: an X error or a server gone comes back as an
  // answer, never as the process's exit, on this thread that is not the window's.
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(nullptr, nullptr), &xcb_disconnect);
  if (!x || xcb_connection_has_error(x.get())) return std::nullopt;
  constexpr const char* kName = "AT_SPI_BUS";
  // Only if some client made the atom: a desktop that never published the address pays
  // one round trip.
  const xcb_intern_atom_cookie_t asked = xcb_intern_atom(x.get(), 1, std::strlen(kName), kName);
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(x.get(), asked, nullptr), &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
  const xcb_setup_t* setup = xcb_get_setup(x.get());
  const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
  if (!screen.rem) return std::nullopt;
  // An address is short: 4 KiB is plenty, and more is not read.
  const xcb_get_property_cookie_t got =
      xcb_get_property(x.get(), 0, screen.data->root, atom->atom, XCB_ATOM_STRING, 0, 1024);
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
      xcb_get_property_reply(x.get(), got, nullptr), &std::free);
  if (!property || property->type != XCB_ATOM_STRING || property->format != 8) return std::nullopt;
  const int length = xcb_get_property_value_length(property.get());
  if (length <= 0) return std::nullopt;
  std::string address(static_cast<const char*>(xcb_get_property_value(property.get())),
                      static_cast<std::size_t>(length));
  // Some publishers count the terminating zero.
  if (const auto end = address.find('\0'); end != std::string::npos) address.resize(end);
  if (address.empty()) return std::nullopt;
  return address;
#else
  return std::nullopt;
#endif
}

}  // namespace talvora::ui::accessibility
