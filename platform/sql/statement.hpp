#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct sqlite3_stmt;

namespace talvora::platform::sql {

// Binding side of a prepared statement. Parameters are the statement's "?" from left to
// right, counted from 0. Bound text is not copied: it must stay alive until the statement
// has run, which holds for every binder the driver calls.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* statement) noexcept : statement_(statement) {}

  void bindText(int index, std::string_view value);
  void bindOptionalText(int index, std::optional<std::string_view> value);
  void bindInt64(int index, std::int64_t value);
  void bindOptionalInt64(int index, std::optional<std::int64_t> value);
  void bindNull(int index);

 private:
  void check(int rc, int index);
  sqlite3_stmt* statement_;
};

}  // namespace talvora::platform::sql
