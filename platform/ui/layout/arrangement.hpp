#pragma once

#include <span>
#include <vector>

#include "platform/ui/layout/alignment.hpp"
#include "platform/ui/runtime/units.hpp"

namespace talvora::ui {

// How a row or column spreads its children along its main axis.
struct Arrangement {
  enum class Kind { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly, SpacedBy };
  Kind kind = Kind::Start;
  Dp spacing{0};
  // For SpacedBy: where the group goes when there is room left (bias -1 start .. 1 end).
  float groupBias = -1;

  // Positions (from the main axis start, in reading order) for children of the given sizes
  // in totalSize pixels. reversed: the axis runs from the end (a row in RTL).
  void arrange(float totalSize, std::span<const float> sizes, float spacingPx, bool reversed,
               std::span<float> out) const;
  bool operator==(const Arrangement&) const = default;

  static constexpr Arrangement Start() { return {Kind::Start}; }
  static constexpr Arrangement Top() { return {Kind::Start}; }
  static constexpr Arrangement End() { return {Kind::End}; }
  static constexpr Arrangement Bottom() { return {Kind::End}; }
  static constexpr Arrangement Center() { return {Kind::Center}; }
  static constexpr Arrangement SpaceBetween() { return {Kind::SpaceBetween}; }
  static constexpr Arrangement SpaceAround() { return {Kind::SpaceAround}; }
  static constexpr Arrangement SpaceEvenly() { return {Kind::SpaceEvenly}; }
  static constexpr Arrangement spacedBy(Dp space, float groupBias = -1) { return {Kind::SpacedBy, space, groupBias}; }
};

}  // namespace talvora::ui
