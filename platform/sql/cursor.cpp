/*
 * Steps a prepared statement and reads its columns without converting types. The getters look at
 * the stored type first: NULL gives an empty optional, the expected type gives its value, and
 * another type ends in failType(). The require forms build on the getters and turn an empty
 * optional into failNull(). The cursor neither resets nor finalizes the statement, which must stay
 * alive while it is read.
 */
#include "platform/sql/cursor.hpp"

#include <sqlite3.h>

#include "platform/sql/sql_error.hpp"

namespace talvora::platform::sql {

bool Cursor::next() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqlError(std::string(name_) + ": " + sqlite3_errmsg(sqlite3_db_handle(statement_)),
                 sqlite3_extended_errcode(sqlite3_db_handle(statement_)));
}

bool Cursor::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::optional<std::string> Cursor::getText(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
      // Asked after sqlite3_column_text(), so that it counts the bytes of the UTF-8 form; the
      // explicit size keeps text with embedded NULs whole.
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
      return std::string(text, size);
    }
    default: failType(column, "TEXT");
  }
}

std::optional<std::int64_t> Cursor::getInt64(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return sqlite3_column_int64(statement_, column);
    default: failType(column, "INTEGER");
  }
}

std::string Cursor::requireText(int column) const {
  auto value = getText(column);
  // A wrong type has already thrown SqlError from the getter, so only a real NULL gets here
  // without a value.
  if (!value) failNull(column);
  return std::move(*value);
}

std::int64_t Cursor::requireInt64(int column) const {
  auto value = getInt64(column);
  if (!value) failNull(column);
  return *value;
}

std::string Cursor::describe(int column) const {
  const char* columnName = sqlite3_column_name(statement_, column);
  std::string text = "column " + std::to_string(column);
  // SQLite can return no name, for instance when out of memory; the index then has to do.
  if (columnName) text += std::string(" (") + columnName + ")";
  return text + " of " + std::string(name_);
}

void Cursor::failNull(int column) const {
  throw UnexpectedNullError("Unexpected NULL in non-null " + describe(column));
}

void Cursor::failType(int column, const char* wanted) const {
  // Indexed by SQLite's type codes, from 1 for INTEGER to 5 for NULL, with slot 0 as filler. A
  // blob read by getText() has code 4, so the message says "holds BLOB, not TEXT".
  static constexpr const char* kTypeNames[] = {"", "INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
  const int type = sqlite3_column_type(statement_, column);
  const char* found = type >= 1 && type <= 5 ? kTypeNames[type] : "unknown";
  throw SqlError(describe(column) + " holds " + found + ", not " + wanted);
}

}  // namespace talvora::platform::sql
