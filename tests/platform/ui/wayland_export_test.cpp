// Exporting a window's toplevel for other programs' dialogs, against a stand-in compositor
// that offers the exporter (the nested test compositor offers none).
#include <gtest/gtest.h>
#include <wayland-client.h>

#include <cstring>
#include <memory>

#include "platform/ui/window/wayland_export.hpp"
#include "tests/platform/ui/wayland_stand_in_exporter.hpp"

namespace talvora::ui {
namespace {

// A client of the stand-in with a surface, as the display library has one.
struct Client {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_surface* surface = nullptr;

  explicit Client(int fd) : display(wl_display_connect_to_fd(fd)) {
    if (!display) return;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{
        [](void* data, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
          if (std::strcmp(interface, wl_compositor_interface.name) == 0)
            static_cast<Client*>(data)->compositor =
                static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    if (compositor) surface = wl_compositor_create_surface(compositor);
  }
  ~Client() {
    if (surface) wl_surface_destroy(surface);
    if (compositor) wl_compositor_destroy(compositor);
    if (display) wl_display_disconnect(display);
  }
};

// The handle is the compositor's; the export waits on a queue of its own, so what arrives
// meanwhile for the display library's queue is left there, undispatched; the handle is
// given back when the export goes.
TEST(WaylandExport, TakesTheCompositorsHandleOnAQueueOfItsOwnAndGivesItBack) {
  testing::StandInExporter server(true);
  Client client(server.clientFd());
  ASSERT_NE(client.surface, nullptr);

  int done = 0;
  wl_callback* sync = wl_display_sync(client.display);
  static const wl_callback_listener counted{[](void* data, wl_callback* cb, std::uint32_t) {
    ++*static_cast<int*>(data);
    wl_callback_destroy(cb);
  }};
  wl_callback_add_listener(sync, &counted, &done);

  auto exported = WaylandExport::make(client.display, client.surface);
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->handle(), "stand-in-1");
  EXPECT_EQ(done, 0) << "the export dispatched the display library's events";
  wl_display_roundtrip(client.display);
  EXPECT_EQ(done, 1) << "an event of the display library's was lost";

  exported.reset();
  wl_display_roundtrip(client.display);
  EXPECT_EQ(server.exportsMade(), 1);
  EXPECT_EQ(server.exportsDestroyed(), 1);
}

TEST(WaylandExport, NoHandleWhereTheCompositorExportsNothing) {
  testing::StandInExporter server(false);
  Client client(server.clientFd());
  ASSERT_NE(client.surface, nullptr);
  EXPECT_FALSE(WaylandExport::make(client.display, client.surface));
  // The connection is as good as before.
  EXPECT_GE(wl_display_roundtrip(client.display), 0);
}

}  // namespace
}  // namespace talvora::ui
