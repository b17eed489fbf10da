#include "platform/ui/window/wayland_export.hpp"

#if defined(TALVORA_UI_HAVE_WAYLAND_EXPORT)

#include <wayland-client-core.h>

#include <cstdint>
#include <cstring>

#include "platform/base/shared_library.hpp"

namespace talvora::ui {

namespace {

// The client library, as the display library loaded it: the window module maps it only
// when a window opens on Wayland, so nothing here links it.
struct ClientLibrary {
  decltype(&::wl_proxy_marshal_flags) marshalFlags = nullptr;
  decltype(&::wl_proxy_add_listener) addListener = nullptr;
  decltype(&::wl_proxy_destroy) destroy = nullptr;
  decltype(&::wl_proxy_get_version) getVersion = nullptr;
  decltype(&::wl_proxy_set_user_data) setUserData = nullptr;
  decltype(&::wl_proxy_get_user_data) getUserData = nullptr;
  decltype(&::wl_proxy_create_wrapper) createWrapper = nullptr;
  decltype(&::wl_proxy_wrapper_destroy) wrapperDestroy = nullptr;
  decltype(&::wl_proxy_set_queue) setQueue = nullptr;
  decltype(&::wl_display_create_queue) createQueue = nullptr;
  decltype(&::wl_event_queue_destroy) queueDestroy = nullptr;
  decltype(&::wl_display_roundtrip_queue) roundtripQueue = nullptr;
  decltype(&::wl_display_flush) flush = nullptr;
  const wl_interface* registryInterface = nullptr;
};

ClientLibrary loadClient() {
  ClientLibrary c;
  try {
    const auto lib = platform::base::SharedLibrary::open("libwayland-client.so.0");
    lib.bind(c.marshalFlags, "wl_proxy_marshal_flags");
    lib.bind(c.addListener, "wl_proxy_add_listener");
    lib.bind(c.destroy, "wl_proxy_destroy");
    lib.bind(c.getVersion, "wl_proxy_get_version");
    lib.bind(c.setUserData, "wl_proxy_set_user_data");
    lib.bind(c.getUserData, "wl_proxy_get_user_data");
    lib.bind(c.createWrapper, "wl_proxy_create_wrapper");
    lib.bind(c.wrapperDestroy, "wl_proxy_wrapper_destroy");
    lib.bind(c.setQueue, "wl_proxy_set_queue");
    lib.bind(c.createQueue, "wl_display_create_queue");
    lib.bind(c.queueDestroy, "wl_event_queue_destroy");
    lib.bind(c.roundtripQueue, "wl_display_roundtrip_queue");
    lib.bind(c.flush, "wl_display_flush");
    c.registryInterface = static_cast<const wl_interface*>(lib.address("wl_registry_interface"));
  } catch (const platform::base::SharedLibraryError&) {
    return {};
  }
  return c;
}

const ClientLibrary* client() {
  static const ClientLibrary lib = loadClient();
  return lib.registryInterface ? &lib : nullptr;
}

}  // namespace

}  // namespace talvora::ui

// The generated requests call the library through what was loaded.
#define wl_proxy_marshal_flags ::talvora::ui::client()->marshalFlags
#define wl_proxy_add_listener ::talvora::ui::client()->addListener
#define wl_proxy_destroy ::talvora::ui::client()->destroy
#define wl_proxy_get_version ::talvora::ui::client()->getVersion
#define wl_proxy_set_user_data ::talvora::ui::client()->setUserData
#define wl_proxy_get_user_data ::talvora::ui::client()->getUserData
#include "wayland/xdg-foreign-unstable-v2-client-protocol.h"
#undef wl_proxy_marshal_flags
#undef wl_proxy_add_listener
#undef wl_proxy_destroy
#undef wl_proxy_get_version
#undef wl_proxy_set_user_data
#undef wl_proxy_get_user_data

// The one core interface the generated code names (the type of the surface exported): the
// protocol compares interfaces by name, and the library's own is not linked here.
extern "C" const wl_interface talvora_wl_surface_interface = {"wl_surface", 4, 0, nullptr, 0, nullptr};

namespace talvora::ui {

struct WaylandExport::State {
  const ClientLibrary* c = nullptr;
  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  wl_proxy* registry = nullptr;
  zxdg_exporter_v2* exporter = nullptr;
  zxdg_exported_v2* exported = nullptr;
  std::string handle;

  ~State() {
    if (exported) zxdg_exported_v2_destroy(exported);
    if (exporter) zxdg_exporter_v2_destroy(exporter);
    if (registry) c->destroy(registry);
    if (exported || exporter) c->flush(display);
    if (queue) c->queueDestroy(queue);
  }

  static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* s = static_cast<State*>(data);
    if (s->exporter || std::strcmp(interface, zxdg_exporter_v2_interface.name) != 0) return;
    // wl_registry.bind: the name, then the new object's interface, version and id.
    s->exporter = reinterpret_cast<zxdg_exporter_v2*>(
        s->c->marshalFlags(s->registry, 0, &zxdg_exporter_v2_interface, 1, 0, name, interface, 1u, nullptr));
  }
  static void globalRemove(void*, wl_registry*, std::uint32_t) {}
  static void handleEvent(void* data, zxdg_exported_v2*, const char* handle) {
    static_cast<State*>(data)->handle = handle ? handle : "";
  }
};

namespace {

// Laid out as wl_registry_listener is, whose header brings requests that name the core
// interfaces this module does not link.
struct RegistryListener {
  void (*global)(void*, wl_registry*, std::uint32_t, const char*, std::uint32_t);
  void (*globalRemove)(void*, wl_registry*, std::uint32_t);
};
const RegistryListener registryListener{&WaylandExport::State::global, &WaylandExport::State::globalRemove};
const zxdg_exported_v2_listener exportedListener{&WaylandExport::State::handleEvent};

}  // namespace

WaylandExport::WaylandExport(std::unique_ptr<State> state) : state_(std::move(state)), handle_(state_->handle) {}
WaylandExport::~WaylandExport() = default;

std::unique_ptr<WaylandExport> WaylandExport::make(wl_display* display, wl_surface* surface) {
  const ClientLibrary* c = client();
  if (!c || !display || !surface) return nullptr;
  auto s = std::make_unique<State>();
  s->c = c;
  s->display = display;
  s->queue = c->createQueue(display);
  if (!s->queue) return nullptr;
  // The registry is made from a wrapper on our queue, so it and what it binds are on ours
  // from the start (no event of theirs can reach the display library's queue).
  auto* wrapper = static_cast<wl_proxy*>(c->createWrapper(display));
  if (!wrapper) return nullptr;
  c->setQueue(wrapper, s->queue);
  // wl_display.get_registry
  s->registry = c->marshalFlags(wrapper, 1, c->registryInterface, c->getVersion(wrapper), 0, nullptr);
  c->wrapperDestroy(wrapper);
  if (!s->registry) return nullptr;
  c->addListener(s->registry, reinterpret_cast<void (**)(void)>(const_cast<RegistryListener*>(&registryListener)),
                 s.get());
  if (c->roundtripQueue(display, s->queue) < 0 || !s->exporter) return nullptr;
  s->exported = zxdg_exporter_v2_export_toplevel(s->exporter, surface);
  if (!s->exported) return nullptr;
  zxdg_exported_v2_add_listener(s->exported, &exportedListener, s.get());
  // The compositor answers the export with the handle at once.
  if (c->roundtripQueue(display, s->queue) < 0 || s->handle.empty()) return nullptr;
  return std::unique_ptr<WaylandExport>(new WaylandExport(std::move(s)));
}

}  // namespace talvora::ui

#else

namespace talvora::ui {

struct WaylandExport::State {};
WaylandExport::WaylandExport(std::unique_ptr<State> state) : state_(std::move(state)) {}
WaylandExport::~WaylandExport() = default;
std::unique_ptr<WaylandExport> WaylandExport::make(wl_display*, wl_surface*) { return nullptr; }

}  // namespace talvora::ui

#endif
