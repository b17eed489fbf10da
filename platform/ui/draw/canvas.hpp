#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/draw/blur.hpp"
#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/draw/shape.hpp"
#include "platform/ui/layout/alignment.hpp"
#include "platform/ui/layout/geometry.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace talvora::ui {

class ScaledImageCache;
class DrawRecord;
class DamageRegion;
class DrawHash;
class DrawMemo;

struct Stroke {
  enum class Cap { Butt, Round, Square };
  float width = 1;
  Cap cap = Cap::Butt;
};

struct Path {
  std::vector<Offset> points;
};

// 2D drawing in pixels over a Cairo context. Operations with non-finite numbers are
// skipped, so NaN or infinities from layout or scene data never reach Cairo.
class Canvas {
 public:
  explicit Canvas(cairo_t* cr, ScaledImageCache* images = nullptr) : cr_(cr), images_(images) {}
  cairo_t* native() const noexcept { return cr_; }
  // Where drawImage keeps the pictures it resamples; without one it resamples every time.
  ScaledImageCache* imageCache() const noexcept { return images_; }
  void setImageCache(ScaledImageCache* images) noexcept { images_ = images; }

  // Recording: drawing operations are fingerprinted into record instead of drawn; the
  // context then only keeps the transform and the clip.
  void setRecord(DrawRecord* record) noexcept { record_ = record; }
  DrawRecord* record() const noexcept { return record_; }
  // For drawing done on the context directly: while recording, notes the operation (hash
  // of what it draws, its bounds in user space) under the current transform and clip, and
  // returns true so the caller draws nothing.
  bool recorded(DrawHash hash, const Rect& bounds, float outset = 0);
  // While recording: all that the recording of an operation takes from the context (the
  // transform, the clips and open layers). Drawing that starts at an equal place records
  // the same operations again.
  struct RecordPlace {
    double matrix[6] = {};
    double clipExtents[4] = {};
    std::uint64_t clip = 0;
    Rect inside{};
    int layers = 0;
    const ScaledImageCache* images = nullptr;
    bool operator==(const RecordPlace&) const = default;
  };
  RecordPlace recordPlace() const;
  // Whether the pictures' cache still gives what it gave the recording of memo's pictures.
  bool picturesAsRecorded(const DrawMemo& memo) const;

  void save();
  void restore();
  void translate(float dx, float dy);
  // Scales about pivot.
  void scale(float sx, float sy, Offset pivot);
  void clipRect(const Rect& r);
  void clipShape(const Rect& r, const CornerRadii& radii, bool ellipse = false);
  // Leaves r out of what later drawing may touch.
  void clipOutRect(const Rect& r);

  void drawRect(const Rect& r, const Brush& brush, float alpha = 1);
  void drawRoundRect(const Rect& r, const CornerRadii& radii, const Brush& brush, float alpha = 1);
  void strokeRoundRect(const Rect& r, const CornerRadii& radii, Color color, Stroke stroke);
  void drawOval(const Rect& r, const Brush& brush, float alpha = 1);
  void strokeOval(const Rect& r, Color color, Stroke stroke);
  void drawLine(Offset from, Offset to, Color color, Stroke stroke);
  // Fills the closed path through the points; fewer than three points paint nothing.
  void drawPath(const Path& path, const Brush& brush, float alpha = 1);
  // Arc of the ellipse in r, angles in degrees clockwise from 3 o'clock.
  void drawArc(const Rect& r, float startDegrees, float sweepDegrees, Color color, Stroke stroke);
  // Draws the image into dst, scaled and aligned; what falls outside dst is clipped.
  void drawImage(const ImageBitmap& image, const Rect& dst, ContentScale scale = ContentScale::Fit,
                 Alignment alignment = Alignment::Center(), float alpha = 1,
                 LayoutDirection dir = LayoutDirection::Ltr);

  // Layers: drawing between push and pop is composed as one picture.
  void pushLayer();
  void popLayer(float alpha);
  // Blurs the layer with the given radius (pixels, bounded) and paints it clipped to clip.
  void popLayerBlurred(float radius, const Rect& clip);
  // Paints the blur an earlier frame worked out for this box and radius, when the frame
  // being painted records the same drawing inside it; false (nothing drawn) otherwise, and
  // then the layer is to be drawn and blurred.
  bool drawKeptBlur(float radius, const Rect& clip);
  // Whether images keeps, for every blurred layer of record that damage reaches, the blur an
  // earlier frame worked out, so that a repaint paints each without drawing its layer.
  static bool blursKept(const DrawRecord& record, const DamageRegion& damage, ScaledImageCache& images);

  // The record of the frame being painted (a repaint of its damage), which says what each
  // blurred layer holds and which drawing a later opaque one hides; none for other drawing.
  void setPaintingRecord(const DrawRecord* record) noexcept;
  // While repainting: the damage the surface is clipped to (device pixels); null otherwise.
  void setPaintRegion(const DamageRegion* region) noexcept { paintRegion_ = region; }
  const DamageRegion* paintRegion() const noexcept { return painting_ ? paintRegion_ : nullptr; }
  // While repainting: the device pixels every clip set through the canvas leaves whole.
  Rect wholeClipPixels() const noexcept { return clip_.inside; }
  // The device pixels wholly inside r under the current transform; empty where it turns or
  // mirrors r.
  Rect wholePixelsOf(const Rect& r) const { return gridPixels(r, true); }

 private:
  void shapePath(const Rect& r, const CornerRadii& radii);
  // Whether the clip leaves out every rounded corner of r (on the pixel grid).
  bool cornersOutsideClip(const Rect& r, const CornerRadii& radii) const;
  void setBrush(const Brush& brush, const Rect& box, float alpha);
  bool drawCachedImage(const ImageBitmap& image, const Rect& dst, const Rect& target, bool covers, float alpha);
  // Recording (canvas_recording.cpp): each operation's fingerprint and bounds into the record.
  void recordStrokeRoundRect(const Rect& r, const CornerRadii& radii, Color color, Stroke stroke);
  void recordOval(const Rect& r, const Brush& brush, float alpha);
  void recordStrokeOval(const Rect& r, Color color, Stroke stroke);
  void recordLine(Offset from, Offset to, Color color, Stroke stroke);
  void recordPath(const Path& path, const Rect& bounds, const Brush& brush, float alpha);
  void recordArc(const Rect& r, float startDegrees, float sweepDegrees, Color color, Stroke stroke);
  void recordLayerStart();
  void recordLayerEnd(float alpha);
  void recordBlurredLayerEnd(float radius, const Rect& clip);
  // A fill or a picture, recorded, or while repainting found hidden (see recordedOrHidden).
  bool fillRecordedOrHidden(const Rect& r, const CornerRadii& radii, const Brush& brush, float alpha);
  bool imageRecordedOrHidden(const ImageBitmap& image, const Rect& dst, const Rect& target, bool covers, float alpha);
  bool drawCachedGradient(const Rect& r, const Brush& brush, float alpha);
  // Paints picture at device pixel (x, y) within box, when box lies on the pixel grid, with
  // the faster compositor; false (nothing painted, the transform kept) otherwise.
  bool paintOnGrid(cairo_surface_t* picture, int x, int y, const Rect& box);
  Rect toDevice(const Rect& r) const;
  struct DeviceBlur {
    BlurBox box;
    float radius;
  };
  DeviceBlur deviceBlur(float radius, const Rect& clip) const;
  std::optional<std::uint64_t> keptBlurKey(const DeviceBlur& blur) const;
  void mixClip(DrawHash hash);
  // The fingerprint of an operation where it is drawn: with the transform and the clips.
  std::uint64_t placed(DrawHash hash) const;
  // Records an operation (with the device pixels it paints opaquely, if any, their corners
  // rounded by opaqueRadius), or, while repainting, says whether later drawing hides it so
  // it need not be drawn.
  bool recordedOrHidden(DrawHash hash, const Rect& bounds, const Rect& opaque, float opaqueRadius = 0);
  // The device pixels a fill of r under the current transform touches; with whole, those it
  // covers whole, within the clip. Empty when the transform turns or mirrors it.
  Rect pixelsOf(const Rect& r, bool whole) const;
  // The device pixels r touches, or with inner those wholly inside it; empty as above.
  Rect gridPixels(const Rect& r, bool inner) const;
  bool tracksClips() const noexcept { return record_ || painting_; }
  Rect deviceBounds(const Rect& bounds, float outset) const;
  // Closes the layer for the clip and layer bookkeeping.
  void endLayer();
  cairo_t* cr_;
  ScaledImageCache* images_;
  DrawRecord* record_ = nullptr;
  const DrawRecord* painting_ = nullptr;
  const DamageRegion* paintRegion_ = nullptr;
  // While recording or repainting: a fingerprint of the clips in force and the device pixels
  // they leave whole, saved and restored with the context, and how many layers are open.
  struct ClipState {
    std::uint64_t hash = 0;
    Rect inside{-kInfinity, -kInfinity, kInfinity, kInfinity};
  };
  ClipState clip_;
  std::vector<ClipState> clipStack_;
  int layers_ = 0;
};

// Where content of a given size goes inside a box for a content scale and alignment.
Rect fitContent(Size content, const Rect& box, ContentScale scale, Alignment alignment, LayoutDirection dir);

}  // namespace talvora::ui
