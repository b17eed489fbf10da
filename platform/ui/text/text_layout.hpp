#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/layout/geometry.hpp"
#include "platform/ui/text/text_style.hpp"

typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;

namespace talvora::ui {

class Canvas;

struct TextLayoutInput {
  std::string text;
  TextStyle style;  // fully resolved: size and family set
  Density density;
  LayoutDirection direction = LayoutDirection::Ltr;
  float maxWidth = kInfinity;  // pixels
  int maxLines = 0;            // 0: no limit
  TextOverflow overflow = TextOverflow::Clip;
  bool softWrap = true;
  bool operator==(const TextLayoutInput&) const = default;
};

// A laid-out paragraph: its size, its lines and whether it was cut to fit.
class TextLayoutResult {
 public:
  TextLayoutResult() = default;
  int lineCount() const noexcept { return lines_; }
  // Lines were dropped or ellipsised.
  bool isCut() const noexcept { return cut_; }
  bool isEllipsized() const noexcept { return ellipsized_; }
  Size size() const noexcept { return size_; }
  // Characters no installed font could show (drawn as boxes).
  int unknownGlyphs() const;
  // Natural width of the widest line, before any minimum width.
  float naturalWidth() const noexcept { return natural_; }

  // Re-lays the text into the final box width (for alignment).
  void setBoxWidth(float width);
  // Whether laying out the same input at maxWidth would give this layout again: no line was
  // broken, cut or ellipsised for want of width, and it fits maxWidth too. A row whose first
  // child grows gives the later ones less width, mostly still more than their words need.
  bool holdsAtWidth(float maxWidth) const noexcept { return layout_ && fits_ && natural_ <= maxWidth; }
  void draw(Canvas& canvas, Offset origin, Color color) const;
  // A fingerprint of what draw draws, but for the origin and the colour.
  std::uint64_t drawKey() const;
  // The UTF-16 offset nearest to a point, and the caret rectangle of an offset.
  int offsetAt(Offset p) const;
  Rect caretRect(int utf16Offset) const;
  Rect selectionRect(int startUtf16, int endUtf16) const;
  // The start and end (before any line break) of the line holding an offset.
  std::pair<int, int> lineEdges(int utf16Offset) const;
  // The offset nearest the caret's x on the line above (direction < 0) or below; past the
  // first or last line, the text's start or end.
  int offsetOnAdjacentLine(int utf16Offset, int direction) const;
  const std::string& text() const noexcept { return text_; }
  // The paragraph's resolved base direction.
  bool isRtl() const noexcept { return rtl_; }

 private:
  friend TextLayoutResult layoutText(const TextLayoutInput& in);
  struct Glyphs;
  // The layout's glyphs where they are drawn, made on first use and shared by the copies.
  std::shared_ptr<const Glyphs> glyphs() const;

  std::shared_ptr<PangoLayout> layout_;
  struct Prepared;
  std::shared_ptr<Prepared> prepared_;
  std::uint64_t id_ = 0;
  std::string text_;
  int lines_ = 0;
  bool cut_ = false;
  bool ellipsized_ = false;
  int maxLines_ = 0;
  float clipHeight_ = 0;
  Size size_;
  float natural_ = 0;
  float boxWidth_ = -1;
  bool aligned_ = false;
  bool rtl_ = false;
  bool fits_ = false;
};

TextLayoutResult layoutText(const TextLayoutInput& in);

// Loads the font configuration and what the first layouts need, which they do otherwise:
// the texts declared with FirstTextLayouts (laid out and drawn), else a text in the default
// font. May run on another thread while the main thread does not lay out text.
void prepareTextLayout();

// The texts an app's first frame shows (their words and resolved styles, at the density it
// expects), declared by a namespace-scope object of the app: the window's fonts thread starts
// before any other code of the app runs. prepareTextLayout lays them out and draws them
// ahead, so that their font files, faces, shaping plans and glyphs are ready when the first
// composition measures and draws texts in the same styles. The function runs on that
// thread; the last declaration serves.
class FirstTextLayouts {
 public:
  using Texts = std::vector<TextLayoutInput> (*)();
  explicit FirstTextLayouts(Texts texts) noexcept;
};

// Registers a font file with the text layer (once per path) and returns its family name,
// or "" when the file cannot be used.
std::string registerFontFile(const std::string& path);

// How many font maps the text layer has made: one for its first layout and one more after
// each change of its font files (every face is then loaded anew).
std::uint64_t fontMapsMade();

}  // namespace talvora::ui
