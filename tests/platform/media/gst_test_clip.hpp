#pragma once

#include <gst/gst.h>

#include <fstream>
#include <sstream>
#include <string>

namespace talvora::platform::media::testing {

// Runs a GStreamer pipeline that ends in a filesink at `path` and returns the file's bytes
// (empty when the pipeline cannot be made), so a test can serve a real clip made on the spot.
inline std::string encodeClip(const std::string& pipeline, const std::string& path) {
  gst_init(nullptr, nullptr);
  const std::string description = pipeline + " ! filesink location=" + path;
  GError* error = nullptr;
  GstElement* element = gst_parse_launch(description.c_str(), &error);
  if (error) g_error_free(error);
  if (!element) return {};
  gst_element_set_state(element, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(element);
  GstMessage* msg = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  gst_element_set_state(element, GST_STATE_NULL);
  gst_object_unref(element);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace talvora::platform::media::testing
