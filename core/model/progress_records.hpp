#pragma once
// How far a session has come through its story, as the backend reports it in turn
// answers, session list rows and the progress call.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct ProgressDto {
  double percentage = 0.0;
  std::int32_t currentEvent = 0;
  std::int32_t totalEvents = 0;
  std::string chapterLabel;
  std::int32_t messageCount = 0;
  std::string label;
  bool chapterCompleted = false;
  bool milestoneReached = false;
  bool storyComplete = false;

  // chapterLabel unless it is blank, else label as it is.
  std::string effectiveChapterLabel() const;
  // A NaN or negative percentage is no progress; neither is a current event below 1.
  bool hasRealProgress() const { return percentage > 0.0 || currentEvent > 0; }

  bool operator==(const ProgressDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("percentage", &ProgressDto::percentage), field("current_event", &ProgressDto::currentEvent),
                  field("total_events", &ProgressDto::totalEvents), field("chapter_label", &ProgressDto::chapterLabel),
                  field("message_count", &ProgressDto::messageCount), field("label", &ProgressDto::label),
                  field("chapter_completed", &ProgressDto::chapterCompleted),
                  field("milestone_reached", &ProgressDto::milestoneReached),
                  field("story_complete", &ProgressDto::storyComplete));
  }
};

struct SessionProgressResponseDto {
  std::optional<ProgressDto> progress;

  bool operator==(const SessionProgressResponseDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("progress", &SessionProgressResponseDto::progress));
  }
};

}  // namespace talvora::core::model
