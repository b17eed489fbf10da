/*
 * Serves a minimal Wayland display over one end of a socket pair, on a thread of its own. Binding
 * a global gives the client a resource whose request table leads to the handlers here. The
 * exporter's resources carry the StandInExporter as user data, so its handlers can count exports
 * made and destroyed in atomics the test's thread reads.
 */
#include "tests/platform/ui/wayland_stand_in_exporter.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "wayland/xdg-foreign-unstable-v2-server-protocol.h"

namespace talvora::ui::testing {

namespace {

void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// The requests left out are null, so a client may only create and destroy its surface, not attach
// or commit.
const struct wl_surface_interface surfaceRequests = {.destroy = destroyResource};

void createSurface(wl_client* client, wl_resource* compositor, std::uint32_t id) {
  wl_resource* surface = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
  wl_resource_set_implementation(surface, &surfaceRequests, nullptr, nullptr);
}

const struct wl_compositor_interface compositorRequests = {.create_surface = createSurface};

void bindCompositor(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* compositor = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(compositor, &compositorRequests, nullptr, nullptr);
}

const struct zxdg_exported_v2_interface exportedRequests = {.destroy = destroyResource};

// Runs however the resource ends, on the client's destroy request or with its connection, so both
// count.
void exportedGone(wl_resource* exported) {
  ++static_cast<StandInExporter*>(wl_resource_get_user_data(exported))->destroyed_;
}

void exportToplevel(wl_client* client, wl_resource* exporter, std::uint32_t id, wl_resource*) {
  auto* self = static_cast<StandInExporter*>(wl_resource_get_user_data(exporter));
  wl_resource* exported = wl_resource_create(client, &zxdg_exported_v2_interface, 1, id);
  wl_resource_set_implementation(exported, &exportedRequests, self, exportedGone);
  const int n = ++self->made_;
  zxdg_exported_v2_send_handle(exported, ("stand-in-" + std::to_string(n)).c_str());
}

const struct zxdg_exporter_v2_interface exporterRequests = {.destroy = destroyResource,
                                                            .export_toplevel = exportToplevel};

void bindExporter(wl_client* client, void* self, std::uint32_t version, std::uint32_t id) {
  wl_resource* exporter = wl_resource_create(client, &zxdg_exporter_v2_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(exporter, &exporterRequests, self, nullptr);
}

}  // namespace

StandInExporter::StandInExporter(bool offerExporter) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("no socket pair");
  display_ = wl_display_create();
  wl_global_create(display_, &wl_compositor_interface, 4, this, bindCompositor);
  if (offerExporter) wl_global_create(display_, &zxdg_exporter_v2_interface, 1, this, bindExporter);
  wl_client_create(display_, fds[0]);
  clientFd_ = fds[1];
  // Started last, once globals and client exist, so the display is not touched from two threads.
  thread_ = std::thread([this] {
    wl_event_loop* loop = wl_display_get_event_loop(display_);
    while (!stop_) {
      // Waits at most 10 ms, so stop_ is noticed even when the client is silent; the flush then
      // sends the queued replies.
      wl_event_loop_dispatch(loop, 10);
      wl_display_flush_clients(display_);
    }
  });
}

StandInExporter::~StandInExporter() {
  stop_ = true;
  thread_.join();
  // Only after the join, as this runs exportedGone for exports still alive, here on the
  // destructor's thread.
  wl_display_destroy_clients(display_);
  wl_display_destroy(display_);
}

}  // namespace talvora::ui::testing
