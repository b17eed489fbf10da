#pragma once
// The desktop session's message bus (D-Bus, through GDBus): a private connection to the bus
// the session names, never one started on demand.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace talvora::platform::desktop {

struct UnrefConnection {
  void operator()(GDBusConnection* connection) const;
};
using BusConnection = std::unique_ptr<GDBusConnection, UnrefConnection>;

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that
// socket exists; nothing otherwise (no bus is launched for us).
std::optional<std::string> sessionBusAddress();

// How long a bus may take to connect, authenticate us and answer a call at start; a bus
// that takes longer counts as none.
inline constexpr std::chrono::milliseconds kBusDeadline{2000};

// A new connection of its own to the session bus; nothing when there is no bus, it refuses
// or it has not taken the connection within `timeout`, with the reason in `error` when
// given (and `timedOut` set for the last).
BusConnection connectSessionBus(std::string* error = nullptr, std::chrono::milliseconds timeout = kBusDeadline,
                                bool* timedOut = nullptr);
// The same to the bus at `address`.
BusConnection connectBus(const std::string& address, std::string* error = nullptr,
                         std::chrono::milliseconds timeout = kBusDeadline, bool* timedOut = nullptr);

// Registers the bus types that GIO's users share (connections, proxies, settings, tasks) on
// the calling thread. GLib can deadlock when two threads register such a type for the first
// time at once: one adds the type's interfaces under the class lock while the other, holding
// that lock in a class initialiser, waits for the type. Call it before starting threads that
// reach the bus (the keychain, the settings, the application service).
void registerBusTypes();

}  // namespace talvora::platform::desktop
