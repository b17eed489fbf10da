#include "platform/sql/driver.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/host/private_directory.hpp"
#include "platform/sql/detail/connection.hpp"
#include "platform/sql/sql_error.hpp"

namespace talvora::platform::sql {

namespace {

// The file holds private data: create it readable by its owner only. SQLite gives the
// -wal and -shm files the mode of the database file.
void createPrivateFileIfMissing(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

// SQLite follows links: a link planted at the database's name, or at a journal's, would
// have the data written wherever it points. Links higher up the path are the user's own.
void refuseLinks(const std::filesystem::path& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path name = file.string() + suffix;
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      throw SqlError("Refusing to open database " + file.string() + ": " + name.filename().string() +
                     " is a symbolic link");
    }
  }
}

}  // namespace

Driver::Driver(const Schema& schema, std::filesystem::path file, std::vector<AfterVersion> callbacks,
               DriverOptions options)
    : schema_(schema),
      file_(std::move(file)),
      callbacks_(std::move(callbacks)),
      options_(options),
      listeners_(std::make_shared<detail::ListenerRegistry>()) {}

Driver::~Driver() = default;

void Driver::openWriter() {
  // A failure shows as the open's own.
  if (file_.has_parent_path()) host::createPrivateDirectories(file_.parent_path());
  refuseLinks(file_);
  createPrivateFileIfMissing(file_);
  writer_ = std::make_unique<detail::Connection>(file_, false, options_.busyTimeoutMs);
  try {
    writer_->exec("PRAGMA foreign_keys = OFF");
    // Deleted rows are overwritten, not left in free pages: a wipe leaves no trace of them
    // once the log is emptied (see truncateLog).
    writer_->exec("PRAGMA secure_delete = ON");
    bringToSchemaVersion(*writer_);
    // After the version step, so that a refused or failed file is left exactly as it was.
    if (writer_->queryText("PRAGMA journal_mode = WAL") != "wal") {
      throw SqlError("Cannot switch " + file_.string() + " to write-ahead journalling");
    }
  } catch (...) {
    writer_.reset();
    throw;
  }
  schemaReady_.store(true, std::memory_order_release);
}

void Driver::bringToSchemaVersion(detail::Connection& connection) {
  const std::int64_t target = schema_.version();
  // Read first, outside any transaction: a file that needs nothing, or that is refused,
  // sees no write at all.
  std::int64_t stored = connection.userVersion();
  if (stored == target) return;
  if (stored > target) throw SchemaVersionError(stored, target);

  connection.begin();
  transaction_ = TransactionState{};
  owner_.store(std::this_thread::get_id(), std::memory_order_release);
  try {
    stored = connection.userVersion();  // another process may have got here first
    if (stored > target) throw SchemaVersionError(stored, target);
    if (stored == 0) {
      schema_.create(*this);
    } else if (stored < target) {
      schema_.migrate(*this, stored, target, callbacks_);
    }
    if (transaction_.rollbackOnly) throw SqlError("Schema set-up failed in a joined transaction");
    checkTransactionAlive(connection);
    if (stored != target) connection.exec("PRAGMA user_version = " + std::to_string(target));
    connection.commit();
  } catch (...) {
    endTransaction(connection, TransactionEnd::RollBack);
    throw;
  }
  endTransaction(connection, TransactionEnd::Committed);
}

void Driver::endTransaction(detail::Connection& connection, TransactionEnd end) noexcept {
  if (end == TransactionEnd::RollBack && !connection.rollback()) {
    // Still inside a transaction that SQLite would not undo: drop the connection, which
    // rolls back for certain; the next statement opens a new one.
    if (&connection == writer_.get()) {
      writer_.reset();
      schemaReady_.store(false, std::memory_order_release);
    }
  }
  transaction_.rollbackOnly = false;
  owner_.store(std::thread::id{}, std::memory_order_release);
}

detail::Connection& Driver::writerLocked() {
  if (closed_.load(std::memory_order_acquire)) throw SqlError("The database is closed");
  if (!writer_) openWriter();
  return *writer_;
}

void Driver::ensureSchemaReady() {
  if (schemaReady_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(writerMutex_);
  writerLocked();
}

detail::Connection& Driver::readerLocked() {
  if (closed_.load(std::memory_order_acquire)) throw SqlError("The database is closed");
  if (!reader_) {
    refuseLinks(file_);
    auto reader = std::make_unique<detail::Connection>(file_, true, options_.busyTimeoutMs);
    reader->exec("PRAGMA foreign_keys = OFF");
    const auto version = reader->userVersion();
    if (version != schema_.version()) {
      throw SqlError("Database schema version " + std::to_string(version) + " found where " +
                     std::to_string(schema_.version()) + " was set up");
    }
    reader_ = std::move(reader);
  }
  return *reader_;
}

void Driver::checkTransactionAlive(detail::Connection& connection) {
  // Some failures (disk full, I/O errors) make SQLite roll back on its own; later
  // statements would then commit one by one outside the transaction.
  if (connection.autocommit()) {
    transaction_.rollbackOnly = true;
    throw SqlError("The transaction was rolled back after a failed statement");
  }
}

std::int64_t Driver::executeOn(detail::Connection& connection, const StatementInfo& statement, Binder binder) {
  if (ownsTransaction()) checkTransactionAlive(connection);
  detail::StatementUse use(connection, statement);
  if (binder) {
    Statement bound(use.get());
    binder(bound);
  }
  sqlite3* db = connection.handle();
  const auto before = sqlite3_total_changes64(db);
  for (;;) {
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) connection.fail(statement.name);
  }
  return sqlite3_total_changes64(db) - before;
}

void Driver::queryOn(detail::Connection& connection, const StatementInfo& statement, Binder binder,
                     FunctionRef<void(Cursor&)> read) {
  if (ownsTransaction()) checkTransactionAlive(connection);
  detail::StatementUse use(connection, statement);
  if (binder) {
    Statement bound(use.get());
    binder(bound);
  }
  Cursor cursor(use.get(), statement.name);
  read(cursor);
}

std::int64_t Driver::execute(const StatementInfo& statement, Binder binder) {
  if (ownsTransaction()) return executeOn(*writer_, statement, binder);
  std::lock_guard lock(writerMutex_);
  return executeOn(writerLocked(), statement, binder);
}

std::int64_t Driver::execute(std::string_view sql) { return execute(StatementInfo{std::nullopt, sql, 0, {}, sql}); }

void Driver::runQuery(const StatementInfo& statement, Binder binder, FunctionRef<void(Cursor&)> read) {
  if (ownsTransaction()) {
    queryOn(*writer_, statement, binder, read);
    return;
  }
  ensureSchemaReady();
  std::lock_guard lock(readerMutex_);
  queryOn(readerLocked(), statement, binder, read);
}

void Driver::runTransaction(Enclosing enclosing, FunctionRef<void()> body) {
  if (ownsTransaction()) {
    if (enclosing == Enclosing::Refuse) throw SqlError("A transaction is already open on this thread");
    try {
      body();
    } catch (...) {
      transaction_.rollbackOnly = true;
      throw;
    }
    return;
  }

  std::unique_lock lock(writerMutex_);
  detail::Connection& connection = writerLocked();
  connection.begin();
  transaction_ = TransactionState{};
  owner_.store(std::this_thread::get_id(), std::memory_order_release);
  try {
    body();
    if (transaction_.rollbackOnly) {
      throw SqlError("The transaction was rolled back because a joined transaction failed");
    }
    checkTransactionAlive(connection);
    connection.commit();
  } catch (...) {
    endTransaction(connection, TransactionEnd::RollBack);
    throw;
  }
  auto changed = std::move(transaction_.changedTables);
  transaction_.changedTables.clear();
  endTransaction(connection, TransactionEnd::Committed);
  lock.unlock();
  if (!changed.empty()) listeners_->notify(std::span<const std::string>(changed));
}

ListenerHandle Driver::addListener(std::span<const std::string_view> tables, std::function<void()> listener) {
  const auto id = listeners_->add(tables, std::move(listener));
  return ListenerHandle(listeners_, id);
}

void Driver::notifyListeners(std::span<const std::string_view> tables) {
  if (listeners_->empty()) return;
  if (ownsTransaction()) {
    auto& changed = transaction_.changedTables;
    for (const auto& table : tables) {
      if (std::find(changed.begin(), changed.end(), table) == changed.end()) changed.emplace_back(table);
    }
    return;
  }
  listeners_->notify(tables);
}

void Driver::truncateLog() {
  if (ownsTransaction()) throw SqlError("Cannot empty the write-ahead log inside a transaction");
  // With the reader held too: a checkpoint cannot empty a log that a read still uses.
  std::scoped_lock lock(writerMutex_, readerMutex_);
  detail::Connection& writer = writerLocked();
  if (sqlite3_wal_checkpoint_v2(writer.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
    writer.fail("wal_checkpoint(TRUNCATE)");
  }
}

void Driver::close() {
  if (ownsTransaction()) throw SqlError("Cannot close the database inside a transaction");
  std::scoped_lock lock(writerMutex_, readerMutex_);
  closed_.store(true, std::memory_order_release);
  reader_.reset();
  writer_.reset();
}

}  // namespace talvora::platform::sql
