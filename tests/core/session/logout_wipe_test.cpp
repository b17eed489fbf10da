// After the logout wipe, nothing the signed-out account wrote or read is left in the
// database file, its write-ahead log or the log's index.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/session/transcript_cache.hpp"
#include "tests/core/session/outbox_fixture.hpp"
#include "tests/platform/sql/sqlite_files.hpp"

namespace talvora::core::session {
namespace {

using testing::OutboxHarness;
using testing::refused;

// The words of each file of the database that holds any of them.
std::vector<std::string> filesHolding(const std::filesystem::path& database, const std::vector<std::string>& words) {
  std::vector<std::string> found;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::ifstream in(database.string() + suffix, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    for (const auto& word : words) {
      if (bytes.str().find(word) != std::string::npos)
        found.push_back(database.filename().string() + suffix + ": " + word);
    }
  }
  return found;
}

TEST(LogoutWipe, LeavesNoWordOfTheAccountInTheDatabaseItsLogOrTheLogsIndex) {
  OutboxHarness h(std::vector<std::int64_t>{});
  TranscriptCache cache(
      h.store.db, TranscriptCache::kDefaultMaxSessions, [] { return testing::kStartEpochMillis; }, h.pool);
  const std::vector<std::string> words{"Quillfeather", "Marrowglass", "Thistledown", "Emberwick"};
  h.engine->enqueue(refused(503, "BUSY"));  // parked: its text stays in the outbox
  h.submit("s1", "I hand Quillfeather the lantern.");
  h.loop.run(cache.save(
      "s1", {model::MessageDto{.messageId = "m1", .role = "assistant", .content = "The tide at Marrowglass turns."}}));
  // As an earlier run's end would: these words are in the file itself now, the rest only
  // in the log.
  talvora::testing::RawDatabase(h.store.driver->file()).exec("PRAGMA wal_checkpoint(TRUNCATE)");
  h.engine->enqueue(refused(503, "BUSY"));
  h.submit("s2", "Thistledown, wait.");
  h.loop.run(cache.save(
      "s2", {model::MessageDto{.messageId = "m2", .role = "assistant", .content = "Emberwick lights the road."}}));
  ASSERT_EQ(h.loop.run(cache.cached("s1", 10)).size(), 1u);  // the reader has the file open too
  ASSERT_EQ(h.outbox.pendingCountAll(), 2);
  const std::filesystem::path file = h.store.driver->file();
  ASSERT_GE(filesHolding(file, words).size(), words.size());

  h.loop.run(h.outbox.clearOnLogout());
  h.loop.run(cache.clearOnLogout());

  EXPECT_EQ(filesHolding(file, words), std::vector<std::string>{});
  EXPECT_EQ(std::filesystem::file_size(file.string() + "-wal"), 0u);
  // The database goes on working for the next account.
  h.engine->enqueue(testing::confirmed());
  EXPECT_TRUE(h.submit("s2", "A new hand.").isSuccess());
}

}  // namespace
}  // namespace talvora::core::session
