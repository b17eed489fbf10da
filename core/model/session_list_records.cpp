/*
 * Works out the title, status and started flag a session row shows, falling back when the
 * preferred value is blank.
 */
#include "core/model/session_list_records.hpp"

#include "platform/text/whitespace.hpp"

namespace talvora::core::model {

namespace {

using platform::text::isBlank;

}  // namespace

std::string sessionListTitle(const SessionSummaryDto& row) {
  if (row.story && !isBlank(row.story->title)) return row.story->title;
  if (row.storyTitle && !isBlank(*row.storyTitle)) return *row.storyTitle;
  return {};
}

std::string sessionListStatus(const SessionSummaryDto& row) { return isBlank(row.status) ? "active" : row.status; }

bool sessionListStarted(const SessionSummaryDto& row) {
  // Only event ids count: progress holding just an event order, a scene id or branch choices is
  // not started.
  if (!row.progress) return false;
  if (!row.progress->completedEventIds.empty()) return true;
  return row.progress->currentEventId && !isBlank(*row.progress->currentEventId);
}

}  // namespace talvora::core::model
