/*
 * Turns parsed SQL source files into the database model that code is generated from: tables,
 * indexes, typed queries and migrations. buildModel goes over the query files twice, first for the
 * unlabelled CREATE statements and then for the labelled ones, because typing a query needs the
 * tables of the whole set. Each labelled statement gets its own QueryAnalyser, which matches
 * patterns in the token list rather than parsing the full SQL grammar, and reports what it cannot
 * type as an error instead of guessing. Migrations come last, since their CREATE TABLE text is
 * compared with the finished tables. Errors do not return to the caller, so a model that comes
 * back has passed these checks.
 */
#include "tools/sqlgen/analysis.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "tools/sqlgen/generator_error.hpp"

namespace talvora::tools::sqlgen {

namespace {

// Matching is case-sensitive, as in C++: "class" is refused or renamed, "Class" passes. The set is
// built on the first call and shared afterwards.
const std::set<std::string>& cppKeywords() {
  static const std::set<std::string> words = {
      "alignas",     "alignof",   "and",        "and_eq",    "asm",      "auto",         "bitand",
      "bitor",       "bool",      "break",      "case",      "catch",    "char",         "char8_t",
      "char16_t",    "char32_t",  "class",      "compl",     "concept",  "const",        "consteval",
      "constexpr",   "constinit", "const_cast", "continue",  "co_await", "co_return",    "co_yield",
      "decltype",    "default",   "delete",     "do",        "double",   "dynamic_cast", "else",
      "enum",        "explicit",  "export",     "extern",    "false",    "float",        "for",
      "friend",      "goto",      "if",         "inline",    "int",      "long",         "mutable",
      "namespace",   "new",       "noexcept",   "not",       "not_eq",   "nullptr",      "operator",
      "or",          "or_eq",     "private",    "protected", "public",   "register",     "reinterpret_cast",
      "requires",    "return",    "short",      "signed",    "sizeof",   "static",       "static_assert",
      "static_cast", "struct",    "switch",     "template",  "this",     "thread_local", "throw",
      "true",        "try",       "typedef",    "typeid",    "typename", "union",        "unsigned",
      "using",       "virtual",   "void",       "volatile",  "wchar_t",  "while",        "xor",
      "xor_eq"};
  return words;
}

// Names the generated method bodies use for their own locals, and "value", the name of a
// parameter that is not compared with a column.
const std::set<std::string>& generatedLocals() {
  // A parameter with one of these names gets an underscore in inferParameters, so a column
  // "cursor" gives the parameter "cursor_". The column itself keeps its name, because fields are
  // checked against the keywords alone. A new local in the generated methods belongs in this list
  // too, or a parameter of the same name would clash with it.
  static const std::set<std::string> words = {"bind",   "map",   "changed", "statement", "mapper",
                                              "cursor", "toRow", "Row",     "driver",    "value"};
  return words;
}

using Range = std::pair<std::size_t, std::size_t>;  // [first, last)

// Holds references, so the file path and the statement must outlive it. Both error functions are
// marked noreturn, which lets functions such as matchingParen and affinity end in an error call
// without a return value.
struct Context {
  const std::string& file;
  const SourceStatement& statement;
  [[noreturn]] void error(const std::string& message) const { fail(file, statement.line, message); }
  [[noreturn]] void error(const Token& token, const std::string& message) const { fail(file, token.line, message); }
};

// The token at open must be "(", otherwise the depth count starts wrong. For "( a ( b ) )" with
// open at 0, the depth goes 1, 2, 1, 0 and the result is 5.
std::size_t matchingParen(const Context& ctx, const std::vector<Token>& tokens, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    if (tokens[i].is("(")) ++depth;
    if (tokens[i].is(")") && --depth == 0) return i;
  }
  // Reached when the tokens run out with the depth still above zero; the error points at the
  // opening parenthesis, not at the end of the statement.
  ctx.error(tokens[open], "unbalanced parentheses");
}

// Splits at the commas outside parentheses, so "a, f(b, c)" gives two parts, [0, 1) and [2, 8).
// Two commas in a row give an empty part with first equal to last, which callers have to expect
// before they read its tokens. An empty range gives no parts.
std::vector<Range> splitTopLevel(const std::vector<Token>& tokens, Range range) {
  std::vector<Range> parts;
  int depth = 0;
  std::size_t start = range.first;
  for (std::size_t i = range.first; i < range.second; ++i) {
    if (tokens[i].is("(")) ++depth;
    if (tokens[i].is(")")) --depth;
    if (depth == 0 && tokens[i].is(",")) {
      parts.emplace_back(start, i);
      start = i + 1;
    }
  }
  // After a trailing comma start equals the end of the range, so no empty part is added for it.
  if (start < range.second) parts.emplace_back(start, range.second);
  return parts;
}

// Looks for fragments anywhere in the upper-cased type, so BIGINT is Integer and VARCHAR is Text.
// INT is tested first, as in SQLite's own affinity rules, which makes a type holding both INT and
// CHAR an Integer. Types such as REAL or BLOB end in the error.
ColumnType affinity(const Context& ctx, const std::string& declared, const Token& at) {
  std::string upper;
  for (char c : declared) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("INT") != std::string::npos) return ColumnType::Integer;
  if (upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
      upper.find("TEXT") != std::string::npos) {
    return ColumnType::Text;
  }
  ctx.error(at, "column type '" + declared + "' is not supported; use TEXT or INTEGER");
}

// Relies on isCreate having matched the first two tokens, so reading starts at the third. The
// statement text is kept whole in createSql, which buildModel later compares with the migrations.
Table parseCreateTable(const Context& ctx) {
  const auto& t = ctx.statement.tokens;
  std::size_t i = 2;  // CREATE TABLE
  if (i + 2 < t.size() && t[i].isWord("IF") && t[i + 1].isWord("NOT") && t[i + 2].isWord("EXISTS")) i += 3;
  if (i >= t.size() || !t[i].isName()) ctx.error("CREATE TABLE needs a table name");
  Table table;
  table.name = t[i].text;
  table.createSql = ctx.statement.text;
  table.file = ctx.file;
  table.line = ctx.statement.line;
  ++i;
  if (i >= t.size() || !t[i].is("(")) ctx.error("CREATE TABLE " + table.name + " needs its columns");
  const std::size_t close = matchingParen(ctx, t, i);
  // A part that opens with one of these words is a constraint on the table and adds no column. The
  // word lists are in upper case, so tokens go through upperOf before the lookup.
  static const std::set<std::string> tableConstraints = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
  static const std::set<std::string> columnConstraints = {
      "CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT", "COLLATE", "REFERENCES", "GENERATED", "AS"};
  auto upperOf = [](const Token& token) {
    std::string s;
    for (char c : token.text) s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (auto [first, last] : splitTopLevel(t, {i + 1, close})) {
    if (first == last) ctx.error(t[first], "empty column definition in " + table.name);
    if (t[first].kind == TokenKind::Word && tableConstraints.count(upperOf(t[first]))) continue;
    if (!t[first].isName()) ctx.error(t[first], "expected a column name in " + table.name);
    Column column;
    column.name = t[first].text;
    std::string declared;
    std::size_t k = first + 1;
    // The type is the run of words before the first constraint or parenthesis: "UNSIGNED BIG INT
    // NOT NULL" gives "UNSIGNED BIG INT", and "VARCHAR(20)" gives "VARCHAR", with the length left
    // for the loop below to skip.
    while (k < last && t[k].kind == TokenKind::Word && !columnConstraints.count(upperOf(t[k]))) {
      if (!declared.empty()) declared += ' ';
      declared += t[k].text;
      ++k;
    }
    if (declared.empty()) ctx.error(t[first], "column " + column.name + " needs a type");
    column.type = affinity(ctx, declared, t[first]);
    bool notNull = false;
    bool primaryKey = false;
    int depth = 0;
    // Words inside parentheses are passed over, so the NOT NULL in CHECK (a IS NOT NULL) does not
    // make the column non-null.
    for (; k < last; ++k) {
      if (t[k].is("(")) ++depth;
      if (t[k].is(")")) --depth;
      if (depth != 0) continue;
      if (t[k].isWord("NOT") && k + 1 < last && t[k + 1].isWord("NULL")) notNull = true;
      if (t[k].isWord("PRIMARY")) primaryKey = true;
    }
    // INTEGER PRIMARY KEY is the row id and never NULL; other keys may be, unless declared.
    column.nullable = !(notNull || (primaryKey && upperOf(t[first + 1]) == "INTEGER"));
    if (table.find(column.name)) ctx.error(t[first], "column " + column.name + " appears twice");
    table.columns.push_back(std::move(column));
  }
  if (table.columns.empty()) ctx.error("table " + table.name + " has no columns");
  return table;
}

// Takes just the names and keeps the rest as text. Whether the table exists is not known yet, as
// it may be declared in a later file; buildModel checks it in its second pass.
Index parseCreateIndex(const Context& ctx) {
  const auto& t = ctx.statement.tokens;
  std::size_t i = 1;
  if (t[i].isWord("UNIQUE")) ++i;
  ++i;  // INDEX
  if (i + 2 < t.size() && t[i].isWord("IF") && t[i + 1].isWord("NOT") && t[i + 2].isWord("EXISTS")) i += 3;
  if (i + 2 >= t.size() || !t[i].isName() || !t[i + 1].isWord("ON") || !t[i + 2].isName()) {
    ctx.error("expected CREATE INDEX name ON table(...)");
  }
  return Index{t[i].text, t[i + 2].text, ctx.statement.text};
}

// CREATE UNIQUE INDEX counts as INDEX too. A true result guarantees the two leading tokens, which
// the parse functions above skip without checking.
bool isCreate(const SourceStatement& s, std::string_view what) {
  const auto& t = s.tokens;
  if (t.size() < 2 || !t[0].isWord("CREATE")) return false;
  if (t[1].isWord(what)) return true;
  return what == "INDEX" && t.size() > 2 && t[1].isWord("UNIQUE") && t[2].isWord("INDEX");
}

// Types one labelled statement. The list of tables is filled first, because the lookups for
// parameters and results search it; run is meant to be called once per object.
class QueryAnalyser {
 public:
  QueryAnalyser(const Context& ctx, const DatabaseModel& model) : ctx_(ctx), model_(model), t_(ctx.statement.tokens) {}

  Query run() {
    Query query;
    query.name = ctx_.statement.label;
    if (!isCppIdentifier(query.name)) ctx_.error("label " + query.name + " is not a usable name");
    query.doc = ctx_.statement.doc;
    query.sql = ctx_.statement.text;
    // Parameters are found by their "?" token later on, so another style would go unnoticed there
    // and has to be stopped here.
    for (const auto& token : t_) {
      if (token.is(":") || token.is("@") || token.is("$")) {
        ctx_.error(token, "named parameters are not supported; use ?");
      }
    }
    if (t_[0].isWord("SELECT")) {
      query.kind = QueryKind::Select;
    } else if (t_[0].isWord("INSERT") || t_[0].isWord("REPLACE") || t_[0].isWord("UPDATE") || t_[0].isWord("DELETE")) {
      query.kind = QueryKind::Modify;
    } else {
      ctx_.error(t_[0], "a labelled statement must be a SELECT, INSERT, REPLACE, UPDATE or DELETE");
    }
    // Must come before the two infer steps: resolve searches tables_, and inferResults takes its
    // first entry as the primary table.
    collectTables();
    query.tables = tables_;
    inferParameters(query);
    if (query.kind == QueryKind::Select) inferResults(query);
    return query;
  }

 private:
  // Scans the whole statement, subqueries included, and lists a table once, in order of first
  // mention. A keyword followed by something other than a name, such as the parenthesis of a
  // subquery, is skipped. Since names are checked against the model here, later lookups with at()
  // on tables_ entries find their table.
  void collectTables() {
    for (std::size_t i = 0; i + 1 < t_.size(); ++i) {
      if (!(t_[i].isWord("FROM") || t_[i].isWord("JOIN") || t_[i].isWord("INTO") || t_[i].isWord("UPDATE"))) {
        continue;
      }
      std::size_t k = i + 1;
      // In "UPDATE OR IGNORE note" the table stands two tokens further on. INSERT OR REPLACE needs
      // no such step, because its table is found through INTO.
      if (t_[i].isWord("UPDATE") && t_[k].isWord("OR")) k += 2;
      if (k >= t_.size() || !t_[k].isName()) continue;
      if (!model_.tables.count(t_[k].text)) ctx_.error(t_[k], "unknown table " + t_[k].text);
      if (std::find(tables_.begin(), tables_.end(), t_[k].text) == tables_.end()) tables_.push_back(t_[k].text);
    }
    if (tables_.empty()) ctx_.error("the statement names no table");
  }

  // A qualifier must be the table's own name; an alias is not in tables_ and ends in an error. The
  // result refers to the column inside the model, not to a copy, and inferResults relies on that
  // when it compares addresses.
  const Column& resolve(const Token& at, const std::string* qualifier, const std::string& name) {
    if (qualifier) {
      if (std::find(tables_.begin(), tables_.end(), *qualifier) == tables_.end()) {
        ctx_.error(at, "table " + *qualifier + " is not part of the statement");
      }
      const Column* column = model_.tables.at(*qualifier).find(name);
      if (!column) ctx_.error(at, "table " + *qualifier + " has no column " + name);
      return *column;
    }
    // The search goes on after a match, because a second table with the same column makes an
    // unqualified name ambiguous.
    const Column* found = nullptr;
    for (const auto& table : tables_) {
      if (const Column* column = model_.tables.at(table).find(name)) {
        if (found) ctx_.error(at, "column " + name + " is ambiguous");
        found = column;
      }
    }
    if (!found) ctx_.error(at, "unknown column " + name);
    return *found;
  }

  // A column reference ending at index `last` (inclusive): name or qualifier.name.
  const Column* columnEndingAt(std::size_t last) {
    // Null means the token is no name, for instance a literal or a closing parenthesis, and the
    // caller may try another rule. A name that matches no column does not give null but stops in
    // resolve.
    if (!t_[last].isName()) return nullptr;
    if (last >= 2 && t_[last - 1].is(".") && t_[last - 2].isName()) {
      return &resolve(t_[last], &t_[last - 2].text, t_[last].text);
    }
    return &resolve(t_[last], nullptr, t_[last].text);
  }
  // The mirror of columnEndingAt, for a column to the right of a parameter. An index past the end
  // gives null, so callers need not check it.
  const Column* columnStartingAt(std::size_t first) {
    if (first >= t_.size() || !t_[first].isName()) return nullptr;
    if (first + 2 < t_.size() && t_[first + 1].is(".") && t_[first + 2].isName()) {
      return &resolve(t_[first], &t_[first].text, t_[first + 2].text);
    }
    return &resolve(t_[first], nullptr, t_[first].text);
  }

  // The "=" also covers assignments, so the parameter in "SET title = ?" is typed like one in a
  // WHERE clause. LIKE, IN and BETWEEN are absent, so a "?" right after one of them gets no type
  // from the column before it.
  static bool isComparison(const Token& token) {
    static constexpr std::string_view ops[] = {"=", "==", "!=", "<>", "<", "<=", ">", ">="};
    return std::any_of(std::begin(ops), std::end(ops), [&](std::string_view op) { return token.is(op); });
  }

  // Pairs the VALUES items with the columns by position and records them under the token index of
  // the "?". In "INSERT INTO note(id, title) VALUES (?, NULL), (?, ?)" the parameters sit at 10,
  // 16 and 18 and map to id, id and title; inferParameters then names them id, id_ and title.
  void mapInsertParameters(std::map<std::size_t, TypedName>& found) {
    std::size_t into = 0;
    while (into < t_.size() && !t_[into].isWord("INTO")) ++into;
    if (into + 1 >= t_.size()) ctx_.error("INSERT needs INTO table");
    const Table& table = model_.tables.at(t_[into + 1].text);
    std::vector<std::string> columns;
    std::size_t k = into + 2;
    if (k < t_.size() && t_[k].is("(")) {
      const std::size_t close = matchingParen(ctx_, t_, k);
      for (auto [first, last] : splitTopLevel(t_, {k + 1, close})) {
        if (last != first + 1 || !t_[first].isName()) ctx_.error(t_[first], "expected a column name");
        if (!table.find(t_[first].text))
          ctx_.error(t_[first], "table " + table.name + " has no column " + t_[first].text);
        columns.push_back(t_[first].text);
      }
      k = close + 1;
    } else {
      // Without a column list, VALUES fills the columns in the order of their declaration.
      for (const auto& column : table.columns) columns.push_back(column.name);
    }
    if (k >= t_.size() || !t_[k].isWord("VALUES")) return;  // INSERT ... SELECT: general rules
    ++k;
    // One round per row, so the count of values is checked for each row of a multi-row insert.
    while (k < t_.size() && t_[k].is("(")) {
      const std::size_t close = matchingParen(ctx_, t_, k);
      const auto items = splitTopLevel(t_, {k + 1, close});
      if (items.size() != columns.size())
        ctx_.error(t_[k], "VALUES has " + std::to_string(items.size()) + " values for " +
                              std::to_string(columns.size()) + " columns");
      for (std::size_t n = 0; n < items.size(); ++n) {
        auto [first, last] = items[n];
        // An item that is more than a lone "?", such as "? + 1", is left to the general rules in
        // inferParameters.
        if (last == first + 1 && t_[first].is("?")) {
          const Column& column = *table.find(columns[n]);
          found[first] = TypedName{column.name, column.type, column.nullable};
        }
      }
      k = close + 1;
      if (k < t_.size() && t_[k].is(",")) ++k;
    }
  }

  // Walks the tokens in order, so the position in query.parameters is the position of the "?" in
  // the SQL. The first rule that fits decides: the insert column, LIMIT or OFFSET, the column left
  // of a comparison, then the column right of one.
  void inferParameters(Query& query) {
    std::map<std::size_t, TypedName> found;
    if (t_[0].isWord("INSERT") || t_[0].isWord("REPLACE")) mapInsertParameters(found);
    std::set<std::string> used;
    for (std::size_t i = 0; i < t_.size(); ++i) {
      if (!t_[i].is("?")) continue;
      TypedName parameter;
      if (auto known = found.find(i); known != found.end()) {
        parameter = known->second;
      } else if (i >= 1 && (t_[i - 1].isWord("LIMIT") || t_[i - 1].isWord("OFFSET"))) {
        // "value" is among the generated locals, so it is always renamed: "LIMIT ? OFFSET ?" gives
        // value_ and then value__.
        parameter = TypedName{"value", ColumnType::Integer, false};
      } else if (const Column* column = i >= 2 && isComparison(t_[i - 1]) ? columnEndingAt(i - 2) : nullptr) {
        parameter = TypedName{column->name, column->type, column->nullable};
      } else if (const Column* right =
                     i + 1 < t_.size() && isComparison(t_[i + 1]) ? columnStartingAt(i + 2) : nullptr) {
        parameter = TypedName{right->name, right->type, right->nullable};
      } else {
        ctx_.error(t_[i], "cannot tell the type of parameter " + std::to_string(query.parameters.size() + 1) +
                              "; compare it with a column");
      }
      // The order matters: the reserved names are dealt with first and duplicates after, so the
      // final name is checked against those already taken. "id >= ? AND id < ?" gives id and id_.
      if (cppKeywords().count(parameter.name) || generatedLocals().count(parameter.name)) parameter.name += '_';
      while (used.count(parameter.name)) parameter.name += '_';
      if (!isCppIdentifier(parameter.name)) ctx_.error(t_[i], "parameter name " + parameter.name + " is not usable");
      used.insert(parameter.name);
      query.parameters.push_back(std::move(parameter));
    }
  }

  // Types the result columns, then picks the shape: a single value, the record of the primary
  // table or a record of the query's own.
  void inferResults(Query& query) {
    std::size_t from = 0;
    int depth = 0;
    for (std::size_t i = 1; i < t_.size(); ++i) {
      if (t_[i].is("(")) ++depth;
      if (t_[i].is(")")) --depth;
      if (depth == 0 && t_[i].isWord("FROM")) {
        from = i;
        break;
      }
    }
    // The search starts at token 1, so 0 can only mean that no FROM was found outside parentheses.
    if (from == 0) ctx_.error("a SELECT needs FROM");
    std::size_t first = 1;
    if (t_[first].isWord("DISTINCT") || t_[first].isWord("ALL")) ++first;

    // Stays true while the results are unaliased columns of the primary table. The count and order
    // of the columns are compared after the loop.
    bool wholeRow = true;
    const Table& primary = model_.tables.at(tables_.front());
    for (auto [begin, end] : splitTopLevel(t_, {first, from})) {
      if (begin == end) ctx_.error("empty result column");
      std::optional<std::string> alias;
      // An alias needs the word AS. Cutting its two tokens off the end lets the checks below see
      // the bare expression: "COUNT(id) AS total" is handled as "COUNT(id)".
      if (end - begin >= 3 && t_[end - 2].isWord("AS") && t_[end - 1].isName()) {
        alias = t_[end - 1].text;
        end -= 2;
      }
      TypedName result;
      const std::size_t size = end - begin;
      const Token& head = t_[begin];
      // Testing the last token catches both "*" and "note.*", while COUNT(*) ends in a parenthesis
      // and goes on.
      if (t_[end - 1].is("*")) {
        ctx_.error(head, "write the result columns out instead of *");
      } else if ((size == 1 && head.isName()) ||
                 (size == 3 && head.isName() && t_[begin + 1].is(".") && t_[begin + 2].isName())) {
        // The pointer cannot be null here, because the condition above has established that the
        // last token is a name.
        const Column& column = *columnEndingAt(end - 1);
        result = TypedName{column.name, column.type, column.nullable};
        // An unqualified name belongs to the primary table if the lookup there gives the very same
        // Column object; comparing names alone would not show which table it came from.
        const bool ofPrimary = size == 1 ? primary.find(column.name) == &column : t_[begin].text == primary.name;
        if (alias || !ofPrimary) wholeRow = false;
      } else if (size >= 3 && head.kind == TokenKind::Word && t_[begin + 1].is("(") &&
                 matchingParen(ctx_, t_, begin + 1) == end - 1) {
        wholeRow = false;
        if (head.isWord("COUNT")) {
          // The empty name is accepted when this is the sole result; among several it fails the
          // name check below unless AS supplies one.
          result = TypedName{"", ColumnType::Integer, false};  // named by AS when it needs a name
        } else if (head.isWord("MAX") || head.isWord("MIN")) {
          const std::size_t argFirst = begin + 2, argLast = end - 1;
          // Accepts "id" or "note.id". "MAX(a, b)" also has three tokens inside, but no dot in the
          // middle, so it is refused.
          const bool plain = (argLast - argFirst == 1) || (argLast - argFirst == 3 && t_[argFirst + 1].is("."));
          const Column* column = plain ? columnEndingAt(argLast - 1) : nullptr;
          if (!column) ctx_.error(head, head.text + " takes one column here");
          result = TypedName{column->name, column->type, true};  // NULL over no rows
        } else {
          ctx_.error(head, "result expression " + head.text + "(...) is not supported");
        }
      } else {
        ctx_.error(head, "result column is not supported; use a column, COUNT, MAX or MIN");
      }
      if (alias) result.name = *alias;
      query.results.push_back(std::move(result));
    }

    // A scalar needs no record, so this returns before the name checks and leaves recordName
    // unset. That holds even if the table has just one column.
    if (query.results.size() == 1) {
      query.shape = ResultShape::Scalar;
      return;
    }
    // The table's record is used for the same columns in the same order. With note(id, title),
    // "SELECT id, title" gives TableRow, while "SELECT title, id" gives a QueryRow named after the
    // query.
    if (wholeRow && query.results.size() == primary.columns.size()) {
      for (std::size_t n = 0; n < primary.columns.size(); ++n) {
        if (query.results[n].name != primary.columns[n].name) wholeRow = false;
      }
    } else {
      wholeRow = false;
    }
    // From here the results become members of a record, so their names must be usable and
    // distinct. Two tables that both have an id need AS on one of them.
    std::set<std::string> names;
    for (const auto& result : query.results) {
      if (!isCppIdentifier(result.name) || cppKeywords().count(result.name)) {
        ctx_.error("result column " + std::string(result.name.empty() ? "expression" : result.name) +
                   " needs a usable name (AS ...)");
      }
      if (!names.insert(result.name).second) ctx_.error("result column " + result.name + " appears twice");
    }
    query.shape = wholeRow ? ResultShape::TableRow : ResultShape::QueryRow;
    query.recordName = wholeRow ? upperFirst(primary.name) : upperFirst(query.name);
  }

  // These three are references: the context, its statement and the model must outlive the
  // analyser, and the model's tables must not change while it runs.
  const Context& ctx_;
  const DatabaseModel& model_;
  const std::vector<Token>& t_;
  std::vector<std::string> tables_;
};

// The 32-bit FNV-1a hash of the key, with the top bit cleared so that the result is not negative.
// The unsigned product wraps by definition, so the same key gives the same number on every
// platform, which std::hash does not promise. Distinct keys can still collide; buildModel checks
// for that.
std::int32_t identity(const std::string& key) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 16777619u;
  }
  return static_cast<std::int32_t>(hash & 0x7fffffffu);
}

}  // namespace

// Checks the characters alone, so a keyword such as "class" passes and callers test cppKeywords
// separately where it matters. The casts are needed because the character functions are undefined
// for negative values.
bool isCppIdentifier(const std::string& name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Puts an underscore before a capital unless it comes first or follows one already: "noteTag"
// gives "note_tag". Runs of capitals are split letter by letter, so "HTTPLog" becomes
// "h_t_t_p_log".
std::string toSnakeCase(const std::string& camel) {
  std::string out;
  for (std::size_t i = 0; i < camel.size(); ++i) {
    const auto c = static_cast<unsigned char>(camel[i]);
    if (std::isupper(c)) {
      if (i > 0 && camel[i - 1] != '_') out += '_';
      out += static_cast<char>(std::tolower(c));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string upperFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Compares the exact spelling, case included. The pointer goes into the columns vector, so it is
// invalid once a column is added or the table is destroyed.
const Column* Table::find(const std::string& column) const {
  for (const auto& c : columns) {
    if (c.name == column) return &c;
  }
  return nullptr;
}

// Stops at the first error, so no partly built model reaches the caller.
DatabaseModel buildModel(const std::vector<SourceFile>& queryFiles, const std::vector<SourceFile>& migrationFiles) {
  DatabaseModel model;
  std::set<std::string> groupNames;

  // Tables and indexes first, so that a query may use a table of any file.
  for (const auto& file : queryFiles) {
    QueryGroup group;
    group.stem = file.stem;
    if (!isCppIdentifier(file.stem)) fail(file.path, 1, "the file name must be usable as a class name");
    // A stem "noteTag" gives the class NoteTagQueries, the file base note_tag_queries and the
    // getter noteTagQueries.
    group.className = upperFirst(file.stem) + "Queries";
    group.fileBase = toSnakeCase(lowerFirst(file.stem)) + "_queries";
    group.getterName = lowerFirst(file.stem) + "Queries";
    group.sourceFile = file.path;
    // Compared by class name, so the stems "note" and "Note" clash although they differ as text.
    if (!groupNames.insert(group.className).second) fail(file.path, 1, "a second file named " + file.stem);
    for (const auto& statement : file.statements) {
      if (!statement.label.empty()) continue;
      const Context ctx{file.path, statement};
      if (isCreate(statement, "TABLE")) {
        Table table = parseCreateTable(ctx);
        if (model.tables.count(table.name)) ctx.error("table " + table.name + " is declared twice");
        // Columns become fields of the generated record, so a keyword is an error here rather than
        // being renamed as a parameter would be.
        for (const auto& column : table.columns) {
          if (!isCppIdentifier(column.name) || cppKeywords().count(column.name)) {
            ctx.error("column name " + column.name + " cannot be a field name");
          }
        }
        group.tables.push_back(table.name);
        // Keeps the order of declaration across the files, apart from the lookup by name in
        // model.tables.
        model.tableOrder.push_back(table.name);
        model.tables.emplace(table.name, std::move(table));
      } else if (isCreate(statement, "INDEX")) {
        model.indexes.push_back(parseCreateIndex(ctx));
      } else {
        ctx.error("a statement without a label must be CREATE TABLE or CREATE INDEX");
      }
    }
    // Exactly one group is added per file, in file order; the second pass depends on this when it
    // pairs groups[g] with queryFiles[g].
    model.groups.push_back(std::move(group));
  }
  for (std::size_t g = 0; g < queryFiles.size(); ++g) {
    const auto& file = queryFiles[g];
    for (const auto& statement : file.statements) {
      const Context ctx{file.path, statement};
      if (statement.label.empty()) {
        if (isCreate(statement, "INDEX")) {
          const auto& t = statement.tokens;
          // The scan needs no bound, because parseCreateIndex accepted this statement in the first
          // pass and so an ON followed by a name is present.
          std::size_t on = 0;
          while (!t[on].isWord("ON")) ++on;
          if (!model.tables.count(t[on + 1].text)) ctx.error("index on unknown table " + t[on + 1].text);
        }
        continue;
      }
      auto& group = model.groups[g];
      // Labels must be unique within a file. Two files may share one, as the file's stem is part
      // of the identity.
      for (const auto& existing : group.queries) {
        if (existing.name == statement.label) ctx.error("a second statement named " + statement.label);
      }
      Query query = QueryAnalyser(ctx, model).run();
      // Depends on the stem and the label, not on the SQL: editing a statement keeps its identity,
      // renaming it or its file changes it.
      query.identifier = identity(group.stem + "." + query.name);
      group.queries.push_back(std::move(query));
    }
  }

  // Checked over all groups together, since a hash collision can fall between statements of
  // different files.
  std::map<std::int32_t, std::string> identities;
  for (const auto& group : model.groups) {
    for (const auto& query : group.queries) {
      auto [it, inserted] = identities.emplace(query.identifier, group.stem + "." + query.name);
      if (!inserted) {
        throw GeneratorError("statements " + it->second + " and " + group.stem + "." + query.name +
                             " share an identity; rename one");
      }
    }
  }

  // Migrations: N.sqm moves a file from version N to N + 1, without gaps from 1.
  std::map<std::int64_t, const SourceFile*> byVersion;
  for (const auto& file : migrationFiles) {
    const bool numeric = !file.stem.empty() && std::all_of(file.stem.begin(), file.stem.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
    // At most nine digits, so the conversion below cannot overflow. The version is compared as a
    // number, which makes "1" and "01" duplicates.
    if (!numeric || file.stem.size() > 9) fail(file.path, 1, "a migration file is named after its version: N.sqm");
    const std::int64_t version = std::stoll(file.stem);
    if (version < 1) fail(file.path, 1, "migration versions start at 1");
    if (!byVersion.emplace(version, &file).second) fail(file.path, 1, "a second migration from version " + file.stem);
  }
  // The map yields versions in numeric order, so 10 comes after 9. With files 1, 2 and 4, the
  // third round expects 3 and reports it as missing.
  std::int64_t expected = 1;
  for (const auto& [version, file] : byVersion) {
    if (version != expected) fail(file->path, 1, "migration from version " + std::to_string(expected) + " is missing");
    Migration migration{version, {}};
    for (const auto& statement : file->statements) {
      if (isCreate(statement, "TABLE")) {
        const auto& t = statement.tokens;
        std::size_t n = 2;
        if (n + 2 < t.size() && t[n].isWord("IF") && t[n + 1].isWord("NOT") && t[n + 2].isWord("EXISTS")) n += 3;
        auto known = n < t.size() ? model.tables.find(t[n].text) : model.tables.end();
        // A table still in the model must be created with the same text in both places, so that an
        // upgraded database and a new one get the same table. A table the model no longer has is
        // let through.
        if (known != model.tables.end() && known->second.createSql != statement.text) {
          fail(file->path, statement.line,
               "CREATE TABLE " + known->first + " differs from the statement in " + known->second.file);
        }
      }
      migration.statements.push_back(statement.text);
    }
    model.migrations.push_back(std::move(migration));
    ++expected;
  }
  // One past the last migration: files 1 to 3 give version 4, and no migrations give version 1.
  model.version = expected;
  return model;
}

}  // namespace talvora::tools::sqlgen
