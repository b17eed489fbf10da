#pragma once
// The enriched list of the reader's sessions, and how the session list reads each row.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/progress_records.hpp"
#include "core/model/story_dto.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

// Where a session stands in its story.
struct StoredProgressDto {
  std::optional<std::string> currentEventId;
  std::int32_t currentEventOrder = 0;
  std::optional<std::string> currentSceneId;
  std::vector<std::string> completedEventIds;
  std::int32_t branchChoicesMade = 0;

  bool operator==(const StoredProgressDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using P = StoredProgressDto;
    return fields(field("current_event_id", &P::currentEventId), field("current_event_order", &P::currentEventOrder),
                  field("current_scene_id", &P::currentSceneId), field("completed_event_ids", &P::completedEventIds),
                  field("branch_choices_made", &P::branchChoicesMade));
  }
};

struct SessionSummaryDto {
  std::string sessionId;
  std::string id;  // "_id"
  std::string storyId;
  std::string status;
  std::optional<StoredProgressDto> progress;
  std::optional<ProgressDto> computedProgress;
  std::optional<std::string> lastCliffhanger;
  std::optional<std::string> updatedAt;  // never parsed
  std::optional<std::string> storyTitle;
  std::int32_t storyVersion = 0;
  std::optional<std::int32_t> storyCurrentVersion;
  bool updateAvailable = false;
  std::optional<StoryDto> story;

  // sessionId when it holds any character (blanks count), else id.
  const std::string& effectiveId() const { return sessionId.empty() ? id : sessionId; }

  bool operator==(const SessionSummaryDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = SessionSummaryDto;
    return fields(field("session_id", &S::sessionId), field("_id", &S::id), field("story_id", &S::storyId),
                  field("status", &S::status), field("progress", &S::progress),
                  field("computed_progress", &S::computedProgress), field("last_cliffhanger", &S::lastCliffhanger),
                  field("updated_at", &S::updatedAt), field("story_title", &S::storyTitle),
                  field("story_version", &S::storyVersion), field("story_current_version", &S::storyCurrentVersion),
                  field("update_available", &S::updateAvailable), field("story", &S::story));
  }
};

struct SessionsPageDto {
  std::vector<SessionSummaryDto> sessions;  // in the backend's order
  std::optional<std::int32_t> total;

  bool operator==(const SessionsPageDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("sessions", &SessionsPageDto::sessions), field("total", &SessionsPageDto::total));
  }
};

// How the session list shows a row. Blank means empty or Unicode white space only; the
// texts chosen are never trimmed.

// The story card's title, else storyTitle, skipping blank ones; else empty.
std::string sessionListTitle(const SessionSummaryDto& row);
// status, or "active" when it is blank.
std::string sessionListStatus(const SessionSummaryDto& row);
// The row has stored progress with a completed event or a non-blank current event.
bool sessionListStarted(const SessionSummaryDto& row);

}  // namespace talvora::core::model
