#include "platform/media/portal_image_picker.hpp"

#include <gio/gio.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

#include <boost/asio/post.hpp>

namespace talvora::platform::media {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

struct Outcome {
  bool picked = false;  // false: cancelled, closed or no portal
  ImagePickInfo info;
};

std::optional<std::string> readFile(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    out.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (out.size() > limit) return std::nullopt;
  }
  return out;
}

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

struct Wait {
  GMainLoop* loop = nullptr;
  std::optional<Outcome> outcome;
  std::size_t maxFileBytes = 0;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  Outcome outcome;
  if (response == 0 && results) {
    outcome.picked = true;
    const gchar** uris = nullptr;
    if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) {
      // Only a local file: the chooser hands back what the person picked on this machine.
      if (gchar* path = g_filename_from_uri(uris[0], nullptr, nullptr)) {
        outcome.info.originalImage = readFile(path, wait->maxFileBytes);
        g_free(path);
      }
    }
    g_free(uris);
  }
  if (results) g_variant_unref(results);
  wait->outcome = std::move(outcome);
  g_main_loop_quit(wait->loop);
}

// Blocking; runs on a thread of its own with its own main context.
Outcome runChooser(GDBusConnection* bus, const PortalImagePickerOptions& options) {
  static std::atomic<unsigned> counter{0};
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Wait wait;
  wait.loop = g_main_loop_new(context, FALSE);
  wait.maxFileBytes = options.maxFileBytes;

  const std::string token = "talvora" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the leading ':'
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  const std::string requestPath = std::string(kPortalPath) + "/request/" + sender + "/" + token;
  // Subscribed before the call, so an answer that comes at once is not missed.
  const guint subscription = g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.portal.Request",
                                                                "Response", requestPath.c_str(), nullptr,
                                                                G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &wait, nullptr);

  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&opts, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&opts, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&opts, "{sv}", "filters", imageFilters());
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
      g_variant_new("(ssa{sv})", options.parentWindow.c_str(), options.title.c_str(), &opts), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    if (!wait.outcome) g_main_loop_run(wait.loop);
  } else if (error) {
    g_error_free(error);
  }
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_loop_unref(wait.loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return wait.outcome.value_or(Outcome{});
}

class PortalImagePicker final : public ImagePicker, public std::enable_shared_from_this<PortalImagePicker> {
 public:
  PortalImagePicker(async::Executor main, PortalImagePickerOptions options)
      : main_(std::move(main)), options_(std::move(options)) {}

  bool present(std::weak_ptr<ProductReportImagePickerDelegate> delegate) override {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    self_ = shared_from_this();
    std::thread([self = self_, bus, delegate = std::move(delegate)] {
      Outcome outcome = runChooser(bus, self->options_);
      g_object_unref(bus);
      boost::asio::post(self->main_, [self, delegate, outcome = std::move(outcome)] {
        auto d = delegate.lock();
        if (!d) {
          self->dismiss();
        } else if (outcome.picked) {
          d->didFinishPicking(*self, outcome.info);
        } else {
          d->didCancel(*self);
        }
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
