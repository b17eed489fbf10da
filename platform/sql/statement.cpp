/*
 * Binds values to a prepared SQLite statement. Each bind hands SQLite's result code to check,
 * which turns a failure into an SqlError.
 */
#include "platform/sql/statement.hpp"

#include <sqlite3.h>

#include <string>

#include "platform/sql/sql_error.hpp"

namespace talvora::platform::sql {

void Statement::check(int rc, int index) {
  if (rc == SQLITE_OK) return;
  // The message names the caller's index, counted from 0, while code() returns rc.
  throw SqlError("Cannot bind parameter " + std::to_string(index) + ": " + sqlite3_errstr(rc), rc);
}

void Statement::bindText(int index, std::string_view value) {
  // SQLite refuses a null pointer for text, even an empty one.
  const char* data = value.data() ? value.data() : "";
  // SQLite counts parameters from 1, hence index + 1 in each bind. SQLITE_STATIC makes it keep the
  // pointer without a copy, so the caller's text has to outlive the run.
  check(sqlite3_bind_text64(statement_, index + 1, data, value.size(), SQLITE_STATIC, SQLITE_UTF8), index);
}

void Statement::bindOptionalText(int index, std::optional<std::string_view> value) {
  if (value) {
    bindText(index, *value);
  } else {
    bindNull(index);
  }
}

void Statement::bindInt64(int index, std::int64_t value) {
  check(sqlite3_bind_int64(statement_, index + 1, value), index);
}

void Statement::bindOptionalInt64(int index, std::optional<std::int64_t> value) {
  if (value) {
    bindInt64(index, *value);
  } else {
    bindNull(index);
  }
}

void Statement::bindNull(int index) { check(sqlite3_bind_null(statement_, index + 1), index); }

}  // namespace talvora::platform::sql
