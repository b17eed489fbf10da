/*
 * Checks the SQL generator from source text to emitted file names. Small SQL sources go through
 * the parser and the model builder, and the tests look at the inferred types, the kept statement
 * texts, the error messages and the migration order. modelOf is the shared way in for the tests
 * that need a whole model, while the test of statement texts calls the parser alone. kTable is the
 * schema behind most cases, so a change to its columns or its number of lines changes expected
 * values in several tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sqlgen/analysis.hpp"
#include "tools/sqlgen/cpp_emitter.hpp"
#include "tools/sqlgen/generator_error.hpp"
#include "tools/sqlgen/sq_source.hpp"

namespace talvora::tools::sqlgen {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const char* const kTable =
    "CREATE TABLE item (\n"
    "  id TEXT NOT NULL PRIMARY KEY,\n"
    "  n INTEGER,\n"
    "  value TEXT NOT NULL DEFAULT 'x'\n"
    ");\n";

// Parses and builds in one call, so a GeneratorError from either step reaches the caller. The
// query source is named Item.sq, a name the expected messages and the record name Item rely on.
// Migrations are handed on in the order given, unsorted.
DatabaseModel modelOf(const std::string& sq, const std::vector<std::pair<std::string, std::string>>& sqm = {}) {
  std::vector<SourceFile> migrations;
  for (const auto& [name, text] : sqm) migrations.push_back(parseSourceFile(name, text, false));
  return buildModel({parseSourceFile("Item.sq", sq, true)}, migrations);
}

// Flattens a list to one comparable string, with ? marking a nullable value: a nullable integer n
// gives "n:int?". A result without a name starts with the colon, as in ":int", and every type
// other than Text prints as int.
std::string describe(const std::vector<TypedName>& values) {
  std::string out;
  for (const auto& value : values) {
    if (!out.empty()) out += ", ";
    out += value.name + ":" + (value.type == ColumnType::Text ? "text" : "int") + (value.nullable ? "?" : "");
  }
  return out;
}

TEST(SqlGen, InfersParametersAndResultsFromTheColumns) {
  struct Case {
    const char* sql;
    const char* parameters;
    ResultShape shape;
    const char* results;
    const char* record;
  };
  // All columns in table order give the table's own record, Item; another choice or order gives a
  // record named after the label q, and a single column gives a scalar without a record. A
  // parameter takes the name of the column it meets, with underscores added where needed: value
  // becomes value_, a second id becomes id_, and LIMIT and OFFSET, which meet no column, become
  // value_ and value__. The literal 7 takes no parameter, and the semicolon inside 'a;b' does not
  // end the statement.
  const Case cases[] = {
      {"SELECT item.id, item.n, item.value FROM item WHERE id = ?", "id:text", ResultShape::TableRow,
       "id:text, n:int?, value:text", "Item"},
      {"SELECT id, MAX(n) AS top FROM item GROUP BY id", "", ResultShape::QueryRow, "id:text, top:int?", "Q"},
      {"SELECT COUNT(*) FROM item WHERE n > ? LIMIT ? OFFSET ?", "n:int?, value_:int, value__:int", ResultShape::Scalar,
       ":int", ""},
      {"SELECT value FROM item WHERE ? = id AND value = 'a;b'", "id:text", ResultShape::Scalar, "value:text", ""},
      {"SELECT n, id FROM item", "", ResultShape::QueryRow, "n:int?, id:text", "Q"},
      {"INSERT OR REPLACE INTO item(id, value, n) VALUES (?, ?, 7)", "id:text, value_:text", ResultShape::None, "", ""},
      {"UPDATE item SET n = ?, value = 'v' WHERE id = ? OR id = ?", "n:int?, id:text, id_:text", ResultShape::None, "",
       ""},
      {"DELETE FROM item WHERE item.n <= ?", "n:int?", ResultShape::None, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto model = modelOf(std::string(kTable) + "q:\n" + c.sql + ";\n");
    const Query& query = model.groups.at(0).queries.at(0);
    EXPECT_EQ(describe(query.parameters), c.parameters);
    EXPECT_EQ(query.shape, c.shape);
    EXPECT_EQ(describe(query.results), c.results);
    EXPECT_EQ(query.recordName, c.record);
    EXPECT_THAT(query.tables, ElementsAre("item"));
  }
}

TEST(SqlGen, KeepsStatementTextsAsWrittenWithTheirComments) {
  // The blank line cuts the header comment off from byId, while the two comment lines directly
  // above the label become its doc. Mixed line endings, trailing blanks and a label on the same
  // line as its statement are all in this one source.
  const auto file = parseSourceFile("Item.sq",
                                    std::string(kTable) +
                                        "\r\n-- header, not attached\r\n\r\n"
                                        "-- Rows by id.\r\n"
                                        "-- Second line.\r\n"
                                        "byId:\r\n"
                                        "SELECT value FROM item   \r\n"
                                        "WHERE id = ?  ;\r\n"
                                        "after: DELETE FROM item;",
                                    true);
  // Stops the test here on a wrong count, since the lines below index the vector.
  ASSERT_EQ(file.statements.size(), 3u);
  EXPECT_EQ(file.statements[0].text.substr(0, 18), "CREATE TABLE item ");
  EXPECT_EQ(file.statements[1].label, "byId");
  EXPECT_THAT(file.statements[1].doc, ElementsAre("Rows by id.", "Second line."));
  // CRLF becomes a plain newline, and the blanks at the line end and before the semicolon are
  // dropped, as is the semicolon itself.
  EXPECT_EQ(file.statements[1].text, "SELECT value FROM item\nWHERE id = ?");
  EXPECT_EQ(file.statements[2].label, "after");
  EXPECT_EQ(file.statements[2].text, "DELETE FROM item");
  EXPECT_TRUE(file.statements[2].doc.empty());
}

TEST(SqlGen, RefusesSourcesItCannotTypeWithTheirPlace) {
  struct Case {
    std::string sq;
    std::vector<std::pair<std::string, std::string>> sqm;
    const char* message;
  };
  const std::string t = kTable;  // five lines
  const Case cases[] = {
      {t + "q:\nSELECT nope FROM item;\n", {}, "Item.sq:7: unknown column nope"},
      {t + "q:\nSELECT id FROM missing;\n", {}, "unknown table missing"},
      {t + "q:\nSELECT id FROM item WHERE length(id) > ?;\n", {}, "cannot tell the type of parameter 1"},
      {t + "q:\nSELECT id FROM item WHERE id = :id;\n", {}, "named parameters are not supported"},
      {t + "q:\nSELECT * FROM item;\n", {}, "instead of *"},
      {t + "q:\nSELECT id, COUNT(*) FROM item;\n", {}, "needs a usable name"},
      {t + "q:\nSELECT id FROM item\n", {}, "does not end with ;"},
      {t + "DELETE FROM item;\n", {}, "without a label must be CREATE TABLE or CREATE INDEX"},
      {t + "q:\nSELECT id FROM item;\nq:\nSELECT n FROM item;\n", {}, "a second statement named q"},
      {"CREATE TABLE r (x REAL NOT NULL);\n", {}, "not supported"},
      {"CREATE TABLE r (default TEXT);\n", {}, "cannot be a field name"},
      {t,
       {{"1.sqm", "CREATE TABLE item (id TEXT);"}},
       "1.sqm:1: CREATE TABLE item differs from the statement in Item.sq"},
      {t, {{"1.sqm", "DELETE FROM item;"}, {"3.sqm", "DELETE FROM item;"}}, "migration from version 2 is missing"},
      {t, {{"1.sqm", "q:\nDELETE FROM item;"}}, "plain statements, not labels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      modelOf(c.sq, c.sqm);
      // Reached when nothing was thrown. The failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const GeneratorError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(SqlGen, MigrationsSetTheVersionAndTheOutputsAreTheListedFiles) {
  // The migrations are passed in reverse to show that the model sorts them by number. 1.sqm may
  // repeat the CREATE TABLE because its text equals the one in Item.sq.
  const auto model = modelOf(kTable, {{"2.sqm", "DELETE FROM item;"}, {"1.sqm", std::string(kTable)}});
  // One above the highest migration: 2.sqm leads from version 2 to 3.
  EXPECT_EQ(model.version, 3);
  ASSERT_EQ(model.migrations.size(), 2u);
  EXPECT_EQ(model.migrations[0].fromVersion, 1);
  EXPECT_THAT(model.migrations[1].statements, ElementsAre("DELETE FROM item"));

  const EmitOptions options{"app::db", "AppDatabase", "impl", "app/db"};
  std::vector<std::string> emitted;
  for (const auto& file : emitCpp(model, options)) emitted.push_back(file.name);
  // outputNames works from the source names alone, without a model, and must agree with the
  // emitter in both names and order.
  EXPECT_EQ(emitted, outputNames({"Item"}, options));
  EXPECT_THAT(emitted, ElementsAre("item_queries.hpp", "item_queries.cpp", "app_database.hpp", "app_database_impl.hpp",
                                   "app_database_impl.cpp"));
}

}  // namespace
}  // namespace talvora::tools::sqlgen
