#pragma once
// The player's own entry in the transcript for a turn, whether it is being sent now or is
// sent again from the device's outbox.

#include <optional>
#include <string>

#include "core/model/turn_choices.hpp"
#include "core/model/turn_request.hpp"
#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/engine/transcript_entry.hpp"

namespace talvora::feature::session {

// What a chosen choice sends and echoes: its choice id, or its id when that is empty; its
// text, or its label when the text is empty (only the empty text falls back).
std::string sentChoiceId(const core::model::ChoiceDto& choice);
std::string choiceEchoText(const core::model::ChoiceDto& choice);

// A continue request echoes as such; otherwise the choice's text, or the typed text. A turn
// without words (a travel, a retreat, a blank choice) has no echo.
std::optional<TranscriptEntry> turnEcho(const std::string& key, const std::optional<std::string>& content,
                                        const std::optional<std::string>& choiceText,
                                        const std::optional<core::model::TurnActionDto>& action);

// The echo of a stored request, its choice's text found among the choices offered now.
std::optional<TranscriptEntry> storedTurnEcho(const std::string& key, const core::model::TurnRequestDto& request,
                                              const SharedList<ChoiceDto>& offered);

}  // namespace talvora::feature::session
