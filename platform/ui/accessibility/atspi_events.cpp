// The protocol's events for what changed between two snapshots, sent on the bus as signals
// from the accessible each concerns.

#include "platform/ui/accessibility/atspi_server.hpp"

#include <gio/gio.h>

#include "platform/ui/accessibility/atspi_paths.hpp"
#include "platform/ui/accessibility/characters.hpp"

namespace talvora::ui::accessibility {

// Turns one change into a D-Bus signal whose body holds a detail string, two integers, a variant
// and a reference to the application. Without a connection the change is dropped, not queued for
// later.
void AtspiServer::emit(const Change& c) const {
  if (!bus_) return;
  const char* iface = "org.a11y.atspi.Event.Object";
  const char* member = nullptr;
  const char* detail = "";
  gint32 one = 0, two = 0;
  GVariant* data = nullptr;
  switch (c.kind) {
    case Change::Kind::ChildAdded:
    case Change::Kind::ChildRemoved:
      member = "ChildrenChanged";
      detail = c.kind == Change::Kind::ChildAdded ? "add" : "remove";
      one = c.index;
      data = referenceTo(me_, c.child);
      break;
    case Change::Kind::NameChanged:
      member = "PropertyChange";
      detail = "accessible-name";
      // The new variant is floating: building the body takes it over, so nothing here has to unref
      // it.
      data = g_variant_new_string(c.text.c_str());
      break;
    case Change::Kind::StateChanged:
      member = "StateChanged";
      detail = stateName(c.state);
      one = c.on ? 1 : 0;
      break;
    case Change::Kind::Focus:
      iface = "org.a11y.atspi.Event.Focus";
      member = "Focus";
      break;
    case Change::Kind::TextInserted:
    case Change::Kind::TextRemoved:
      member = "TextChanged";
      detail = c.kind == Change::Kind::TextInserted ? "insert" : "delete";
      // Inserting "abc" at offset 4 sends "insert", 4, 3 and the text itself. The length comes
      // from characterCount, not from the string's size in bytes.
      one = c.offset;
      two = characterCount(c.text);
      data = g_variant_new_string(c.text.c_str());
      break;
    case Change::Kind::CaretMoved:
      member = "TextCaretMoved";
      one = c.offset;
      break;
    case Change::Kind::ValueChanged:
      member = "PropertyChange";
      detail = "accessible-value";
      break;
    case Change::Kind::AttributesChanged: member = "AttributesChanged"; break;
    case Change::Kind::Announcement:
      member = "Announcement";
      one = 1;  // polite
      data = g_variant_new_string(c.text.c_str());
      break;
  }
  // The body's "v" slot needs a value even for kinds that carry no data, so an int32 zero fills
  // it.
  if (!data) data = g_variant_new_int32(0);
  const std::string path = pathOf(c.source);
  GVariant* body = g_variant_new("(siiv(so))", detail, one, two, data, me_.c_str(), kRootPath);
  // The null destination broadcasts the signal to whoever has subscribed, and the null error
  // pointer means a failed send goes unreported. The call consumes the floating body, which is why
  // the extra signals below build their own.
  g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), iface, member, body, nullptr);
  // Readers without the announcement speak a notification that shows.
  if (c.kind == Change::Kind::Announcement) {
    g_dbus_connection_emit_signal(
        bus_, nullptr, path.c_str(), "org.a11y.atspi.Event.Object", "StateChanged",
        g_variant_new("(siiv(so))", "showing", 1, 0, g_variant_new_int32(0), me_.c_str(), kRootPath), nullptr);
  }
  // The frame's activation is the window's own event too.
  if (c.kind == Change::Kind::StateChanged && c.state == State::Active && c.source == kFrameId) {
    // Sent in addition to the StateChanged signal above, and just for the frame: another node's
    // Active state stops there.
    g_dbus_connection_emit_signal(
        bus_, nullptr, path.c_str(), "org.a11y.atspi.Event.Window", c.on ? "Activate" : "Deactivate",
        g_variant_new("(siiv(so))", "", 0, 0, g_variant_new_int32(0), me_.c_str(), kRootPath), nullptr);
  }
}

}  // namespace talvora::ui::accessibility
