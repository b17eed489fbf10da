/*
 * Runs the query groups against a real SQLite file and checks what they store, return and count.
 * One test compares the SQL texts, the fixture tests write rows and read them back through the
 * groups, and the last one checks the plain row structs. The outbox, transcript, draft and
 * metadata groups work over one driver, so a transaction opened through one group covers the
 * others. Where a modifying call's result is checked, it is the number of rows changed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "tests/core/database/database_fixture.hpp"

namespace talvora::core::database {
namespace {

using talvora::testing::TempDir;
using testing::addOutboxRow;
using testing::addTranscriptRow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::OpenDatabase;

class Queries : public ::testing::Test {
 protected:
  // The order of these members matters: open is built from the path of dir, and the two references
  // below bind to groups inside open.db.
  TempDir dir;
  OpenDatabase open{dir.path()};
  OutboxQueries& outbox = open.db.outboxQueries();
  TranscriptQueries& transcript = open.db.transcriptQueries();
};

// Reduces rows to their ids in result order, so that ElementsAre checks both which rows came back
// and how they were sorted.
std::vector<std::string> requestIds(const std::vector<Turn_outbox>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.request_id);
  return ids;
}

// The comparison is exact, line breaks included, so reformatting a statement fails here even when
// its meaning is the same. The parameter count has to match the number of question marks in the
// text.
TEST(GeneratedStatements, AreTheAgreedTextsWithTheirParameterCounts) {
  struct Case {
    const platform::sql::StatementInfo& statement;
    const char* sql;
    int parameters;
  };
  // These longer texts are named strings because Case keeps only a const char*, and the text has
  // to outlive the table that points at it.
  const std::string outboxColumns =
      "SELECT turn_outbox.request_id, turn_outbox.session_id, turn_outbox.payload_json, turn_outbox.state, "
      "turn_outbox.attempts, turn_outbox.last_error_code, turn_outbox.created_at FROM turn_outbox";
  const std::string outboxPendingForSession =
      outboxColumns + "\nWHERE session_id = ? AND state IN ('PENDING', 'RETRYING')\nORDER BY created_at ASC";
  const std::string outboxPendingAll =
      outboxColumns + "\nWHERE state IN ('PENDING', 'RETRYING')\nORDER BY created_at ASC";
  const std::string outboxByRequestId = outboxColumns + " WHERE request_id = ?";
  const std::string lastMessages =
      "SELECT transcript_message.session_id, transcript_message.message_id, transcript_message.seq, "
      "transcript_message.role, transcript_message.content_json, transcript_message.created_at FROM "
      "transcript_message\nWHERE session_id = ?\nORDER BY seq DESC\nLIMIT ?";
  const Case cases[] = {
      {outbox_statements::pendingForSession, outboxPendingForSession.c_str(), 1},
      {outbox_statements::countPendingForSession,
       "SELECT COUNT(*) FROM turn_outbox\nWHERE session_id = ? AND state IN ('PENDING', 'RETRYING')", 1},
      {outbox_statements::pendingAll, outboxPendingAll.c_str(), 0},
      {outbox_statements::countPendingAll, "SELECT COUNT(*) FROM turn_outbox\nWHERE state IN ('PENDING', 'RETRYING')",
       0},
      {outbox_statements::byRequestId, outboxByRequestId.c_str(), 1},
      {outbox_statements::insertTurn,
       "INSERT INTO turn_outbox(request_id, session_id, payload_json, state, attempts, created_at)\n"
       "VALUES (?, ?, ?, 'PENDING', 0, ?)",
       4},
      {outbox_statements::markRetrying,
       "UPDATE turn_outbox SET state = 'RETRYING', attempts = attempts + 1, last_error_code = ?\nWHERE request_id = ?",
       2},
      {outbox_statements::markFailed,
       "UPDATE turn_outbox SET state = 'FAILED', last_error_code = ?\nWHERE request_id = ?", 2},
      {outbox_statements::deleteConfirmed, "DELETE FROM turn_outbox WHERE request_id = ?", 1},
      {outbox_statements::deleteFailedOlderThan, "DELETE FROM turn_outbox WHERE state = 'FAILED' AND created_at < ?",
       1},
      {outbox_statements::deleteAllTurns, "DELETE FROM turn_outbox", 0},
      {transcript_statements::lastMessages, lastMessages.c_str(), 2},
      {transcript_statements::messagesForSession,
       "SELECT message_id, seq, content_json FROM transcript_message\nWHERE session_id = ?\nORDER BY seq", 1},
      {transcript_statements::sessionCount, "SELECT COUNT(DISTINCT session_id) FROM transcript_message", 0},
      {transcript_statements::sessionsByRecency,
       "SELECT session_id, MAX(created_at) AS last_at FROM transcript_message\nGROUP BY session_id\nORDER BY last_at "
       "DESC",
       0},
      {transcript_statements::upsertMessage,
       "INSERT OR REPLACE INTO transcript_message(session_id, message_id, seq, role, content_json, created_at)\n"
       "VALUES (?, ?, ?, ?, ?, ?)",
       6},
      {transcript_statements::touchSession, "UPDATE transcript_message SET created_at = ? WHERE session_id = ?", 2},
      {transcript_statements::deleteSession, "DELETE FROM transcript_message WHERE session_id = ?", 1},
      {transcript_statements::deleteAllSessions, "DELETE FROM transcript_message", 0},
      {draft_statements::draftForSession, "SELECT content FROM session_draft WHERE session_id = ?", 1},
      {draft_statements::putDraft,
       "INSERT OR REPLACE INTO session_draft(session_id, content, updated_at)\nVALUES (?, ?, ?)", 3},
      {draft_statements::deleteDraft, "DELETE FROM session_draft WHERE session_id = ?", 1},
      {draft_statements::deleteAllDrafts, "DELETE FROM session_draft", 0},
      {metadata_statements::metadataValue, "SELECT value FROM schema_metadata WHERE key = ?", 1},
      {metadata_statements::putMetadata, "INSERT OR REPLACE INTO schema_metadata(key, value) VALUES (?, ?)", 2},
  };
  // Collects identifiers across the four groups. insert gives false in second when the number is
  // already in the set, which is how a shared identifier shows up.
  std::unordered_set<int> identities;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.statement.name));
    EXPECT_EQ(c.statement.sql, c.sql);
    EXPECT_EQ(c.statement.parameterCount, c.parameters);
    // ASSERT because the next line dereferences the optional.
    ASSERT_TRUE(c.statement.identifier.has_value());
    EXPECT_TRUE(identities.insert(*c.statement.identifier).second) << "identity shared";
    ASSERT_EQ(c.statement.tables.size(), 1u);
  }
}

TEST_F(Queries, InsertTurnWritesPendingWithNoAttemptsAndRefusesASecondRowForTheRequest) {
  EXPECT_EQ(outbox.insertTurn("r1", "s1", "{\"a\":1}", 1700000000000), 1);
  EXPECT_EQ(outbox.byRequestId("r1").executeAsOne(),
            (Turn_outbox{"r1", "s1", "{\"a\":1}", "PENDING", 0, std::nullopt, 1700000000000}));
  try {
    // A different session does not help: request_id alone is the primary key, so this insert
    // breaks the constraint.
    outbox.insertTurn("r1", "s2", "{}", 5);
    ADD_FAILURE() << "duplicate request id accepted";
  } catch (const platform::sql::SqlError& e) {
    EXPECT_TRUE(e.isConstraintViolation()) << e.what();
  }
  // Still s1, so the refused insert neither replaced nor changed the first row. This is where the
  // outbox differs from the transcript, draft and metadata tables, whose writes use INSERT OR
  // REPLACE.
  EXPECT_EQ(outbox.byRequestId("r1").executeAsOne().session_id, "s1");
  EXPECT_EQ(outbox.byRequestId("unknown").executeAsOneOrNull(), std::nullopt);
}

TEST_F(Queries, StatusUpdatesCountRetriesInSqlKeepAttemptsOnFailureAndIgnoreMissingRows) {
  addOutboxRow(open.db, "r1", "s1", 10);
  EXPECT_EQ(outbox.markRetrying("HTTP_503", "r1"), 1);
  // The parameters follow the order of the question marks in the SQL, with the error code first
  // and the request id second. attempts goes from 0 to 1 to 2 inside the UPDATE itself, and the
  // null overwrites the earlier HTTP_503.
  EXPECT_EQ(outbox.markRetrying(std::nullopt, "r1"), 1);
  auto row = outbox.byRequestId("r1").executeAsOne();
  EXPECT_EQ(row.state, "RETRYING");
  EXPECT_EQ(row.attempts, 2);
  EXPECT_EQ(row.last_error_code, std::nullopt);  // a NULL code is stored as NULL

  // Failing a turn sets the state and the code only, so attempts stays at 2 and created_at at 10.
  EXPECT_EQ(outbox.markFailed("SCENE_CONTRACT_FAILED", "r1"), 1);
  row = outbox.byRequestId("r1").executeAsOne();
  EXPECT_EQ(row.state, "FAILED");
  EXPECT_EQ(row.attempts, 2);
  EXPECT_EQ(row.last_error_code, "SCENE_CONTRACT_FAILED");
  EXPECT_EQ(row.created_at, 10);

  // An unknown id matches no row, which is reported as a count of 0 and not as an error.
  EXPECT_EQ(outbox.markRetrying("X", "missing"), 0);
  EXPECT_EQ(outbox.markFailed("X", "missing"), 0);
  EXPECT_EQ(outbox.deleteConfirmed("missing"), 0);
  EXPECT_EQ(outbox.pendingAll().executeAsList().size(), 0u);
  // The row read before the calls with a missing id is compared whole, so a stray change to any of
  // its columns would show.
  EXPECT_EQ(outbox.byRequestId("r1").executeAsOne(), row);
}

TEST_F(Queries, ParkedTurnsSkipFailedRowsComeOldestFirstAndAreCounted) {
  addOutboxRow(open.db, "r1", "s1", 30);
  // Rows go in out of time order on purpose: r1 has 30, r2 has 10, r3 has 20 and r4 has 5.
  // Insertion order therefore cannot pass for the sort by created_at.
  addOutboxRow(open.db, "r2", "s1", 10);
  outbox.markRetrying("E", "r2");
  addOutboxRow(open.db, "r3", "s1", 20);
  outbox.markFailed("E", "r3");
  addOutboxRow(open.db, "r4", "s2", 5);

  // r3 failed and drops out. Of the other two in s1, r2 at 10 comes before r1 at 30, and across
  // sessions r4 at 5 leads.
  EXPECT_THAT(requestIds(outbox.pendingForSession("s1").executeAsList()), ElementsAre("r2", "r1"));
  EXPECT_THAT(requestIds(outbox.pendingAll().executeAsList()), ElementsAre("r4", "r2", "r1"));
  EXPECT_EQ(outbox.countPendingForSession("s1").executeAsOne(), 2);
  EXPECT_EQ(outbox.countPendingForSession("s2").executeAsOne(), 1);
  // COUNT gives one row even when nothing matches, so executeAsOne works here and returns 0.
  EXPECT_EQ(outbox.countPendingForSession("no rows").executeAsOne(), 0);
  EXPECT_EQ(outbox.countPendingAll().executeAsOne(), 3);
  EXPECT_THAT(outbox.pendingForSession("no rows").executeAsList(), IsEmpty());

  // The mapper form hands over the columns in statement order.
  auto mapped = outbox.pendingAll([](std::string request_id, std::string session_id, std::string, std::string state,
                                     std::int64_t attempts, std::optional<std::string> code, std::int64_t created_at) {
    return request_id + "/" + session_id + "/" + state + "/" + std::to_string(attempts) + "/" + code.value_or("-") +
           "/" + std::to_string(created_at);
  });
  EXPECT_THAT(mapped.executeAsList(),
              ElementsAre("r4/s2/PENDING/0/-/5", "r2/s1/RETRYING/1/E/10", "r1/s1/PENDING/0/-/30"));

  // A confirmed turn is deleted outright and not marked, so r2 leaves the pending list and r1
  // remains.
  EXPECT_EQ(outbox.deleteConfirmed("r2"), 1);
  EXPECT_THAT(requestIds(outbox.pendingForSession("s1").executeAsList()), ElementsAre("r1"));
}

TEST_F(Queries, ThePurgeDeletesOnlyFailedRowsStrictlyOlderThanTheBound) {
  for (auto [id, createdAt] : {std::pair{"f99", 99}, {"f100", 100}, {"f101", 101}}) {
    addOutboxRow(open.db, id, "s1", createdAt);
    outbox.markFailed("E", id);
  }
  // Both are older than the bound of 100 but neither has failed, so they show that age alone does
  // not get a row purged.
  addOutboxRow(open.db, "p50", "s1", 50);
  addOutboxRow(open.db, "r60", "s1", 60);
  outbox.markRetrying("E", "r60");

  // Only f99 goes: f100 is not strictly below 100, and f101 is newer.
  EXPECT_EQ(outbox.deleteFailedOlderThan(100), 1);
  auto ids = outbox.byRequestId("f100").executeAsOneOrNull();
  EXPECT_TRUE(ids.has_value());
  EXPECT_EQ(outbox.byRequestId("f99").executeAsOneOrNull(), std::nullopt);
  EXPECT_EQ(outbox.countPendingAll().executeAsOne(), 2);

  // Four rows are left to delete: f100, f101, p50 and r60. Unlike the purge, this takes them
  // whatever their state.
  EXPECT_EQ(outbox.deleteAllTurns(), 4);
  EXPECT_EQ(outbox.countPendingAll().executeAsOne(), 0);
}

TEST_F(Queries, LastMessagesComeNewestFirstUpToTheLimitAndANegativeLimitMeansAll) {
  // The five rows share one created_at, so their order in the results can come only from seq.
  for (int seq = 0; seq < 5; ++seq) addTranscriptRow(open.db, "s1", "m" + std::to_string(seq), seq, 7);
  // With seq 9 this row would come first in each list below if the session filter were missing.
  addTranscriptRow(open.db, "s2", "other", 9, 7);
  auto seqs = [&](std::int64_t limit) {
    std::vector<std::int64_t> out;
    for (const auto& row : transcript.lastMessages("s1", limit).executeAsList()) out.push_back(row.seq);
    return out;
  };
  EXPECT_THAT(seqs(2), ElementsAre(4, 3));
  EXPECT_THAT(seqs(0), IsEmpty());
  // SQLite reads a negative LIMIT as no limit, while 0 is a real limit that gives no rows.
  EXPECT_THAT(seqs(-1), ElementsAre(4, 3, 2, 1, 0));
  EXPECT_THAT(seqs(50), ElementsAre(4, 3, 2, 1, 0));
  EXPECT_EQ(transcript.lastMessages("s1", 1).executeAsOne(),
            (Transcript_message{"s1", "m4", 4, "assistant", "{\"message_id\":\"m4\"}", 7}));
}

TEST_F(Queries, SessionReadsOnAnEmptyAndAFilledCache) {
  EXPECT_THAT(transcript.messagesForSession("s1").executeAsList(), IsEmpty());
  EXPECT_EQ(transcript.sessionCount().executeAsOne(), 0);
  EXPECT_THAT(transcript.sessionsByRecency().executeAsList(), IsEmpty());

  // m2 with seq 1 is stored before m1 with seq 0, so the last check below proves the sort by seq.
  addTranscriptRow(open.db, "a", "m2", 1, 10);
  addTranscriptRow(open.db, "a", "m1", 0, 10);
  addTranscriptRow(open.db, "b", "m1", 0, 30);
  EXPECT_EQ(transcript.sessionCount().executeAsOne(), 2);
  // One row per session with its largest created_at: b at 30 is more recent than a at 10.
  EXPECT_THAT(transcript.sessionsByRecency().executeAsList(),
              ElementsAre(SessionsByRecency{"b", 30}, SessionsByRecency{"a", 10}));
  EXPECT_THAT(transcript.messagesForSession("a").executeAsList(),
              ElementsAre(MessagesForSession{"m1", 0, "{\"message_id\":\"m1\"}"},
                          MessagesForSession{"m2", 1, "{\"message_id\":\"m2\"}"}));
}

TEST_F(Queries, UpsertReplacesByKeyTouchChangesOnlyCreatedAtAndDeletesAreScoped) {
  addTranscriptRow(open.db, "a", "m1", 0, 10);
  addTranscriptRow(open.db, "a", "m2", 1, 10);
  addTranscriptRow(open.db, "b", "m1", 0, 10);
  // The key is session and message id together, so this replaces m1 in session a and leaves m1 in
  // session b alone. Its seq rises from 0 to 5, which moves it ahead of m2 in the newest-first
  // list.
  transcript.upsertMessage("a", "m1", 5, "user", "{\"new\":true}", 11);
  EXPECT_THAT(transcript.lastMessages("a", -1).executeAsList(),
              ElementsAre(Transcript_message{"a", "m1", 5, "user", "{\"new\":true}", 11},
                          Transcript_message{"a", "m2", 1, "assistant", "{\"message_id\":\"m2\"}", 10}));

  // The new time is the first argument and the session the second, as in the SQL. Both rows of
  // session a get 99, whatever time they had.
  EXPECT_EQ(transcript.touchSession(99, "a"), 2);
  EXPECT_THAT(transcript.lastMessages("a", -1).executeAsList(),
              ElementsAre(Transcript_message{"a", "m1", 5, "user", "{\"new\":true}", 99},
                          Transcript_message{"a", "m2", 1, "assistant", "{\"message_id\":\"m2\"}", 99}));
  EXPECT_EQ(transcript.lastMessages("b", -1).executeAsOne().created_at, 10);

  EXPECT_EQ(transcript.deleteSession("no rows"), 0);
  EXPECT_EQ(transcript.deleteSession("a"), 2);
  EXPECT_EQ(transcript.sessionCount().executeAsOne(), 1);
  // Only the one row of session b is left by now, hence the count of 1.
  EXPECT_EQ(transcript.deleteAllSessions(), 1);
  EXPECT_EQ(transcript.sessionCount().executeAsOne(), 0);
}

TEST_F(Queries, DraftAndMetadataGroupsStoreReplaceAndDelete) {
  auto& drafts = open.db.draftQueries();
  auto& metadata = open.db.metadataQueries();
  EXPECT_EQ(drafts.draftForSession("s1").executeAsOneOrNull(), std::nullopt);
  drafts.putDraft("s1", "first", 1);
  // A second draft for s1 replaces the first, since a session has at most one draft.
  drafts.putDraft("s1", "second", 2);
  drafts.putDraft("s2", "other", 3);
  EXPECT_EQ(drafts.draftForSession("s1").executeAsOne(), "second");
  EXPECT_EQ(drafts.deleteDraft("s1"), 1);
  EXPECT_EQ(drafts.draftForSession("s1").executeAsOneOrNull(), std::nullopt);
  // The draft of s1 is already gone, so this count covers s2 alone.
  EXPECT_EQ(drafts.deleteAllDrafts(), 1);

  metadata.putMetadata("k", "v1");
  metadata.putMetadata("k", "v2");
  EXPECT_THAT(metadata.metadataValue("k").executeAsList(), ElementsAre("v2"));
  EXPECT_THAT(metadata.metadataValue("missing").executeAsList(), IsEmpty());
}

TEST_F(Queries, ATransactionOpenedThroughOneGroupCoversEveryGroup) {
  // The exception leaves the block, rolls the transaction back and reaches the caller with its own
  // type.
  EXPECT_THROW(outbox.transaction([&] {
    addOutboxRow(open.db, "r1", "s1", 1);
    // Join makes the inner block part of the outer transaction. Its normal end commits nothing by
    // itself, so the later throw takes the transcript row away along with the outbox row.
    transcript.transaction(platform::sql::Enclosing::Join, [&] { addTranscriptRow(open.db, "s1", "m1", 0, 1); });
    throw std::domain_error("roll back");
  }),
               std::domain_error);
  EXPECT_EQ(outbox.countPendingAll().executeAsOne(), 0);
  EXPECT_EQ(transcript.sessionCount().executeAsOne(), 0);

  // Refuse turns down a transaction that is already open, and the resulting SqlError passes out
  // through the outer block.
  EXPECT_THROW(open.db.transaction([&] { transcript.transaction(platform::sql::Enclosing::Refuse, [] {}); }),
               platform::sql::SqlError);
  const auto count = open.db.transactionWithResult([&] {
    addOutboxRow(open.db, "r2", "s1", 2);
    // Reads inside the transaction see its own uncommitted insert. The count is 1 and not 2
    // because r1 was rolled back above.
    return outbox.countPendingAll().executeAsOne();
  });
  EXPECT_EQ(count, 1);
}

TEST_F(Queries, ModifyingOperationsSignalTheirOwnTable) {
  int outboxChanges = 0;
  int transcriptChanges = 0;
  auto onOutbox = outbox.pendingAll().addListener([&] { ++outboxChanges; });
  auto onTranscript = transcript.sessionCount().addListener([&] { ++transcriptChanges; });
  // The insert and the retry are two separate writes, so the outbox listener hears two signals and
  // the transcript listener none.
  addOutboxRow(open.db, "r1", "s1", 1);
  outbox.markRetrying("E", "r1");
  EXPECT_EQ(outboxChanges, 2);
  EXPECT_EQ(transcriptChanges, 0);
  addTranscriptRow(open.db, "s1", "m1", 0, 1);
  // A draft write touches neither of the watched tables, so both counters must stay as they were
  // apart from the transcript insert before it.
  open.db.draftQueries().putDraft("s1", "d", 1);
  EXPECT_EQ(outboxChanges, 2);
  EXPECT_EQ(transcriptChanges, 1);
}

TEST(RowRecords, CompareHashAndPrintByValue) {
  const Turn_outbox a{"r1", "s1", "{}", "PENDING", 0, std::nullopt, 5};
  Turn_outbox b = a;
  EXPECT_EQ(a, b);
  // Equal rows have to hash alike, or they could not be used as keys in unordered containers.
  EXPECT_EQ(std::hash<Turn_outbox>{}(a), std::hash<Turn_outbox>{}(b));
  b.last_error_code = "E";
  EXPECT_NE(a, b);
  EXPECT_EQ(a.toString(),
            "Turn_outbox(request_id=r1, session_id=s1, payload_json={}, state=PENDING, attempts=0, "
            "last_error_code=null, created_at=5)");
  std::ostringstream printed;
  // The two values cover both forms of last_at: an absent one prints as null, a present one as the
  // bare number.
  printed << SessionsByRecency{"s", std::nullopt} << " " << SessionsByRecency{"s", 7};
  EXPECT_EQ(printed.str(), "SessionsByRecency(session_id=s, last_at=null) SessionsByRecency(session_id=s, last_at=7)");
}

}  // namespace
}  // namespace talvora::core::database
