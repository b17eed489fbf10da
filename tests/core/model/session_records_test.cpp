/*
 * Checks the record for a single session: which JSON kinds its keys accept, the order in which it
 * is written, which of its two ids takes effect, and which status words count as lifecycle
 * statuses. Decoding does not validate the status word; that is a separate function working on
 * plain text.
 */
#include "core/model/session_records.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::RecordTable;

TEST(SessionRecords, RecordTable) {
  // story_outcome must be an object, so a bare word such as "ended" is refused, and a fault inside
  // it is reported with the nested path.
  checkRecordTable(RecordTable<SessionDto>{
      .nullKeys = {"session_id", "_id", "story_id", "status", "existing", "story_outcome"},
      .wrongKinds = {{"session_id", "1"},
                     {"_id", "{}"},
                     {"status", "[]"},
                     {"existing", R"("true")"},
                     {"story_outcome", R"("ended")"},
                     {"story_outcome", R"({"survivors":"Ann"})", " at $.story_outcome.survivors"}},
  });
}

TEST(SessionRecords, DecodesAndWritesInDeclarationOrder) {
  // The keys arrive in reverse of the written order to show that input order does not matter. The
  // outer title is not a session key and is skipped, while the same key inside story_outcome is
  // kept.
  const SessionDto session =
      decodeJson<SessionDto>(R"({"title":"ignored","story_outcome":{"title":"Dawn"},"existing":true,"status":"paused",)"
                             R"("story_id":"st","_id":"r1","session_id":"s1"})");
  EXPECT_EQ(session, (SessionDto{.sessionId = "s1",
                                 .id = "r1",
                                 .storyId = "st",
                                 .status = "paused",
                                 .existing = true,
                                 .storyOutcome = StoryOutcomeDto{.title = "Dawn"}}));
  EXPECT_EQ(encodeJson(session), R"({"session_id":"s1","_id":"r1","story_id":"st","status":"paused","existing":true,)"
                                 R"("story_outcome":{"title":"Dawn"}})");
  // An empty outcome is still an outcome, so it is written.
  EXPECT_EQ(encodeJson(SessionDto{.storyOutcome = StoryOutcomeDto{}}), R"({"story_outcome":{}})");
}

TEST(SessionRecords, EffectiveIdTestsEmptinessOnly) {
  struct Case {
    std::string sessionId, id, effective;
  };
  // The session id wins unless it has no characters at all: " " with "abc" gives " ", whereas ""
  // with "abc" gives "abc".
  for (const auto& c : std::vector<Case>{{"", "", ""}, {"", "abc", "abc"}, {"s1", "abc", "s1"}, {" ", "abc", " "}}) {
    EXPECT_EQ((SessionDto{.sessionId = c.sessionId, .id = c.id}.effectiveId()), c.effective) << c.sessionId;
  }
}

TEST(SessionRecords, KnowsExactlyTheSixLifecycleStatuses) {
  for (const char* status : {"active", "paused", "ended", "blocked", "locked", "completed"}) {
    EXPECT_TRUE(isSessionLifecycleStatus(status)) << status;
  }
  // Matching is exact, so a capital letter, a stray space or a shortened word such as "complete"
  // must fail. Code that relaxes this with trimming or case folding breaks these cases.
  for (const char* status : {"", "Active", " paused", "ended ", "archived", "complete"}) {
    EXPECT_FALSE(isSessionLifecycleStatus(status)) << status;
  }
}

}  // namespace
}  // namespace talvora::core::model
