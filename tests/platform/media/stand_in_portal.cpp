/*
 * Plays the desktop's file chooser portal on the session bus for the picker tests. The constructor
 * starts a thread on which run() connects, exports the object, claims the portal's name and then
 * serves calls until the destructor stops it. Each OpenFile call is recorded and answered from the
 * PortalAnswer, optionally after a forged answer from a second connection. What the tests read
 * back is written on that thread, so the strings are guarded by a mutex.
 */
#include "tests/platform/media/stand_in_portal.hpp"

#include <chrono>

namespace talvora::platform::media::testing {

namespace {

constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface></node>";

// A connection of its own, so that what it owns goes away with it.
GDBusConnection* connectToSessionBus() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

GVariant* responseOf(guint32 response, const std::string& uri) {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
  // With no uri the "uris" key is left out altogether, as for a cancel.
  if (!uri.empty()) {
    const gchar* uris[] = {uri.c_str(), nullptr};
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
  }
  return g_variant_new("(ua{sv})", response, &results);
}

void emitResponse(GDBusConnection* bus, const std::string& path, const PortalAnswer& answer) {
  // The null destination makes this a broadcast, which reaches the caller through its own
  // subscription. The emit call takes over the floating variant from responseOf.
  g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                responseOf(answer.response, answer.uri), nullptr);
}

void closeConnection(GDBusConnection* bus) {
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

}  // namespace

// Returns as soon as the thread is ready, or after five seconds regardless, so callers have to
// check ready() before relying on the portal. Without a bus the thread ends early and the full
// wait runs out.
StandInPortal::StandInPortal(PortalAnswer answer) : answer_(std::move(answer)) {
  thread_ = std::thread([this] { run(); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ready_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

StandInPortal::~StandInPortal() {
  // Set before the wakeup, because the thread sleeps inside a blocking iteration and looks at
  // stop_ only when that returns.
  stop_ = true;
  if (GMainContext* context = context_) g_main_context_wakeup(context);
  thread_.join();
}

std::string StandInPortal::parentWindow() const {
  const std::lock_guard lock(mutex_);
  return parentWindow_;
}

std::string StandInPortal::filters() const {
  const std::lock_guard lock(mutex_);
  return filters_;
}

void StandInPortal::onCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StandInPortal*>(data);
  const gchar* parent = nullptr;
  const gchar* title = nullptr;
  GVariant* options = nullptr;
  // The "&s" strings point into parameters and are not freed; "@a{sv}" hands over a reference,
  // released below.
  g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
  const gchar* token = "t";
  // Leaves token at "t" when the caller sent no handle_token.
  g_variant_lookup(options, "handle_token", "&s", &token);
  {
    const std::lock_guard lock(self->mutex_);
    self->parentWindow_ = parent;
    if (GVariant* f = g_variant_lookup_value(options, "filters", nullptr)) {
      gchar* text = g_variant_print(f, FALSE);
      self->filters_ = text;
      g_free(text);
      g_variant_unref(f);
    }
  }
  // Builds the request path a caller can work out in advance: sender ":1.42" loses its colon and
  // becomes "1_42", giving .../request/1_42/token. The token points into options, so the path is
  // put together before options is released.
  std::string s = sender + 1;
  for (char& c : s) {
    if (c == '.') c = '_';
  }
  const std::string requestPath = std::string("/org/freedesktop/portal/desktop/request/") + s + "/" + token;
  g_variant_unref(options);
  if (self->rogue_) {
    // Sent straight to the caller, so that no match rule of the caller's keeps it away, and
    // through the bus before the portal's reply (a call on the same connection after it).
    g_dbus_connection_emit_signal(self->rogue_, sender, requestPath.c_str(), "org.freedesktop.portal.Request",
                                  "Response", responseOf(0, self->answer_.rogueUri), nullptr);
    if (GVariant* id = g_dbus_connection_call_sync(self->rogue_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                   G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr))
      g_variant_unref(id);
  }
  if (!self->answer_.ownHandle) {
    // The reply goes out before the signal on the same connection, so the caller receives them in
    // that order.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", requestPath.c_str()));
    emitResponse(bus, requestPath, self->answer_);
  } else {
    // The caller learns this path from the reply only, so the answer comes a while later,
    // as a person's would.
    const std::string path = "/org/freedesktop/portal/desktop/request/" + s + "/other";
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    struct Later {
      GDBusConnection* bus;
      std::string path;
      PortalAnswer answer;
    };
    // The timer borrows bus without a reference. That holds because it can fire only within
    // run()'s iterations, which end before bus is closed. The destroy notify frees Later whether
    // or not the timer fired.
    GSource* source = g_timeout_source_new(300);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto* later = static_cast<Later*>(data);
          emitResponse(later->bus, later->path, later->answer);
          return G_SOURCE_REMOVE;
        },
        new Later{bus, path, self->answer_}, [](gpointer data) { delete static_cast<Later*>(data); });
    g_source_attach(source, g_main_context_get_thread_default());
    g_source_unref(source);
  }
  ++self->calls_;
}

void StandInPortal::run() {
  GMainContext* context = g_main_context_new();
  // GDBus delivers an object's calls to the context that was the thread default at registration,
  // so this comes first and onCall runs on this thread.
  g_main_context_push_thread_default(context);
  context_ = context;
  if (GDBusConnection* bus = connectToSessionBus()) {
    // A separate connection has a unique name of its own, which is what lets the picker tell its
    // signal from the portal's.
    if (!answer_.rogueUri.empty()) rogue_ = connectToSessionBus();
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&StandInPortal::onCall, nullptr, nullptr, {}};
    const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                                           &vtable, this, nullptr, nullptr);
    // Asked for after the object is registered, so that whoever sees the name finds the object
    // too. Flag 4 means do not queue: if the name is already owned, the reply is something other
    // than 1 and ready_ stays false.
    GVariant* owned =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    guint32 result = 0;
    if (owned) {
      g_variant_get(owned, "(u)", &result);
      g_variant_unref(owned);
    }
    ready_ = result == 1 && (answer_.rogueUri.empty() || rogue_);
    while (!stop_) g_main_context_iteration(context, TRUE);
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_node_info_unref(info);
    if (rogue_) closeConnection(rogue_);
    closeConnection(bus);
  }
  context_ = nullptr;
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace talvora::platform::media::testing
