#pragma once
// Motion on the frame clock: springs toward a target, flings that slow down, and the
// reduce-motion switch that turns both into jumps.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/async/task.hpp"
#include "platform/ui/runtime/composition_local.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

namespace async = ::talvora::platform::async;

// True when the user asked for less motion: animations jump to where they end. The host
// provides it from the environment.
inline const CompositionLocal<bool> LocalReduceMotion{false};

// A damped spring: dampingRatio 1 settles without overshoot, below 1 bounces; stiffness in
// 1/s² sets how fast. Settled once within threshold of the target (units of the value) and
// slower than threshold per 1/10 s.
struct SpringSpec {
  float dampingRatio = 1.0f;
  float stiffness = 400.0f;
  float threshold = 0.5f;
};

struct MotionStep {
  float value = 0, velocity = 0;
};
// Where a spring from value and velocity (units per second) is after dt seconds.
MotionStep springStep(float value, float velocity, float target, const SpringSpec& spring, float dt);

// A float that animates toward targets, one step per frame. Reading value() while
// composing, laying out or drawing redoes that work as it moves. A new animateTo or snapTo
// takes over from a running animation, which then returns. Main thread only.
class Animatable {
 public:
  explicit Animatable(float initial = 0);
  float value() const { return impl_->value.value(); }
  float peek() const { return impl_->value.peek(); }
  float velocity() const { return impl_->velocity; }
  bool isRunning() const { return impl_->running; }
  void snapTo(float v);
  // Springs from the current value and velocity (or initialVelocity) to target; returns
  // when it settles there or another animation takes over.
  async::Task<void> animateTo(float target, SpringSpec spring = {},
                              std::optional<float> initialVelocity = std::nullopt);

 private:
  struct Impl {
    explicit Impl(float v) : value(v) {}
    MutableState<float> value;
    float velocity = 0;
    std::uint64_t generation = 0;
    bool running = false;
  };
  std::shared_ptr<Impl> impl_;
};

// Exponential slow-down of a fling (1/s): the distance covered is velocity / kFlingFriction.
inline constexpr float kFlingFriction = 4.2f;

// Follows a fling: each frame consume gets the distance the velocity (units per second)
// covers, slowing down, until it is slower than stopVelocity or consume takes less than it
// was given (an edge was reached).
async::Task<void> fling(float velocity, float stopVelocity, std::function<float(float)> consume);

// The velocity of a pointer from its recent positions (units per second along one axis):
// only the last 100 ms count, so a pointer held still before letting go has none.
class VelocityTracker {
 public:
  void reset() { count_ = 0; }
  void add(std::int64_t millis, float position);
  float velocity() const;

 private:
  struct Sample {
    std::int64_t millis;
    float position;
  };
  static constexpr int kSamples = 20;
  Sample samples_[kSamples]{};
  int count_ = 0, next_ = 0;
};

}  // namespace talvora::ui
