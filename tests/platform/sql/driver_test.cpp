/*
 * Tests the SQL driver on real database files in temporary directories: lazy opening and set-up,
 * transactions, typed reading, refused misuse and change listeners. The driver sends statements
 * outside a transaction to a read-only connection when they are queries, and to a single writer
 * otherwise; inside a transaction the thread that opened it uses the writer for both. Many tests
 * depend on that split, using a second thread or a raw connection to see only what has been
 * committed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/sql/sql.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tests/platform/sql/test_schema.hpp"

namespace talvora::platform::sql {
namespace {

using talvora::testing::fileMode;
using talvora::testing::RawDatabase;
using talvora::testing::TempDir;
using namespace talvora::platform::sql::testing;

// Tries the value as an integer first and falls back to text when the typed read refuses it. So
// "5000" comes from a number and "wal" from a text column, and both compare as strings.
std::string textPragma(Driver& driver, std::string_view sql) {
  auto read = [](Cursor& cursor) {
    cursor.next();
    try {
      return std::to_string(cursor.requireInt64(0));
    } catch (const SqlError&) {
      return cursor.requireText(0);
    }
  };
  return driver.executeQuery(sql, read);
}

TEST(Driver, OpensLazilyIntoMissingDirectoriesWithPrivateFilesAndItsSettings) {
  // Declared before the schema and the driver, so it is destroyed after them and the files'
  // directory outlasts the open connections.
  TempDir dir;
  ItemSchema schema;
  const auto file = dir / "a/b/items.db";
  Driver driver(schema, file);
  // Constructing the driver touches no file; the insert below is what creates the directories.
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));

  insertItem(driver, "first");

  EXPECT_EQ(fileMode(dir / "a"), 0700u);
  EXPECT_EQ(fileMode(dir / "a/b"), 0700u);
  EXPECT_EQ(fileMode(file), 0600u);
  EXPECT_EQ(fileMode(file.string() + "-wal"), 0600u);
  EXPECT_EQ(fileMode(file.string() + "-shm"), 0600u);
  // Outside a transaction reads go to the read-only connection, inside to the writer.
  EXPECT_EQ(textPragma(driver, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(textPragma(driver, "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(textPragma(driver, "PRAGMA foreign_keys"), "0");
  EXPECT_EQ(textPragma(driver, "PRAGMA user_version"), "1");
  driver.transaction(Enclosing::Join, [&] {
    EXPECT_EQ(textPragma(driver, "PRAGMA busy_timeout"), "5000");
    EXPECT_EQ(textPragma(driver, "PRAGMA foreign_keys"), "0");
  });
  // RETURNING makes the insert produce rows, so it can be passed as a query and reaches the
  // reader.
  EXPECT_THROW(driver.executeQuery("INSERT INTO item(name) VALUES ('x') RETURNING id",
                                   [](Cursor& cursor) { return cursor.next(); }),
               SqlError);  // the reader cannot write
}

TEST(Driver, AReadAsFirstStatementLetsTheWriterCreateTheSchemaFirst) {
  TempDir dir;
  ItemSchema schema;
  Driver driver(schema, dir / "items.db");
  // A read-only connection could not create the table, so without the writer going first this
  // would fail instead of giving 0.
  EXPECT_EQ(itemCount(driver), 0);
  EXPECT_EQ(RawDatabase(dir / "items.db").userVersion(), 1);
}

TEST(Driver, FailedSetUpRollsBackClosesAndTheNextStatementTriesAgain) {
  TempDir dir;
  ItemSchema schema;
  int attempts = 0;
  // Runs during schema creation and fails on the first attempt only, after a row has already been
  // inserted.
  schema.beforeCreateEnds = [&](Driver& driver) {
    insertItem(driver, "made during set-up");
    if (++attempts == 1) throw std::domain_error("injected");
  };
  Driver driver(schema, dir / "items.db");

  // The hook's own exception type reaches the caller; it is not wrapped in SqlError.
  EXPECT_THROW(insertItem(driver, "x"), std::domain_error);
  {
    RawDatabase raw(dir / "items.db");
    // Version 0 with no tables means that the next open sees a new database and runs the whole
    // set-up again.
    EXPECT_EQ(raw.userVersion(), 0);
    EXPECT_TRUE(raw.rows("SELECT name FROM sqlite_master").empty());
  }
  insertItem(driver, "x");
  // One set-up row, not two: the one from the failed attempt was rolled back with its table.
  EXPECT_THAT(itemNames(driver).executeAsList(), ::testing::ElementsAre("made during set-up", "x"));
}

TEST(Driver, NestedTransactionsJoinAndCommitOnlyAtTheOutermost) {
  TempDir dir;
  ItemSchema schema;
  Driver driver(schema, dir / "items.db");
  // launch::async forces another thread, which is outside the caller's transaction. Because get
  // waits for it, this would hang inside a transaction if plain reads needed the writer.
  auto countElsewhere = [&] { return std::async(std::launch::async, [&] { return itemCount(driver); }).get(); };

  driver.transaction(Enclosing::Join, [&] {
    insertItem(driver, "outer");
    driver.transaction(Enclosing::Join, [&] { insertItem(driver, "inner"); });
    EXPECT_EQ(itemCount(driver), 2);  // this thread reads inside its transaction
    EXPECT_EQ(countElsewhere(), 0);   // another thread sees the last commit only
  });
  EXPECT_EQ(countElsewhere(), 2);

  // Refuse fails because a transaction is already open, and the error leaves the outer body as
  // well, so nothing is added and the count stays at 2.
  EXPECT_THROW(driver.transaction(Enclosing::Join,
                                  [&] { driver.transaction(Enclosing::Refuse, [&] { insertItem(driver, "never"); }); }),
               SqlError);
  EXPECT_EQ(itemCount(driver), 2);
}

TEST(Driver, AFailingBodyRollsBackTheWholeTransaction) {
  struct Case {
    const char* name;
    bool throwInInner;
    bool outerCatches;
  };
  // The third case is the subtle one: the outer body ends normally although a joined part of it
  // has failed.
  const Case cases[] = {
      {"outer body throws", false, false},
      {"inner body throws through the outer", true, false},
      {"inner body throws and the outer swallows it", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ItemSchema schema;
    Driver driver(schema, dir / "items.db");
    insertItem(driver, "kept");

    auto run = [&] {
      driver.transaction(Enclosing::Join, [&] {
        insertItem(driver, "outer");
        try {
          driver.transaction(Enclosing::Join, [&] {
            insertItem(driver, "inner");
            if (c.throwInInner) throw std::domain_error("inner");
          });
        } catch (const std::domain_error&) {
          if (!c.outerCatches) throw;
        }
        if (!c.throwInInner) throw std::domain_error("outer");
      });
    };
    if (c.outerCatches) {
      // Committing the outer part alone would silently lose the inner one.
      EXPECT_THROW(run(), SqlError);
    } else {
      EXPECT_THROW(run(), std::domain_error);
    }
    EXPECT_THAT(itemNames(driver).executeAsList(), ::testing::ElementsAre("kept"));
    // The failure must also clear the thread's transaction state, or later statements would still
    // count as part of it.
    EXPECT_FALSE(driver.isInTransaction());
  }
}

TEST(Driver, AFailedStatementInsideABodyLeavesTheTransactionUsable) {
  TempDir dir;
  ItemSchema schema;
  Driver driver(schema, dir / "items.db");
  Transacter transacter(driver);
  // The body's return value is handed out after the commit, here the count of 2.
  const auto count = transacter.transactionWithResult([&] {
    insertItem(driver, "a");
    try {
      // The repeated name breaks a constraint. Only this statement is undone; "a" stays and "b"
      // can still be added.
      insertItem(driver, "a");
      ADD_FAILURE() << "duplicate accepted";
    } catch (const SqlError& e) {
      EXPECT_TRUE(e.isConstraintViolation()) << e.what();
    }
    insertItem(driver, "b");
    return itemCount(driver);
  });
  EXPECT_EQ(count, 2);
  EXPECT_THAT(itemNames(driver).executeAsList(), ::testing::ElementsAre("a", "b"));
}

TEST(Driver, AnotherThreadsWriteNeverJoinsAnOpenTransaction) {
  TempDir dir;
  ItemSchema schema;
  Driver driver(schema, dir / "items.db");
  std::atomic<bool> otherStarted{false};
  std::future<void> other;

  EXPECT_THROW(driver.transaction(Enclosing::Join,
                                  [&] {
                                    insertItem(driver, "rolled back");
                                    other = std::async(std::launch::async, [&] {
                                      // Set before the insert, because the insert itself cannot
                                      // finish while this transaction holds the writer.
                                      otherStarted = true;
                                      insertItem(driver, "other thread");  // waits for the writer
                                    });
                                    while (!otherStarted) std::this_thread::yield();
                                    // Gives the other thread time to reach the writer and wait
                                    // there; the flag alone only says that it has started.
                                    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
                                    throw std::domain_error("roll back");
                                  }),
               std::domain_error);
  // Waits for the write that could go on after the rollback, and would rethrow its error. Had it
  // joined the transaction, its row would have been lost too.
  other.get();
  EXPECT_THAT(itemNames(driver).executeAsList(), ::testing::ElementsAre("other thread"));
}

TEST(Driver, TypedReadingRefusesNullAndForeignTypesAndRowCountsAreChecked) {
  TempDir dir;
  ItemSchema schema;
  Driver driver(schema, dir / "items.db");
  insertItem(driver, "a", std::nullopt);
  insertItem(driver, "b", "note");

  // The mapper demands text, but the first row's note is NULL. The error has to name both the
  // column and the statement, so that a failing query can be found from its message.
  Query<std::string> notes(driver, kItemNotes, nullptr, [](Cursor& cursor) { return cursor.requireText(0); });
  try {
    notes.executeAsList();
    ADD_FAILURE() << "NULL read as text";
  } catch (const UnexpectedNullError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("(note)"));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("itemNotes"));
  }
  Query<std::optional<std::string>> optionalNotes(driver, kItemNotes, nullptr,
                                                  [](Cursor& cursor) { return cursor.getText(0); });
  EXPECT_THAT(optionalNotes.executeAsList(), ::testing::ElementsAre(std::nullopt, std::optional<std::string>("note")));

  // Text read as an integer is refused, where SQLite itself would convert it quietly, "a" to 0.
  Query<std::int64_t> namesAsNumbers(driver, kItemNames, nullptr,
                                     [](Cursor& cursor) { return cursor.requireInt64(0); });
  EXPECT_THROW(namesAsNumbers.executeAsList(), SqlError);

  EXPECT_THROW(itemNames(driver).executeAsOne(), SqlError);        // two rows
  EXPECT_THROW(itemNames(driver).executeAsOneOrNull(), SqlError);  // two rows
  driver.execute("DELETE FROM item");
  EXPECT_THROW(itemNames(driver).executeAsOne(), SqlError);  // none
  // No row is an ordinary result for executeAsOneOrNull; more than one is an error for both forms.
  EXPECT_EQ(itemNames(driver).executeAsOneOrNull(), std::nullopt);
}

TEST(Driver, AQueryAbandonedHalfWayLeavesNoStaleReadBehind) {
  TempDir dir;
  ItemSchema schema;
  Driver driver(schema, dir / "items.db");
  insertItem(driver, "a");
  insertItem(driver, "b");
  // Throws on the first of two rows, so the statement is left in the middle of its result.
  Query<std::string> failing(driver, kItemNames, nullptr,
                             [](Cursor&) -> std::string { throw std::domain_error("mapper"); });
  EXPECT_THROW(failing.executeAsList(), std::domain_error);

  // The cached statement was reset: the reader's snapshot ended and sees the new row.
  insertItem(driver, "c");
  EXPECT_THAT(itemNames(driver).executeAsList(), ::testing::ElementsAre("a", "b", "c"));
}

TEST(Driver, RefusesMisuseWithClearErrors) {
  TempDir dir;
  ItemSchema schema;
  Driver driver(schema, dir / "items.db");
  // The SQL has one parameter but the info says 0, so the mismatch is caught before anything runs
  // with an unbound value.
  const StatementInfo wrongCount{10, "SELECT name FROM item WHERE id = ?", 0, kItemTables, "wrongCount"};
  const StatementInfo twoStatements{std::nullopt, "DELETE FROM item; DELETE FROM item", 0, {}, "twoStatements"};
  EXPECT_THROW(driver.execute(wrongCount), SqlError);
  EXPECT_THROW(driver.execute(twoStatements), SqlError);
  // Closing from inside a body is refused and leaves the driver open, so the close below is the
  // one that takes effect.
  EXPECT_THROW(driver.transaction(Enclosing::Join, [&] { driver.close(); }), SqlError);

  driver.close();
  EXPECT_THROW(insertItem(driver, "late"), SqlError);
  EXPECT_THROW(itemCount(driver), SqlError);
}

// SQLite puts its journals next to the database under fixed names, so a link at one of those names
// could lead writes elsewhere just as one at the database itself could.
TEST(Driver, RefusesALinkPlantedAtTheDatabaseOrAJournalName) {
  for (const char* planted : {"items.db", "items.db-wal", "items.db-journal"}) {
    SCOPED_TRACE(planted);
    TempDir dir;
    ItemSchema schema;
    std::filesystem::create_symlink(dir / "elsewhere", dir / planted);  // dangling: it would be created
    Driver driver(schema, dir / "items.db");
    try {
      insertItem(driver, "x");
      ADD_FAILURE() << "opened through the link";
    } catch (const SqlError& e) {
      EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    // The target did not exist before, so its absence shows that nothing was created through the
    // link.
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  }
}

TEST(Driver, ListenersHearCommittedChangesOfTheirTablesOnly) {
  TempDir dir;
  ItemSchema schema;
  Driver driver(schema, dir / "items.db");
  static constexpr std::string_view otherTables[] = {"other"};
  int itemCalls = 0;
  int otherCalls = 0;
  // The query object is a temporary, so the listener has to go on working after the query is gone.
  auto itemListener = itemNames(driver).addListener([&] { ++itemCalls; });
  auto otherListener = driver.addListener(otherTables, [&] { ++otherCalls; });

  insertItem(driver, "a");
  EXPECT_EQ(itemCalls, 1);

  driver.transaction(Enclosing::Join, [&] {
    insertItem(driver, "b");
    insertItem(driver, "c");
    EXPECT_EQ(itemCalls, 1);  // not before the commit
  });
  EXPECT_EQ(itemCalls, 2);  // once per transaction and table

  // A rolled-back change is no change for listeners, so the count stays at 2.
  EXPECT_THROW(driver.transaction(Enclosing::Join,
                                  [&] {
                                    insertItem(driver, "d");
                                    throw std::domain_error("roll back");
                                  }),
               std::domain_error);
  EXPECT_EQ(itemCalls, 2);

  // Letting go of the handle ends the subscription; the next insert is no longer heard.
  itemListener.reset();
  insertItem(driver, "e");
  EXPECT_EQ(itemCalls, 2);
  EXPECT_EQ(otherCalls, 0);
}

}  // namespace
}  // namespace talvora::platform::sql
