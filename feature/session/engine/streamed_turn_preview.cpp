#include "feature/session/engine/streamed_turn_preview.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "feature/session/engine/session_transitions.hpp"
#include "feature/session/scene/cinematic_scene.hpp"
#include "platform/text/utf16.hpp"

namespace talvora::feature::session {
namespace {

using platform::json::JsonElement;
using platform::json::JsonObject;

constexpr std::string_view kVisualMember = "_visual";
constexpr std::string_view kManifestMember = "procedural_manifest";

bool takesPreview(const SessionUiState& state) {
  return state.interaction.turnInFlight && !state.interaction.pendingRetry;
}

// A copy of the object without one member, or with it set (kept in its place, or last).
JsonObject withMember(const JsonElement& object, std::string_view key, const std::optional<JsonElement>& value) {
  std::vector<std::pair<std::string, JsonElement>> members;
  members.reserve(object.size() + 1);
  for (const auto& member : object.members()) {
    if (member.key != key)
      members.emplace_back(std::string(member.key), member.value);
    else if (value)
      members.emplace_back(std::string(member.key), *value);
  }
  if (value && !object.contains(key)) members.emplace_back(std::string(key), *value);
  return JsonObject(members);
}

void visualManifest(const JsonObject& manifest, const UpdateState& updateState) {
  std::optional<JsonObject> visual;
  if (const auto member = manifest.find(kVisualMember); member && member->isObject()) visual = JsonObject(*member);
  const JsonObject bare = withMember(manifest, kVisualMember, std::nullopt);
  const std::optional<ProceduralScene> procedural = parseProceduralScene(bare, std::nullopt);
  if (!procedural) return;
  updateState([&](const SessionUiState& s) { return applyVisualManifest(s, visual, bare, *procedural); });
}

}  // namespace

void applyStreamUpdate(const TurnStreamUpdate& update, const UpdateState& updateState) {
  if (std::holds_alternative<TurnStreamUpdate::AttemptStarted>(update)) {
    updateState(previewCleared);
  } else if (const auto* delta = std::get_if<TurnStreamUpdate::Delta>(&update)) {
    const auto& fragment = delta->fragment;
    if (fragment.blockIndex < 0 || fragment.blockIndex > kMaxProvisionalBlockIndex || fragment.text.empty()) return;
    updateState([&](const SessionUiState& s) { return appendFragment(s, fragment); });
  } else {
    visualManifest(std::get<TurnStreamUpdate::VisualManifest>(update).manifest, updateState);
  }
}

SessionUiState appendFragment(const SessionUiState& state, const core::network::TurnStreamDelta& fragment) {
  if (!takesPreview(state)) return state;
  const auto& blocks = state.transcript.provisionalSceneBlocks;
  std::string piece;
  // No text has more UTF-16 units than UTF-8 bytes: within the budget in bytes, the
  // fragment fits whole and nothing needs counting.
  std::size_t bytes = fragment.text.size();
  for (const auto& block : blocks) bytes += block.text.size();
  if (bytes <= kProvisionalTextBudget) {
    piece = fragment.text;
  } else {
    std::size_t shown = 0;
    for (const auto& block : blocks) shown += platform::text::utf16Length(block.text);
    if (shown >= kProvisionalTextBudget) return state;
    // The cut backs off to a code-point boundary: a pair that does not fit is left out whole.
    piece = platform::text::takeUtf16(fragment.text, kProvisionalTextBudget - shown);
    if (piece.empty()) return state;
  }

  std::vector<ProvisionalSceneBlock> next;
  next.reserve(blocks.size() + 1);
  bool extended = false;
  for (const auto& block : blocks) {
    next.push_back(block);
    if (block.index == fragment.blockIndex) {
      next.back().text += piece;
      extended = true;
    }
  }
  if (!extended) {
    ProvisionalSceneBlock block{.index = fragment.blockIndex,
                                .blockId = fragment.blockId,
                                .type = fragment.type,
                                .text = std::move(piece),
                                .speaker = fragment.speaker,
                                .speakerId = fragment.speakerId,
                                .emotion = fragment.emotion};
    next.insert(std::upper_bound(next.begin(), next.end(), block.index,
                                 [](std::int32_t index, const ProvisionalSceneBlock& b) { return index < b.index; }),
                std::move(block));
  }
  SessionUiState out = state;
  out.transcript.provisionalSceneBlocks = std::move(next);
  return out;
}

SessionUiState applyVisualManifest(const SessionUiState& state, const std::optional<JsonObject>& cinematicVisual,
                                   const JsonObject& bareManifest, const ProceduralScene& procedural) {
  if (!takesPreview(state)) return state;
  const CinematicScene& current = state.media.scene;
  CinematicScene scene;
  if (!cinematicVisual) {
    scene = current;
    scene.lighting = procedural.lighting;
    scene.weather = procedural.weather;
    scene.procedural = procedural;
    scene.version = nextVersion(current.version);
  } else {
    const JsonObject visual = withMember(*cinematicVisual, kManifestMember, bareManifest);
    const JsonObject cinematic({{"visual", visual}});
    scene = parseCinematicScene(cinematic, current);
  }
  SessionUiState out = state;
  out.media.scene = std::move(scene);
  return out;
}

}  // namespace talvora::feature::session
