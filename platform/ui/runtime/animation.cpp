/*
 * Moves float values over time on the frame clock. animateTo and fling are coroutines that wait
 * for a frame, turn the time since the previous one into a clamped step and advance: the first
 * through springStep, the second by decaying a speed and passing each distance to a callback.
 * Calls on an Animatable share one state block, whose generation counter lets the latest call end
 * earlier ones. VelocityTracker derives a speed per second from recent samples.
 */
#include "platform/ui/runtime/animation.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/runtime/frame_clock.hpp"

namespace talvora::ui {

namespace {

// Frames further apart than this (a stalled loop) move the animation by this much only.
constexpr float kMaxFrameSeconds = 0.1f;

float secondsBetween(std::int64_t fromNanos, std::int64_t toNanos) {
  return std::clamp(static_cast<float>(toNanos - fromNanos) / 1e9f, 0.0f, kMaxFrameSeconds);
}

}  // namespace

MotionStep springStep(float value, float velocity, float target, const SpringSpec& spring, float dt) {
  const float k = std::max(1.0f, std::isfinite(spring.stiffness) ? spring.stiffness : 400.0f);
  // A damping ratio of 1 gives 2 * sqrt(k), critical damping for unit mass; a stiffness of 400
  // makes that 40.
  const float c = 2 * std::max(0.0f, std::isfinite(spring.dampingRatio) ? spring.dampingRatio : 1.0f) * std::sqrt(k);
  // Semi-implicit Euler in steps of a millisecond at most: stable for any stiffness we use.
  const int n = std::max(1, static_cast<int>(std::ceil(dt * 1000)));
  const float h = dt / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    // The position below uses the velocity just updated; this order is what makes the method
    // semi-implicit.
    velocity += (-k * (value - target) - c * velocity) * h;
    value += velocity * h;
  }
  return {value, velocity};
}

Animatable::Animatable(float initial) : impl_(std::make_shared<Impl>(std::isfinite(initial) ? initial : 0.0f)) {}

void Animatable::snapTo(float v) {
  if (!std::isfinite(v)) return;
  // An animateTo still in flight sees the new number at its next frame and returns without
  // writing.
  ++impl_->generation;
  impl_->running = false;
  impl_->velocity = 0;
  impl_->value.setValue(v);
}

async::Task<void> Animatable::animateTo(float target, SpringSpec spring, std::optional<float> initialVelocity) {
  // This reference keeps the state alive across suspensions, even if the Animatable is destroyed
  // meanwhile.
  auto impl = impl_;
  if (!std::isfinite(target)) co_return;
  const std::uint64_t generation = ++impl->generation;
  // Without a given velocity the current one carries over, so a new target in mid-motion keeps the
  // momentum.
  if (initialVelocity && std::isfinite(*initialVelocity)) impl->velocity = *initialVelocity;
  impl->running = true;
  // The first frame only sets the start time; the value first changes on the second.
  std::int64_t last = co_await awaitFrameNanos();
  for (;;) {
    const std::int64_t now = co_await awaitFrameNanos();
    if (impl->generation != generation) co_return;
    const MotionStep s = springStep(impl->value.peek(), impl->velocity, target, spring, secondsBetween(last, now));
    last = now;
    // Both tests are needed, as a spring can cross the target at full speed.
    const bool settled = std::abs(s.value - target) < spring.threshold && std::abs(s.velocity) < spring.threshold * 10;
    if (settled || !std::isfinite(s.value)) {
      impl->velocity = 0;
      impl->running = false;
      impl->value.setValue(target);
      co_return;
    }
    impl->velocity = s.velocity;
    impl->value.setValue(s.value);
  }
}

async::Task<void> fling(float velocity, float stopVelocity, std::function<float(float)> consume) {
  if (!std::isfinite(velocity)) co_return;
  std::int64_t last = co_await awaitFrameNanos();
  // Exponential decay does not reach zero by itself, so a stop velocity of 0 is raised to this
  // floor.
  const float stop = std::max(std::abs(stopVelocity), 1e-3f);
  while (std::abs(velocity) > stop) {
    const std::int64_t now = co_await awaitFrameNanos();
    const float dt = secondsBetween(last, now);
    last = now;
    const float next = velocity * std::exp(-kFlingFriction * dt);
    // The integral of the decaying speed over dt, so the distance does not depend on how time is
    // split into frames.
    const float distance = (velocity - next) / kFlingFriction;
    velocity = next;
    if (distance == 0) continue;
    const float moved = consume(distance);
    // Ends when the consumer falls short by more than half a unit: of 10, moving 9.6 goes on and
    // 9.4 stops.
    if (std::abs(moved) + 0.5f < std::abs(distance)) co_return;
  }
}

void VelocityTracker::add(std::int64_t millis, float position) {
  samples_[next_] = {millis, position};
  next_ = (next_ + 1) % kSamples;
  count_ = std::min(count_ + 1, kSamples);
}

float VelocityTracker::velocity() const {
  if (count_ < 2) return 0;
  // next_ is the slot to write next, so the newest sample lies one before it; adding kSamples
  // keeps the index from going negative.
  const Sample& newest = samples_[(next_ + kSamples - 1) % kSamples];
  const Sample* oldest = &newest;
  for (int i = 2; i <= count_; ++i) {
    const Sample& s = samples_[(next_ + kSamples - i) % kSamples];
    // Older samples are left out so that the speed reflects only the last 100 ms.
    if (newest.millis - s.millis > 100) break;
    oldest = &s;
  }
  const std::int64_t dt = newest.millis - oldest->millis;
  if (dt <= 0) return 0;
  // Milliseconds become seconds here: 30 units in 20 ms give 1500 per second.
  return (newest.position - oldest->position) * 1000.0f / static_cast<float>(dt);
}

}  // namespace talvora::ui
