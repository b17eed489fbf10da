// Against the session bus of the test run (scripts/with-session gives each run its own).

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/desktop/application_service.hpp"
#include "platform/desktop/freedesktop_notification_center.hpp"
#include "platform/desktop/session_bus.hpp"
#include "platform/text/uuid.hpp"

namespace talvora::platform::desktop {
namespace {

// Exercises the application service and the notification center over a live session bus; tests
// that need one skip when connecting fails. Service tests take a fresh id, start a service on a
// virtual-time loop and play the later start themselves through the hand-over functions. Callbacks
// wait until the test runs that loop, so the assertions stand on both sides of runCurrent. The
// notification test waits on a condition variable instead, because its answers come on another
// thread: first with nobody owning the notification name, then with a fake owner that serves calls
// from its own thread.
TEST(ApplicationId, OnlyBusNamesCount) {
  for (const char* good : {"com.talvora.reader", "a.b", "dev.talvora-app.x_1"})
    EXPECT_TRUE(isApplicationId(good)) << good;
  // In turn: empty, no dot, an empty element at the start, in the middle and at the end, an
  // element that starts with a digit, a slash, and a letter outside ASCII.
  for (const char* bad : {"", "talvora", ".a.b", "a..b", "a.b.", "com.1talvora", "com.talvora/x", "com.tälvora"})
    EXPECT_FALSE(isApplicationId(bad)) << bad;
  // Every character is legal here, but 128 + 1 + 128 makes 257, over the 255 that D-Bus allows for
  // a name.
  EXPECT_FALSE(isApplicationId(std::string(128, 'a') + "." + std::string(128, 'b')));
  // A hyphen may stand in a bus name but not in an object path, so it becomes an underscore while
  // the dots become slashes.
  EXPECT_EQ(applicationObjectPath("com.talvora.my-app"), "/com/talvora/my_app");
}

// Opens a connection and drops it at once; only whether it succeeded matters.
bool haveBus() { return static_cast<bool>(connectSessionBus()); }

// A fresh id per test, so runs never meet.
std::string freshId() {
  // The t keeps the last element from starting with a digit, which a UUID may do and an element of
  // a bus name may not.
  std::string id = "dev.talvora.test.t" + text::randomUuidV4();
  for (char& c : id)
    if (c == '-') c = '_';
  return id;
}

TEST(ApplicationServiceTest, TheRunningInstanceGetsTheUrlsOfALaterStart) {
  if (!haveBus()) GTEST_SKIP() << "no session bus";
  async::testing::VirtualTimeLoop loop;
  const std::string id = freshId();
  EXPECT_EQ(handToRunningInstance(id, {"talvora://x/library"}), RunningInstance::none);  // nobody runs yet

  std::vector<std::vector<std::string>> opened;
  int activated = 0;
  auto service =
      ApplicationService::start(id, loop.executor(),
                                {.open = [&](std::vector<std::string> urls) { opened.push_back(std::move(urls)); },
                                 .activate = [&] { ++activated; }});
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(ApplicationService::start(id, loop.executor(), {}), nullptr);  // one owner

  const std::vector<std::string> urls = {"talvora://x/stories/a?b=1#c", "talvora://x/library"};
  // Both hand-overs succeed before the loop has run, so the later start is not kept waiting for
  // the callbacks.
  EXPECT_EQ(handToRunningInstance(id, urls), RunningInstance::handedOver);
  // Without URLs the hand-over becomes an activation: below, opened holds one entry, not two, and
  // activated is 1.
  EXPECT_EQ(handToRunningInstance(id, {}), RunningInstance::handedOver);
  EXPECT_TRUE(opened.empty());  // handled on the loop's thread, not the bus's
  loop.runCurrent();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], urls);
  EXPECT_EQ(activated, 1);

  // Destroying the service gives the name up, so the same look that succeeded above finds nobody.
  service.reset();
  EXPECT_EQ(handToRunningInstance(id, urls), RunningInstance::none);
  EXPECT_NE(ApplicationService::start(id, loop.executor(), {}), nullptr);  // free again
}

TEST(ApplicationServiceTest, TheStartsCheckTakesTheFirstAlternativeOfTheAddressThatConnects) {
  const auto address = sessionBusAddress();
  if (!address || !haveBus()) GTEST_SKIP() << "no session bus";
  async::testing::VirtualTimeLoop loop;
  const std::string id = freshId();
  std::vector<std::vector<std::string>> opened;
  auto service = ApplicationService::start(
      id, loop.executor(), {.open = [&](std::vector<std::string> urls) { opened.push_back(std::move(urls)); }});
  ASSERT_NE(service, nullptr);
  const std::vector<std::string> urls = {"talvora://x/b", "talvora://x/a"};
  // The live address stands first here, so the dead one behind it does not matter. The next call
  // puts a dead one first and has to move on to the live one.
  EXPECT_EQ(handToRunningInstanceAt(*address + ";tcp:host=127.0.0.1,port=1", id, urls), RunningInstance::handedOver);
  EXPECT_EQ(handToRunningInstanceAt("unix:path=/nonexistent/talvora/bus;" + *address, id, {urls[1]}),
            RunningInstance::handedOver);
  // Addresses that cannot be reached, or are no address at all, count as nobody running rather
  // than as no answer.
  for (const char* nowhere : {"tcp:host=127.0.0.1,port=1", "unix:path=/nonexistent/talvora/bus", "no address"})
    EXPECT_EQ(handToRunningInstanceAt(nowhere, id, urls, std::chrono::milliseconds(500)), RunningInstance::none)
        << nowhere;
  // Only text the bus carries is handed over: not UTF-8, a NUL, a surrogate.
  for (const std::string& odd :
       {std::string("talvora://x/\xff"), std::string("talvora://x/a\0b", 15), std::string("talvora://x/\xed\xa0\x80")})
    EXPECT_EQ(handToRunningInstanceAt(*address, id, {odd}), RunningInstance::none) << odd;
  // The instance serves no actions.
  BusConnection bus = connectSessionBus();
  ASSERT_NE(bus, nullptr);
  GError* failure = nullptr;
  // The arguments have the types that ActivateAction takes, so the error checked below is about
  // the method and not about its parameters.
  GVariant* answer = g_dbus_connection_call_sync(
      bus.get(), id.c_str(), applicationObjectPath(id).c_str(), "org.freedesktop.Application", "ActivateAction",
      g_variant_new("(s@av@a{sv})", "x", g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &failure);
  EXPECT_EQ(answer, nullptr);
  EXPECT_TRUE(g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD));
  // A synchronous GIO call gives either a reply or an error, so just one of the two is there to be
  // released.
  if (answer) g_variant_unref(answer);
  if (failure) g_error_free(failure);
  loop.runCurrent();
  // Only the two successful hand-overs arrive, in the order they were made and with their URLs in
  // the order given; the refused texts left nothing behind.
  EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{urls, {urls[1]}}));
}

TEST(ApplicationServiceTest, ABackgroundStartClaimsTheNameOffTheCallersThread) {
  if (!haveBus()) GTEST_SKIP() << "no session bus";
  async::testing::VirtualTimeLoop loop;
  const std::string id = freshId();
  // An id without a dot is refused at once with null, before any claim could be reported.
  EXPECT_EQ(ApplicationService::startInBackground("no-bus-name", loop.executor(), {}), nullptr);

  std::vector<bool> claims;
  auto claimed = [&claims](bool owned) { claims.push_back(owned); };
  int activated = 0;
  auto service =
      ApplicationService::startInBackground(id, loop.executor(), {.activate = [&] { ++activated; }}, claimed);
  ASSERT_NE(service, nullptr);
  loop.runCurrent();  // waits for the answer
  EXPECT_EQ(claims, std::vector<bool>{true});
  EXPECT_EQ(handToRunningInstance(id, {}), RunningInstance::handedOver);
  loop.runCurrent();
  EXPECT_EQ(activated, 1);

  // A second one is told it did not get the name, and serves nothing.
  auto second = ApplicationService::startInBackground(id, loop.executor(), {}, claimed);
  loop.runCurrent();
  EXPECT_EQ(claims, (std::vector<bool>{true, false}));
  // Dropping the loser must not release the name the first service holds, as the next hand-over
  // shows.
  second.reset();
  EXPECT_EQ(handToRunningInstance(id, {}), RunningInstance::handedOver);

  // One that goes before its answer runs tells nothing.
  service.reset();
  auto gone = ApplicationService::startInBackground(id, loop.executor(), {}, claimed);
  // The service goes before the loop runs, so its claim must not reach the vector: the count stays
  // at the two from above.
  gone.reset();
  loop.runCurrent();
  EXPECT_EQ(claims.size(), 2u);
}

// A notification service of the test's own: answers GetServerInformation.
class FakeNotificationService {
 public:
  // The order matters. GDBus delivers calls to the context that was the thread's default when the
  // object was registered, so context_ is pushed before that and popped before thread_ takes it
  // over. The object is registered before the name is requested, so a caller who finds the name
  // also finds the object.
  FakeNotificationService() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    bus_ = connectSessionBus();
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'><method name='GetServerInformation'>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/></method></interface></node>";
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable{[](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar*, GVariant*, GDBusMethodInvocation* invocation, gpointer) {
                                               g_dbus_method_invocation_return_value(
                                                   invocation, g_variant_new("(ssss)", "fake", "talvora", "1", "1.2"));
                                             },
                                             nullptr,
                                             nullptr,
                                             {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), "/org/freedesktop/Notifications",
                                                      node_->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    GVariant* reply =
        g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 code = 0;
      g_variant_get(reply, "(u)", &code);
      // Stays false when the request fails or gets any other code; the test asserts on it before
      // relying on the fake.
      owned_ = code == 1;
      g_variant_unref(reply);
    }
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      while (!stop_) g_main_context_iteration(context_, TRUE);
      g_main_context_pop_thread_default(context_);
    });
  }
  // The flag is set before the wakeup, because the thread sleeps inside the iteration and looks at
  // the flag only when that returns. The join comes before the rest is torn down, since the thread
  // is still using the context until then.
  ~FakeNotificationService() {
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    g_dbus_connection_unregister_object(bus_.get(), registration_);
    bus_.reset();
    g_dbus_node_info_unref(node_);
    g_main_context_unref(context_);
  }
  bool owned() const { return owned_; }

 private:
  GMainContext* context_;
  BusConnection bus_;
  GDBusNodeInfo* node_;
  guint registration_ = 0;
  bool owned_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Carries one authorization result from the center's thread to the test's. The completion captures
// this object by pointer, so it must live until the completion has run.
struct Answer {
  std::mutex mutex;
  std::condition_variable cv;
  // Empty until the answer comes, which keeps a refusal (false) apart from no answer yet.
  std::optional<bool> granted;
  bool error = false;
  std::thread::id thread;

  AuthorizationCompletion completion() {
    return [this](bool g, std::exception_ptr e) {
      std::lock_guard lock(mutex);
      granted = g;
      error = static_cast<bool>(e);
      thread = std::this_thread::get_id();
      cv.notify_all();
    };
  }
  // The predicate also catches an answer that came before the wait began; false means ten seconds
  // went by without one.
  bool wait() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return granted.has_value(); });
  }
};

TEST(NotificationCenter, PermissionIsTheServiceAnsweringOnAThreadOfItsOwn) {
  if (!haveBus()) GTEST_SKIP() << "no session bus";
  {
    // No service on this bus (nothing may be activated for the name in the test session).
    FreedesktopNotificationCenter center(std::chrono::milliseconds(2000));
    Answer answer;
    center.requestAuthorization(kAuthorizationAlert | kAuthorizationBadge | kAuthorizationSound, answer.completion());
    ASSERT_TRUE(answer.wait());
    if (*answer.granted) GTEST_SKIP() << "this session has a notification service of its own";
    EXPECT_TRUE(answer.error);
    EXPECT_NE(answer.thread, std::this_thread::get_id());
  }
  // From here the name has an owner, so the kind of request that failed above is granted.
  FakeNotificationService service;
  ASSERT_TRUE(service.owned());
  FreedesktopNotificationCenter center;
  Answer answer;
  center.requestAuthorization(7, answer.completion());
  ASSERT_TRUE(answer.wait());
  EXPECT_TRUE(*answer.granted);
  EXPECT_FALSE(answer.error);
}

}  // namespace
}  // namespace talvora::platform::desktop
