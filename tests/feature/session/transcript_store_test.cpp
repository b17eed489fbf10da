/*
 * Saves and reads transcripts through the TranscriptStore adapter over a cache on a database file,
 * checking how many messages come back, in which order, and when a copy is kept, replaced or
 * dropped. StoreOnDisk builds the chain from directory to store and runs the asynchronous calls to
 * their end on a virtual-time loop.
 */
#include "feature/session/engine/transcript_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/async/worker_pool.hpp"
#include "tests/core/database/database_fixture.hpp"

namespace talvora::feature::session {
namespace {

using core::model::MessageDto;

std::vector<MessageDto> numbered(int count, const std::string& prefix) {
  std::vector<MessageDto> messages;
  for (int i = 0; i < count; ++i) {
    messages.push_back(MessageDto{.messageId = prefix + std::to_string(i),
                                  .role = i % 2 ? "assistant" : "user",
                                  .content = "line " + std::to_string(i)});
  }
  return messages;
}

// The adapter over a cache on a database file, the way the app builds it.
struct StoreOnDisk {
  // The member order matters: the database needs the directory, the cache needs database and pool,
  // and the store needs the cache. Destruction runs in reverse, so nothing outlives what it uses.
  talvora::testing::TempDir dir;
  core::database::testing::OpenDatabase open{dir.path()};
  platform::async::WorkerPool pool{1};
  core::session::TranscriptCache cache{open.db, core::session::TranscriptCache::kDefaultMaxSessions,
                                       platform::async::epochMillis, pool};
  std::shared_ptr<TranscriptStore> store = asTranscriptStore(cache);
  platform::async::testing::VirtualTimeLoop loop;

  std::vector<MessageDto> cached(const std::string& id) { return loop.run(store->cached(id)); }
  void save(const std::string& id, std::vector<MessageDto> messages) { loop.run(store->save(id, std::move(messages))); }
};

TEST(TranscriptStore, ReadsTheNewestFiftyOldestFirst) {
  StoreOnDisk s;
  const auto all = numbered(120, "m");
  s.save("sess-a", all);
  // Of 120 messages the first 70 are left out, so m70 to m119 come back.
  EXPECT_EQ(s.cached("sess-a"), std::vector<MessageDto>(all.begin() + 70, all.end()));
  EXPECT_TRUE(s.cached("sess-never").empty());

  s.save("sess-b", numbered(3, "b"));
  EXPECT_EQ(s.cached("sess-b"), numbered(3, "b"));
}

TEST(TranscriptStore, SavingNothingOrTheSameKeepsTheCopyAndClearingDropsItAtOnce) {
  StoreOnDisk s;
  s.save("sess-a", numbered(5, "m"));
  s.save("sess-a", {});
  EXPECT_EQ(s.cached("sess-a"), numbered(5, "m"));
  s.save("sess-a", numbered(5, "m"));
  EXPECT_EQ(s.cached("sess-a"), numbered(5, "m"));
  // A different list replaces the copy as a whole: two messages remain, not a mix with the earlier
  // five.
  s.save("sess-a", numbered(2, "n"));
  EXPECT_EQ(s.cached("sess-a"), numbered(2, "n"));

  s.store->clear("sess-a");  // no loop turn: it is done on return
  EXPECT_TRUE(s.cached("sess-a").empty());
  s.store->clear("sess-nothing");
  EXPECT_TRUE(s.cached("sess-nothing").empty());
}

}  // namespace
}  // namespace talvora::feature::session
