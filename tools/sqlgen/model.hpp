#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace talvora::tools::sqlgen {

enum class ColumnType { Text, Integer };

struct Column {
  std::string name;
  ColumnType type = ColumnType::Text;
  bool nullable = true;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::string createSql;
  std::string file;
  int line = 0;

  const Column* find(const std::string& column) const;
};

struct Index {
  std::string name;
  std::string table;
  std::string createSql;
};

// A value a query binds or returns, named as the generated code names it.
struct TypedName {
  std::string name;
  ColumnType type = ColumnType::Text;
  bool nullable = false;
};

enum class QueryKind { Select, Modify };
// Scalar: one column, returned as its value; TableRow: every column of the table in table
// order, returned as the table's record; QueryRow: a record named after the query.
enum class ResultShape { None, Scalar, TableRow, QueryRow };

struct Query {
  std::string name;
  std::vector<std::string> doc;
  std::string sql;
  QueryKind kind = QueryKind::Select;
  std::vector<std::string> tables;
  std::vector<TypedName> parameters;
  std::vector<TypedName> results;
  ResultShape shape = ResultShape::None;
  std::string recordName;
  std::int32_t identifier = 0;
};

// One .sq file: its tables (in the order written) and labelled statements.
struct QueryGroup {
  std::string stem;        // "Outbox"
  std::string className;   // "OutboxQueries"
  std::string fileBase;    // "outbox_queries"
  std::string getterName;  // "outboxQueries"
  std::string sourceFile;
  std::vector<std::string> tables;
  std::vector<Query> queries;
};

// The statements of one N.sqm file: they move a file from version N to N + 1.
struct Migration {
  std::int64_t fromVersion = 0;
  std::vector<std::string> statements;
};

struct DatabaseModel {
  std::map<std::string, Table> tables;
  std::vector<std::string> tableOrder;
  std::vector<Index> indexes;
  std::vector<QueryGroup> groups;
  std::vector<Migration> migrations;  // ascending
  std::int64_t version = 1;
};

}  // namespace talvora::tools::sqlgen
