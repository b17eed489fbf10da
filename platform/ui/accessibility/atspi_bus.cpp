#include "platform/ui/accessibility/atspi_bus.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/desktop/session_bus.hpp"
#include "platform/ui/accessibility/atspi_server.hpp"
#include "platform/ui/accessibility/root_window_bus.hpp"

namespace talvora::ui::accessibility {

namespace {

// What the session's bus launcher says, only when it runs already.
std::optional<std::string> launcherBusAddress() {
  const platform::desktop::BusConnection session = platform::desktop::connectSessionBus();
  if (!session) return std::nullopt;
  // Only a launcher that runs: asking it for the address would start one.
  GVariant* owned = g_dbus_connection_call_sync(
      session.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!owned) return std::nullopt;
  gboolean has = FALSE;
  g_variant_get(owned, "(b)", &has);
  g_variant_unref(owned);
  if (!has) return std::nullopt;
  GVariant* answer =
      g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
  if (!answer) return std::nullopt;
  const gchar* address = nullptr;
  g_variant_get(answer, "(&s)", &address);
  std::optional<std::string> out;
  if (address && *address) out = std::string(address);
  g_variant_unref(answer);
  return out;
}

}  // namespace

std::optional<std::string> accessibilityBusAddress() {
  if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::strcmp(off, "1") == 0) return std::nullopt;
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return std::string(address);
  if (auto address = launcherBusAddress()) return address;
  // An X11 desktop whose launcher is not on the session bus may publish it on the root.
  return rootWindowBusAddress();
}

struct AtspiBus::Impl {
  GMainContext* context = g_main_context_new();
  std::atomic<bool> stopping{false};
  std::atomic<bool> registered{false};
  std::atomic<bool> keysStuck{false};  // the last key's question timed out, unanswered since
  platform::desktop::BusConnection bus;
  guint subtree = 0;
  guint cache = 0;
  std::thread thread;
  AtspiServer server;
  // The events published and not yet sent: the bridge's thread sends them, all that came
  // since it last woke at once.
  std::mutex unsentMutex;
  std::vector<Change> unsent;

  Impl(std::string applicationName, std::function<void(Request)> requests)
      : server(std::move(applicationName), std::move(requests)) {}

  ~Impl() {
    stopping = true;
    g_main_context_wakeup(context);
    if (thread.joinable()) thread.join();
    if (subtree) g_dbus_connection_unregister_subtree(bus.get(), subtree);
    if (cache) g_dbus_connection_unregister_object(bus.get(), cache);
    bus.reset();
    g_main_context_unref(context);
  }

  void run() {
    // Named so that profiles and the bench tell its time from the window's threads.
    pthread_setname_np(pthread_self(), "a11y-bridge");
    g_main_context_push_thread_default(context);
    if (connect()) {
      while (!stopping) g_main_context_iteration(context, TRUE);
    }
    g_main_context_pop_thread_default(context);
  }

  // Connects, serves the objects (calls come to this thread's context) and asks the
  // registry to embed the application; false when there is no bus.
  bool connect() {
    const std::optional<std::string> address = accessibilityBusAddress();
    if (!address || stopping) return false;
    bus = platform::desktop::connectBus(*address);
    if (!bus) return false;
    server.setConnection(bus.get());
    subtree = server.registerSubtree(bus.get());
    cache = server.registerCache(bus.get());
    if (!subtree) return false;
    const gchar* me = g_dbus_connection_get_unique_name(bus.get());
    g_dbus_connection_call(bus.get(), "org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket", "Embed",
                           g_variant_new("((so))", me, kRootPath), G_VARIANT_TYPE("((so))"), G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, &Impl::embedded, this);
    return true;
  }

  void queue(const std::vector<Change>& changes) {
    if (changes.empty()) return;
    bool wake = false;
    {
      const std::lock_guard lock(unsentMutex);
      wake = unsent.empty();
      unsent.insert(unsent.end(), changes.begin(), changes.end());
    }
    if (wake) g_main_context_invoke(context, &Impl::sendUnsent, this);
  }

  // On the bridge's thread; left unrun when the thread has stopped.
  static gboolean sendUnsent(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::vector<Change> changes;
    {
      const std::lock_guard lock(self->unsentMutex);
      changes.swap(self->unsent);
    }
    self->server.send(changes);
    return G_SOURCE_REMOVE;
  }

  static void embedded(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (!answer) return;
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    g_variant_get(answer, "((&s&o))", &name, &path);
    self->server.setDesktop(name, path);
    g_variant_unref(answer);
    self->registered = true;
    self->server.request({.kind = Request::Kind::Snapshot});
  }
};

namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kController = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr const char* kControllerInterface = "org.a11y.atspi.DeviceEventController";

GVariant* deviceEvent(const DeviceKey& k) {
  // The protocol's device event: type (0 pressed, 1 released), key symbol, key code,
  // modifiers, time, text or key name, whether it types text. The registry reads the code
  // and the modifiers as 16-bit numbers, whatever its introspection says.
  return g_variant_new("((uinnisb))", k.pressed ? 0u : 1u, static_cast<gint32>(k.keysym),
                       static_cast<gint16>(k.keycode), static_cast<gint16>(k.modifiers), static_cast<gint32>(k.time),
                       k.text.c_str(), k.typesText ? TRUE : FALSE);
}

}  // namespace

bool AtspiBus::keyTaken(const DeviceKey& key) {
  Impl& s = *impl_;
  if (!s.registered) return false;
  GDBusConnection* bus = s.bus.get();
  if (s.keysStuck) {
    // Asked again without waiting, from the bridge's thread; an answer frees the keys.
    struct Ask {
      Impl* impl;
      GVariant* event;
    };
    g_main_context_invoke_full(
        s.context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* ask = static_cast<Ask*>(data);
          g_dbus_connection_call(
              ask->impl->bus.get(), kRegistry, kController, kControllerInterface, "NotifyListenersSync", ask->event,
              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
              [](GObject* source, GAsyncResult* result, gpointer impl) {
                GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                if (answer) {
                  static_cast<Impl*>(impl)->keysStuck = false;
                  g_variant_unref(answer);
                }
              },
              ask->impl);
          g_variant_unref(ask->event);
          ask->event = nullptr;
          return G_SOURCE_REMOVE;
        },
        new Ask{&s, g_variant_ref_sink(deviceEvent(key))},
        [](gpointer data) {
          auto* ask = static_cast<Ask*>(data);
          if (ask->event) g_variant_unref(ask->event);
          delete ask;
        });
    return false;
  }
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(bus, kRegistry, kController, kControllerInterface,
                                                 "NotifyListenersSync", deviceEvent(key), G_VARIANT_TYPE("(b)"),
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kKeyTimeoutMs, nullptr, &error);
  if (!answer) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) s.keysStuck = true;
    g_clear_error(&error);
    return false;
  }
  gboolean taken = FALSE;
  g_variant_get(answer, "(b)", &taken);
  g_variant_unref(answer);
  return taken;
}

AtspiBus::AtspiBus(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AtspiBus::~AtspiBus() = default;

std::unique_ptr<AtspiBus> AtspiBus::start(std::string applicationName, std::function<void(Request)> requests) {
  auto impl = std::make_unique<Impl>(std::move(applicationName), std::move(requests));
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<AtspiBus>(new AtspiBus(std::move(impl)));
}

bool AtspiBus::connected() const { return impl_->registered; }

void AtspiBus::publish(std::shared_ptr<const Snapshot> snapshot, const std::vector<Change>& changes) {
  impl_->server.publish(std::move(snapshot));
  if (impl_->registered) impl_->queue(changes);
}

}  // namespace talvora::ui::accessibility
