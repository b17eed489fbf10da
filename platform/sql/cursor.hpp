#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace talvora::platform::sql {

// Reading side of a running query: next() moves to the following row; columns count from 0.
// Reading is typed and strict: a TEXT column yields only text and an INTEGER column only
// integers; the require forms fail with UnexpectedNullError on NULL.
class Cursor {
 public:
  Cursor(sqlite3_stmt* statement, std::string_view statementName) noexcept
      : statement_(statement), name_(statementName) {}

  bool next();

  bool isNull(int column) const;
  std::optional<std::string> getText(int column) const;
  std::optional<std::int64_t> getInt64(int column) const;
  std::string requireText(int column) const;
  std::int64_t requireInt64(int column) const;

 private:
  [[noreturn]] void failType(int column, const char* wanted) const;
  [[noreturn]] void failNull(int column) const;
  std::string describe(int column) const;

  sqlite3_stmt* statement_;
  std::string_view name_;
};

}  // namespace talvora::platform::sql
