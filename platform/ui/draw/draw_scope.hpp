#pragma once

#include "platform/ui/draw/canvas.hpp"

namespace talvora::ui {

class RepaintFilter;

// What a drawing callback gets: the canvas (origin at the node's top-left corner, pixels),
// the box size and the units to convert dp.
class DrawScope {
 public:
  DrawScope(Canvas& canvas, Density density, LayoutDirection dir) : canvas_(canvas), density_(density), dir_(dir) {}
  Canvas& canvas() const noexcept { return canvas_; }
  const Density& density() const noexcept { return density_; }
  LayoutDirection layoutDirection() const noexcept { return dir_; }
  float px(Dp d) const { return density_.px(d); }
  // The box of the element or node being drawn.
  Size size() const noexcept { return size_; }
  void setSize(Size s) noexcept { size_ = s; }
  void setDensity(Density d) noexcept { density_ = d; }
  void setLayoutDirection(LayoutDirection d) noexcept { dir_ = d; }
  // While repainting damage: which nodes may be left out.
  const RepaintFilter* repaintFilter() const noexcept { return filter_; }
  void setRepaintFilter(const RepaintFilter* filter) noexcept { filter_ = filter; }

 private:
  Canvas& canvas_;
  Density density_;
  LayoutDirection dir_;
  Size size_;
  const RepaintFilter* filter_ = nullptr;
};

}  // namespace talvora::ui
