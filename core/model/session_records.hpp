#pragma once
// A play session as the backend describes it: its ids, the story it plays, its lifecycle
// status and, once the story is over, the outcome reached.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/story_outcome.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct SessionDto {
  std::string sessionId;
  std::string id;  // "_id": the backend's record id, used only when sessionId is empty
  std::string storyId;
  std::string status;  // free text; see isSessionLifecycleStatus
  bool existing = false;
  std::optional<StoryOutcomeDto> storyOutcome;

  // sessionId when it holds any character (blanks count), else id.
  const std::string& effectiveId() const { return sessionId.empty() ? id : sessionId; }

  bool operator==(const SessionDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = SessionDto;
    return fields(field("session_id", &S::sessionId), field("_id", &S::id), field("story_id", &S::storyId),
                  field("status", &S::status), field("existing", &S::existing),
                  field("story_outcome", &S::storyOutcome));
  }
};

// The lifecycle statuses the app knows; a session opens only with one of them.
inline constexpr std::array<std::string_view, 6> kSessionLifecycleStatuses{"active",  "paused", "ended",
                                                                           "blocked", "locked", "completed"};

// Exact and case-sensitive: " active" and "Active" are not statuses.
bool isSessionLifecycleStatus(std::string_view status);

}  // namespace talvora::core::model
