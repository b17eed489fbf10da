#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/change_listeners.hpp"
#include "platform/sql/cursor.hpp"
#include "platform/sql/driver.hpp"
#include "platform/sql/sql_error.hpp"
#include "platform/sql/statement.hpp"
#include "platform/sql/statement_info.hpp"

namespace talvora::platform::sql {

// A selecting statement with its parameters, not yet run. Each execute runs the statement
// again, on the calling thread, and maps every row with the mapper.
template <class T>
class Query {
 public:
  using BindFn = std::function<void(Statement&)>;
  using MapFn = std::function<T(Cursor&)>;

  Query(Driver& driver, const StatementInfo& statement, BindFn binder, MapFn mapper)
      : driver_(&driver), statement_(&statement), binder_(std::move(binder)), mapper_(std::move(mapper)) {}

  // Every row, in the statement's order.
  std::vector<T> executeAsList() const {
    auto read = [this](Cursor& cursor) {
      std::vector<T> rows;
      while (cursor.next()) rows.push_back(mapper_(cursor));
      return rows;
    };
    return driver_->executeQuery(*statement_, binder(), read);
  }

  // Exactly one row; fails on none and on more than one.
  T executeAsOne() const {
    auto row = executeAsOneOrNull();
    if (!row) throw SqlError(std::string(statement_->name) + " returned no row");
    return std::move(*row);
  }

  // One row or none; fails on more than one.
  std::optional<T> executeAsOneOrNull() const {
    auto read = [this](Cursor& cursor) -> std::optional<T> {
      if (!cursor.next()) return std::nullopt;
      std::optional<T> row(mapper_(cursor));
      if (cursor.next()) throw SqlError(std::string(statement_->name) + " returned more than one row");
      return row;
    };
    return driver_->executeQuery(*statement_, binder(), read);
  }

  // Called after every change of one of the statement's tables.
  ListenerHandle addListener(std::function<void()> listener) const {
    return driver_->addListener(statement_->tables, std::move(listener));
  }

  const StatementInfo& statement() const noexcept { return *statement_; }

 private:
  Binder binder() const { return binder_ ? Binder(binder_) : Binder(); }

  Driver* driver_;
  const StatementInfo* statement_;
  BindFn binder_;
  MapFn mapper_;
};

}  // namespace talvora::platform::sql
