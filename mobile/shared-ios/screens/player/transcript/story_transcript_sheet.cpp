/*
 * Shows the session's transcript in a bottom sheet as one lazily built list. transcriptItems
 * flattens the state into an ordered list of kinds and keys, and TranscriptItemContent later draws
 * each item by looking its data up in the state again. Both steps must therefore see the same
 * state. transcriptInitialIndex counts positions in that same list to open it at the last entry,
 * so it depends on the order in which the items are added.
 */
#include "mobile/shared-ios/screens/player/transcript/story_transcript_sheet.hpp"

#include <string_view>
#include <variant>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/player/transcript/story_cards.hpp"
#include "mobile/shared-ios/screens/stage/ios_player_content_padding.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "platform/base/overloaded.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/lazy/lazy_list.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/sheet_slider_chip.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;

// The order of the pushes is the order on screen: recap, then the entries or the placeholder, then
// the scene being written, the cliffhanger and the completion line. The fixed keys share one list
// with the entries' own keys and have to differ from them.
std::vector<TranscriptItem> transcriptItems(const feature::session::SessionUiState& state) {
  const auto& transcript = state.transcript;
  std::vector<TranscriptItem> items;
  items.reserve(transcript.entries.size() + 4);
  if (transcript.recap) items.push_back({TranscriptItemKind::Recap, "recap"});
  if (transcript.entries.empty()) items.push_back({TranscriptItemKind::OpeningNotReady, std::nullopt});
  // An item stores the entry's position and not a copy, so it is valid only for the entries it was
  // built from.
  for (std::size_t i = 0; i < transcript.entries.size(); ++i)
    items.push_back({TranscriptItemKind::Entry, transcript.entries[i].key(), i});
  if (!transcript.provisionalSceneBlocks.empty())
    items.push_back({TranscriptItemKind::ProvisionalScene, "provisional-scene"});
  if (state.progression.cliffhanger) items.push_back({TranscriptItemKind::Cliffhanger, "cliffhanger"});
  if (state.progression.storyComplete) items.push_back({TranscriptItemKind::StoryComplete, "story-complete"});
  return items;
}

// Only the recap can stand before the entries, so it alone shifts the index: five entries give 4,
// or 5 with a recap. An item newly placed ahead of the entries in transcriptItems must be counted
// here too. Whatever follows the last entry is left out.
int transcriptInitialIndex(const feature::session::SessionUiState& state) {
  const std::size_t entries = state.transcript.entries.size();
  // Without this return the unsigned subtraction below would wrap around for an empty transcript.
  if (entries == 0) return 0;
  return static_cast<int>(entries - 1) + (state.transcript.recap ? 1 : 0);
}

void PlayerTranscriptEntry(const feature::session::TranscriptEntry& entry, Loc loc) {
  using feature::session::TranscriptEntry;
  // The key is the position of the held alternative in the variant, so an entry that changes its
  // kind in place starts afresh instead of reusing the other kind's content.
  ui::key(
      entry.index(),
      [&] {
        // Each alternative has its own handler and there is no catch-all, so a new kind of entry
        // does not compile until it is handled here.
        std::visit(platform::base::overloaded{
                       [&](const TranscriptEntry::User& e) {
                         PlayerProseCard(ui::stringResource(Res::string::player_speaker_you()), e.text);
                       },
                       [&](const TranscriptEntry::Scene& e) { StorySceneCard(e.scene); },
                       [&](const TranscriptEntry::PassiveContinue&) {
                         // This entry contributes no text of its own; it reads as if the reader
                         // had said the continue button's caption.
                         PlayerProseCard(ui::stringResource(Res::string::player_speaker_you()),
                                         ui::stringResource(Res::string::action_start_or_continue()));
                       },
                       [&](const TranscriptEntry::System& e) {
                         PlayerProseCard(ui::stringResource(Res::string::player_speaker_story()), e.text);
                       },
                   },
                   entry);
      },
      loc);
}

namespace {

// The optional fields are dereferenced without a test, because transcriptItems adds a recap or
// cliffhanger item only when the field is set. An item built from another state would break that,
// and could also index past the entries.
void TranscriptItemContent(const feature::session::SessionUiState& state, const TranscriptItem& item) {
  const auto& transcript = state.transcript;
  switch (item.kind) {
    case TranscriptItemKind::Recap:
      ui::Card({.modifier = ui::Modifier().fillMaxWidth(), .shape = ui::RectangleShape()}, [&] {
        ui::Text(*transcript.recap,
                 {.modifier = iosPlayerHorizontalContentPadding(ui::Modifier(), 14_dp).padding(0_dp, 14_dp),
                  .style = TalvoraProseBody()});
      });
      break;
    case TranscriptItemKind::OpeningNotReady:
      EmptyMessage(Res::string::player_opening_not_ready(), iosPlayerHorizontalContentPadding(ui::Modifier()));
      break;
    case TranscriptItemKind::Entry: PlayerTranscriptEntry(transcript.entries[item.entry]); break;
    case TranscriptItemKind::ProvisionalScene: ProvisionalSceneCard(transcript.provisionalSceneBlocks); break;
    case TranscriptItemKind::Cliffhanger:
      PlayerProseCard(ui::stringResource(Res::string::player_speaker_story()), *state.progression.cliffhanger);
      break;
    case TranscriptItemKind::StoryComplete:
      ui::Text(ui::stringResource(Res::string::status_completed()),
               {.modifier = iosPlayerHorizontalContentPadding(ui::Modifier()),
                .style = ui::theme::typography().titleMedium});
      break;
  }
}

}  // namespace

// Draws the sheet whenever it is called, so the caller decides whether it is open. Dismissing the
// sheet and pressing the close button both report through onDismiss, after which the caller has to
// stop calling it.
void IosStoryTranscriptSheet(const feature::session::SessionUiState& state, std::function<void()> onDismiss, Loc loc) {
  ui::Composer& c = ui::currentComposer();
  c.startGroup(ui::keyOf(loc));
  ui::ModalBottomSheet(onDismiss, {.title = ui::stringResource(Res::string::player_transcript())}, [&] {
    ui::Row({.modifier = iosPlayerHorizontalContentPadding(ui::Modifier().fillMaxWidth()),
             .verticalAlignment = ui::VerticalAlignment::CenterVertically()},
            [&] {
              ui::Text(ui::stringResource(Res::string::player_transcript()),
                       {.modifier = ui::Modifier().weight(1).padding(0_dp, 8_dp),
                        .style = ui::theme::typography().titleLarge});
              ui::TextButton(onDismiss, [] { ui::Text(ui::stringResource(Res::string::auth_close())); });
            });
    // Opens at the newest entry once; afterwards the reader's position stays.
    auto& listState = ui::rememberLazyListState(transcriptInitialIndex(state));
    // The list's callbacks refer to this vector and its keys are views into the strings held here,
    // so it must stay alive and unchanged while they are in use.
    const std::vector<TranscriptItem> items = transcriptItems(state);
    ui::LazyColumn({.modifier = ui::Modifier().fillMaxWidth().fillMaxHeight(0.9f),
                    .state = &listState,
                    .contentPadding = {0_dp, 10_dp, 0_dp, 10_dp},
                    .spacing = 10_dp},
                   [&](ui::LazyListScope& scope) {
                     // The one item without a key shows alone, when there are no entries.
                     scope.items(
                         static_cast<int>(items.size()),
                         [&items](int i) -> std::string_view {
                           // transcriptItems adds at most one item without a key, so the fixed
                           // substitute cannot occur twice in the list.
                           const auto& key = items[static_cast<std::size_t>(i)].key;
                           return key ? std::string_view(*key) : std::string_view("opening-not-ready");
                         },
                         [&state, &items](int i) { TranscriptItemContent(state, items[static_cast<std::size_t>(i)]); });
                   });
  });
  c.endGroup();
}

}  // namespace talvora::shared::ios
