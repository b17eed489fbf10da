#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/sql/statement_info.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace talvora::platform::sql::detail {

// One SQLite connection with its cache of prepared statements. Not thread-safe: the driver
// lets one thread at a time use it.
class Connection {
 public:
  Connection(const std::filesystem::path& file, bool readOnly, int busyTimeoutMs);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const noexcept { return db_; }

  // The prepared form of the statement: from the cache when it has an identifier (owned
  // stays false), otherwise freshly prepared for the caller to finalize.
  sqlite3_stmt* acquire(const StatementInfo& info, bool& owned);

  // Runs a statement without parameters to its end.
  void exec(std::string_view sql);
  std::int64_t userVersion();
  // The first column of the first row as text ("" when there is none).
  std::string queryText(std::string_view sql);

  void begin();
  void commit();
  // False when SQLite could not roll back; the connection should then be dropped.
  bool rollback() noexcept;
  bool autocommit() const noexcept;

  [[noreturn]] void fail(std::string_view what) const;

 private:
  // A cached statement is kept for the life of the connection; SQLite plans it so.
  enum class Lifetime { OneRun, Cached };
  sqlite3_stmt* prepare(const StatementInfo& info, Lifetime lifetime);
  void runControl(sqlite3_stmt*& statement, std::string_view sql);

  struct Cached {
    std::string sql;
    sqlite3_stmt* statement = nullptr;
  };

  sqlite3* db_ = nullptr;
  std::unordered_map<int, Cached> cache_;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
};

// Resets a statement when its run ends, so that no binding or open read outlives the call;
// finalizes one that is not cached.
class StatementUse {
 public:
  StatementUse(Connection& connection, const StatementInfo& info) : statement_(connection.acquire(info, owned_)) {}
  ~StatementUse();
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  sqlite3_stmt* get() const noexcept { return statement_; }

 private:
  bool owned_ = false;
  sqlite3_stmt* statement_;
};

}  // namespace talvora::platform::sql::detail
