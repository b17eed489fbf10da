/*
 * Runs TranscriptCache against a database opened in a temporary directory and checks the stored
 * rows as well as what the cache gives back. Each test builds a fresh CacheHarness, and the lists
 * saved through it are looked at from two sides: through the cache's own read, and through plain
 * SQL on the driver, which bypasses the cache. The clock moves only when a test moves it, so row
 * times and the order of eviction are exact. Triggers added to the table count or refuse inserts,
 * which tells a rewrite from an update and a rollback from a partial write.
 */
#include "core/session/transcript_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/network/talvora_json.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/json/json_error.hpp"
#include "platform/sql/sql_error.hpp"
#include "tests/core/database/database_fixture.hpp"

namespace talvora::core::session {
namespace {

using model::MessageDto;

MessageDto message(std::string messageId, std::string content, std::string id = "", std::string role = "assistant") {
  return MessageDto{
      .messageId = std::move(messageId), .id = std::move(id), .role = std::move(role), .content = std::move(content)};
}

std::vector<MessageDto> numbered(int count, const std::string& prefix = "m") {
  std::vector<MessageDto> messages;
  for (int i = 0; i < count; ++i) messages.push_back(message(prefix + std::to_string(i), "text " + std::to_string(i)));
  return messages;
}

struct StoredRow {
  std::string messageId;
  std::int64_t seq;
  std::string role;
  std::string contentJson;
  std::int64_t createdAt;
  bool operator==(const StoredRow&) const = default;
};

// The members are built in the order they are declared and destroyed in reverse. The cache comes
// last because it is built from the database, the clock and the pool, so it is also gone before
// they are.
struct CacheHarness {
  explicit CacheHarness(std::int32_t maxSessions = TranscriptCache::kDefaultMaxSessions)
      : cache(
            store.db, maxSessions, [this] { return now.load(); }, pool) {}

  void save(const std::string& sessionId, std::vector<MessageDto> messages) {
    loop.run(cache.save(sessionId, std::move(messages)));
  }
  std::vector<MessageDto> cached(const std::string& sessionId, std::int32_t limit = 50) {
    return loop.run(cache.cached(sessionId, limit));
  }
  // Test ids only, so spelling them into the statement is harmless.
  std::vector<StoredRow> rows(const std::string& sessionId) {
    auto read = [](platform::sql::Cursor& cursor) {
      std::vector<StoredRow> out;
      while (cursor.next()) {
        out.push_back({cursor.requireText(0), cursor.requireInt64(1), cursor.requireText(2), cursor.requireText(3),
                       cursor.requireInt64(4)});
      }
      return out;
    };
    return store.driver->executeQuery(
        "SELECT message_id, seq, role, content_json, created_at FROM transcript_message WHERE session_id = '" +
            sessionId + "' ORDER BY seq",
        read);
  }
  // Counts the rows written from here on, so that a rewrite can be told from an update.
  void countInserts() {
    // Call this once per harness, after the saves that should not count: a second call would fail
    // on the existing table.
    store.driver->execute("CREATE TABLE inserts (n INTEGER)");
    store.driver->execute(
        "CREATE TRIGGER count_inserts AFTER INSERT ON transcript_message BEGIN INSERT INTO inserts VALUES (1); END");
  }
  std::int64_t inserts() {
    auto read = [](platform::sql::Cursor& cursor) {
      // COUNT(*) yields one row even for an empty table, so the result of next() needs no check.
      // The table exists only after countInserts().
      cursor.next();
      return cursor.requireInt64(0);
    };
    return store.driver->executeQuery("SELECT COUNT(*) FROM inserts", read);
  }
  std::set<std::string> sessions() {
    auto read = [](platform::sql::Cursor& cursor) {
      std::set<std::string> out;
      while (cursor.next()) out.insert(cursor.requireText(0));
      return out;
    };
    return store.driver->executeQuery("SELECT DISTINCT session_id FROM transcript_message", read);
  }

  talvora::testing::TempDir dir;
  database::testing::OpenDatabase store{dir.path()};
  platform::async::testing::VirtualTimeLoop loop;
  platform::async::WorkerPool pool{2};
  std::atomic<std::int64_t> now{1'700'000'000'000};  // the clock runs on the pool
  TranscriptCache cache;
};

TEST(TranscriptCache, StoresTheListAsOneRowPerMessageAndReadsItBackInOrder) {
  CacheHarness h;
  // The four messages cover the choice of row id: a message id wins, an empty one falls back to
  // the record id, a blank but non-empty one is kept as it is, and with neither the position is
  // used, here seq_3 for index 3.
  const std::vector<MessageDto> messages{message("m1", "Hello", "", "user"), message("", "By record id", "rec-2"),
                                         message("  ", "Blank id kept"), message("", "No id at all")};

  h.save("s1", messages);

  const std::vector<StoredRow> rows = h.rows("s1");
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string> ids{"m1", "rec-2", "  ", "seq_3"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].messageId, ids[i]);
    EXPECT_EQ(rows[i].seq, static_cast<std::int64_t>(i));
    EXPECT_EQ(rows[i].role, messages[i].role);
    // The column holds the whole encoded message, not just its text, which is why the read below
    // can give back equal messages.
    EXPECT_EQ(rows[i].contentJson, network::TalvoraJson::encode(messages[i]));
    EXPECT_EQ(rows[i].createdAt, h.now.load());
  }
  // The ids made up for the rows do not leak into the messages: the last one comes back with an
  // empty message id, not with seq_3.
  EXPECT_EQ(h.cached("s1"), messages);
  EXPECT_TRUE(h.cached("unknown").empty());
}

TEST(TranscriptCache, AnUnchangedListOnlyRefreshesItsTimeAndAnEmptyOneChangesNothing) {
  CacheHarness h;
  h.save("s1", numbered(3));
  const std::vector<StoredRow> first = h.rows("s1");
  // Counting starts after the first save, so its three inserts are left out and any insert seen
  // below comes from the second.
  h.countInserts();

  h.now += 5000;
  h.save("s1", numbered(3));
  const std::vector<StoredRow> touched = h.rows("s1");
  EXPECT_EQ(h.inserts(), 0);  // updated in place, not written anew
  ASSERT_EQ(touched.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(touched[i].createdAt, first[i].createdAt + 5000);
  }

  h.now += 5000;
  h.save("s1", {});
  // The comparison includes the times, so an empty list neither deletes the rows nor refreshes
  // them, although the clock has moved on.
  EXPECT_EQ(h.rows("s1"), touched);
}

TEST(TranscriptCache, AnyDifferenceRewritesTheWholeSession) {
  const std::vector<MessageDto> base = numbered(3);
  std::vector<MessageDto> changedContent = base;
  changedContent[1].content = "edited";
  std::vector<MessageDto> shorter(base.begin(), base.end() - 1);
  std::vector<MessageDto> reordered{base[1], base[0], base[2]};
  // Each variant starts from a new harness, so the insert count belongs to one rewrite alone.
  for (const auto& next : {changedContent, shorter, reordered}) {
    CacheHarness h;
    h.save("s1", base);
    h.countInserts();

    h.save("s1", next);

    // Unchanged messages are inserted again too. The edited list differs in one message of three
    // but costs three inserts, and the shorter one costs two although it only lost its tail.
    EXPECT_EQ(h.inserts(), static_cast<std::int64_t>(next.size()));
    EXPECT_EQ(h.rows("s1").size(), next.size());
    EXPECT_EQ(h.cached("s1"), next);
  }
}

TEST(TranscriptCache, MessagesSharingARowIdKeepOnlyTheLaterOne) {
  CacheHarness h;
  const std::vector<MessageDto> messages{message("m1", "first"), message("m1", "second")};

  h.save("s1", messages);
  const std::vector<StoredRow> rows = h.rows("s1");
  ASSERT_EQ(rows.size(), 1u);
  // Both messages map to row m1, and the later one takes the row over with its own position. The
  // sequence therefore starts at 1 here: positions come from the list and may have gaps.
  EXPECT_EQ(rows[0].seq, 1);
  EXPECT_EQ(h.cached("s1"), (std::vector<MessageDto>{messages[1]}));

  h.countInserts();
  h.save("s1", messages);  // the counts differ, so the session is written again
  EXPECT_EQ(h.inserts(), 2);
  // The rows compare equal, times included, because the clock was not moved between the two saves.
  EXPECT_EQ(h.rows("s1"), rows);
}

TEST(TranscriptCache, KeepsTheMostRecentlySavedSessions) {
  CacheHarness h;
  for (int i = 0; i < 20; ++i) {
    // Each save gets its own time, s0 at +10 up to s19 at +200, so the order of age is not left to
    // ties.
    h.now += 10;
    h.save("s" + std::to_string(i), numbered(2));
  }
  h.now += 10;
  h.save("s0", numbered(2));  // unchanged, but now the newest
  EXPECT_EQ(h.sessions().size(), 20u);

  h.now += 10;
  // This makes 21 sessions, one over the default limit. The refresh put s0 at +210, so the oldest
  // is now s1 at +20, and that one goes.
  h.save("s20", numbered(2));

  const std::set<std::string> kept = h.sessions();
  EXPECT_EQ(kept.size(), 20u);
  EXPECT_TRUE(kept.count("s0"));
  EXPECT_FALSE(kept.count("s1"));
  EXPECT_TRUE(kept.count("s20"));
}

TEST(TranscriptCache, NeverEvictsTheSessionBeingSaved) {
  {
    SCOPED_TRACE("every save at the same time");
    CacheHarness h(3);
    // With equal times the age cannot tell the new session from the old ones, so the check after
    // each save shows that the new one is spared.
    for (int i = 0; i < 6; ++i) {
      h.save("s" + std::to_string(i), numbered(1));
      EXPECT_TRUE(h.sessions().count("s" + std::to_string(i)));
      EXPECT_LE(h.sessions().size(), 3u);
    }
  }
  {
    SCOPED_TRACE("the clock went back");
    CacheHarness h(3);
    for (int i = 0; i < 3; ++i) {
      h.now += 10;
      h.save("s" + std::to_string(i), numbered(1));
    }
    // The new session is stamped 970 ms before the harness's start time and is older than the
    // other three. Going by age alone would drop it at once; instead s0, the oldest of the others,
    // goes.
    h.now -= 1000;
    h.save("late", numbered(1));
    EXPECT_EQ(h.sessions(), (std::set<std::string>{"late", "s1", "s2"}));
  }
}

TEST(TranscriptCache, ReadsTheLastMessagesUpToTheLimit) {
  CacheHarness h;
  h.save("s1", numbered(120));

  const std::vector<MessageDto> last = h.cached("s1", 50);

  ASSERT_EQ(last.size(), 50u);
  // Of m0 to m119 the last 50 begin at m70, and they come back in ascending order, not newest
  // first.
  for (std::size_t i = 0; i < last.size(); ++i) EXPECT_EQ(last[i].messageId, "m" + std::to_string(70 + i));
}

TEST(TranscriptCache, AStoredMessageThatNoLongerDecodesFailsTheRead) {
  CacheHarness h;
  h.save("s1", numbered(2));
  // Written past the cache: the row of m1 now holds valid JSON whose role is a number where the
  // message has a string.
  h.store.db.transcriptQueries().upsertMessage("s1", "m1", 1, "assistant", R"({"role":7})", h.now);

  EXPECT_THROW(h.cached("s1"), platform::json::JsonError);
  // The bad row fails the whole read rather than being skipped, and neither row is deleted for it.
  EXPECT_EQ(h.rows("s1").size(), 2u);
}

TEST(TranscriptCache, AFailedSaveKeepsWhatTheSessionHad) {
  CacheHarness h;
  h.save("s1", numbered(2));
  const std::vector<StoredRow> before = h.rows("s1");
  h.store.driver->execute(
      "CREATE TRIGGER refuse_poison BEFORE INSERT ON transcript_message WHEN NEW.content_json LIKE '%poison%' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::vector<MessageDto> next = numbered(3);
  next[2].content = "poison";

  // Moving the clock makes a partial write visible. Without it, m0 and m1 written again would look
  // just like the rows from before.
  h.now += 10;
  EXPECT_THROW(h.save("s1", next), platform::sql::SqlError);
  EXPECT_EQ(h.rows("s1"), before);
}

TEST(TranscriptCache, ClearsOneSessionAtOnceOrEverySessionAtLogout) {
  CacheHarness h;
  h.save("s1", numbered(3));
  h.save("s2", numbered(2));

  // Clearing one session runs at once on the calling thread and returns the number of rows
  // deleted. The logout variant below is a task and needs the loop.
  EXPECT_EQ(h.cache.clear("s1"), 3);
  EXPECT_EQ(h.cache.clear("s1"), 0);
  EXPECT_EQ(h.sessions(), (std::set<std::string>{"s2"}));

  h.loop.run(h.cache.clearOnLogout());
  EXPECT_TRUE(h.sessions().empty());
}

TEST(TranscriptCache, StopsACallFromAnotherThreadInAnAssertingBuild) {
  if (!platform::async::kChecksAffinity) GTEST_SKIP() << "the checks are compiled out of this build";
  // The harness has a worker pool, so threads already exist here. The threadsafe style starts the
  // test program anew for the dying child instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CacheHarness h;
  EXPECT_DEATH(std::thread([&] { h.cache.clear("s1"); }).join(), "does not belong");
}

}  // namespace
}  // namespace talvora::core::session
