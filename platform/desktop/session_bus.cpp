/*
 * Finds the session bus's address and opens private GDBus connections with a limit on the wait.
 * connectSessionBus looks the address up and passes it to connectBus, which runs GIO's
 * asynchronous connect on its own main context until connected() reports the outcome. giveUp()
 * only cancels: the attempt still ends through connected(), so the state on connectBus's stack
 * must live until then.
 */
#include "platform/desktop/session_bus.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace talvora::platform::desktop {

// The close ends the connection for whoever else holds a reference; the unref drops only ours. A
// failed close is ignored.
void UnrefConnection::operator()(GDBusConnection* connection) const {
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

std::optional<std::string> sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    if (std::filesystem::is_socket(socket, ec)) {
      // The path may hold bytes an address must escape: "/run/a b/bus" becomes
      // "unix:path=/run/a%20b/bus".
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return std::nullopt;
}

void registerBusTypes() {
  g_type_ensure(G_TYPE_DBUS_CONNECTION);
  g_type_ensure(G_TYPE_DBUS_PROXY);
  g_type_ensure(G_TYPE_SETTINGS);
  g_type_ensure(G_TYPE_TASK);
}

BusConnection connectSessionBus(std::string* error, std::chrono::milliseconds timeout, bool* timedOut) {
  auto address = sessionBusAddress();
  if (!address) {
    if (error) *error = "no session bus";
    return nullptr;
  }
  return connectBus(*address, error, timeout, timedOut);
}

namespace {

struct Connecting {
  GDBusConnection* connection = nullptr;
  GError* failure = nullptr;
  bool done = false;
};

void connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* attempt = static_cast<Connecting*>(data);
  attempt->connection = g_dbus_connection_new_for_address_finish(result, &attempt->failure);
  attempt->done = true;
}

gboolean giveUp(gpointer cancellable) {
  g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
  return G_SOURCE_REMOVE;
}

}  // namespace

BusConnection connectBus(const std::string& address, std::string* error, std::chrono::milliseconds timeout,
                         bool* timedOut) {
  // GIO's synchronous connect waits on the bus without end (a bus that takes the socket and
  // never finishes authenticating holds it forever): connect asynchronously on a context of
  // our own and cancel at the deadline. Every step of the connect heeds the cancellation.
  GMainContext* context = g_main_context_new();
  // Pushed before the connect starts, because GIO delivers the callback on the context that is the
  // thread's default at that moment.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  Connecting attempt;
  g_dbus_connection_new_for_address(address.c_str(),
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancellable, &connected, &attempt);
  // A negative timeout counts as 0, since the cast to unsigned would turn it into a very long one.
  GSource* deadline = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(timeout.count(), 0)));
  g_source_set_callback(deadline, &giveUp, cancellable, nullptr);
  g_source_attach(deadline, context);
  while (!attempt.done) g_main_context_iteration(context, TRUE);
  // giveUp holds a plain pointer to the cancellable, so the source has to go before the
  // cancellable is released.
  g_source_destroy(deadline);
  g_source_unref(deadline);
  const bool late = g_cancellable_is_cancelled(cancellable);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  // The deadline can fire when the connect has already succeeded; the connection then wins and is
  // not reported as timed out.
  if (timedOut) *timedOut = late && !attempt.connection;
  if (!attempt.connection) {
    if (error) {
      *error = late              ? "the session bus did not take the connection in time"
               : attempt.failure ? attempt.failure->message
                                 : "the session bus refused";
    }
    if (attempt.failure) g_error_free(attempt.failure);
    return nullptr;
  }
  if (attempt.failure) g_error_free(attempt.failure);
  // A private connection must not end the process when the bus goes away.
  g_dbus_connection_set_exit_on_close(attempt.connection, FALSE);
  return BusConnection(attempt.connection);
}

}  // namespace talvora::platform::desktop
