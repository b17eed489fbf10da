#pragma once
// The read-only sheet in which the reader reads the whole session back: the recap, every
// entry, the scene being written, the cliffhanger and the end of the story. Its open flag
// lives in the session's playback, so the sheet never hides itself: it only reports that
// the reader wants it closed.

#include <cstddef>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "feature/session/engine/session_ui_state.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;

enum class TranscriptItemKind { Recap, OpeningNotReady, Entry, ProvisionalScene, Cliffhanger, StoryComplete };

struct TranscriptItem {
  TranscriptItemKind kind = TranscriptItemKind::Entry;
  std::optional<std::string> key;  // none: identified by its place
  std::size_t entry = 0;           // of an Entry item: its index in the entries
  bool operator==(const TranscriptItem&) const = default;
};

// The list's items in order.
std::vector<TranscriptItem> transcriptItems(const feature::session::SessionUiState& state);
// Where the list opens: the newest entry at the top (after the recap when there is one).
int transcriptInitialIndex(const feature::session::SessionUiState& state);

void IosStoryTranscriptSheet(const feature::session::SessionUiState& state, std::function<void()> onDismiss,
                             Loc loc = Loc::current());
void PlayerTranscriptEntry(const feature::session::TranscriptEntry& entry, Loc loc = Loc::current());

}  // namespace talvora::shared::ios
