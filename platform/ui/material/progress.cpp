/*
 * Draws a spinning circular indicator and a determinate linear one, both as boxes whose look comes
 * entirely from a draw callback. The circular one has a frame loop writing the time into
 * remembered state, from which its drawing derives the arc. The linear one keeps no state and
 * depends only on the progress passed in.
 */
#include <cmath>
#include <numbers>

#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/frame_clock.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

namespace {
// One turn of the spinner's head, and the period in which its arc grows and shrinks.
constexpr double kRotationMs = 1332.0;
// Exactly two turns, so head position and arc length return to their start together and the
// animation repeats without a jump.
constexpr double kSweepMs = 1332.0 * 2;
}  // namespace

void CircularProgressIndicator(ProgressParams p, Loc loc) {
  group(
      [&] {
        auto& time = remember([] { return mutableStateOf<std::int64_t>(0); });
        // The constant key keeps one loop going across recompositions. The loop has no exit of its
        // own and lasts as long as the effect does.
        LaunchedEffect(0, [time]() mutable -> async::Task<void> {
          for (;;) time.setValue(co_await awaitFrameMillis());
        });
        const Color color = p.color.value_or(theme::colorScheme().primary);
        const std::optional<Color> track = p.trackColor;
        const Dp stroke = p.strokeWidth;
        auto draw = [time, color, track, stroke](DrawScope& s) {
          const double t = static_cast<double>(time.value());  // read while drawing: frames redraw only
          const float w = s.px(stroke);
          const Size sz = s.size();
          // Inset by half the stroke so that the ring stays within the box.
          const Rect r{w / 2, w / 2, sz.width - w / 2, sz.height - w / 2};
          if (track) s.canvas().strokeOval(r, *track, {w});
          const double phase = std::fmod(t, kSweepMs) / kSweepMs;
          // The cosine eases the arc between 20 and 270 degrees: phase 0 gives 20, 0.25 gives 145,
          // 0.5 gives 270, and phase 1 is back at 20.
          const float sweep = static_cast<float>(20 + 250 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase)));
          // The phase term adds one turn per sweep cycle, making three in 2664 ms. At t = 666 the
          // terms are 180 and 90, so start is 180. The remainder is taken in double, before
          // narrowing, to keep large times precise.
          const float start = static_cast<float>(std::fmod(t / kRotationMs * 360.0 + phase * 360.0, 360.0)) - 90;
          s.canvas().drawArc(r, start, sweep, color, {w, Stroke::Cap::Round});
        };
        auto sem = [](SemanticsConfiguration& c) {
          // No current value is reported, only the range, as the amount done is unknown.
          c.role = Role::ProgressIndicator;
          c.progress = ProgressInfo{std::nullopt, 0, 1};
        };
        Box(p.modifier.semantics(sem).size(Dp(40)).drawBehind(draw));
      },
      loc);
}

void LinearProgressIndicator(float progress, ProgressParams p, Loc loc) {
  // NaN and infinities become 0, since clamp would let NaN through; 1.5 becomes 1.
  const float value = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
  const ColorScheme& cs = theme::colorScheme();
  const Color color = p.color.value_or(cs.primary);
  const Color track = p.trackColor.value_or(cs.surfaceContainerHighest);
  auto draw = [value, color, track](DrawScope& s) {
    const Size sz = s.size();
    const float h = sz.height;
    const CornerRadii round{h / 2, h / 2, h / 2, h / 2};
    s.canvas().drawRoundRect({0, 0, sz.width, h}, round, Brush::solid(track));
    const float filled = sz.width * value;
    // At zero the track is left bare, without an empty rounded bar.
    if (filled <= 0) return;
    const bool rtl = s.layoutDirection() == LayoutDirection::Rtl;
    // The bar grows from the reading start: 0.25 of a 240 width fills 0 to 60, or 180 to 240 right
    // to left.
    const Rect bar = rtl ? Rect{sz.width - filled, 0, sz.width, h} : Rect{0, 0, filled, h};
    s.canvas().drawRoundRect(bar, round, Brush::solid(color));
  };
  auto sem = [value](SemanticsConfiguration& c) {
    c.role = Role::ProgressIndicator;
    c.progress = ProgressInfo{value, 0, 1};
  };
  Box(p.modifier.semantics(sem).size(Dp(240), Dp(4)).drawBehind(draw), {}, loc);
}

}  // namespace talvora::ui
