#pragma once
// The scene shown while its turn is still being answered: streamed fragments fill the
// provisional blocks of the transcript, a streamed manifest puts its procedural stage up
// at once. Fragments are taken only while the turn is in flight and not parked, judged on
// the state each change is applied to.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/network/turn_stream_delta.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_transport.hpp"
#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/scene/procedural_scene.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::feature::session {

inline constexpr std::int32_t kMaxProvisionalBlockIndex = 63;
// UTF-16 code units over the texts of all provisional blocks together.
inline constexpr std::size_t kProvisionalTextBudget = 262144;

// Hands the change that one streamed event makes to updateState. Never fails, never
// suspends.
void applyStreamUpdate(const TurnStreamUpdate& update, const UpdateState& updateState);

// State functions. appendFragment extends the block of the fragment's index (the first
// fragment of an index fixes its id, type, speaker and emotion) or adds it in index
// order, within the text budget, never splitting a surrogate pair.
SessionUiState appendFragment(const SessionUiState& state, const core::network::TurnStreamDelta& fragment);
// Puts the validated stage up: over the current stage without a cinematic visual, or as
// the parse of that visual with the manifest inside it.
SessionUiState applyVisualManifest(const SessionUiState& state,
                                   const std::optional<platform::json::JsonObject>& cinematicVisual,
                                   const platform::json::JsonObject& bareManifest, const ProceduralScene& procedural);

}  // namespace talvora::feature::session
