/*
 * Turns a streamed event into at most one state transition, chosen by the kind of event.
 */
#include "feature/session/engine/streamed_turn_preview.hpp"

#include "feature/session/engine/session_transitions.hpp"

namespace talvora::feature::session {

void applyStreamUpdate(const TurnStreamUpdate& update, const UpdateState& updateState) {
  if (std::holds_alternative<TurnStreamUpdate::AttemptStarted>(update)) {
    // A retry sends the turn again, so text from the failed attempt must not mix with it.
    updateState(previewCleared);
  } else if (const auto* delta = std::get_if<TurnStreamUpdate::Delta>(&update)) {
    const auto& fragment = delta->fragment;
    // Index 0 and the maximum itself pass; a dropped fragment causes no update.
    if (fragment.blockIndex < 0 || fragment.blockIndex > kMaxProvisionalBlockIndex || fragment.text.empty()) return;
    // The lambda refers to the caller's update, so updateState must run it before returning.
    updateState([&](const SessionUiState& s) { return appendFragment(s, fragment); });
  } else {
    const auto& manifest = std::get<TurnStreamUpdate::VisualManifest>(update).manifest;
    updateState([&](const SessionUiState& s) { return visualManifestStreamed(s, manifest); });
  }
}

}  // namespace talvora::feature::session
