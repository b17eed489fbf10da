/*
 * Turns a session state into what the reader sees and may press. playerTurnRules reduces the state
 * to a set of flags, and the choices, the actions and the composer each compute these flags anew
 * before they draw. The small helpers settle which of two fields wins, how a selection is marked
 * and how a percentage becomes a bar length. Presses and edits leave through the callbacks and
 * nothing here changes the state, so a result shows once the functions run again with a new one.
 * Each drawing function opens a composer group at its start and closes it at its end, so an early
 * return in between would leave the group open.
 */
#include "mobile/shared-ios/screens/player/player_turn_controls.hpp"

#include <algorithm>
#include <cmath>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/stage/ios_player_content_padding.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/ui/input/scroll_state.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/outlined_text_field.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"

namespace talvora::shared::ios {

using core::model::ChoiceDto;
using feature::session::SessionUiState;
using resources::Res;
using ui::operator""_dp;

// Later flags build on earlier ones, so the order of the assignments matters: controlsEnabled
// reads canTakeTurn, and continueShown reads both turnAreaOpen and canTakeTurn. Moved above them,
// it would see their false defaults.
PlayerTurnRules playerTurnRules(const SessionUiState& state) {
  PlayerTurnRules r;
  const auto& interaction = state.interaction;
  const auto& status = state.lifecycle.sessionStatus;
  r.turnAreaOpen = state.playback.completed && !state.playback.transcriptOpen;
  r.canTakeTurn = state.canSubmitDisclosedTurn();
  // A turn in flight disables the controls but does not hide them, so the choices and the input
  // stay in view while the reader waits.
  r.controlsEnabled = r.canTakeTurn && !interaction.turnInFlight;
  // With two choices and choiceAllowFreeform false the reader must pick one. With no choices the
  // flag is not consulted and free text is allowed.
  r.freeTextAllowed = interaction.choices.empty() || interaction.choiceAllowFreeform;
  // A required decision suppresses the continue button even when canContinue is set, so the reader
  // cannot pass over it.
  r.continueShown = r.turnAreaOpen && r.canTakeTurn && interaction.canContinue && !interaction.decisionRequired;
  // Unlike continue, retry does not depend on turnAreaOpen, so it can show while the scene still
  // plays or the transcript is open.
  r.retryShown = interaction.pendingRetry;
  // A missing status counts as neither active nor paused and hides the row, as does any other
  // status text. The comparison is exact, including case.
  r.lifecycleShown = status && (*status == "active" || *status == "paused");
  r.sessionPaused = status && *status == "paused";
  return r;
}

// The result refers into the given choice, so it must not be kept longer than that choice; a
// temporary argument would leave it dangling.
const std::string& choiceKey(const ChoiceDto& choice) { return choice.choiceId.empty() ? choice.id : choice.choiceId; }

// Only an empty text falls back to the label; a text of blanks is still used. The same lifetime
// rule holds as for choiceKey.
const std::string& choiceCaption(const ChoiceDto& choice) { return choice.text.empty() ? choice.label : choice.text; }

// The selection is compared with choiceKey, not with a fixed field: a choice with choiceId "b" and
// id "7" is marked for the selection "b" and stays unmarked for "7".
std::string choiceButtonText(const ChoiceDto& choice, const std::optional<std::string>& selectedChoiceId) {
  if (selectedChoiceId && *selectedChoiceId == choiceKey(choice)) return "\u2713 " + choiceCaption(choice);
  return choiceCaption(choice);
}

// Takes a percentage, not a fraction: 42.5 gives 0.425, 140 gives 1 and -3 gives 0. A missing
// value stays missing, which differs from 0, where an empty bar is drawn.
std::optional<float> progressFraction(std::optional<double> percent) {
  if (!percent) return std::nullopt;
  const float f = static_cast<float>(*percent / 100.0);
  // Not a number shows an empty bar, like any value below 0.
  if (!(f > 0.0f)) return 0.0f;
  // Zero, negative values and not-a-number have returned by now, so only the upper end is left to
  // limit.
  return std::min(f, 1.0f);
}

bool isBlankInput(std::string_view text) { return platform::text::isBlank(text, platform::text::kUnicodeWhiteSpace); }

void IosPlayerHeader(const UiPlayerRoute& route, const SessionUiState& state, std::function<void()> onClose,
                     std::function<void()> onReportBug, Loc loc) {
  ui::Composer& c = ui::currentComposer();
  c.startGroup(ui::keyOf(loc));
  const auto& progression = state.progression;
  ui::Surface({.modifier = ui::Modifier().fillMaxWidth(),
               .shape = ui::RectangleShape(),
               .color = ui::theme::colorScheme().surfaceContainerHigh},
              [&] {
                ui::Column(iosPlayerHorizontalContentPadding(ui::Modifier()).padding(0_dp, 8_dp), [&] {
                  ui::Row({.modifier = ui::Modifier().fillMaxWidth(),
                           .verticalAlignment = ui::VerticalAlignment::CenterVertically()},
                          [&] {
                            // The fallback covers a title of white space too, which would
                            // otherwise leave the header looking empty.
                            const std::string title = isBlankInput(route.title)
                                                          ? ui::stringResource(Res::string::value_untitled_story())
                                                          : route.title;
                            // The weight gives the title the width that the two buttons leave
                            // over.
                            ui::Text(title, {.modifier = ui::Modifier().weight(1),
                                             .fontWeight = ui::FontWeight::Bold(),
                                             .style = ui::theme::typography().titleLarge});
                            ui::TextButton(onClose, [] { ui::Text(ui::stringResource(Res::string::action_back())); });
                            ui::TextButton(onReportBug,
                                           [] { ui::Text(ui::stringResource(Res::string::bug_report_title())); });
                          });
                  if (progression.progressLabel) {
                    ui::Text(*progression.progressLabel, {.color = ui::theme::colorScheme().onSurfaceVariant,
                                                          .style = ui::theme::typography().labelMedium});
                  }
                });
              });
  // The label above and this bar depend on separate fields, so either can appear without the
  // other. The bar lies outside the surface and takes the full width, without the content's side
  // padding.
  if (auto fraction = progressFraction(progression.progressPercent)) {
    ui::LinearProgressIndicator(*fraction, {.modifier = ui::Modifier().fillMaxWidth().padding(0_dp, 2_dp)});
  }
  c.endGroup();
}

void IosPlayerChoices(const SessionUiState& state, std::function<void(const ChoiceDto&)> onChoose, Loc loc) {
  ui::Composer& c = ui::currentComposer();
  c.startGroup(ui::keyOf(loc));
  const PlayerTurnRules rules = playerTurnRules(state);
  const auto& interaction = state.interaction;
  if (rules.turnAreaOpen && !interaction.choices.empty()) {
    auto& scroll = ui::rememberScrollState();
    const int count = static_cast<int>(interaction.choices.size());
    // Announces a list of one column whose rows are the choices alone; the question and the
    // closing hint are not counted. Three choices give {3, 1}, and their items below report rows 0
    // to 2 in column 0, so the two places must change together.
    const ui::Modifier list = ui::Modifier().semantics([&](ui::SemanticsConfiguration& s) {
      ui::collectionInfo(s, {count, 1});
    });
    // The height limit comes before the scrolling, so a long list scrolls within 260 dp instead of
    // growing and pushing the other controls away.
    ui::Column(
        {.modifier =
             iosPlayerHorizontalContentPadding(list.heightIn(ui::kUnspecifiedDp, 260_dp).verticalScroll(scroll)),
         .verticalArrangement = ui::Arrangement::spacedBy(6_dp)},
        [&] {
          ui::Text(interaction.choiceQuestion ? *interaction.choiceQuestion
                                              : ui::stringResource(Res::string::player_choices_title()),
                   {.style = ui::theme::typography().titleSmall});
          for (std::size_t i = 0; i < interaction.choices.size(); ++i) {
            const ChoiceDto& choice = interaction.choices[i];
            // A reader hears each choice (and its hint) as an item of the list.
            const int index = static_cast<int>(i);
            // Keyed by position rather than by choiceKey, so choices with equal or empty ids still
            // get distinct keys.
            ui::key(i, [&] {
              ui::Column({.modifier = ui::Modifier().fillMaxWidth().semantics([&](ui::SemanticsConfiguration& s) {
                            ui::collectionItemInfo(s, {index, 0});
                          }),
                          .verticalArrangement = ui::Arrangement::spacedBy(6_dp)},
                         [&] {
                           // The press comes after this function has returned, so the callback and
                           // the choice are captured by value; a reference into the state's list
                           // could be stale by then.
                           ui::Button([onChoose, choice] { onChoose(choice); },
                                      {.modifier = ui::Modifier().fillMaxWidth(), .enabled = rules.controlsEnabled},
                                      [&] { ui::Text(choiceButtonText(choice, interaction.selectedChoiceId)); });
                           if (choice.hint) {
                             ui::Text(*choice.hint, {.color = ui::theme::colorScheme().onSurfaceVariant,
                                                     .style = ui::theme::typography().labelSmall});
                           }
                         });
            });
          }
          // This hint belongs to the whole question and closes the list, whereas choice.hint above
          // explains a single choice.
          if (interaction.choiceHint) {
            ui::Text(*interaction.choiceHint,
                     {.color = ui::theme::colorScheme().onSurfaceVariant, .style = ui::theme::typography().bodySmall});
          }
        });
  }
  c.endGroup();
}

// The three blocks are decided independently, so continue, retry and the lifecycle row can stand
// below each other at the same time.
void IosPlayerActions(const SessionUiState& state, std::function<void()> onContinue,
                      std::function<void()> onRetryPending, std::function<void()> onResume,
                      std::function<void()> onPause, std::function<void()> onEnd, Loc loc) {
  ui::Composer& c = ui::currentComposer();
  c.startGroup(ui::keyOf(loc));
  const PlayerTurnRules rules = playerTurnRules(state);
  const ui::Modifier wide = iosPlayerHorizontalContentPadding(ui::Modifier().fillMaxWidth()).padding(0_dp, 4_dp);
  if (rules.continueShown) {
    // continueShown already implies canTakeTurn, so the turn in flight is all that is left to
    // test; the result equals controlsEnabled.
    ui::Button(onContinue, {.modifier = wide, .enabled = !state.interaction.turnInFlight},
               [] { ui::Text(ui::stringResource(Res::string::action_start_or_continue())); });
  }
  if (rules.retryShown) {
    // A pending retry stays visible but disabled while the session cannot take a turn.
    ui::Button(onRetryPending, {.modifier = wide, .enabled = rules.canTakeTurn},
               [] { ui::Text(ui::stringResource(Res::string::action_retry())); });
  }
  if (rules.lifecycleShown) {
    ui::Row({.modifier = iosPlayerHorizontalContentPadding(ui::Modifier().fillMaxWidth(), 12_dp).padding(0_dp, 4_dp),
             .horizontalArrangement = ui::Arrangement::spacedBy(6_dp)},
            [&] {
              // The row is shown only for "active" and "paused", so the other branch means active.
              // The captions name the status that a press asks for, not the present one: a paused
              // session offers the "active" caption.
              if (rules.sessionPaused) {
                ui::OutlinedButton(onResume, {.modifier = ui::Modifier().weight(1)},
                                   [] { ui::Text(ui::stringResource(Res::string::status_active())); });
              } else {
                ui::OutlinedButton(onPause, {.modifier = ui::Modifier().weight(1)},
                                   [] { ui::Text(ui::stringResource(Res::string::status_paused())); });
              }
              ui::OutlinedButton(onEnd, {.modifier = ui::Modifier().weight(1)},
                                 [] { ui::Text(ui::stringResource(Res::string::status_ended())); });
            });
  }
  c.endGroup();
}

// The caller owns the text: the field displays input and reports edits through onInputChange, and
// nothing here clears it after sending. With the turn area closed, neither the field nor the
// notice is drawn.
void IosPlayerComposer(const SessionUiState& state, const std::string& input,
                       std::function<void(const std::string&)> onInputChange, std::function<void()> onSend, Loc loc) {
  ui::Composer& c = ui::currentComposer();
  c.startGroup(ui::keyOf(loc));
  const PlayerTurnRules rules = playerTurnRules(state);
  if (rules.turnAreaOpen && !rules.freeTextAllowed) {
    ui::Text(ui::stringResource(Res::string::player_choice_only()),
             {.modifier = iosPlayerHorizontalContentPadding(ui::Modifier()).padding(0_dp, 8_dp),
              .color = ui::theme::colorScheme().onSurfaceVariant,
              .style = ui::theme::typography().bodySmall});
  } else if (rules.turnAreaOpen) {
    ui::Surface(
        {.modifier = ui::Modifier().fillMaxWidth(),
         .shape = ui::RectangleShape(),
         .color = ui::theme::colorScheme().surfaceContainerHigh},
        [&] {
          ui::Row(
              {.modifier = iosPlayerHorizontalContentPadding(ui::Modifier().fillMaxWidth(), 12_dp).padding(0_dp, 8_dp),
               .horizontalArrangement = ui::Arrangement::spacedBy(8_dp),
               .verticalAlignment = ui::VerticalAlignment::CenterVertically()},
              [&] {
                ui::OutlinedTextField(input, onInputChange,
                                      {.modifier = ui::Modifier().weight(1),
                                       .enabled = rules.controlsEnabled,
                                       .label = ui::stringResource(Res::string::player_input_label())});
                const bool inFlight = state.interaction.turnInFlight;
                // onSend carries no text, so the caller sends the input it holds. An input of two
                // spaces keeps the button disabled, as does a turn in flight, during which the
                // caption changes as well.
                ui::Button(onSend, {.enabled = rules.controlsEnabled && !isBlankInput(input)}, [&] {
                  ui::Text(ui::stringResource(inFlight ? Res::string::action_sending() : Res::string::action_send()));
                });
              });
        });
  }
  c.endGroup();
}

}  // namespace talvora::shared::ios
