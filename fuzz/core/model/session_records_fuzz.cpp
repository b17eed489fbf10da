// Outside input through the readers of the session records: whatever one accepts must
// write and read back to an equal record, and write the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/model/guest_encounter.hpp"
#include "core/model/offline_events.hpp"
#include "core/model/playback_checkpoint.hpp"
#include "core/model/player_snapshot.hpp"
#include "core/model/progress_records.hpp"
#include "core/model/recap_records.hpp"
#include "core/model/rules_panel.hpp"
#include "core/model/session_list_records.hpp"
#include "core/model/session_records.hpp"
#include "core/model/sidebar_state.hpp"
#include "core/model/story_dto.hpp"
#include "core/model/story_outcome.hpp"
#include "core/model/travel_records.hpp"
#include "core/model/world_clock.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_error.hpp"

namespace {

namespace m = talvora::core::model;
namespace pj = talvora::platform::json;

void check(bool ok) {
  if (!ok) std::abort();
}

// The computed properties must not fail on anything that decodes.
void touch(const m::SessionDto& v) { check(v.effectiveId().size() <= v.id.size() + v.sessionId.size()); }
void touch(const m::SessionsPageDto& v) {
  for (const auto& row : v.sessions) {
    (void)row.effectiveId();
    (void)m::sessionListTitle(row);
    check(!m::sessionListStatus(row).empty());
    (void)m::sessionListStarted(row);
  }
}
void touch(const m::PlayerSnapshotDto& v) {
  (void)m::restoresPlaybackCheckpoint(v, 0);
  (void)m::restoresPlaybackCheckpoint(v, INT64_MIN);
  (void)m::isSessionLifecycleStatus(v.session.status);
}
void touch(const m::ProgressDto& v) {
  (void)v.hasRealProgress();
  (void)v.effectiveChapterLabel();
}
void touch(const m::SessionProgressResponseDto& v) {
  if (v.progress) touch(*v.progress);
}
void touch(const m::SidebarStateDto& v) {
  for (const auto& mystery : v.mysteries) {
    check(mystery.effectiveCluesFound() >= mystery.cluesFound);
    (void)mystery.isSolved();
    (void)mystery.effectiveId();
  }
}
void touch(const m::RecapDto& v) { (void)m::transcriptRecap(v); }
void touch(const m::WorldClockDto& v) {
  if (v.currentTime) check(v.currentTime->clock().size() >= 5);
}
template <class T>
void touch(const T&) {}

template <class T>
void roundTrip(std::string_view text) {
  T first;
  try {
    first = pj::decodeJson<T>(text);
  } catch (const pj::JsonError&) {
    return;
  }
  touch(first);
  const std::string written = pj::encodeJson(first);
  const T second = pj::decodeJson<T>(written);
  check(second == first);
  check(pj::encodeJson(second) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 17) {
    case 0: roundTrip<m::SessionDto>(text); break;
    case 1: roundTrip<m::SessionsPageDto>(text); break;
    case 2: roundTrip<m::StoryDto>(text); break;
    case 3: roundTrip<m::PlayerSnapshotDto>(text); break;
    case 4: roundTrip<m::PlaybackCheckpointDto>(text); break;
    case 5: roundTrip<m::PlaybackCheckpointWriteDto>(text); break;
    case 6: roundTrip<m::PlaybackCheckpointResponseDto>(text); break;
    case 7: roundTrip<m::SessionProgressResponseDto>(text); break;
    case 8: roundTrip<m::SidebarStateDto>(text); break;
    case 9: roundTrip<m::StoryOutcomeDto>(text); break;
    case 10: roundTrip<m::RecapDto>(text); break;
    case 11: roundTrip<m::RulesPanelResponseDto>(text); break;
    case 12: roundTrip<m::WorldClockDto>(text); break;
    case 13: roundTrip<m::TravelDto>(text); break;
    case 14: roundTrip<m::OfflineEventsDto>(text); break;
    case 15: roundTrip<m::GuestEncounterEnvelopeDto>(text); break;
    default: roundTrip<m::ProgressDto>(text); break;
  }
  return 0;
}
