#pragma once
// GStreamer, loaded when media first plays rather than at exec: the app's start maps neither
// it nor what it links, and a system without it fails each item as a playback failure.
// GLib and GObject stay linked (the desktop services use them too); only GStreamer's own
// libraries are opened here.

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>
#include <string>

namespace talvora::platform::media {

// The functions the engine calls, each resolved once from the library that defines it. The
// headers' inline helpers and checked casts call into GStreamer themselves, so the engine
// uses these instead (mini_object_unref for the unref helpers, plain casts for elements it
// made).
#define TALVORA_GST_FUNCTIONS(X)      \
  X(core, buffer_map)                 \
  X(core, buffer_new_memdup)          \
  X(core, buffer_unmap)               \
  X(core, bus_set_sync_handler)       \
  X(core, caps_from_string)           \
  X(core, element_factory_make)       \
  X(core, element_get_bus)            \
  X(core, element_query_position)     \
  X(core, element_seek)               \
  X(core, element_set_state)          \
  X(core, init_check)                 \
  X(core, mini_object_unref)          \
  X(core, object_unref)               \
  X(core, parse_bin_from_description) \
  X(core, pipeline_get_type)          \
  X(core, sample_get_buffer)          \
  X(core, sample_get_caps)            \
  X(app, app_sink_pull_preroll)       \
  X(app, app_sink_pull_sample)        \
  X(app, app_sink_set_callbacks)      \
  X(app, app_src_end_of_stream)       \
  X(app, app_src_push_buffer)         \
  X(app, app_src_set_callbacks)       \
  X(video, video_info_from_caps)

struct GstLibrary {
#define TALVORA_GST_MEMBER(library, name) decltype(&::gst_##name) name = nullptr;
  TALVORA_GST_FUNCTIONS(TALVORA_GST_MEMBER)
#undef TALVORA_GST_MEMBER

  template <class T>
  void unref(T* miniObject) const {
    mini_object_unref(GST_MINI_OBJECT_CAST(miniObject));
  }
};

// GStreamer loaded from directory (empty: the loader's search path) and initialised, once
// per directory for the life of the process (thread-safe; the first call blocks while it
// loads, so it belongs on a worker). Throws std::runtime_error "no media: ..." when the
// libraries are missing, lack a function or do not start, and again at every later call.
std::shared_ptr<const GstLibrary> loadGstreamer(const std::string& directory);

}  // namespace talvora::platform::media
