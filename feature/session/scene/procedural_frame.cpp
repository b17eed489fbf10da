/*
 * Computes what a procedural stage shows at one moment, from the scene and the elapsed time alone.
 * Cues decide which nodes are present and which has focus, then the camera mode gives an offset.
 * No state is kept between calls, so moments can be asked for in any order.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "feature/session/scene/procedural_scene.hpp"

namespace talvora::feature::session {
namespace {

constexpr std::int64_t kMaxElapsedMs = 3'600'000;
constexpr float kCameraAmplitude = 0.006f;
constexpr std::int64_t kPushInPeriodMs = 8000;

// The id settles equal z values, so the order does not hang on the input list.
bool byZThenId(const ProceduralNode& a, const ProceduralNode& b) {
  if (a.z != b.z) return a.z < b.z;
  return a.id < b.id;
}

}  // namespace

ProceduralFrame proceduralFrame(const ProceduralScene& scene, std::int64_t elapsedMs, bool motionEnabled) {
  const std::int64_t t = std::clamp<std::int64_t>(elapsedMs, 0, kMaxElapsedMs);
  ProceduralFrame frame;

  for (const ProceduralNode& node : scene.nodes) {
    bool named = false;  // by any "enter" cue, elapsed or not
    bool entered = false;
    bool exited = false;  // the last elapsed toggle, by list position, is an "exit"
    bool revealed = false;
    // List order decides, not time: with both elapsed, an exit listed before an enter leaves the
    // node on stage.
    for (const ProceduralCue& cue : scene.cues) {
      if (cue.nodeId != node.id) continue;
      const bool elapsed = cue.atMs <= t;
      if (cue.kind == "enter") {
        named = true;
        if (elapsed) {
          entered = true;
          exited = false;
        }
      } else if (elapsed && cue.kind == "exit") {
        exited = true;
      } else if (elapsed && cue.kind == "reveal") {
        revealed = true;
      }
    }
    // A node with no enter cue is present from the start, until an exit.
    if ((named && !entered) || exited) continue;
    frame.nodes.push_back(node);
    if (revealed) frame.nodes.back().phase = "revealed";
  }
  std::stable_sort(frame.nodes.begin(), frame.nodes.end(), byZThenId);

  for (const ProceduralCue& cue : scene.cues) {
    if (cue.atMs <= t && cue.kind == "focus") frame.focusedNodeId = cue.nodeId;
  }

  // Without motion both factors are zero, so the camera rests while the cues still run.
  const float a = motionEnabled ? kCameraAmplitude : 0.0f;
  // Pi times the seconds: drift repeats every 8 s, shake every 0.5 s across and 0.4 s down.
  const double f = motionEnabled ? static_cast<double>(t) / 1000.0 * std::numbers::pi : 0.0;
  if (scene.camera == "drift") {
    frame.cameraOffsetX = static_cast<float>(std::sin(0.25 * f) * static_cast<double>(a));
  } else if (scene.camera == "push_in") {
    // Rises evenly and drops back to zero every 8 s; at 2000 ms it is a quarter of 0.006, or
    // 0.0015.
    frame.cameraOffsetX = static_cast<float>(t % kPushInPeriodMs) / static_cast<float>(kPushInPeriodMs) * a;
  } else if (scene.camera == "shake") {
    frame.cameraOffsetX = static_cast<float>(std::sin(4.0 * f) * static_cast<double>(a) * static_cast<double>(0.45f));
    frame.cameraOffsetY = static_cast<float>(std::sin(5.0 * f) * static_cast<double>(a) * static_cast<double>(0.3f));
  }
  return frame;
}

}  // namespace talvora::feature::session
