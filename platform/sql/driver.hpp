#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/function_ref.hpp"
#include "platform/sql/change_listeners.hpp"
#include "platform/sql/cursor.hpp"
#include "platform/sql/schema.hpp"
#include "platform/sql/statement.hpp"
#include "platform/sql/statement_info.hpp"

namespace talvora::platform::sql {

namespace detail {
class Connection;

// A coroutine's result: a body returning one would only be created, never run, inside the
// transaction.
template <class T>
inline constexpr bool isAwaitable = requires(T& t) {
  t.await_ready();
};
// A body returning nothing is no coroutine (and void& cannot be formed).
template <>
inline constexpr bool isAwaitable<void> = false;
}  // namespace detail

// What a transaction does when this thread already has one open.
enum class Enclosing {
  Join,    // the body joins the open transaction
  Refuse,  // the call fails
};

struct DriverOptions {
  int busyTimeoutMs = 5000;
};

using Binder = FunctionRef<void(Statement&)>;

// The SQLite driver. The file is opened at the first statement, not before. One connection
// serves writes and transactions, a read-only one serves reads issued outside a
// transaction; each is used by one thread at a time, and statements wait for their
// connection. Every new connection brings the file to the schema's version first (in one
// transaction on the writer; the reader only checks it and opens after the writer).
//
// The API is synchronous: callers run it on a worker thread or, for short statements, on
// their own. A transaction belongs to the thread that opened it and its body runs there to
// the end, so a coroutine can never leave a transaction open across a suspension.
class Driver {
 public:
  Driver(const Schema& schema, std::filesystem::path file, std::vector<AfterVersion> callbacks = {},
         DriverOptions options = {});
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  const std::filesystem::path& file() const noexcept { return file_; }

  // Runs a modifying statement; returns the number of rows it inserted, changed or deleted.
  std::int64_t execute(const StatementInfo& statement, Binder binder = {});
  // Runs a statement without parameters and without a cached form.
  std::int64_t execute(std::string_view sql);

  // Runs a query: read gets the cursor before the first row and returns the result.
  template <class Read>
  auto executeQuery(const StatementInfo& statement, Binder binder, Read&& read)
      -> std::invoke_result_t<Read&, Cursor&> {
    std::optional<std::invoke_result_t<Read&, Cursor&>> result;
    auto readInto = [&](Cursor& cursor) { result.emplace(read(cursor)); };
    runQuery(statement, binder, readInto);
    return std::move(*result);
  }
  template <class Read>
  auto executeQuery(std::string_view sql, Read&& read) -> std::invoke_result_t<Read&, Cursor&> {
    return executeQuery(StatementInfo{std::nullopt, sql, 0, {}, sql}, {}, read);
  }

  // Runs body in a transaction on this thread. Inside an open transaction of this thread
  // the body joins it, or the call fails (Enclosing::Refuse). The outermost body
  // commits when it returns and rolls back when it throws (the exception passes). When a
  // joined body threw and the outer body went on, the whole transaction rolls back and the
  // outermost call fails: committing half of it would lose the failed part silently.
  template <class Body>
  void transaction(Enclosing enclosing, Body&& body) {
    static_assert(!detail::isAwaitable<std::invoke_result_t<Body&>>,
                  "a transaction body runs whole on one thread: it cannot be a coroutine");
    runTransaction(enclosing, body);
  }
  bool isInTransaction() const noexcept { return ownsTransaction(); }

  // Change listeners by table name. A change inside a transaction is announced after the
  // commit, and not at all when it rolls back.
  ListenerHandle addListener(std::span<const std::string_view> tables, std::function<void()> listener);
  void notifyListeners(std::span<const std::string_view> tables);

  // Copies every page the write-ahead log holds into the file and empties the log, after
  // the reads in progress; with deleted rows overwritten (the writer's setting), nothing
  // deleted before is left in the file, its log or the log's index. Fails (SqlError) inside
  // a transaction, or when another process's reader keeps the log busy past the busy time-out.
  void truncateLog();

  // Closes both connections; any later statement fails.
  void close();

 private:
  struct TransactionState {
    bool rollbackOnly = false;
    std::vector<std::string> changedTables;
  };

  bool ownsTransaction() const noexcept { return owner_.load(std::memory_order_acquire) == std::this_thread::get_id(); }
  void runTransaction(Enclosing enclosing, FunctionRef<void()> body);
  void runQuery(const StatementInfo& statement, Binder binder, FunctionRef<void(Cursor&)> read);
  std::int64_t executeOn(detail::Connection& connection, const StatementInfo& statement, Binder binder);
  void queryOn(detail::Connection& connection, const StatementInfo& statement, Binder binder,
               FunctionRef<void(Cursor&)> read);
  void checkTransactionAlive(detail::Connection& connection);
  detail::Connection& writerLocked();
  detail::Connection& readerLocked();
  void ensureSchemaReady();
  void openWriter();
  void bringToSchemaVersion(detail::Connection& connection);
  enum class TransactionEnd { Committed, RollBack };
  void endTransaction(detail::Connection& connection, TransactionEnd end) noexcept;

  const Schema& schema_;
  const std::filesystem::path file_;
  const std::vector<AfterVersion> callbacks_;
  const DriverOptions options_;

  std::mutex writerMutex_;
  std::mutex readerMutex_;
  std::unique_ptr<detail::Connection> writer_;
  std::unique_ptr<detail::Connection> reader_;
  std::atomic<bool> schemaReady_{false};
  std::atomic<bool> closed_{false};
  std::atomic<std::thread::id> owner_{};
  TransactionState transaction_;  // used only by the owner thread
  std::shared_ptr<detail::ListenerRegistry> listeners_;
};

}  // namespace talvora::platform::sql
