#include "platform/desktop/session_bus.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/desktop/session_bus_socket.hpp"

namespace talvora::platform::desktop {

void UnrefConnection::operator()(GDBusConnection* connection) const {
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

std::optional<std::string> sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    if (std::filesystem::is_socket(socket, ec)) return "unix:path=" + escapeBusAddressValue(socket.string());
  }
  return std::nullopt;
}

void registerBusTypes() {
  g_type_ensure(G_TYPE_DBUS_CONNECTION);
  g_type_ensure(G_TYPE_DBUS_PROXY);
  g_type_ensure(G_TYPE_SETTINGS);
  g_type_ensure(G_TYPE_TASK);
}

BusConnection connectSessionBus(std::string* error) {
  auto address = sessionBusAddress();
  if (!address) {
    if (error) *error = "no session bus";
    return nullptr;
  }
  return connectBus(*address, error);
}

BusConnection connectBus(const std::string& address, std::string* error) {
  GError* failure = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure);
  if (!connection) {
    if (error) *error = failure ? failure->message : "the session bus refused";
    if (failure) g_error_free(failure);
    return nullptr;
  }
  // A private connection must not end the process when the bus goes away.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return BusConnection(connection);
}

}  // namespace talvora::platform::desktop
