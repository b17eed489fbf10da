/*
 * Checks how the database file is located, created, migrated and refused, using files on disk.
 * Older files are made by writeFileAtVersion, opened through the normal driver and then examined
 * through a second, raw connection. The driver touches the file only at the first statement, so a
 * test has to run a query before it can look for a new file or a finished migration. Tests that
 * expect no change compare the file's bytes before and after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/core/database/database_fixture.hpp"

namespace talvora::core::database {
namespace {

using talvora::testing::fileBytes;
using talvora::testing::fileMode;
using talvora::testing::RawDatabase;
using talvora::testing::TempDir;
using testing::addOutboxRow;
using testing::addTranscriptRow;
using ::testing::ElementsAre;
using testing::OpenDatabase;

std::filesystem::path dbFile(const TempDir& dir) { return dir / "databases/talvora.db"; }

// A file as an older app left it: created at version 4 with rows, then the tables that the
// version did not have yet dropped and the version written back.
void writeFileAtVersion(const TempDir& dir, std::int64_t version, const std::vector<std::string>& dropTables = {}) {
  {
    // The inner scope ends this driver before the raw connection below starts dropping tables and
    // rewriting the version.
    OpenDatabase open(dir.path());
    addOutboxRow(open.db, "r1", "s1", 10);
    addOutboxRow(open.db, "r2", "s2", 20);
    addTranscriptRow(open.db, "s1", "m1", 0, 30);
    addTranscriptRow(open.db, "s1", "m2", 1, 30);
  }
  RawDatabase raw(dbFile(dir));
  for (const auto& table : dropTables) raw.exec("DROP TABLE " + table);
  // Version 1 loses both tables, version 2 only session_draft, and versions 3 and up neither. A
  // file written as version 5 therefore has the current tables and just a higher number.
  if (version < 2) raw.exec("DROP TABLE IF EXISTS schema_metadata");
  if (version < 3) raw.exec("DROP TABLE IF EXISTS session_draft");
  raw.exec("PRAGMA user_version = " + std::to_string(version));
}

// Lists tables and indexes in the order they were created. The indexes SQLite makes by itself for
// primary keys have no SQL text, so the filter leaves them out.
std::vector<std::string> schemaObjects(const std::filesystem::path& file) {
  return RawDatabase(file).rows("SELECT type, name FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
}

TEST(DatabaseFile, ANewInstallCreatesTheSchemaAtVersionFourOnTheFirstStatementOnly) {
  TempDir dir;
  OpenDatabase open(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / "databases"));  // building it touches no file

  EXPECT_EQ(open.db.outboxQueries().countPendingAll().executeAsOne(), 0);

  const auto file = dbFile(dir);
  // Read and write for the owner, nothing for group or others.
  EXPECT_EQ(fileMode(file), 0600u);
  RawDatabase raw(file);
  EXPECT_EQ(raw.userVersion(), 4);
  EXPECT_THAT(raw.rows("PRAGMA journal_mode"), ElementsAre("wal"));
  // A new file gets session_draft before schema_metadata, the reverse of the order in which the
  // migration steps add them to a version 1 file.
  EXPECT_THAT(schemaObjects(file), ElementsAre("table|session_draft", "table|schema_metadata", "table|turn_outbox",
                                               "table|transcript_message", "index|turn_outbox_session_state",
                                               "index|transcript_session_seq"));
  EXPECT_THAT(raw.rows("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid"),
              ElementsAre("CREATE INDEX turn_outbox_session_state ON turn_outbox(session_id, state)",
                          "CREATE INDEX transcript_session_seq ON transcript_message(session_id, seq)"));
  // name|type|notnull|default|primary key position
  const auto columns = [&](const std::string& table) {
    // notnull is quoted because it is also an SQL keyword. pk is the position within the primary
    // key, so transcript_message shows 1 and 2 for its two key columns and 0 elsewhere.
    return raw.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
  };
  EXPECT_THAT(columns("session_draft"),
              ElementsAre("session_id|TEXT|1|NULL|1", "content|TEXT|1|NULL|0", "updated_at|INTEGER|1|NULL|0"));
  EXPECT_THAT(columns("schema_metadata"), ElementsAre("key|TEXT|1|NULL|1", "value|TEXT|1|NULL|0"));
  EXPECT_THAT(columns("turn_outbox"),
              ElementsAre("request_id|TEXT|1|NULL|1", "session_id|TEXT|1|NULL|0", "payload_json|TEXT|1|NULL|0",
                          "state|TEXT|1|'PENDING'|0", "attempts|INTEGER|1|0|0", "last_error_code|TEXT|0|NULL|0",
                          "created_at|INTEGER|1|NULL|0"));
  EXPECT_THAT(columns("transcript_message"),
              ElementsAre("session_id|TEXT|1|NULL|1", "message_id|TEXT|1|NULL|2", "seq|INTEGER|1|NULL|0",
                          "role|TEXT|1|NULL|0", "content_json|TEXT|1|NULL|0", "created_at|INTEGER|1|NULL|0"));
  for (const char* table : {"session_draft", "schema_metadata", "turn_outbox", "transcript_message"}) {
    EXPECT_THAT(raw.rows(std::string("SELECT COUNT(*) FROM ") + table), ElementsAre("0")) << table;
  }
  EXPECT_THAT(raw.rows("PRAGMA foreign_key_list(turn_outbox)"), ::testing::IsEmpty());
}

TEST(DatabaseFile, OlderFilesMigrateKeepingTheOutboxAndDroppingCachedTranscripts) {
  for (const std::int64_t version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    TempDir dir;
    writeFileAtVersion(dir, version);
    OpenDatabase open(dir.path());

    // The first statement runs the migration. Both outbox rows come through, while the two
    // transcript rows are gone afterwards because the last step empties that table.
    EXPECT_EQ(open.db.outboxQueries().countPendingAll().executeAsOne(), 2);
    EXPECT_EQ(open.db.transcriptQueries().sessionCount().executeAsOne(), 0);
    EXPECT_EQ(RawDatabase(dbFile(dir)).userVersion(), 4);
    const auto objects = schemaObjects(dbFile(dir));
    const auto position = [&](const std::string& entry) {
      // An entry that is not found gives the size of the list, which is why the two assertions
      // below read "less than size" as "present".
      return std::find(objects.begin(), objects.end(), entry) - objects.begin();
    };
    ASSERT_LT(position("table|schema_metadata"), static_cast<long>(objects.size()));
    ASSERT_LT(position("table|session_draft"), static_cast<long>(objects.size()));
    // Only a version 1 file gets both tables from migration steps. A version 3 file still has them
    // in new-install order, with session_draft first, so this check would fail there.
    if (version == 1) {
      EXPECT_LT(position("table|schema_metadata"), position("table|session_draft"));  // metadata first
    }
    // The migrated tables are usable through their queries.
    open.db.metadataQueries().putMetadata("k", "v");
    open.db.draftQueries().putDraft("s1", "draft", 1);
  }
}

TEST(DatabaseFile, AVersionFourFileIsLeftAsItIs) {
  TempDir dir;
  writeFileAtVersion(dir, 4);
  const auto before = fileBytes(dbFile(dir));
  OpenDatabase open(dir.path());
  EXPECT_EQ(open.db.transcriptQueries().sessionCount().executeAsOne(), 1);
  EXPECT_EQ(open.db.outboxQueries().countPendingAll().executeAsOne(), 2);
  // Ends the driver by hand so that the bytes are compared after it is gone. open.db was built on
  // it and must not be used from here on.
  open.driver.reset();
  EXPECT_EQ(fileBytes(dbFile(dir)), before);
}

TEST(DatabaseFile, AFileOfANewerVersionIsRefusedNamingBothVersionsAndLeftUntouched) {
  TempDir dir;
  writeFileAtVersion(dir, 5);
  const auto before = fileBytes(dbFile(dir));
  {
    OpenDatabase open(dir.path());
    // The second round shows that a refused file stays refused: the failed first attempt must not
    // leave the driver in a state where the next statement gets through.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        open.db.outboxQueries().insertTurn("r3", "s1", "{}", 40);
        ADD_FAILURE() << "a newer file was opened";
      } catch (const platform::sql::SchemaVersionError& e) {
        EXPECT_EQ(e.storedVersion(), 5);
        EXPECT_EQ(e.supportedVersion(), 4);
        EXPECT_THAT(e.what(), ::testing::AllOf(::testing::HasSubstr("5"), ::testing::HasSubstr("4")));
      }
    }
    // The loop tried a write, and this tries a read, which is refused in the same way.
    EXPECT_THROW(open.db.transcriptQueries().sessionCount().executeAsOne(), platform::sql::SchemaVersionError);
  }
  EXPECT_EQ(fileBytes(dbFile(dir)), before);
  EXPECT_EQ(RawDatabase(dbFile(dir)).userVersion(), 5);
}

TEST(DatabaseFile, AFailureInTheMiddleOfAMigrationLeavesVersionAndTablesAsTheyWere) {
  struct Case {
    const char* name;
    std::vector<std::string> dropTables;
    std::vector<platform::sql::AfterVersion> callbacks;
  };
  const Case cases[] = {
      // Steps 1 and 2 run, step 3 finds no table to empty.
      {"failing statement", {"transcript_message"}, {}},
      {"failing callback", {}, {{2, [](platform::sql::Driver&) { throw std::domain_error("callback"); }}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFileAtVersion(dir, 1, c.dropTables);
    const auto before = fileBytes(dbFile(dir));
    const auto objectsBefore = schemaObjects(dbFile(dir));
    {
      // Built directly and not through DriverFactory, so that the test can pass its own callbacks.
      platform::sql::Driver driver(database::TalvoraDatabaseImpl::schema(), dbFile(dir), c.callbacks);
      database::TalvoraDatabaseImpl db(driver);
      // The two cases throw different types, an SQL error and a domain_error, so no single type is
      // named.
      EXPECT_ANY_THROW(db.outboxQueries().countPendingAll().executeAsOne());
    }
    // Steps 1 and 2 had already added tables, so equal bytes mean the migration is undone as a
    // whole and not kept up to the last good step.
    EXPECT_EQ(fileBytes(dbFile(dir)), before);
    EXPECT_EQ(schemaObjects(dbFile(dir)), objectsBefore);
    RawDatabase raw(dbFile(dir));
    EXPECT_EQ(raw.userVersion(), 1);
    EXPECT_THAT(raw.rows("SELECT request_id FROM turn_outbox ORDER BY request_id"), ElementsAre("r1", "r2"));
  }
}

TEST(DatabaseFile, MigrationCallbacksRunOnceTheFileReachedTheVersionAfterTheirs) {
  TempDir dir;
  writeFileAtVersion(dir, 1);
  std::vector<std::string> seen;
  auto observer = [&](std::int64_t v) {
    return platform::sql::AfterVersion{
        v, [&seen, v](platform::sql::Driver& driver) {
          auto names = [](platform::sql::Cursor& cursor) {
            std::string all;
            while (cursor.next()) all += cursor.requireText(0) + ",";
            return all;
          };
          auto count = [](platform::sql::Cursor& cursor) {
            // The cursor starts before the first row, so next has to be called once even though
            // COUNT always gives exactly one row.
            cursor.next();
            return cursor.requireInt64(0);
          };
          seen.push_back(std::to_string(v) + ":" +
                         driver.executeQuery("SELECT name FROM sqlite_master WHERE name IN "
                                             "('schema_metadata', 'session_draft') ORDER BY name",
                                             names) +
                         std::to_string(driver.executeQuery("SELECT COUNT(*) FROM transcript_message", count)));
        }};
  };
  // Listed out of order; 0 and 4 lie outside 1 <= v < 4 and never run.
  platform::sql::Driver driver(database::TalvoraDatabaseImpl::schema(), dbFile(dir),
                               {observer(3), observer(0), observer(1), observer(4), observer(2)});
  database::TalvoraDatabaseImpl db(driver);
  // The migration, and with it the callbacks, runs inside this first statement, so seen is
  // complete only after it.
  EXPECT_EQ(db.outboxQueries().countPendingAll().executeAsOne(), 2);
  // The callbacks ran in version order and not in list order. After step 1 only schema_metadata
  // exists, after step 2 both tables do, and the two transcript rows last until step 3 brings the
  // count to 0.
  EXPECT_THAT(seen, ElementsAre("1:schema_metadata,2", "2:schema_metadata,session_draft,2",
                                "3:schema_metadata,session_draft,0"));
}

TEST(DatabaseLocation, TheFileLivesInDatabasesUnderTheApplicationSupportDirectory) {
  using Opt = std::optional<std::string>;
  EXPECT_EQ(applicationSupportDirectory(Opt("/data"), Opt("/home/u")), "/data/talvora");
  // The first path is used only when it is absolute. A relative or missing one falls back to
  // .local/share under the second.
  EXPECT_EQ(applicationSupportDirectory(Opt("relative/data"), Opt("/home/u")), "/home/u/.local/share/talvora");
  EXPECT_EQ(applicationSupportDirectory(Opt(""), Opt("/home/u")), "/home/u/.local/share/talvora");
  EXPECT_EQ(applicationSupportDirectory(std::nullopt, Opt("/home/u")), "/home/u/.local/share/talvora");
  // With neither path given there is no place to fall back to, so it throws instead of choosing
  // one.
  EXPECT_THROW(applicationSupportDirectory(std::nullopt, std::nullopt), std::runtime_error);
  EXPECT_EQ(databaseFile("/data/talvora"), "/data/talvora/databases/talvora.db");
}

}  // namespace
}  // namespace talvora::core::database
