/*
 * Builds the player's own transcript entry for a turn; a stored request first recovers its
 * choice's text from the offered choices, then goes through the same turnEcho rule as a fresh
 * turn.
 */
#include "feature/session/engine/turn_echo.hpp"

#include "feature/session/engine/blank_text.hpp"

namespace talvora::feature::session {

namespace {

bool isBlank(const std::optional<std::string>& text) { return !text || isBlankText(*text); }

}  // namespace

std::string sentChoiceId(const core::model::ChoiceDto& choice) {
  return choice.choiceId.empty() ? choice.id : choice.choiceId;
}

std::string choiceEchoText(const core::model::ChoiceDto& choice) {
  return choice.text.empty() ? choice.label : choice.text;
}

std::optional<TranscriptEntry> turnEcho(const std::string& key, const std::optional<std::string>& content,
                                        const std::optional<std::string>& choiceText,
                                        const std::optional<core::model::TurnActionDto>& action) {
  // The verb is checked before the words, so an observe action echoes as a continue even when text
  // came with it.
  if (action && action->verb == "observe") return TranscriptEntry::PassiveContinue{key};
  if (isBlank(choiceText) && isBlank(content)) return std::nullopt;
  return TranscriptEntry::User{key, choiceText ? *choiceText : content.value_or("")};
}

std::optional<TranscriptEntry> storedTurnEcho(const std::string& key, const core::model::TurnRequestDto& request,
                                              const SharedList<ChoiceDto>& offered) {
  std::optional<std::string> choiceText;
  if (request.choiceId) {
    for (const ChoiceDto& choice : offered) {
      // If no offered choice matches, choiceText stays unset and the echo falls back to the typed
      // content; among duplicates the last match wins.
      if (sentChoiceId(choice) == *request.choiceId) choiceText = choiceEchoText(choice);
    }
  }
  return turnEcho(key, request.content, choiceText, request.action);
}

}  // namespace talvora::feature::session
