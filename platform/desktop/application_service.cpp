/*
 * Both ends of a single-instance app over D-Bus. A new start looks for the owner of the app's bus
 * name and hands its URLs over with Open, or calls Activate when it has none. ApplicationService
 * is the other end: it claims the name, receives those calls on a thread of its own and posts the
 * handlers to the caller's executor. Both ends derive the object path from the app id with the
 * same function, so they must keep agreeing on it.
 */
#include "platform/desktop/application_service.hpp"

#include <gio/gio.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

#include "platform/async/external_work.hpp"
#include "platform/base/weak_ref.hpp"
#include "platform/desktop/session_bus.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::platform::desktop {

namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
// GDBus checks incoming arguments against these signatures before it dispatches a call, so
// onMethodCall unpacks them without a check of its own. A changed signature here needs the
// matching format string there and in handToRunningInstanceAt.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='Open'><arg type='as' name='uris' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='ActivateAction'><arg type='s' name='action_name' direction='in'/>"
    "<arg type='av' name='parameter' direction='in'/><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Returns a floating reference, which the g_variant_new it is passed to takes over.
GVariant* emptyPlatformData() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

// Text a bus string can carry: UTF-8 without NUL.
bool isBusString(std::string_view text) {
  return text.find('\0') == std::string_view::npos && platform::text::isValidUtf8(text);
}

}  // namespace

// Checks for a dotted name fit for the bus. "org.example.App" passes; "app" has one element only,
// "org..App" an empty one, and "org.7up.App" one that starts with a digit.
bool isApplicationId(std::string_view appId) {
  if (appId.empty() || appId.size() > 255) return false;
  std::size_t elements = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = appId.find('.', start);
    std::string_view element =
        appId.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (element.empty() || isAsciiDigit(element.front())) return false;
    for (char c : element)
      if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-') return false;
    ++elements;
    // Left only after the last element was checked, so the empty element behind a trailing dot is
    // refused too.
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return elements >= 2;
}

// Expects a valid id. Object paths allow no hyphen, so "org.example.my-app" gives
// "/org/example/my_app"; ids that differ only in '-' and '_' share a path.
std::string applicationObjectPath(std::string_view appId) {
  std::string path = "/";
  for (char c : appId) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

RunningInstance handToRunningInstance(const std::string& appId, const std::vector<std::string>& urls,
                                      std::chrono::milliseconds timeout) {
  const auto address = sessionBusAddress();
  return address ? handToRunningInstanceAt(*address, appId, urls, timeout) : RunningInstance::none;
}

RunningInstance handToRunningInstanceAt(const std::string& address, const std::string& appId,
                                        const std::vector<std::string>& urls, std::chrono::milliseconds timeout) {
  // One deadline for the whole look: connecting, authenticating, Hello and the call.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!isApplicationId(appId)) return RunningInstance::none;
  // Only text the bus can carry; a URL that is not UTF-8 stays with this start.
  for (const auto& url : urls)
    if (!isBusString(url)) return RunningInstance::none;
  // Measured anew at each use, so every step gets what the earlier ones left, and never a negative
  // time.
  const auto left = [deadline] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(0));
  };
  // GIO's threads start here: the types they share are registered on this thread first.
  registerBusTypes();
  bool late = false;
  BusConnection bus = connectBus(address, nullptr, left(), &late);
  // `late` decides what a missing connection means: noAnswer when it is set, none otherwise.
  if (!bus) return late ? RunningInstance::noAnswer : RunningInstance::none;
  GVariant* parameters = nullptr;
  if (urls.empty()) {
    parameters = g_variant_new("(@a{sv})", emptyPlatformData());
  } else {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& url : urls) g_variant_builder_add(&uris, "s", url.c_str());
    // g_variant_new ends the builder and takes its contents, so `uris` needs no clearing.
    parameters = g_variant_new("(as@a{sv})", &uris, emptyPlatformData());
  }
  const std::string path = applicationObjectPath(appId);
  GError* failure = nullptr;
  // At least a millisecond: GIO takes 0 for its own default.
  const int timeoutMs = static_cast<int>(std::max<std::int64_t>(left().count(), 1));
  // NO_AUTO_START keeps the bus from launching the app when nobody owns the name: only an instance
  // already running is wanted. The call takes over `parameters`.
  GVariant* answer = g_dbus_connection_call_sync(bus.get(), appId.c_str(), path.c_str(), kInterface,
                                                 urls.empty() ? "Activate" : "Open", parameters, nullptr,
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &failure);
  if (!answer) {
    // Only a timeout counts as noAnswer, as an owner may be there but slow. Other failures, such
    // as a name without an owner, give none.
    const bool timedOut = failure && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    if (failure) g_error_free(failure);
    return timedOut ? RunningInstance::noAnswer : RunningInstance::none;
  }
  g_variant_unref(answer);
  return RunningInstance::handedOver;
}

// Holds everything the service thread uses. That thread has a raw pointer to it, so the destructor
// must join before any member goes.
struct ApplicationService::Impl {
  async::Executor executor;
  ApplicationHandlers handlers;
  GMainContext* context = g_main_context_new();
  std::atomic<bool> stopping{false};
  BusConnection bus;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::thread thread;
  // Tells the claim's answer that its service is still there. It asks expired() only: the
  // service may go on another thread than the executor it answers on.
  base::WeakRefSource<Impl> self{this};

  ~Impl() {
    // The flag is set before the wakeup, so an iteration that was blocking returns and finds it. A
    // wakeup that comes before the thread blocks is not lost: it makes the next iteration return
    // at once.
    stopping = true;
    g_main_context_wakeup(context);
    // A background claim does not look at `stopping`, so this may wait until its bus calls finish.
    // After the join no other thread uses the connection. The thread was never started when
    // start() failed to claim.
    if (thread.joinable()) thread.join();
    if (registration) g_dbus_connection_unregister_object(bus.get(), registration);
    bus.reset();  // closing the connection gives the name up
    if (node) g_dbus_node_info_unref(node);
    g_main_context_unref(context);
  }

  // Serves the interface on a connection of its own and asks for the name; whether it got it.
  bool claim(const std::string& appId) {
    // Calls are dispatched in the context current when the object is registered: ours.
    g_main_context_push_thread_default(context);
    bus = connectSessionBus();
    if (bus) {
      node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable{&Impl::onMethodCall, nullptr, nullptr, {}};
      const std::string path = applicationObjectPath(appId);
      // The object is registered before the name is requested, so whoever finds the name also
      // finds the object. An id of 0 means that registering failed.
      registration = g_dbus_connection_register_object(bus.get(), path.c_str(), node->interfaces[0], &vtable, this,
                                                       nullptr, nullptr);
    }
    // The push also made this thread the context's owner. start() claims on the caller's thread,
    // so the context must be given back before serve() takes it on another.
    g_main_context_pop_thread_default(context);
    if (!bus || !registration) return false;

    // DO_NOT_QUEUE (4): another owner means another instance runs.
    GError* failure = nullptr;
    // Calls that arrive once the name is granted wait in the context until serve() iterates it.
    GVariant* answer =
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", appId.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                    G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kBusDeadline.count()), nullptr, &failure);
    if (!answer) {
      if (failure) g_error_free(failure);
      return false;
    }
    guint32 reply = 0;
    g_variant_get(answer, "(u)", &reply);
    g_variant_unref(answer);
    // With DO_NOT_QUEUE, a name held by another connection answers 3, which gives false.
    return reply == 1 || reply == 4;  // 1: primary owner; 4: already ours
  }

  void serve() {
    g_main_context_push_thread_default(context);
    while (!stopping) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
  }

  // Runs on the service thread and only posts the handlers. The reply therefore tells the sender
  // that the request was received, not that it has been carried out.
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "Open") == 0) {
      std::vector<std::string> urls;
      GVariantIter* iter = nullptr;
      // The null skips the platform data. The iterator is allocated by this call and must be
      // freed; the URLs it yields are borrowed from `parameters`, so they are copied into strings.
      g_variant_get(parameters, "(as@a{sv})", &iter, nullptr);
      const gchar* url = nullptr;
      while (g_variant_iter_next(iter, "&s", &url)) urls.emplace_back(url);
      g_variant_iter_free(iter);
      if (self->handlers.open)
        boost::asio::post(self->executor,
                          [open = self->handlers.open, urls = std::move(urls)]() mutable { open(std::move(urls)); });
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (g_strcmp0(method, "Activate") == 0) {
      if (self->handlers.activate) boost::asio::post(self->executor, self->handlers.activate);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      // ActivateAction is declared in the interface, so it is dispatched here and ends in this
      // error.
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "the app has no actions");
    }
  }
};

ApplicationService::ApplicationService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because destroying the unique_ptr needs Impl complete.
ApplicationService::~ApplicationService() = default;

// Claims on the calling thread, so it blocks on the bus until ownership is known; null means a
// malformed id or a failed claim.
std::unique_ptr<ApplicationService> ApplicationService::start(const std::string& appId, async::Executor executor,
                                                              ApplicationHandlers handlers) {
  if (!isApplicationId(appId)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->executor = std::move(executor);
  impl->handlers = std::move(handlers);
  if (!impl->claim(appId)) return nullptr;
  Impl* raw = impl.get();
  // Started only after the claim succeeded, so claim() and serve() do not overlap.
  impl->thread = std::thread([raw] { raw->serve(); });
  return std::unique_ptr<ApplicationService>(new ApplicationService(std::move(impl)));
}

// Returns without waiting for the bus. A non-null result says only that the id is well formed;
// `claimed` reports whether the name was obtained.
std::unique_ptr<ApplicationService> ApplicationService::startInBackground(const std::string& appId,
                                                                          async::Executor executor,
                                                                          ApplicationHandlers handlers,
                                                                          std::function<void(bool owned)> claimed) {
  if (!isApplicationId(appId)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->executor = std::move(executor);
  impl->handlers = std::move(handlers);
  Impl* raw = impl.get();
  // The captures are made on the calling thread, before the new one runs. `raw` stays valid
  // throughout because the destructor of Impl joins this thread.
  impl->thread = std::thread([raw, appId, claimed = std::move(claimed), alive = raw->self.ref(),
                              answer = async::ExternalWork(raw->executor)]() mutable {
    const bool owned = raw->claim(appId);
    answer.postBack([claimed = std::move(claimed), owned, alive] {
      // Tested when the answer runs, not when it is posted, so a service destroyed in between
      // makes no call.
      if (claimed && !alive.expired()) claimed(owned);
    });
    // Without the name the thread ends here, while the service object stays until its holder drops
    // it.
    if (owned) raw->serve();
  });
  return std::unique_ptr<ApplicationService>(new ApplicationService(std::move(impl)));
}

}  // namespace talvora::platform::desktop
