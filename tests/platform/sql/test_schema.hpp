/*
 * Supplies a small item table with the statements and helpers for filling and reading it through a
 * Driver. ItemSchema creates the table, insertItem writes a row and announces the change, and the
 * query helpers read rows back. The statements and the announcement share one table list, so a
 * write names the same table as the reads. The helpers need a database in which the table already
 * exists.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/sql/sql.hpp"

namespace talvora::platform::sql::testing {

inline constexpr std::string_view kItemTables[] = {"item"};
// The 2 equals the number of ? marks in the SQL, and the selects below have 0; keep them in step
// when editing a statement.
inline constexpr StatementInfo kInsertItem{1, "INSERT INTO item(name, note) VALUES (?, ?)", 2, kItemTables,
                                           "insertItem"};
inline constexpr StatementInfo kItemNames{2, "SELECT name FROM item ORDER BY id", 0, kItemTables, "itemNames"};
inline constexpr StatementInfo kItemNotes{3, "SELECT note FROM item ORDER BY id", 0, kItemTables, "itemNotes"};
inline constexpr StatementInfo kItemCount{4, "SELECT COUNT(*) FROM item", 0, kItemTables, "itemCount"};

// A one-table schema at version 1. beforeCreateEnds lets a test fail the creation half-way.
class ItemSchema : public Schema {
 public:
  std::int64_t version() const override { return 1; }
  void create(Driver& driver) const override {
    driver.execute("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, note TEXT)");
    // Runs once the table exists, so a hook that throws interrupts creation with work already
    // done. An unset hook must be skipped, since calling an empty std::function throws.
    if (beforeCreateEnds) beforeCreateEnds(driver);
  }
  void migrate(Driver&, std::int64_t, std::int64_t, std::span<const AfterVersion>) const override {}

  std::function<void(Driver&)> beforeCreateEnds;
};

inline std::int64_t insertItem(Driver& driver, std::string_view name,
                               std::optional<std::string_view> note = std::nullopt) {
  auto bind = [&](Statement& statement) {
    statement.bindText(0, name);
    statement.bindOptionalText(1, note);
  };
  const auto changed = driver.execute(kInsertItem, bind);
  // Comes after the write, so a listener that queries at once can find the new row; if execute
  // throws, no notification is sent.
  driver.notifyListeners(kItemTables);
  return changed;
}

inline Query<std::string> itemNames(Driver& driver) {
  return Query<std::string>(driver, kItemNames, nullptr, [](Cursor& cursor) { return cursor.requireText(0); });
}

inline std::int64_t itemCount(Driver& driver) {
  return Query<std::int64_t>(driver, kItemCount, nullptr, [](Cursor& cursor) { return cursor.requireInt64(0); })
      .executeAsOne();
}

}  // namespace talvora::platform::sql::testing
