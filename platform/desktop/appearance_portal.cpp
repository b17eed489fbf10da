/*
 * Follows the desktop's colour scheme from a thread that connects to the bus, subscribes to
 * changes and then asks for the current value. Whichever comes first, the read's reply, a change
 * signal or the closing None, fills `first`, which initial() waits for. The mutex guards `first`,
 * `loop` and `stopping`, the state shared between that thread and the owner's. The destructor ends
 * the loop and joins, so callbacks do not outlive the Impl they point to.
 */
#include "platform/desktop/appearance_portal.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/desktop/session_bus.hpp"

namespace talvora::platform::desktop {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal's value, as it may come wrapped in variants (Read wraps it twice).
std::optional<ColorSchemePreference> preferenceIn(GVariant* value) {
  // A reference of our own lets each turn release what it unwrapped without touching the caller's.
  // A variant in a variant around the uint32 1 takes two turns and gives Dark; a value of another
  // type gives nothing.
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<ColorSchemePreference> found;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) found = colorSchemePreferenceOf(g_variant_get_uint32(v));
  g_variant_unref(v);
  return found;
}

gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

ColorSchemePreference colorSchemePreferenceOf(std::uint32_t value) {
  switch (value) {
    case 1: return ColorSchemePreference::Dark;
    case 2: return ColorSchemePreference::Light;
    default: return ColorSchemePreference::None;
  }
}

struct AppearancePortal::Impl {
  Listener onChange;
  std::optional<std::string> address;
  std::chrono::steady_clock::time_point deadline;
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<ColorSchemePreference> first;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  bool stopping = false;
  // The portal's unique name while it has one; only the portal's thread reads it.
  std::string owner;
  std::thread thread;

  // Only the first call counts; later ones leave `first` as it is.
  void answer(ColorSchemePreference p) {
    {
      const std::lock_guard lock(mutex);
      if (first) return;
      first = p;
    }
    answered.notify_all();
  }

  static void read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // The error is not asked for: a failed call shows as a null reply and is answered with None.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    std::optional<ColorSchemePreference> found;
    if (reply) {
      GVariant* value = g_variant_get_child_value(reply, 0);
      found = preferenceIn(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    }
    self->answer(found.value_or(ColorSchemePreference::None));
  }

  static void changed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // A signal sent straight to us passes the bus's match: the sender is checked here too.
    if (!sender || self->owner.empty() || self->owner != sender) return;
    // The type is checked before unpacking, because g_variant_get requires parameters that match
    // its format.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The two strings are borrowed from `parameters`, while `value` is a new reference that must
    // be released.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    std::optional<ColorSchemePreference> found;
    if (std::strcmp(space, kNamespace) == 0 && std::strcmp(key, kKey) == 0) found = preferenceIn(value);
    g_variant_unref(value);
    if (!found) return;
    // A change heard before the read's reply becomes the first answer, and the older reply cannot
    // replace it.
    self->answer(*found);
    if (self->onChange) self->onChange(*found);
  }

  void run() {
    context = g_main_context_new();
    // GDBus delivers signals, name changes and call results to the context that is the thread's
    // default when they are requested, so all the callbacks below run on this thread.
    g_main_context_push_thread_default(context);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The deadline may already have passed; one millisecond keeps the timeout positive.
    const auto timeout = std::max(left, std::chrono::milliseconds(1));
    BusConnection bus = address ? connectBus(*address, nullptr, timeout) : connectSessionBus(nullptr, timeout);
    if (bus) {
      // Heard from the portal's name only: the bus gives this match nothing another peer sends.
      const guint watch = g_bus_watch_name_on_connection(
          bus.get(), kPortal, G_BUS_NAME_WATCHER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
            static_cast<Impl*>(data)->owner = owner;
          },
          [](GDBusConnection*, const gchar*, gpointer data) { static_cast<Impl*>(data)->owner.clear(); }, this,
          nullptr);
      // Subscribed before the read is sent, so a change made in between is not missed.
      const guint subscription =
          g_dbus_connection_signal_subscribe(bus.get(), kPortal, kSettings, "SettingChanged", kPath, kNamespace,
                                             G_DBUS_SIGNAL_FLAGS_NONE, &Impl::changed, this, nullptr);
      // The read gets only what connecting left of the shared deadline.
      const auto callLeft =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      g_dbus_connection_call(bus.get(), kPortal, kPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
                             G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                             static_cast<gint>(std::max<std::int64_t>(callLeft.count(), 1)), nullptr, &Impl::read,
                             this);
      bool run = false;
      {
        // Checking `stopping` and making the loop under one lock leaves no gap: either the
        // destructor finds a loop to quit, or this thread sees the flag and never runs one.
        const std::lock_guard lock(mutex);
        if (!stopping) {
          loop = g_main_loop_new(context, FALSE);
          run = true;
        }
      }
      if (run) g_main_loop_run(loop);
      g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
      g_bus_unwatch_name(watch);
      bus.reset();
    }
    // Releases a waiting initial() when there was no bus or the loop ended unanswered; otherwise
    // it changes nothing.
    answer(ColorSchemePreference::None);
    // What the closing completed (the read's failure, say) runs while this is still alive.
    while (g_main_context_iteration(context, FALSE)) {}
    {
      // Cleared under the lock, so that the destructor cannot reach a loop already released.
      const std::lock_guard lock(mutex);
      if (loop) g_main_loop_unref(loop);
      loop = nullptr;
    }
    g_main_context_pop_thread_default(context);
  }
};

AppearancePortal::AppearancePortal(Listener onChange, std::optional<std::string> busAddress)
    : impl_(std::make_shared<Impl>()) {
  impl_->onChange = std::move(onChange);
  impl_->address = std::move(busAddress);
  // Counted from here, so connecting, the read and the wait in initial() share one time limit. All
  // fields must be set before the thread starts.
  impl_->deadline = std::chrono::steady_clock::now() + kBusDeadline;
  registerBusTypes();
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

AppearancePortal::~AppearancePortal() {
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    if (impl_->loop) {
      // Quitting goes through a source in the loop's context because a quit called before
      // g_main_loop_run has begun would be lost. The source waits until the loop really turns.
      GSource* source = g_idle_source_new();
      g_source_set_callback(source, &quitLoop, impl_->loop, nullptr);
      g_source_attach(source, impl_->context);
      g_source_unref(source);
    }
  }
  impl_->thread.join();
  // Released only after the join, as the thread uses the context until its end.
  g_main_context_unref(impl_->context);
}

ColorSchemePreference AppearancePortal::initial() {
  std::unique_lock lock(impl_->mutex);
  // Returns at once when an answer is there already, so repeated calls are cheap. Running out of
  // time gives None but does not set `first`.
  impl_->answered.wait_until(lock, impl_->deadline, [&] { return impl_->first.has_value(); });
  return impl_->first.value_or(ColorSchemePreference::None);
}

}  // namespace talvora::platform::desktop
