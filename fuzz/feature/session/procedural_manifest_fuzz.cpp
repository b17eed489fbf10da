// Untrusted stage descriptions: the strict manifest validator, the tolerant cinematic
// reader around it, and what the stage then computes from an accepted manifest.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "feature/session/scene/cinematic_scene.hpp"
#include "feature/session/scene/procedural_scene.hpp"
#include "feature/session/scene/procedural_shapes.hpp"
#include "platform/json/json_error.hpp"
#include "platform/json/json_parser.hpp"

namespace {

using namespace talvora::feature::session;
using talvora::platform::json::JsonElement;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// What a caller may rely on for an accepted manifest.
void exercise(const ProceduralScene& scene) {
  check(scene.nodes.size() <= 96 && scene.cues.size() <= 64 && scene.seed < (std::uint64_t{1} << 53));
  for (std::size_t i = 1; i < scene.nodes.size(); ++i) {
    const auto& a = scene.nodes[i - 1];
    const auto& b = scene.nodes[i];
    check(a.z < b.z || (a.z == b.z && a.id < b.id));
  }
  for (const ProceduralNode& node : scene.nodes) {
    check(!node.palette.empty() && node.palette.size() <= 8);
    const auto& [x, y, w, h] = node.bounds;
    check(x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= 1 && y + h <= 1);
    check(proceduralComponentShapes(scene, node, x, y, w, h).size() <= 18);
  }
  for (std::int64_t t : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1500}, std::int64_t{5'000'000}}) {
    const auto frame = proceduralFrame(scene, t, true);
    check(frame.nodes.size() <= scene.nodes.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  JsonElement root;
  try {
    root = talvora::platform::json::parseJson(text);
  } catch (const talvora::platform::json::JsonError&) {
    return 0;
  }
  // The input as a manifest, and, when it is an object with "extra", those as extra cues.
  std::optional<JsonElement> extra;
  if (auto e = root.find("extra")) extra = *e;
  if (const auto scene = parseProceduralScene(root, std::nullopt)) exercise(*scene);
  if (const auto manifest = root.find("manifest")) {
    if (const auto scene = parseProceduralScene(*manifest, extra)) exercise(*scene);
  }
  const CinematicScene cinematic = parseCinematicScene(root, CinematicScene{});
  if (cinematic.procedural) exercise(*cinematic.procedural);
  return 0;
}
