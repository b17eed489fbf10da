// The portal picker against a stand-in portal on the test's session bus.
#include "platform/media/portal_image_picker.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "platform/text/base64.hpp"
#include "tests/platform/image/image_fixtures.hpp"

namespace talvora::platform::media {
namespace {

constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface></node>";

// Owns the portal's name and answers OpenFile with `response` and `uri`.
class StandInPortal {
 public:
  StandInPortal(guint32 response, std::string uri) : response_(response), uri_(std::move(uri)) {
    thread_ = std::thread([this] { run(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ready_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~StandInPortal() {
    stop_ = true;
    if (context_) g_main_context_wakeup(context_);
    thread_.join();
  }
  bool ready() const { return ready_; }
  std::atomic<int> calls{0};
  std::string lastFilters;

 private:
  static void onCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    ++self->calls;
    const gchar* parent = nullptr;
    const gchar* title = nullptr;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    const gchar* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    if (GVariant* f = g_variant_lookup_value(options, "filters", nullptr)) {
      gchar* text = g_variant_print(f, FALSE);
      self->lastFilters = text;
      g_free(text);
      g_variant_unref(f);
    }
    std::string s = sender + 1;
    for (char& c : s) {
      if (c == '.') c = '_';
    }
    const std::string path = std::string("/org/freedesktop/portal/desktop/request/") + s + "/" + token;
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    if (!self->uri_.empty()) {
      const gchar* uris[] = {self->uri_.c_str(), nullptr};
      g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
    }
    g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", self->response_, &results), nullptr);
  }

  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    // A connection of its own, so the name goes away with it.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* bus = address
                               ? g_dbus_connection_new_for_address_sync(
                                     address,
                                     static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                     nullptr, nullptr, nullptr)
                               : nullptr;
    g_free(address);
    if (bus) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {&StandInPortal::onCall, nullptr, nullptr, {}};
      const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                                             info->interfaces[0], &vtable, this, nullptr, nullptr);
      GVariant* owned =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      guint32 result = 0;
      if (owned) {
        g_variant_get(owned, "(u)", &result);
        g_variant_unref(owned);
      }
      ready_ = result == 1;
      while (!stop_) g_main_context_iteration(context_, TRUE);
      g_dbus_connection_unregister_object(bus, object);
      g_dbus_node_info_unref(info);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    context_ = nullptr;
  }

  guint32 response_;
  std::string uri_;
  std::thread thread_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  GMainContext* context_ = nullptr;
};

struct Recorder {
  std::vector<std::string> log;
  std::shared_ptr<ProductReportImagePickerDelegate> delegate = std::make_shared<ProductReportImagePickerDelegate>();
  std::optional<PickedScreenshot> last;
  Recorder() {
    delegate->onResult = [this](std::optional<PickedScreenshot> s) {
      log.push_back(s ? "picked" : "none");
      last = std::move(s);
    };
  }
};

class PortalImagePicker : public ::testing::Test {
 protected:
  void SetUp() override {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) GTEST_SKIP() << "no session bus (run under scripts/with-session)";
    g_object_unref(bus);
  }
  // Presents one picker and runs the loop until it is done with.
  void pickOnce(Recorder& r) {
    auto picker = portalImagePickers(io.get_executor())();
    std::weak_ptr<ImagePicker> weak = picker;
    ASSERT_TRUE(picker->present(r.delegate));
    picker.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!weak.expired() && std::chrono::steady_clock::now() < end) {
      io.restart();
      io.run_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(weak.expired()) << "the picker was never dismissed";
  }
  boost::asio::io_context io;
};

TEST_F(PortalImagePicker, AChosenPngArrivesAsJpeg) {
  const std::string path = ::testing::TempDir() + "/talvora-portal-pick.png";
  std::ofstream(path, std::ios::binary) << image::testing::encodePng(image::testing::sampleImage());
  StandInPortal portal(0, "file://" + path);
  ASSERT_TRUE(portal.ready());
  Recorder r;
  pickOnce(r);
  EXPECT_EQ(r.log, std::vector<std::string>{"picked"});
  ASSERT_TRUE(r.last);
  EXPECT_EQ(text::base64Decode(r.last->dataBase64)->substr(0, 2), "\xFF\xD8");
  EXPECT_NE(portal.lastFilters.find("*.webp"), std::string::npos);
}

TEST_F(PortalImagePicker, CancelReportsNothingAndAnUnreadablePickReportsNone) {
  {
    StandInPortal portal(1, "");
    ASSERT_TRUE(portal.ready());
    Recorder r;
    pickOnce(r);
    EXPECT_TRUE(r.log.empty());
  }
  {
    StandInPortal portal(0, "file:///nonexistent/talvora.png");
    ASSERT_TRUE(portal.ready());
    Recorder r;
    pickOnce(r);
    EXPECT_EQ(r.log, std::vector<std::string>{"none"});
  }
}

TEST_F(PortalImagePicker, NoPortalOnTheBusIsACancel) {
  Recorder r;
  pickOnce(r);
  EXPECT_TRUE(r.log.empty());
}

}  // namespace
}  // namespace talvora::platform::media
