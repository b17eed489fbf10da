#include "platform/ui/text/text_layout.hpp"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"
#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/text/glyph_paint.hpp"

namespace talvora::ui {

namespace text = ::talvora::platform::text;

namespace {

// One font map for the process: fontconfig's system configuration (for fallback through
// the installed fonts) plus the app's registered font files.
struct TextSystem {
  FcConfig* config = nullptr;
  PangoFontMap* fontMap = nullptr;
  // One context per base direction: a layout takes its paragraph direction from its context.
  PangoContext* ltr = nullptr;
  PangoContext* rtl = nullptr;
  std::map<std::string, std::string> families;  // path -> family name
  // The font map is made by the first layout, after the font files registered before it.
  bool dirty = true;

  TextSystem() {
    // The process's own configuration: the font map loads that one too (on a thread of
    // its own), so a separate one would be read from disk twice.
    config = FcConfigReference(nullptr);
  }

  std::uint64_t fontMapsMade = 0;

  void makeContext() {
    ++fontMapsMade;
    fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
    ltr = contextFor(PANGO_DIRECTION_LTR);
    rtl = contextFor(PANGO_DIRECTION_RTL);
  }

  PangoContext* contextFor(PangoDirection dir) {
    PangoContext* context = pango_font_map_create_context(fontMap);
    cairo_font_options_t* o = cairo_font_options_create();
    // Unhinted metrics: layout sizes scale with density and do not depend on the pixel grid.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, o);
    cairo_font_options_destroy(o);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_context_set_base_dir(context, dir);
    return context;
  }

  // After new font files: a fresh font map sees them. Asking the old map to reload its
  // configuration leaks inside the font libraries; layouts still holding the old context
  // keep it alive until they go.
  void refresh() {
    if (!dirty) return;
    dirty = false;
    if (fontMap) {
      g_object_unref(ltr);
      g_object_unref(rtl);
      g_object_unref(fontMap);
    }
    makeContext();
  }
};

TextSystem& system() {
  static TextSystem* s = new TextSystem();  // lives for the process: Pango keeps it referenced
  return *s;
}

std::string validUtf8(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  // Malformed input becomes U+FFFD, as the text helpers decode it; Pango needs valid UTF-8.
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto d = text::decodeUtf8At(s, i);
    if (d.bytes == 0) break;
    text::appendUtf8(out, d.cp == 0 ? text::kReplacementCharacter : d.cp);
    i += d.bytes;
  }
  return out;
}

std::string variationString(const Font& f) {
  std::ostringstream os;
  bool first = true;
  for (const auto& [tag, value] : f.variations) {
    if (tag.size() != 4 || !std::isfinite(value)) continue;
    if (!first) os << ',';
    os << tag << '=' << value;
    first = false;
  }
  return os.str();
}

PangoFontDescription* describe(const TextLayoutInput& in) {
  const TextStyle& st = in.style;
  PangoFontDescription* d = pango_font_description_new();
  const FontWeight w = st.fontWeight.value_or(FontWeight::Normal());
  const FontStyle style = st.fontStyle.value_or(FontStyle::Normal);
  const FontFamily family = st.fontFamily.value_or(FontFamily::Default());
  std::string name = "sans-serif";
  FontWeight declared = w;
  if (family.isGeneric()) {
    if (family.generic() == FontFamily::Generic::Serif) name = "serif";
    if (family.generic() == FontFamily::Generic::Monospace) name = "monospace";
  } else if (const Font* f = family.select(w, style)) {
    std::string registered = registerFontFile(f->path);
    if (!registered.empty()) {
      name = registered;
      declared = f->weight;
      const std::string vars = variationString(*f);
      if (!vars.empty()) pango_font_description_set_variations(d, vars.c_str());
    }
  }
  pango_font_description_set_family(d, name.c_str());
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp(declared.weight, 100, 1000)));
  pango_font_description_set_style(d, style == FontStyle::Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  float size = in.density.px(st.fontSize.value_or(Sp(14)));
  if (!std::isfinite(size) || size <= 0) size = 14;
  pango_font_description_set_absolute_size(d, std::min(size, 4096.0f) * PANGO_SCALE);
  return d;
}

// The paragraph's base direction: fixed by the style, else its first strong character, else
// the layout direction.
bool paragraphIsRtl(const TextLayoutInput& in, const std::string& text) {
  switch (in.style.textDirection.value_or(TextDirection::Content)) {
    case TextDirection::Ltr: return false;
    case TextDirection::Rtl: return true;
    case TextDirection::Content: break;
  }
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decodeUtf8At(text, i);
    if (d.bytes == 0) break;
    i += d.bytes;
    const FriBidiCharType type = fribidi_get_bidi_type(static_cast<FriBidiChar>(d.cp));
    if (FRIBIDI_IS_LETTER(type)) return FRIBIDI_IS_RTL(type);
  }
  return in.direction == LayoutDirection::Rtl;
}

int toPango(float px) {
  if (!std::isfinite(px)) return 0;
  return static_cast<int>(std::lround(std::clamp(px, -1e6f, 1e6f) * PANGO_SCALE));
}

int appFontCount(FcConfig* config) {
  const FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  return set ? set->nfont : 0;
}

// The family of the faces a file added to the application fonts from `first` on: the one at
// index 0 (the file's default face), else the first.
std::string appFontFamily(FcConfig* config, int first) {
  const FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  std::string family;
  for (int i = first; set && i < set->nfont; ++i) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch || !name) continue;
    int index = -1;
    const bool isDefault = FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) == FcResultMatch && index == 0;
    if (family.empty() || isDefault) family = reinterpret_cast<const char*>(name);
    if (isDefault) break;
  }
  return family;
}

// Registers the font file a text's style selects.
void describeAhead(const TextLayoutInput& in) { pango_font_description_free(describe(in)); }

}  // namespace

std::string registerFontFile(const std::string& path) {
  TextSystem& s = system();
  auto it = s.families.find(path);
  if (it != s.families.end()) return it->second;
  // The file is read once: its family comes from what fontconfig made of it.
  std::string family;
  const int before = appFontCount(s.config);
  if (FcConfigAppFontAddFile(s.config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
    s.dirty = true;
    family = appFontFamily(s.config, before);
  }
  s.families[path] = family;
  return family;
}

std::uint64_t fontMapsMade() { return system().fontMapsMade; }

namespace {

constinit std::atomic<FirstTextLayouts::Texts> firstTexts{nullptr};

// Draws a laid-out text onto a scratch coverage mask of its size: its glyphs are
// rasterised into the font library's caches, where the window's first draw finds them.
void drawAhead(const TextLayoutResult& r) {
  const Size size = r.size();
  const int w = static_cast<int>(std::clamp(std::ceil(size.width), 1.0f, 4096.0f));
  const int h = static_cast<int>(std::clamp(std::ceil(size.height), 1.0f, 4096.0f));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(surface);
  Canvas canvas(cr);
  r.draw(canvas, {0, 0}, Color::black());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

FirstTextLayouts::FirstTextLayouts(Texts texts) noexcept { firstTexts.store(texts, std::memory_order_release); }

void prepareTextLayout() {
  const FirstTextLayouts::Texts texts = firstTexts.load(std::memory_order_acquire);
  if (!texts) {
    TextLayoutInput in;
    in.text = "Aa";
    in.style.fontSize = Sp(14);
    (void)layoutText(in);
    return;
  }
  const std::vector<TextLayoutInput> inputs = texts();
  // Every font file first: one font map then serves them all.
  for (const TextLayoutInput& input : inputs) describeAhead(input);
  for (const TextLayoutInput& input : inputs) drawAhead(layoutText(input));
}

namespace {

// Layouts and their fonts fill caches as they are measured (Pango's are not made for several
// threads): raster threads drawing parts of one frame take turns at them, and draw only from
// glyphs taken out of the layout.
std::mutex& drawingLayouts() {
  static std::mutex m;
  return m;
}

}  // namespace

// Each run's font and glyphs, placed as Pango's renderer places them, so that drawing them
// with Cairo paints the same pixels without touching the layout.
struct TextLayoutResult::Glyphs {
  struct Glyph {
    unsigned long index;
    int x, y;  // Pango units from the run's origin
  };
  struct Run {
    cairo_scaled_font_t* font = nullptr;
    int x = 0, y = 0;  // Pango units from the layout's origin
    std::vector<Glyph> glyphs;
  };
  PangoRectangle ink{}, logical{};
  std::vector<Run> runs;
  // Something only Pango draws (boxes for characters no font has): the layout is drawn whole.
  bool byPango = false;

  Glyphs() = default;
  Glyphs(const Glyphs&) = delete;
  Glyphs& operator=(const Glyphs&) = delete;
  ~Glyphs() {
    for (Run& r : runs) cairo_scaled_font_destroy(r.font);
  }

  explicit Glyphs(PangoLayout* layout) {
    pango_layout_get_extents(layout, &ink, &logical);
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      PangoRectangle line;
      pango_layout_iter_get_line_extents(it, nullptr, &line);
      const int baseline = pango_layout_iter_get_baseline(it);
      const PangoLayoutLine* l = pango_layout_iter_get_line_readonly(it);
      int along = 0;
      for (const GSList* r = l ? l->runs : nullptr; r && !byPango; r = r->next) {
        const auto* item = static_cast<const PangoGlyphItem*>(r->data);
        PangoFont* font = item->item->analysis.font;
        cairo_scaled_font_t* scaled =
            font && PANGO_IS_CAIRO_FONT(font) ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)) : nullptr;
        if (!scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS ||
            (item->item->analysis.flags & PANGO_ANALYSIS_FLAG_CENTERED_BASELINE)) {
          byPango = true;
          break;
        }
        along += item->start_x_offset;
        Run run;
        run.font = cairo_scaled_font_reference(scaled);
        run.x = line.x + along;
        run.y = baseline - item->y_offset;
        int x = 0;
        for (int i = 0; i < item->glyphs->num_glyphs; ++i) {
          const PangoGlyphInfo& g = item->glyphs->glyphs[i];
          if (g.glyph != PANGO_GLYPH_EMPTY) {
            if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) byPango = true;
            run.glyphs.push_back({g.glyph, x + g.geometry.x_offset, g.geometry.y_offset});
          }
          x += g.geometry.width;
        }
        runs.push_back(std::move(run));
        along += x + item->end_x_offset;
      }
    } while (!byPango && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
  }
};

struct TextLayoutResult::Prepared {
  std::shared_ptr<const Glyphs> glyphs;
};

TextLayoutResult layoutText(const TextLayoutInput& in) {
  TextSystem& s = system();
  TextLayoutResult r;
  // The font thread lays out a first text while the main thread starts.
  static std::atomic<std::uint64_t> nextId{1};
  r.id_ = nextId.fetch_add(1, std::memory_order_relaxed);
  // Resolve the description first: it may register font files, which must happen before
  // the context is used for this layout.
  PangoFontDescription* desc = describe(in);
  s.refresh();
  r.text_ = validUtf8(in.text);
  const bool rtl = paragraphIsRtl(in, r.text_);
  r.rtl_ = rtl;
  PangoLayout* layout = pango_layout_new(rtl ? s.rtl : s.ltr);
  r.layout_ = std::shared_ptr<PangoLayout>(layout, [](PangoLayout* l) { g_object_unref(l); });
  r.prepared_ = std::make_shared<TextLayoutResult::Prepared>();
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, r.text_.data(), static_cast<int>(r.text_.size()));
  pango_layout_set_auto_dir(layout, FALSE);

  PangoAttrList* attrs = pango_attr_list_new();
  // A word broken because it does not fit breaks without a hyphen: the inserted one
  // reads as part of the word in scripts that join their letters.
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  if (in.style.letterSpacing)
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(toPango(in.density.px(*in.style.letterSpacing))));
  if (in.style.lineHeight) {
    const float lh = in.density.px(*in.style.lineHeight);
    if (std::isfinite(lh) && lh > 0) pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(toPango(lh)));
  }
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);

  PangoAlignment align = rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
  switch (in.style.textAlign.value_or(TextAlign::Start)) {
    case TextAlign::Start: break;
    case TextAlign::End: align = rtl ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT; break;
    case TextAlign::Left: align = PANGO_ALIGN_LEFT; break;
    case TextAlign::Right: align = PANGO_ALIGN_RIGHT; break;
    case TextAlign::Center: align = PANGO_ALIGN_CENTER; break;
    case TextAlign::Justify: pango_layout_set_justify(layout, TRUE); break;
  }
  pango_layout_set_alignment(layout, align);
  r.aligned_ = align != (rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT) || rtl || in.style.textAlign == TextAlign::Justify;

  const bool bounded = std::isfinite(in.maxWidth) && in.maxWidth >= 0;
  const bool ellipsis = in.overflow == TextOverflow::Ellipsis;
  const int maxLines = in.softWrap ? (in.maxLines > 0 ? in.maxLines : 0) : 1;
  if (bounded && (in.softWrap || ellipsis)) {
    pango_layout_set_width(layout, toPango(in.maxWidth));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (ellipsis && bounded) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout, maxLines > 0 ? -maxLines : -1);
  }
  r.maxLines_ = maxLines;

  const int total = pango_layout_get_line_count(layout);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  float height = static_cast<float>(logical.height) / PANGO_SCALE;
  r.lines_ = total;
  if (maxLines > 0 && total > maxLines) {
    // Clipped to the first lines: the size ends below the last kept line.
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int y0 = 0, y1 = 0;
    for (int i = 0; i < maxLines; ++i) {
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      if (!pango_layout_iter_next_line(it)) break;
    }
    pango_layout_iter_free(it);
    height = static_cast<float>(y1) / PANGO_SCALE;
    r.lines_ = maxLines;
    r.cut_ = true;
    r.clipHeight_ = height;
  }
  r.ellipsized_ = pango_layout_is_ellipsized(layout);
  r.cut_ = r.cut_ || r.ellipsized_;
  // A line fits Pango's width only with its last letter's spacing, which the extents leave
  // out: without it the text would break anew when laid out at its own width.
  float trailing = in.style.letterSpacing ? in.density.px(*in.style.letterSpacing) : 0.0f;
  if (!std::isfinite(trailing) || trailing < 0) trailing = 0;
  r.natural_ = std::ceil(static_cast<float>(logical.width) / PANGO_SCALE + trailing);
  const bool wrapped = bounded && pango_layout_is_wrapped(layout);
  r.fits_ = !r.cut_ && !wrapped && !(bounded && r.natural_ > in.maxWidth);
  if (bounded) r.natural_ = std::min(r.natural_, std::ceil(in.maxWidth));
  // A paragraph that had to break or be cut fills the width it was given, as its lines
  // start at the box's edge: shrunk to its widest line, a paragraph placed at the end of
  // its parent (a left-to-right one in a right-to-left layout) would start inside it.
  const bool overflowed = wrapped || (bounded && r.ellipsized_);
  r.size_ = {overflowed ? std::ceil(in.maxWidth) : r.natural_, std::ceil(height)};
  r.boxWidth_ = bounded && (in.softWrap || ellipsis) ? in.maxWidth : -1;
  return r;
}

int TextLayoutResult::unknownGlyphs() const {
  return layout_ ? pango_layout_get_unknown_glyphs_count(layout_.get()) : 0;
}

void TextLayoutResult::setBoxWidth(float width) {
  if (!layout_ || !aligned_ || !std::isfinite(width) || width == boxWidth_) return;
  // Only the alignment inside the box changes: lines fit, so their breaks stay.
  pango_layout_set_width(layout_.get(), toPango(std::max(width, natural_)));
  boxWidth_ = width;
  prepared_->glyphs.reset();
}

std::shared_ptr<const TextLayoutResult::Glyphs> TextLayoutResult::glyphs() const {
  const std::lock_guard lock(drawingLayouts());
  if (!prepared_->glyphs) prepared_->glyphs = std::make_shared<const Glyphs>(layout_.get());
  return prepared_->glyphs;
}

std::uint64_t TextLayoutResult::drawKey() const {
  // A layout's id names its text, style and width; its box width may change in place.
  return DrawHash().add(id_).add(boxWidth_).add(clipHeight_).add(size_.width).add(size_.height).value();
}

void TextLayoutResult::draw(Canvas& canvas, Offset origin, Color color) const {
  if (!layout_ || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
  const std::shared_ptr<const Glyphs> glyphs = this->glyphs();
  const PangoRectangle &ink = glyphs->ink, &logical = glyphs->logical;
  const float dx = aligned_ ? 0.0f : -static_cast<float>(logical.x) / PANGO_SCALE;
  if (canvas.record()) {
    auto edge = [](int v) { return static_cast<float>(v) / PANGO_SCALE; };
    Rect bounds{edge(std::min(ink.x, logical.x)), edge(std::min(ink.y, logical.y)),
                edge(std::max(ink.x + ink.width, logical.x + logical.width)),
                edge(std::max(ink.y + ink.height, logical.y + logical.height))};
    bounds = bounds.translate({origin.x + dx, origin.y});
    if (clipHeight_ > 0) {
      bounds =
          bounds.intersect(Rect{origin.x - size_.width, origin.y,
                                origin.x - size_.width + std::max(size_.width, boxWidth_) * 3, origin.y + clipHeight_});
    }
    // A layout's id names its text, style and width; its box width may change in place.
    DrawHash h;
    h.add(id_).add(boxWidth_).add(clipHeight_).add(origin.x).add(origin.y).add(std::uint64_t{color.argb});
    // Glyph edges are antialiased and hinted past the extents Pango reports.
    canvas.recorded(h, bounds, 2);
    return;
  }
  cairo_t* cr = canvas.native();
  cairo_save(cr);
  KnownClip known{canvas.paintRegion(), canvas.wholeClipPixels()};
  if (clipHeight_ > 0) {
    const Rect cut{origin.x - size_.width, origin.y, origin.x - size_.width + std::max(size_.width, boxWidth_) * 3,
                   origin.y + clipHeight_};
    known.whole = known.whole.intersect(canvas.wholePixelsOf(cut));
    cairo_rectangle(cr, origin.x - size_.width, origin.y, std::max(size_.width, boxWidth_) * 3, clipHeight_);
    cairo_clip(cr);
  }
  cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
  // Unaligned layouts start at their logical left edge; aligned ones are placed in their box.
  cairo_move_to(cr, origin.x + dx, origin.y);
  if (glyphs->byPango) {
    const std::lock_guard lock(drawingLayouts());
    pango_cairo_show_layout(cr, layout_.get());
    cairo_restore(cr);
    return;
  }
  // Where the path's current point lands (on Cairo's fixed-point grid), as Pango reads it.
  double x0 = 0, y0 = 0;
  cairo_get_current_point(cr, &x0, &y0);
  std::vector<cairo_glyph_t> placed;
  for (const Glyphs::Run& run : glyphs->runs) {
    const double baseX = x0 + static_cast<double>(run.x) / PANGO_SCALE;
    const double baseY = y0 + static_cast<double>(run.y) / PANGO_SCALE;
    placed.clear();
    for (const Glyphs::Glyph& g : run.glyphs) {
      placed.push_back({g.index, baseX + static_cast<double>(g.x) / PANGO_SCALE,
                        g.y == 0 ? baseY : baseY + static_cast<double>(g.y) / PANGO_SCALE});
    }
    cairo_save(cr);
    cairo_set_scaled_font(cr, run.font);
    if (!paintGlyphs(cr, placed.data(), static_cast<int>(placed.size()), color, known))
      cairo_show_glyphs(cr, placed.data(), static_cast<int>(placed.size()));
    cairo_restore(cr);
  }
  cairo_move_to(cr, x0, y0);
  cairo_restore(cr);
}

int TextLayoutResult::offsetAt(Offset p) const {
  if (!layout_) return 0;
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(layout_.get(), toPango(p.x), toPango(p.y), &index, &trailing);
  std::size_t byte = static_cast<std::size_t>(std::max(0, index));
  for (int i = 0; i < trailing && byte < text_.size(); ++i) {
    auto d = text::decodeUtf8At(text_, byte);
    if (d.bytes == 0) break;
    byte += d.bytes;
  }
  return static_cast<int>(text::byteOffsetToUtf16(text_, byte));
}

Rect TextLayoutResult::caretRect(int utf16Offset) const {
  if (!layout_) return {};
  const std::size_t byte = text::utf16OffsetToByte(text_, static_cast<std::size_t>(std::max(0, utf16Offset)));
  PangoRectangle strong;
  const std::lock_guard lock(drawingLayouts());
  pango_layout_get_cursor_pos(layout_.get(), static_cast<int>(byte), &strong, nullptr);
  const float x = static_cast<float>(strong.x) / PANGO_SCALE, y = static_cast<float>(strong.y) / PANGO_SCALE;
  return {x, y, x + 1, y + static_cast<float>(strong.height) / PANGO_SCALE};
}

Rect TextLayoutResult::selectionRect(int startUtf16, int endUtf16) const {
  Rect a = caretRect(std::min(startUtf16, endUtf16)), b = caretRect(std::max(startUtf16, endUtf16));
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom)};
}

}  // namespace talvora::ui

namespace talvora::ui {

std::pair<int, int> TextLayoutResult::lineEdges(int utf16Offset) const {
  if (!layout_) return {0, 0};
  const std::size_t byte = text::utf16OffsetToByte(text_, static_cast<std::size_t>(std::max(0, utf16Offset)));
  int line = 0, x = 0;
  pango_layout_index_to_line_x(layout_.get(), static_cast<int>(byte), FALSE, &line, &x);
  PangoLayoutLine* l = pango_layout_get_line_readonly(layout_.get(), line);
  if (!l) return {0, static_cast<int>(text::utf16Length(text_))};
  std::size_t start = static_cast<std::size_t>(std::max(0, l->start_index));
  std::size_t end = std::min(text_.size(), start + static_cast<std::size_t>(std::max(0, l->length)));
  // A line's length takes in its paragraph break; the end goes before it.
  while (end > start && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return {static_cast<int>(text::byteOffsetToUtf16(text_, start)),
          static_cast<int>(text::byteOffsetToUtf16(text_, end))};
}

int TextLayoutResult::offsetOnAdjacentLine(int utf16Offset, int direction) const {
  if (!layout_) return 0;
  const std::size_t byte = text::utf16OffsetToByte(text_, static_cast<std::size_t>(std::max(0, utf16Offset)));
  int line = 0, x = 0;
  pango_layout_index_to_line_x(layout_.get(), static_cast<int>(byte), FALSE, &line, &x);
  const int target = line + (direction < 0 ? -1 : 1);
  if (target < 0) return 0;
  if (target >= pango_layout_get_line_count(layout_.get())) return static_cast<int>(text::utf16Length(text_));
  PangoLayoutLine* l = pango_layout_get_line_readonly(layout_.get(), target);
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(l, x, &index, &trailing);
  std::size_t at = static_cast<std::size_t>(std::max(0, index));
  for (int i = 0; i < trailing && at < text_.size(); ++i) {
    const auto d = text::decodeUtf8At(text_, at);
    if (d.bytes == 0 || text_[at] == '\n') break;
    at += d.bytes;
  }
  return static_cast<int>(text::byteOffsetToUtf16(text_, at));
}

}  // namespace talvora::ui
