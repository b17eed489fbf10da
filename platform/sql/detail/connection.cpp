/*
 * Wraps one SQLite handle and the statements prepared on it. Callers go through a StatementUse,
 * which takes a statement from acquire() and on destruction resets it, finalizing it too when it
 * was prepared for that one run. Transaction control bypasses the cache: begin(), commit() and
 * rollback() each keep a statement of their own, prepared on first use by runControl(). SQLite
 * failures are turned into SqlError, except in rollback(), which answers with a bool.
 */
#include "platform/sql/detail/connection.hpp"

#include <sqlite3.h>

#include <cctype>

#include "platform/sql/sql_error.hpp"

namespace talvora::platform::sql::detail {

namespace {

bool onlySeparators(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    if (*p != ';' && !std::isspace(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

}  // namespace

Connection::Connection(const std::filesystem::path& file, bool readOnly, int busyTimeoutMs) {
  // NOMUTEX drops SQLite's own locking of the connection, so callers must keep two threads from
  // using it at once.
  const int flags =
      (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the error text and must be closed;
    // message and code are therefore taken before the close.
    std::string message =
        "Cannot open database " + file.string() + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqlError(message, code);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
}

Connection::~Connection() {
  // Statements go first, because sqlite3_close() refuses to close a handle that still has any.
  // Finalizing a null pointer does nothing, so unused control statements need no check.
  for (auto& [id, cached] : cache_) sqlite3_finalize(cached.statement);
  sqlite3_finalize(begin_);
  sqlite3_finalize(commit_);
  sqlite3_finalize(rollback_);
  sqlite3_close(db_);
}

// Copies the message and code before the throw unwinds, when a StatementUse may reset its
// statement and touch the connection's error state.
void Connection::fail(std::string_view what) const {
  throw SqlError(std::string(what) + ": " + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

sqlite3_stmt* Connection::prepare(const StatementInfo& info, Lifetime lifetime) {
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_, info.sql.data(), static_cast<int>(info.sql.size()),
                                    lifetime == Lifetime::Cached ? SQLITE_PREPARE_PERSISTENT : 0, &statement, &tail);
  if (rc != SQLITE_OK) fail(std::string("Cannot prepare ") + std::string(info.name));
  const std::string name(info.name);
  // SQLite reports success with a null statement for text that is empty or only a comment.
  if (!statement) throw SqlError(name + " holds no statement");
  // "SELECT 1; " passes, as only a space is left after the first statement. "SELECT 1; SELECT 2"
  // is refused, and so is a comment after the semicolon.
  if (!onlySeparators(tail, info.sql.data() + info.sql.size())) {
    sqlite3_finalize(statement);
    throw SqlError(name + " holds more than one statement");
  }
  // SQLite gives the highest parameter index, not the number of places: ?1 used twice counts as 1.
  const int expected = sqlite3_bind_parameter_count(statement);
  if (expected != info.parameterCount) {
    sqlite3_finalize(statement);
    throw SqlError(name + " has " + std::to_string(expected) + " parameters, not " +
                   std::to_string(info.parameterCount));
  }
  return statement;
}

sqlite3_stmt* Connection::acquire(const StatementInfo& info, bool& owned) {
  if (!info.identifier) {
    owned = true;
    return prepare(info, Lifetime::OneRun);
  }
  owned = false;
  auto found = cache_.find(*info.identifier);
  if (found != cache_.end()) {
    // A cached statement is shared by pointer, so two uses of one identifier must not overlap:
    // they would share bindings and position, and a changed text finalizes the old statement.
    if (found->second.sql == info.sql) return found->second.statement;
    // Another text under the same identity: keep the newest.
    sqlite3_finalize(found->second.statement);
    cache_.erase(found);
  }
  // Prepared before the cache is touched, so a statement that fails to prepare leaves no entry.
  sqlite3_stmt* statement = prepare(info, Lifetime::Cached);
  cache_.emplace(*info.identifier, Cached{std::string(info.sql), statement});
  return statement;
}

StatementUse::~StatementUse() {
  sqlite3_reset(statement_);
  // sqlite3_reset() keeps the bindings, so a cached statement would otherwise carry old values
  // into its next run.
  sqlite3_clear_bindings(statement_);
  if (owned_) sqlite3_finalize(statement_);
}

void Connection::exec(std::string_view sql) {
  const StatementInfo info{std::nullopt, sql, 0, {}, sql};
  StatementUse use(*this, info);
  for (;;) {
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) fail(sql);
  }
}

std::int64_t Connection::userVersion() {
  const StatementInfo info{std::nullopt, "PRAGMA user_version", 0, {}, "PRAGMA user_version"};
  StatementUse use(*this, info);
  if (sqlite3_step(use.get()) != SQLITE_ROW) fail("PRAGMA user_version");
  return sqlite3_column_int64(use.get(), 0);
}

std::string Connection::queryText(std::string_view sql) {
  const StatementInfo info{std::nullopt, sql, 0, {}, sql};
  StatementUse use(*this, info);
  const int rc = sqlite3_step(use.get());
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) fail(sql);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(use.get(), 0));
  // A NULL column gives "" just as a missing row does, so callers cannot tell the two apart.
  return text ? std::string(text) : std::string();
}

// The statement is taken by reference so that the first call fills the member and later calls
// reuse it.
void Connection::runControl(sqlite3_stmt*& statement, std::string_view sql) {
  if (!statement) {
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr) != SQLITE_OK) {
      fail(sql);
    }
  }
  const int rc = sqlite3_step(statement);
  // Reset before the check so that a failed statement can run again; after a failed step the reset
  // reports the same error, which fail() can still read.
  sqlite3_reset(statement);
  if (rc != SQLITE_DONE) fail(sql);
}

// IMMEDIATE takes the write lock at once, so a transaction never fails half-way because
// another process started writing after it had read.
void Connection::begin() { runControl(begin_, "BEGIN IMMEDIATE"); }
// A failed COMMIT can leave the transaction open, so the caller must follow it with rollback().
void Connection::commit() { runControl(commit_, "COMMIT"); }

bool Connection::rollback() noexcept {
  // SQLite may already have rolled back by itself after a serious error, and a ROLLBACK with no
  // transaction open would fail.
  if (autocommit()) return true;
  try {
    runControl(rollback_, "ROLLBACK");
  } catch (...) {
    // What counts is whether a transaction is still open, not whether the statement reported an
    // error.
    return autocommit();
  }
  return true;
}

bool Connection::autocommit() const noexcept { return sqlite3_get_autocommit(db_) != 0; }

}  // namespace talvora::platform::sql::detail
