/*
 * Shows a bitmap as a layout node of its own. Image hands the bitmap, params and description to an
 * ImageContent, which then sizes, draws and describes itself from those fields.
 */
#include <algorithm>

#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/layout/emit.hpp"
#include "platform/ui/material/components.hpp"

namespace talvora::ui {

namespace {

class ImageContent final : public NodeContent {
 public:
  ImageBitmap bitmap;
  ImageParams params;
  std::optional<std::string> description;

  Size measure(const MeasureContext&, std::span<LayoutNode* const>, const Constraints& c) override {
    // Returning here also keeps an empty bitmap out of the divisions by width and height below.
    if (bitmap.empty()) return {c.minWidth, c.minHeight};
    if (c.hasFixedWidth() && c.hasFixedHeight()) return {c.minWidth, c.minHeight};
    // The bitmap's own size in pixels, scaled down (aspect kept) to fit the constraints.
    float w = static_cast<float>(bitmap.width()), h = static_cast<float>(bitmap.height());
    // A 200 by 100 bitmap with its width fixed at 50 gets the height 100 * 50 / 200 = 25.
    if (c.hasFixedWidth()) {
      h = h * c.minWidth / w;
      w = c.minWidth;
    } else if (c.hasFixedHeight()) {
      w = w * c.minHeight / h;
      h = c.minHeight;
    }
    // Width is limited first, then height: 400 by 200 within 100 by 40 becomes 100 by 50, then 80
    // by 40.
    if (w > c.maxWidth) {
      h *= c.maxWidth / w;
      w = c.maxWidth;
    }
    if (h > c.maxHeight) {
      w *= c.maxHeight / h;
      h = c.maxHeight;
    }
    return c.constrain({std::round(w), std::round(h)});
  }

  void draw(DrawScope& s, const Rect& box) override {
    s.canvas().drawImage(bitmap, box, params.contentScale, params.alignment, params.alpha, s.layoutDirection());
  }
  // What the pictures' cache gives is asked again as a frame is recorded (the canvas's
  // probes): the key is the drawing's own.
  std::optional<std::uint64_t> drawKey() const override {
    // A new param that changes what draw paints must be added to this hash too.
    DrawHash h;
    h.add(bitmap.id()).add(static_cast<std::uint64_t>(params.contentScale));
    return h.add(params.alignment.horizontal).add(params.alignment.vertical).add(params.alpha).value();
  }

  void applySemantics(SemanticsConfiguration& c) const override {
    if (!description) return;
    c.contentDescription.push_back(*description);
    c.role = Role::Image;
  }
};

}  // namespace

void Image(const ImageBitmap& bitmap, std::optional<std::string> contentDescription, ImageParams params, Loc loc) {
  // Derived before the lambda below moves params away.
  Modifier m = params.modifier.clip(RectangleShape());
  emitNode<ImageContent>(
      m,
      [&](ImageContent& ic) {
        ic.bitmap = bitmap;
        ic.params = std::move(params);
        ic.description = std::move(contentDescription);
      },
      {}, loc);
}

}  // namespace talvora::ui
