#include "platform/media/portal_image_picker.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include <boost/asio/post.hpp>

#include "platform/async/external_work.hpp"
#include "platform/base/regular_file.hpp"

namespace talvora::platform::media {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr int kCallTimeoutMs = 10000;

// What the chooser answered: whether a file was picked, and its local path when it has one.
struct Chosen {
  bool picked = false;  // false: cancelled, closed or no portal
  std::optional<std::string> path;
};

GVariant* imageFilters() {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  for (const char* p : {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.gif"}) g_variant_builder_add(&patterns, "(us)", 0u, p);
  g_variant_builder_add(&patterns, "(us)", 1u, "image/png");
  g_variant_builder_add(&patterns, "(us)", 1u, "image/jpeg");
  g_variant_builder_add(&patterns, "(us)", 1u, "image/webp");
  g_variant_builder_add(&patterns, "(us)", 1u, "image/gif");
  GVariantBuilder filters;
  g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
  g_variant_builder_add(&filters, "(sa(us))", "Images", &patterns);
  return g_variant_builder_end(&filters);
}

// The unique name that owns the portal's name now; none when nobody does.
std::optional<std::string> portalOwner(GDBusConnection* bus) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetNameOwner", g_variant_new("(s)", kPortalName), G_VARIANT_TYPE("(s)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (!reply) return std::nullopt;
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string out = owner;
  g_variant_unref(reply);
  return out;
}

// Not guessable by other clients of the bus, unlike a pid and a counter.
std::string randomToken() {
  std::random_device random;
  const std::uint64_t value = (std::uint64_t{random()} << 32) | random();
  char text[32];
  std::snprintf(text, sizeof text, "talvora_%016llx", static_cast<unsigned long long>(value));
  return text;
}

struct Wait {
  GMainLoop* loop = nullptr;
  std::optional<Chosen> chosen;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  if (wait->chosen || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  Chosen chosen;
  if (response == 0) {
    chosen.picked = true;
    const gchar** uris = nullptr;
    if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) {
      // Only a local file: the chooser hands back what the person picked on this machine.
      if (gchar* path = g_filename_from_uri(uris[0], nullptr, nullptr)) {
        chosen.path = path;
        g_free(path);
      }
    }
    g_free(uris);
  }
  g_variant_unref(results);
  wait->chosen = std::move(chosen);
  g_main_loop_quit(wait->loop);
}

// The answer on one request path, taken only from the portal's own connection: any other
// client of the bus may send a Response there too.
class ResponseSubscription {
 public:
  ResponseSubscription(GDBusConnection* bus, const std::string& owner, const std::string& path, Wait& wait)
      : bus_(bus),
        id_(g_dbus_connection_signal_subscribe(bus, owner.c_str(), kRequestInterface, "Response", path.c_str(), nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &wait, nullptr)) {}
  ~ResponseSubscription() { g_dbus_connection_signal_unsubscribe(bus_, id_); }
  ResponseSubscription(const ResponseSubscription&) = delete;
  ResponseSubscription& operator=(const ResponseSubscription&) = delete;

 private:
  GDBusConnection* bus_;
  guint id_;
};

// Blocking; runs on a thread of its own with its own main context.
Chosen runChooser(GDBusConnection* bus, const PortalImagePickerOptions& options) {
  const std::optional<std::string> owner = portalOwner(bus);
  if (!owner) return {};
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Wait wait;
  wait.loop = g_main_loop_new(context, FALSE);

  const std::string token = randomToken();
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the leading ':'
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  // The path the portal makes of our name and the token; subscribed before the call, so an
  // answer that comes at once is not missed.
  const std::string requestPath = std::string(kPortalPath) + "/request/" + sender + "/" + token;
  auto subscription = std::make_unique<ResponseSubscription>(bus, *owner, requestPath, wait);

  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&opts, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&opts, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&opts, "{sv}", "filters", imageFilters());
  // Asked of the owner itself, so the one that answers is the one listened to.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, owner->c_str(), kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
      g_variant_new("(ssa{sv})", options.parentWindow.c_str(), options.title.c_str(), &opts), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
  if (reply) {
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // A portal that does not know handle_token answers on a path of its own.
    if (handle != requestPath && !wait.chosen)
      subscription = std::make_unique<ResponseSubscription>(bus, *owner, handle, wait);
    g_variant_unref(reply);
    if (!wait.chosen) g_main_loop_run(wait.loop);
  }
  subscription.reset();
  g_main_loop_unref(wait.loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return wait.chosen.value_or(Chosen{});
}

class PortalImagePicker final : public ImagePicker, public std::enable_shared_from_this<PortalImagePicker> {
 public:
  PortalImagePicker(async::Executor main, PortalImagePickerOptions options)
      : main_(std::move(main)), options_(std::move(options)) {
    if (!options_.workers) options_.workers = &async::defaultWorkerPool();
  }

  bool present(std::weak_ptr<ProductReportImagePickerDelegate> delegate) override {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    self_ = shared_from_this();
    std::thread([self = self_, bus, delegate = std::move(delegate)] {
      Chosen chosen = runChooser(bus, self->options_);
      g_object_unref(bus);
      if (!chosen.picked) {
        boost::asio::post(self->main_, [self, delegate] {
          if (auto d = delegate.lock()) {
            d->didCancel(*self);
          } else {
            self->dismiss();
          }
        });
        return;
      }
      // Reading and decoding a picture can take seconds: the pool does it, and the picker
      // stays presented until its result is built.
      boost::asio::post(self->options_.workers->executor(), [self, delegate, path = std::move(chosen.path),
                                                             hold = async::ExternalWork(self->main_)]() mutable {
        std::optional<PickedScreenshot> result;
        if (path) {
          if (auto bytes = base::readRegularFile(*path, self->options_.maxFileBytes))
            result = screenshotFromImage(*bytes);
        }
        hold.postBack([self, delegate, result = std::move(result)]() mutable {
          if (auto d = delegate.lock()) {
            d->didFinishPicking(*self, std::move(result));
          } else {
            self->dismiss();
          }
        });
      });
    }).detach();
    return true;
  }

  // The chooser has closed by the time the outcome is known; this lets go of the picker.
  void dismiss() override { self_.reset(); }

 private:
  async::Executor main_;
  PortalImagePickerOptions options_;
  std::shared_ptr<PortalImagePicker> self_;
};

}  // namespace

ImagePickerFactory portalImagePickers(async::Executor mainLoop, PortalImagePickerOptions options) {
  return [mainLoop, options]() -> std::shared_ptr<ImagePicker> {
    return std::make_shared<PortalImagePicker>(mainLoop, options);
  };
}

}  // namespace talvora::platform::media
