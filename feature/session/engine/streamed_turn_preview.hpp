#pragma once
// The scene shown while its turn is still being answered: each streamed event becomes the
// transition it makes (session_transitions.hpp). Fragments fill the provisional blocks of
// the transcript, a streamed manifest puts its procedural stage up at once.

#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_transitions.hpp"
#include "feature/session/engine/session_transport.hpp"

namespace talvora::feature::session {

// Hands the change that one streamed event makes to updateState. Never fails, never
// suspends.
void applyStreamUpdate(const TurnStreamUpdate& update, const UpdateState& updateState);

}  // namespace talvora::feature::session
