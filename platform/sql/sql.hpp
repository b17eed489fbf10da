#pragma once
// The SQLite driver: a lazily opened database file with one writer and one read-only
// connection, schema versions kept in user_version, thread-bound transactions that nest by
// joining, cached prepared statements, typed binding and reading, query objects and
// change listeners. Generated query groups build on it.

#include "platform/sql/change_listeners.hpp"
#include "platform/sql/cursor.hpp"
#include "platform/sql/driver.hpp"
#include "platform/sql/query.hpp"
#include "platform/sql/schema.hpp"
#include "platform/sql/sql_error.hpp"
#include "platform/sql/statement.hpp"
#include "platform/sql/statement_info.hpp"
#include "platform/sql/transacter.hpp"
