/*
 * Runs a small D-Bus service on a thread of its own, so that code reading the desktop's colour
 * scheme can be tested against it. The constructor connects, registers the object and requests the
 * portal's bus name on the calling thread, and then starts a worker that iterates a private main
 * context, where Read calls are answered. A test changes the value from its own thread; the
 * handler sees it through an atomic. Destruction stops and joins the worker before the connection
 * goes.
 */
#pragma once
// A settings portal of the test's own on the session bus: answers Read of the appearance's
// "color-scheme" as the desktop's portal does (the value wrapped twice), and announces each
// change with SettingChanged.

#include <gio/gio.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/desktop/session_bus.hpp"

namespace talvora::platform::desktop::testing {

class SettingsPortalStandIn {
 public:
  explicit SettingsPortalStandIn(std::uint32_t colorScheme) : value_(colorScheme) {
    context_ = g_main_context_new();
    // GDBus delivers an object's method calls to the context that was thread-default at
    // registration, so this push has to come before the object is registered.
    g_main_context_push_thread_default(context_);
    bus_ = connectSessionBus();
    static const char* xml =
        "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>"
        "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
        "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<SettingsPortalStandIn*>(data);
          const gchar* space = nullptr;
          const gchar* key = nullptr;
          // "&s" borrows the strings from parameters, so neither is freed here.
          g_variant_get(parameters, "(&s&s)", &space, &key);
          if (std::string(space) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "Requested setting not found");
            return;
          }
          // g_variant_new_variant makes the inner wrapping and the "v" of the tuple the outer one:
          // 1 goes out as (<<uint32 1>>).
          g_dbus_method_invocation_return_value(
              invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(self->value_.load()))));
        },
        nullptr,
        nullptr,
        {}};
    if (bus_) {
      registration_ = g_dbus_connection_register_object(bus_.get(), "/org/freedesktop/portal/desktop",
                                                        node_->interfaces[0], &vtable, this, nullptr, nullptr);
      // Flag 4 asks the bus not to queue for the name: if a real portal holds it, the request is
      // refused and owned_ stays false.
      GVariant* reply = g_dbus_connection_call_sync(
          bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, nullptr);
      if (reply) {
        guint32 code = 0;
        g_variant_get(reply, "(u)", &code);
        // Reply code 1 means this connection became the name's primary owner.
        owned_ = code == 1;
        g_variant_unref(reply);
      }
    }
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      while (!stop_) g_main_context_iteration(context_, TRUE);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~SettingsPortalStandIn() {
    // The flag is set before the wakeup, so an iteration ended by the wakeup finds it and the loop
    // does not block again.
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    // The worker has been joined, so no handler can still be using this object.
    if (bus_) g_dbus_connection_unregister_object(bus_.get(), registration_);
    bus_.reset();
    g_dbus_node_info_unref(node_);
    g_main_context_unref(context_);
  }
  SettingsPortalStandIn(const SettingsPortalStandIn&) = delete;
  SettingsPortalStandIn& operator=(const SettingsPortalStandIn&) = delete;

  // Owns the portal's name (a session without a portal of its own).
  bool owned() const { return owned_; }

  // A new value, announced as the portal does.
  void set(std::uint32_t colorScheme, const char* key = "color-scheme") {
    // Another key is announced without touching what Read answers.
    if (std::string(key) == "color-scheme") value_ = colorScheme;
    announce(bus_.get(), key, colorScheme);
  }

  // The same signal sent by another peer than the portal.
  static void announce(GDBusConnection* from, const char* key, std::uint32_t colorScheme) {
    g_dbus_connection_emit_signal(
        from, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", key, g_variant_new_uint32(colorScheme)), nullptr);
    // Flushing sends the queued signal out before the call returns.
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
  }

 private:
  GMainContext* context_;
  BusConnection bus_;
  GDBusNodeInfo* node_;
  guint registration_ = 0;
  bool owned_ = false;
  std::atomic<std::uint32_t> value_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace talvora::platform::desktop::testing
