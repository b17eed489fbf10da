/*
 * Judges from the stored state alone; a status not yet read compares unequal to "active" and so
 * refuses.
 */
#include "feature/session/engine/session_ui_state.hpp"

namespace talvora::feature::session {

bool SessionUiState::canSubmitDisclosedTurn() const {
  return lifecycle.sessionStatus == "active" && !lifecycle.loading && !lifecycle.offline && !lifecycle.loadFailed &&
         !progression.storyComplete;
}

}  // namespace talvora::feature::session
