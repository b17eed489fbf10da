// Paints the app's two background images at phone size from the theme's dark colours:
// a night-ink field with soft glows and faint branching paths (the stories' forks), at each
// density the app ships: the full density into drawable (the default), the others into
// their density's folder beside it, each painted at its own size rather than scaled down.
//   talvora-backgrounds <resource folder>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/designsystem/color_tokens.hpp"

namespace {

namespace tokens = talvora::core::designsystem::tokens;
using talvora::ui::Color;

// 390 x 844 dp.
constexpr int kWidthDp = 390;
constexpr int kHeightDp = 844;

// The densities the app ships, the full one (three pixels a dp) last: the folder each goes
// to and the pixels per dp.
struct Density {
  const char* folder;
  int pixelsPerDp;
};
constexpr Density kDensities[] = {{"drawable-mdpi", 1}, {"drawable-xhdpi", 2}, {"drawable", 3}};
constexpr int kFullDensity = 3;

// The picture being painted: its size in pixels and how its strokes scale from the full
// density's. Every coordinate is a fraction of the size, so each density paints the same
// picture (and the full density the very pixels it always had).
struct Page {
  int width, height;
  double stroke;
};

void setSource(cairo_t* cr, Color c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * alpha);
}

void addStop(cairo_pattern_t* p, double at, Color c, double alpha) {
  cairo_pattern_add_color_stop_rgba(p, at, c.red(), c.green(), c.blue(), c.alpha() * alpha);
}

// A vertical wash from top to bottom.
void wash(cairo_t* cr, const Page& pg, Color top, Color middle, Color bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, pg.height);
  addStop(p, 0, top, 1);
  addStop(p, 0.55, middle, 1);
  addStop(p, 1, bottom, 1);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

// A soft elliptical glow fading to nothing at its rim.
void glow(cairo_t* cr, const Page& pg, double cx, double cy, double rx, double ry, Color c, double alpha) {
  cairo_save(cr);
  cairo_translate(cr, cx * pg.width, cy * pg.height);
  cairo_scale(cr, rx * pg.width, ry * pg.width);
  cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  addStop(p, 0, c, alpha);
  addStop(p, 0.35, c, alpha * 0.55);
  addStop(p, 0.7, c, alpha * 0.15);
  addStop(p, 1, c, 0);
  cairo_set_source(cr, p);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
}

// Darkens the rim so content over the middle stays readable.
void vignette(cairo_t* cr, const Page& pg, Color ink, double strength) {
  cairo_save(cr);
  cairo_translate(cr, pg.width / 2.0, pg.height / 2.0);
  cairo_scale(cr, pg.width * 0.85, pg.height * 0.62);
  cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0.45, 0, 0, 1);
  addStop(p, 0, ink, 0);
  addStop(p, 1, ink, strength);
  cairo_set_source(cr, p);
  cairo_restore(cr);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

struct Point {
  double x, y;  // fractions of width and height
};

// A path that forks: a trunk and branches leaving it, drawn as soft strokes.
void forkingPath(cairo_t* cr, const Page& pg, const std::vector<Point>& trunk,
                 const std::vector<std::vector<Point>>& branches, Color c, double alpha, double width) {
  auto stroke = [&](const std::vector<Point>& pts, double a, double w) {
    if (pts.size() < 2) return;
    cairo_move_to(cr, pts[0].x * pg.width, pts[0].y * pg.height);
    for (std::size_t i = 1; i + 1 < pts.size(); i += 2)
      cairo_curve_to(cr, pts[i].x * pg.width, pts[i].y * pg.height, pts[i].x * pg.width, pts[i].y * pg.height,
                     pts[i + 1].x * pg.width, pts[i + 1].y * pg.height);
    setSource(cr, c, a);
    cairo_set_line_width(cr, w * pg.stroke);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
  };
  // A wide faint stroke under a narrow one reads as a soft line.
  stroke(trunk, alpha * 0.25, width * 5);
  stroke(trunk, alpha, width);
  for (const auto& b : branches) {
    stroke(b, alpha * 0.2, width * 4);
    stroke(b, alpha * 0.8, width * 0.75);
  }
  // A node where each branch leaves.
  for (const auto& b : branches) glow(cr, pg, b[0].x, b[0].y, 0.03, 0.03, c, alpha * 1.4);
}

bool save(cairo_surface_t* s, const std::string& path) {
  if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "talvora-backgrounds: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// The creator's image: violet and ember glows over the ink, paths forking upward.
void paintCreator(cairo_t* cr, const Page& pg) {
  const auto& s = tokens::TalvoraDarkColorScheme();
  const auto& x = tokens::TalvoraDarkExtendedColors();
  wash(cr, pg, s.surfaceContainerLowest, s.background, s.surface);
  glow(cr, pg, 0.18, 0.16, 1.05, 0.8, s.primaryContainer, 0.55);
  glow(cr, pg, 0.95, 0.38, 0.8, 0.65, s.primary, 0.22);
  glow(cr, pg, 0.2, 0.84, 0.95, 0.7, s.tertiary, 0.2);
  glow(cr, pg, 0.85, 0.95, 0.7, 0.5, s.tertiaryContainer, 0.5);
  forkingPath(cr, pg, {{0.5, 1.02}, {0.46, 0.82}, {0.54, 0.64}, {0.6, 0.5}, {0.55, 0.34}},
              {{{0.54, 0.64}, {0.3, 0.56}, {0.2, 0.4}},
               {{0.55, 0.36}, {0.72, 0.26}, {0.8, 0.1}},
               {{0.46, 0.84}, {0.8, 0.76}, {0.9, 0.62}}},
              x.forkingRule, 0.18, 5);
  vignette(cr, pg, s.background, 0.55);
}

// The reader's image: a verdigris dawn low on the page and a violet night above.
void paintReader(cairo_t* cr, const Page& pg) {
  const auto& s = tokens::TalvoraDarkColorScheme();
  const auto& x = tokens::TalvoraDarkExtendedColors();
  wash(cr, pg, s.background, s.surfaceContainerLow, s.surfaceContainerLowest);
  glow(cr, pg, 0.8, 0.12, 0.95, 0.7, s.secondaryContainer, 0.8);
  glow(cr, pg, 0.12, 0.3, 0.75, 0.6, s.primaryContainer, 0.35);
  glow(cr, pg, 0.5, 0.9, 1.2, 0.6, x.verdigrisContainer, 0.9);
  glow(cr, pg, 0.3, 0.98, 0.7, 0.4, x.verdigris, 0.18);
  glow(cr, pg, 0.86, 0.7, 0.45, 0.4, s.tertiary, 0.1);
  forkingPath(cr, pg, {{0.12, 1.02}, {0.2, 0.8}, {0.36, 0.7}, {0.5, 0.58}, {0.62, 0.44}},
              {{{0.36, 0.7}, {0.62, 0.7}, {0.82, 0.6}}, {{0.52, 0.56}, {0.4, 0.44}, {0.3, 0.3}}}, x.verdigris, 0.14, 5);
  vignette(cr, pg, s.background, 0.65);
}

bool render(void (*paint)(cairo_t*, const Page&), int pixelsPerDp, const std::string& path) {
  const Page pg{kWidthDp * pixelsPerDp, kHeightDp * pixelsPerDp, static_cast<double>(pixelsPerDp) / kFullDensity};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pg.width, pg.height);
  cairo_t* cr = cairo_create(surface);
  paint(cr, pg);
  cairo_destroy(cr);
  const bool ok = save(surface, path);
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: talvora-backgrounds <resource folder>\n");
    return 2;
  }
  for (const Density& d : kDensities) {
    const std::string dir = std::string(argv[1]) + "/" + d.folder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!render(paintCreator, d.pixelsPerDp, dir + "/talvora_bg.png") ||
        !render(paintReader, d.pixelsPerDp, dir + "/talvora_player_bg.png"))
      return 1;
  }
  return 0;
}
