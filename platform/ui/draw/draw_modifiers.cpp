// Drawing elements of the modifier chain.
#include <algorithm>
#include <cmath>

#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/layout/modifier.hpp"

namespace talvora::ui {

namespace {

// The corners are resolved at draw time, since they depend on the box size, density and layout
// direction, which the shape alone does not know.
CornerRadii radiiFor(const Shape& shape, const Rect& box, const DrawScope& s) {
  return shape.resolve(box.size(), s.density(), s.layoutDirection());
}

// Paints the brush first and runs inner afterwards, so the content lies on top of it.
class BackgroundElement final : public ModifierElement {
 public:
  BackgroundElement(Brush b, Shape s, float a) : brush_(std::move(b)), shape_(s), alpha_(a) {}
  unsigned kinds() const override { return Draw; }
  void draw(DrawScope& s, const Rect& box, Content inner, ElementState*) const override {
    // An ellipse has no corner radii to resolve, so it takes the oval call; the other kinds go
    // through radiiFor.
    if (shape_.kind == Shape::Kind::Ellipse)
      s.canvas().drawOval(box, brush_, alpha_);
    else
      s.canvas().drawRoundRect(box, radiiFor(shape_, box, s), brush_, alpha_);
    inner();
  }
  std::optional<std::uint64_t> drawKey() const override {
    // The leading number differs from element to element (1 here, up to 6 for the blur), so two
    // elements whose fields hash alike still get different keys. A new field that changes the
    // drawing must be added here too.
    return DrawHash().add(std::uint64_t{1}).add(drawKeyOf(brush_)).add(drawKeyOf(shape_)).add(alpha_).value();
  }

 private:
  Brush brush_;
  Shape shape_;
  float alpha_;
};

// Runs inner first, so the stroke ends up over the content and a child that fills the box cannot
// cover it.
class BorderElement final : public ModifierElement {
 public:
  BorderElement(Dp w, Color c, Shape s) : width_(w), color_(c), shape_(s) {}
  unsigned kinds() const override { return Draw; }
  void draw(DrawScope& s, const Rect& box, Content inner, ElementState*) const override {
    inner();
    const float w = s.px(width_);
    // Written as a negated comparison so that a NaN width is turned away along with zero and
    // negative ones; the content has already been drawn by then.
    if (!(w > 0)) return;
    // The stroke lies inside the box.
    const Rect r{box.left + w / 2, box.top + w / 2, box.right - w / 2, box.bottom - w / 2};
    if (shape_.kind == Shape::Kind::Ellipse) {
      s.canvas().strokeOval(r, color_, {w});
      return;
    }
    CornerRadii radii = radiiFor(shape_, box, s);
    // The stroke is centred on a path w / 2 inside the box, so the radii shrink by as much to keep
    // the outer edge on the shape's own corners. A radius of 10 with a width of 4 gives a path
    // radius of 8; a radius of 1 would give -1 and is held at 0.
    auto shrink = [&](float v) { return std::max(0.0f, v - w / 2); };
    radii = {shrink(radii.topLeft), shrink(radii.topRight), shrink(radii.bottomRight), shrink(radii.bottomLeft)};
    s.canvas().strokeRoundRect(r, radii, color_, {w});
  }
  std::optional<std::uint64_t> drawKey() const override {
    return DrawHash()
        .add(std::uint64_t{2})
        .add(width_.value)
        .add(std::uint64_t{color_.argb})
        .add(drawKeyOf(shape_))
        .value();
  }

 private:
  Dp width_;
  Color color_;
  Shape shape_;
};

// Confines the content to the shape. The clip is set between save and restore, so it ends with
// inner and does not reach what is drawn later. ClipHits is reported beside Draw, which the other
// elements here do not do.
class ClipElement final : public ModifierElement {
 public:
  explicit ClipElement(Shape s) : shape_(s) {}
  unsigned kinds() const override { return Draw | ClipHits; }
  void draw(DrawScope& s, const Rect& box, Content inner, ElementState*) const override {
    s.canvas().save();
    s.canvas().clipShape(box, radiiFor(shape_, box, s), shape_.kind == Shape::Kind::Ellipse);
    inner();
    s.canvas().restore();
  }
  std::optional<std::uint64_t> drawKey() const override {
    return DrawHash().add(std::uint64_t{3}).add(drawKeyOf(shape_)).value();
  }

 private:
  Shape shape_;
};

class AlphaElement final : public ModifierElement {
 public:
  // A NaN or infinite value counts as fully opaque; the check comes first because clamp would let
  // NaN through. After this alpha_ lies in 0 to 1, which draw relies on.
  explicit AlphaElement(float a) : alpha_(std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 1.0f) {}
  unsigned kinds() const override { return Draw; }
  void draw(DrawScope& s, const Rect&, Content inner, ElementState*) const override {
    // Full opacity needs no layer, so the content is drawn straight to the canvas.
    if (alpha_ >= 1) {
      inner();
      return;
    }
    // Nothing would show, so inner is not run at all; content must not count on being called in
    // each frame.
    if (alpha_ <= 0) return;
    // The content is gathered in a layer and faded as one picture. Fading each drawing by itself
    // would let overlapping ones show through each other.
    s.canvas().pushLayer();
    inner();
    s.canvas().popLayer(alpha_);
  }
  std::optional<std::uint64_t> drawKey() const override { return DrawHash().add(std::uint64_t{4}).add(alpha_).value(); }

 private:
  float alpha_;
};

class ScaleElement final : public ModifierElement {
 public:
  explicit ScaleElement(float v) : scale_(std::isfinite(v) ? v : 1.0f) {}
  unsigned kinds() const override { return Draw; }
  void draw(DrawScope& s, const Rect& box, Content inner, ElementState*) const override {
    if (scale_ == 1) {
      inner();
      return;
    }
    s.canvas().save();
    // The pivot is the middle of the box, so it grows or shrinks evenly on all sides: a box from
    // 10 to 30 has its pivot at 20 and, at scale 2, covers 0 to 40.
    s.canvas().scale(scale_, scale_, {(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    inner();
    s.canvas().restore();
  }
  std::optional<std::uint64_t> drawKey() const override { return DrawHash().add(std::uint64_t{5}).add(scale_).value(); }

 private:
  float scale_;
};

// Draws the content into a layer and blurs that, or reuses a blur the canvas has kept.
class BlurElement final : public ModifierElement {
 public:
  explicit BlurElement(Dp r) : radius_(r) {}
  unsigned kinds() const override { return Draw; }
  void draw(DrawScope& s, const Rect& box, Content inner, ElementState*) const override {
    const float r = s.px(radius_);
    // A zero, negative, NaN or infinite radius leaves the content sharp rather than hiding it.
    if (!(r > 0) || !std::isfinite(r)) {
      inner();
      return;
    }
    // What lies outside the box neither shows nor bleeds in, so the layer is only the box.
    s.canvas().save();
    s.canvas().clipRect(box);
    // A still layer is not drawn and blurred again when a frame repaints over it.
    if (!s.canvas().drawKeptBlur(r, box)) {
      s.canvas().pushLayer();
      inner();
      s.canvas().popLayerBlurred(r, box);
    }
    s.canvas().restore();
  }
  std::optional<std::uint64_t> drawKey() const override {
    return DrawHash().add(std::uint64_t{6}).add(radius_.value).value();
  }

 private:
  Dp radius_;
};

class DrawBehindElement final : public ModifierElement {
 public:
  explicit DrawBehindElement(std::function<void(DrawScope&)> fn) : fn_(std::move(fn)) {}
  unsigned kinds() const override { return Draw; }
  void draw(DrawScope& s, const Rect& box, Content inner, ElementState*) const override {
    s.canvas().save();
    // The callback draws with its origin at the box's corner and reads the box size from the
    // scope. The restore comes before inner, whose drawing expects the coordinates that were in
    // force on entry.
    s.canvas().translate(box.left, box.top);
    s.setSize(box.size());
    fn_(s);
    s.canvas().restore();
    inner();
  }

 private:
  std::function<void(DrawScope&)> fn_;
};

}  // namespace

// A plain colour becomes a solid brush with alpha 1, so both overloads share one element and one
// way of making keys.
Modifier Modifier::background(Color color, Shape shape) const {
  return then(std::make_shared<const BackgroundElement>(Brush::solid(color), shape, 1.0f));
}
Modifier Modifier::background(Brush brush, Shape shape, float alpha) const {
  return then(std::make_shared<const BackgroundElement>(std::move(brush), shape, alpha));
}
Modifier Modifier::border(Dp width, Color color, Shape shape) const {
  return then(std::make_shared<const BorderElement>(width, color, shape));
}
Modifier Modifier::clip(Shape shape) const { return then(std::make_shared<const ClipElement>(shape)); }
Modifier Modifier::alpha(float a) const { return then(std::make_shared<const AlphaElement>(a)); }
Modifier Modifier::scale(float s) const { return then(std::make_shared<const ScaleElement>(s)); }
Modifier Modifier::blur(Dp radius) const { return then(std::make_shared<const BlurElement>(radius)); }
// The element keeps fn and calls it at each draw, so whatever fn captures by reference must
// outlive the element.
Modifier Modifier::drawBehind(std::function<void(DrawScope&)> fn) const {
  return then(std::make_shared<const DrawBehindElement>(std::move(fn)));
}

}  // namespace talvora::ui
