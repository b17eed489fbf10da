// Paints the devserver's scene media and embeds it in a source file, so the stand-in's
// stories show what a real backend's do: two background layers (an opaque sky and a fog
// with alpha), a character's portrait, a still of the scene, story covers and a short
// looping clip, encoded as VP8 in WebM by GStreamer's own elements.
//   talvora-scene-media <folder for the files> <generated source>
#include <cairo.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb rgb(unsigned hex) {
  return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
}

void source(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void vertical(cairo_t* cr, double top, double bottom, Rgb from, Rgb to) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, top, 0, bottom);
  cairo_pattern_add_color_stop_rgb(p, 0, from.r, from.g, from.b);
  cairo_pattern_add_color_stop_rgb(p, 1, to.r, to.g, to.b);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void disc(cairo_t* cr, double x, double y, double r, Rgb c, double alpha = 1.0) {
  source(cr, c, alpha);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_fill(cr);
}

void rect(cairo_t* cr, double x, double y, double w, double h, Rgb c, double alpha = 1.0) {
  source(cr, c, alpha);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// A lighthouse of height h standing on (x, base).
void lighthouse(cairo_t* cr, double x, double base, double h, Rgb body, Rgb lamp) {
  const double w = h * 0.18;
  source(cr, body);
  cairo_move_to(cr, x - w / 2, base);
  cairo_line_to(cr, x - w / 3, base - h * 0.82);
  cairo_line_to(cr, x + w / 3, base - h * 0.82);
  cairo_line_to(cr, x + w / 2, base);
  cairo_close_path(cr);
  cairo_fill(cr);
  rect(cr, x - w / 2.4, base - h * 0.95, w / 1.2, h * 0.13, lamp);
  source(cr, body);
  cairo_move_to(cr, x - w / 2, base - h * 0.95);
  cairo_line_to(cr, x, base - h);
  cairo_line_to(cr, x + w / 2, base - h * 0.95);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The opaque back layer: a night sky over the harbour, a moon and the far lighthouse.
void paintSky(cairo_t* cr, int w, int h) {
  vertical(cr, 0, h * 0.62, rgb(0x0B1C3D), rgb(0x2F5D7C));
  cairo_paint(cr);
  // The moon and the lighthouse stand near the middle, which a tall stage still shows.
  disc(cr, w * 0.6, h * 0.2, h * 0.075, rgb(0xF4E9C1));
  for (int i = 0; i < 40; ++i) {
    const double x = std::fmod(i * 0.6180339 * w * 1.7, w);
    const double y = std::fmod(i * 0.4142 * h * 0.9, h * 0.45);
    disc(cr, x, y, 1.6, rgb(0xE8EEF8), 0.8);
  }
  vertical(cr, h * 0.62, h, rgb(0x16344A), rgb(0x07121C));
  cairo_rectangle(cr, 0, h * 0.62, w, h * 0.38);
  cairo_fill(cr);
  rect(cr, w * 0.56, h * 0.63, w * 0.08, 3, rgb(0xF4E9C1), 0.6);  // the moon on the water
  source(cr, rgb(0x0A1722));
  cairo_move_to(cr, w * 0.3, h * 0.64);
  cairo_curve_to(cr, w * 0.36, h * 0.5, w * 0.48, h * 0.52, w * 0.54, h * 0.64);
  cairo_close_path(cr);
  cairo_fill(cr);
  lighthouse(cr, w * 0.44, h * 0.56, h * 0.3, rgb(0xD8D2C4), rgb(0xFFD45C));
}

// The front layer: fog banks, transparent everywhere else.
void paintFog(cairo_t* cr, int w, int h) {
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const Rgb fog = rgb(0xDCE3EA);
  for (int band = 0; band < 3; ++band) {
    const double y = h * (0.58 + 0.12 * band);
    for (int i = 0; i < 9; ++i) {
      const double x = w * (i / 8.0) + (band % 2) * w * 0.06;
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_scale(cr, w * 0.11, h * 0.05);
      disc(cr, 0, 0, 1, fog, 0.28 + 0.08 * band);
      cairo_restore(cr);
    }
  }
}

// The keeper: a figure in a red coat with a lantern, on a transparent ground.
void paintKeeper(cairo_t* cr, int w, int h) {
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  source(cr, rgb(0x8E2B2B));
  cairo_move_to(cr, w * 0.18, h);
  cairo_curve_to(cr, w * 0.2, h * 0.55, w * 0.3, h * 0.42, w * 0.5, h * 0.42);
  cairo_curve_to(cr, w * 0.7, h * 0.42, w * 0.8, h * 0.55, w * 0.82, h);
  cairo_close_path(cr);
  cairo_fill(cr);
  disc(cr, w * 0.5, h * 0.3, w * 0.16, rgb(0xE9C9A8));
  source(cr, rgb(0x3A2A20));
  cairo_arc(cr, w * 0.5, h * 0.27, w * 0.17, M_PI, 2 * M_PI);
  cairo_fill(cr);
  disc(cr, w * 0.44, h * 0.31, w * 0.018, rgb(0x1B1B1B));
  disc(cr, w * 0.56, h * 0.31, w * 0.018, rgb(0x1B1B1B));
  rect(cr, w * 0.68, h * 0.62, w * 0.12, h * 0.12, rgb(0xFFD45C));
  rect(cr, w * 0.67, h * 0.6, w * 0.14, h * 0.025, rgb(0x2A2A2A));
}

// The still: the letter on the kitchen table under a lamp.
void paintStill(cairo_t* cr, int w, int h) {
  vertical(cr, 0, h, rgb(0x4A2E1C), rgb(0x2A180E));
  cairo_paint(cr);
  rect(cr, 0, h * 0.55, w, h * 0.45, rgb(0x6B4226));
  cairo_save(cr);
  cairo_translate(cr, w * 0.5, h * 0.72);
  cairo_rotate(cr, -0.12);
  rect(cr, -w * 0.16, -h * 0.12, w * 0.32, h * 0.24, rgb(0xF2E6CC));
  disc(cr, 0, 0, h * 0.035, rgb(0x7D7F86));
  cairo_restore(cr);
  disc(cr, w * 0.82, h * 0.22, h * 0.09, rgb(0xFFD45C), 0.9);
}

// A cover: a coloured sky, a horizon and a lamp, one palette per cover.
void paintCover(cairo_t* cr, int w, int h, Rgb top, Rgb bottom, Rgb lamp) {
  vertical(cr, 0, h, top, bottom);
  cairo_paint(cr);
  rect(cr, 0, h * 0.7, w, h * 0.3, rgb(0x101418), 0.85);
  lighthouse(cr, w * 0.5, h * 0.72, h * 0.42, rgb(0xE6E0D2), lamp);
}

// One frame of the clip at time t (seconds): the lighthouse's beam sweeping the night, the
// sea's swell and a bar of light crossing the bottom, so every part of the frame moves.
void paintBeam(cairo_t* cr, int w, int h, double t, double period) {
  const double phase = t / period;  // 0 to 1 over the loop, so its end meets its start
  vertical(cr, 0, h * 0.65, rgb(0x05101F), rgb(0x1B3550));
  cairo_paint(cr);
  const double cx = w * 0.5;  // in the middle, where a tall stage that crops the sides shows it
  const double cy = h * 0.38;
  const double angle = -M_PI / 2 + 1.3 * std::sin(2 * M_PI * phase);  // sweeping the sky to and fro
  cairo_save(cr);
  cairo_move_to(cr, cx, cy);
  cairo_arc(cr, cx, cy, w * 1.2, angle - 0.18, angle + 0.18);
  cairo_close_path(cr);
  source(cr, rgb(0xFFF1B0), 0.55);
  cairo_fill(cr);
  cairo_restore(cr);
  vertical(cr, h * 0.65, h, rgb(0x0E2436), rgb(0x030A12));
  cairo_rectangle(cr, 0, h * 0.65, w, h * 0.35);
  cairo_fill(cr);
  for (int i = 0; i < 6; ++i) {
    const double y = h * (0.7 + 0.05 * i) + std::sin(2 * M_PI * (phase * 2 + i * 0.17)) * h * 0.01;
    rect(cr, 0, y, w, 2, rgb(0x3C6E8F), 0.5);
  }
  lighthouse(cr, cx, h * 0.66, h * 0.32, rgb(0xD8D2C4), rgb(0xFFD45C));
  rect(cr, (w + 40) * phase - 40, h * 0.94, 40, h * 0.06, rgb(0xF25C54));
}

struct Asset {
  std::string name;
  std::string contentType;
  std::string bytes;
};

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

template <class Paint>
Asset picture(std::string name, int w, int h, bool alpha, Paint paint) {
  cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  paint(cr, w, h);
  cairo_destroy(cr);
  Asset a{std::move(name), "image/png", {}};
  cairo_surface_write_to_png_stream(s, appendPng, &a.bytes);
  cairo_surface_destroy(s);
  return a;
}

// Paints the clip's frames into an appsrc and has vp8enc and webmmux write them to path.
bool encodeClip(const std::string& path, int w, int h, int fps, double seconds) {
  gst_init(nullptr, nullptr);
  std::ostringstream launch;
  launch << "appsrc name=frames format=time caps=video/x-raw,format=BGRx,width=" << w << ",height=" << h
         << ",framerate=" << fps << "/1 ! videoconvert ! video/x-raw,format=I420"
         << " ! vp8enc deadline=1 threads=1 target-bitrate=300000 keyframe-max-dist=" << fps
         << " ! webmmux ! filesink location=\"" << path << "\"";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(launch.str().c_str(), &error);
  if (!pipeline || error) {
    std::fprintf(stderr, "talvora-scene-media: cannot build the encoder (%s); it needs gstreamer1.0-plugins-good\n",
                 error ? error->message : "?");
    if (error) g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  const int frames = static_cast<int>(seconds * fps);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
  for (int i = 0; i < frames; ++i) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    paintBeam(cr, w, h, static_cast<double>(i) / fps, seconds);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(stride) * h, nullptr);
    gst_buffer_fill(buffer, 0, cairo_image_surface_get_data(s), static_cast<gsize>(stride) * h);
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(i, GST_SECOND, fps);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, fps);
    cairo_surface_destroy(s);
    gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
  }
  gst_app_src_end_of_stream(GST_APP_SRC(src));
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* msg = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
  if (!ok) std::fprintf(stderr, "talvora-scene-media: the encoder failed\n");
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(src);
  gst_object_unref(pipeline);
  return ok;
}

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

std::string sourceOf(const std::vector<Asset>& assets) {
  std::ostringstream out;
  out << "// Generated by talvora-scene-media; do not edit.\n"
         "#include \"tools/devserver/scene_media.hpp\"\n\n"
         "namespace talvora::tools::devserver {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "const unsigned char kAsset" << i << "[] = {";
    const std::string& b = assets[i].bytes;
    for (std::size_t k = 0; k < b.size(); ++k) {
      if (k % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(b[k])) << ",";
    }
    out << "\n};\n\n";
  }
  out << "const SceneMediaFile kFiles[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "    {\"" << assets[i].name << "\", \"" << assets[i].contentType
        << "\", {reinterpret_cast<const char*>(kAsset" << i << "), sizeof kAsset" << i << "}},\n";
  }
  out << "};\n\n}  // namespace\n\nstd::span<const SceneMediaFile> sceneMediaFiles() { return kFiles; }\n\n"
         "}  // namespace talvora::tools::devserver\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: talvora-scene-media <folder for the files> <generated source>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);

  std::vector<Asset> assets;
  assets.push_back(picture("harbour-sky.png", 1280, 720, false, paintSky));
  assets.push_back(picture("harbour-fog.png", 1280, 720, true, paintFog));
  assets.push_back(picture("keeper.png", 384, 512, true, paintKeeper));
  assets.push_back(picture("letter-still.png", 960, 540, false, paintStill));
  const Rgb covers[][3] = {{rgb(0x1F3B73), rgb(0x6FA3C7), rgb(0xFFD45C)},
                           {rgb(0x2E5E3A), rgb(0xB8D8A8), rgb(0xE8F6FF)},
                           {rgb(0x3B1F4F), rgb(0xC77F6F), rgb(0xFF8A5C)},
                           {rgb(0x4F2A12), rgb(0xE0A458), rgb(0xFFF1B0)},
                           {rgb(0x5A1E2A), rgb(0xE7B3A0), rgb(0x9CF2E0)}};
  for (std::size_t i = 0; i < std::size(covers); ++i) {
    const auto& c = covers[i];
    assets.push_back(picture("cover-" + std::to_string(i + 1) + ".png", 360, 480, false,
                             [&c](cairo_t* cr, int w, int h) { paintCover(cr, w, h, c[0], c[1], c[2]); }));
  }

  const std::filesystem::path clip = folder / "harbour-beam.webm";
  if (!encodeClip(clip.string(), 480, 270, 30, 4.0)) return 1;
  std::ifstream in(clip, std::ios::binary);
  assets.push_back({"harbour-beam.webm", "video/webm", std::string(std::istreambuf_iterator<char>(in), {})});
  if (assets.back().bytes.empty()) return 1;

  for (const Asset& a : assets) {
    if (a.name != "harbour-beam.webm" && !writeFile(folder / a.name, a.bytes)) return 1;
  }
  // Written only when it changes, so a rebuild recompiles nothing.
  const std::string text = sourceOf(assets);
  std::ifstream old(argv[2], std::ios::binary);
  if (std::string(std::istreambuf_iterator<char>(old), {}) == text) return 0;
  old.close();
  return writeFile(argv[2], text) ? 0 : 1;
}
