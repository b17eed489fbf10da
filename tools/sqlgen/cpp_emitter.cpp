/*
 * Turns a checked database model into C++ source text. emitCpp drives it: for each query group it
 * builds a header and a source, then it adds an abstract database header, its implementation
 * header and the implementation source. The helpers at the top produce small fragments (types,
 * bind calls, cursor reads, parameter lists) which the file builders splice together. A
 * declaration and its definition are built by separate functions, so both sides call the same
 * helpers and must stay in step. Nothing is written to disk here, and the builders leave the model
 * unchanged.
 */
#include "tools/sqlgen/cpp_emitter.hpp"

#include <cstdio>
#include <set>
#include <sstream>

#include "tools/sqlgen/analysis.hpp"

namespace talvora::tools::sqlgen {

namespace {

// The leading :: makes generated names resolve from the global namespace, whatever namespace the
// options choose for the output.
constexpr const char* kSql = "::talvora::platform::sql::";

// The owning C++ type, used for record fields, for parameters a query object has to keep, and for
// the types handed to a mapper. A nullable Text gives std::optional<std::string>.
std::string fieldType(const TypedName& value) {
  const std::string base = value.type == ColumnType::Text ? "std::string" : "std::int64_t";
  return value.nullable ? "std::optional<" + base + ">" : base;
}

// The borrowing counterpart of fieldType, for modifying operations. Text becomes a string_view
// with no copy, which suffices because the generated body uses the argument before it returns.
std::string viewType(const TypedName& value) {
  const std::string base = value.type == ColumnType::Text ? "std::string_view" : "std::int64_t";
  return value.nullable ? "std::optional<" + base + ">" : base;
}

// Index is the zero-based position in the parameter list. A nullable Text parameter named note at
// index 1 gives statement.bindOptionalText(1, note); and the generated scope must have a variable
// called statement.
std::string bindCall(std::size_t index, const TypedName& value) {
  std::string method = value.type == ColumnType::Text ? "Text" : "Int64";
  if (value.nullable) method = "Optional" + method;
  return "statement.bind" + method + "(" + std::to_string(index) + ", " + value.name + ");";
}

// A nullable column is read with get, a non-null one with require: a non-null Integer at 0 gives
// cursor.requireInt64(0). The text is an expression without a semicolon, so callers can place it
// inside an argument list.
std::string readCall(std::size_t index, const TypedName& value) {
  const std::string kind = value.type == ColumnType::Text ? "Text" : "Int64";
  return std::string("cursor.") + (value.nullable ? "get" : "require") + kind + "(" + std::to_string(index) + ")";
}

// The SQL as a C++ literal, one piece per line so the generated source reads like the .sq.
std::string literal(const std::string& text, const std::string& indent) {
  // The text is walked byte by byte and escaped so that the generated literal holds exactly the
  // same bytes. Adjacent pieces are joined again by the C++ compiler.
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without this cast a UTF-8 byte would be negative, pass the c <
    // 0x20 test and be formatted as a wide negative number.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      // Writes the escaped newline, closes the piece and opens the next on a new indented line.
      // The text "a\nb" becomes "a\n" followed by "b"; text ending in a newline leaves a harmless
      // empty piece at the end.
      out += "\\n\"\n" + indent + "\"";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      // Five chars hold the backslash, three digits and the terminator; the largest byte, 255,
      // prints as \377.
      char octal[5];
      // Three digits are the most an octal escape can take, so a digit that follows in the text is
      // not absorbed. Byte 0xC3 followed by '1' gives \3031, which reads back as those two bytes;
      // a hex escape would run on into the digit.
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// For short names that stay on one line. They go through the same escaping as SQL.
std::string quoted(const std::string& text) { return literal(text, ""); }

// The result types in column order, used as the argument types of std::invoke_result_t. This order
// has to match the readCall sequence that feeds the mapper.
std::string joinTypes(const std::vector<TypedName>& values) {
  std::string out;
  for (const auto& value : values) {
    if (!out.empty()) out += ", ";
    out += fieldType(value);
  }
  return out;
}

// Parameters are taken by value in owning types because the query object runs later, when the
// caller's strings may be gone. storedBinder then moves them into its closure.
std::string selectParameters(const Query& query) {
  std::string out;
  for (const auto& parameter : query.parameters) {
    if (!out.empty()) out += ", ";
    out += fieldType(parameter) + " " + parameter.name;
  }
  return out;
}

// Used for the declaration and the definition of a modifying operation alike, so the two
// signatures agree.
std::string modifyParameters(const Query& query) {
  std::string out;
  for (const auto& parameter : query.parameters) {
    if (!out.empty()) out += ", ";
    out += viewType(parameter) + " " + parameter.name;
  }
  return out;
}

// The argument list with which the record-returning overload forwards to the mapper overload. Text
// is moved to avoid a second copy; integers, nullable or not, are passed by name.
std::string movedNames(const Query& query) {
  std::string out;
  for (const auto& parameter : query.parameters) {
    if (!out.empty()) out += ", ";
    out += parameter.type == ColumnType::Text ? "std::move(" + parameter.name + ")" : parameter.name;
  }
  return out;
}

// The binder of a query object: it keeps copies of the parameters for every later run.
std::string storedBinder(const Query& query, const std::string& indent) {
  // With nothing to bind, an empty std::function is still declared, so the code that follows can
  // say std::move(bind) in both cases.
  if (query.parameters.empty()) return indent + "std::function<void(" + kSql + "Statement&)> bind;\n";
  std::string captures;
  // Init-captures give the closure its own strings: a Text id and an Integer limit become [id =
  // std::move(id), limit]. The generated lambda is not mutable, so a run cannot alter the captured
  // values and a later run binds the same ones.
  for (const auto& parameter : query.parameters) {
    if (!captures.empty()) captures += ", ";
    captures +=
        parameter.type == ColumnType::Text ? parameter.name + " = std::move(" + parameter.name + ")" : parameter.name;
  }
  std::string out = indent + "auto bind = [" + captures + "](" + kSql + "Statement& statement) {\n";
  for (std::size_t i = 0; i < query.parameters.size(); ++i) {
    out += indent + "  " + bindCall(i, query.parameters[i]) + "\n";
  }
  return out + indent + "};\n";
}

// groupHeader defines the statements in this namespace and groupSource refers to them through it,
// so both must get the name from here.
std::string statementsNamespace(const QueryGroup& group) { return toSnakeCase(lowerFirst(group.stem)) + "_statements"; }

// Needs at least one result column, since front() on an empty vector is undefined. Call it only
// for queries of Scalar shape.
std::string scalarType(const Query& query) { return fieldType(query.results.front()); }

// An empty doc line becomes a bare // with no trailing space.
void writeDoc(std::ostringstream& out, const std::vector<std::string>& doc, const std::string& indent) {
  for (const auto& line : doc) out << indent << "//" << (line.empty() ? "" : " ") << line << "\n";
}

// Collects the record structs a group needs, in order of first use. groupHeader and groupSource
// both call it, which keeps declared and defined members the same.
std::vector<std::pair<std::string, std::vector<TypedName>>> recordsOf(const DatabaseModel& model,
                                                                      const QueryGroup& group) {
  std::vector<std::pair<std::string, std::vector<TypedName>>> records;
  std::set<std::string> seen;
  for (const auto& query : group.queries) {
    if (query.shape != ResultShape::TableRow && query.shape != ResultShape::QueryRow) continue;
    // Several queries can return the same record. The first one fixes its fields and later ones
    // are skipped, as a second struct of that name would not compile.
    if (!seen.insert(query.recordName).second) continue;
    if (query.shape == ResultShape::TableRow) {
      std::vector<TypedName> fields;
      // A whole-row record takes its fields from the table definition, not from the query's
      // results. The first listed table is the one used, and at() throws if the model does not
      // hold it.
      for (const auto& column : model.tables.at(query.tables.front()).columns) {
        fields.push_back(TypedName{column.name, column.type, column.nullable});
      }
      records.emplace_back(query.recordName, std::move(fields));
    } else {
      records.emplace_back(query.recordName, query.results);
    }
  }
  return records;
}

// Builds the text in the order C++ needs: records, then statements, then the class that uses both,
// and last the hash specializations, which need the record types declared.
std::string groupHeader(const DatabaseModel& model, const QueryGroup& group, const EmitOptions& options) {
  std::ostringstream out;
  const auto statements = statementsNamespace(group);
  const auto records = recordsOf(model, group);
  out << "#pragma once\n"
      << "// Generated by sqlgen from " << group.stem << ".sq: edit that file, not this one.\n\n"
      << "#include <cstddef>\n#include <cstdint>\n#include <functional>\n#include <optional>\n"
      << "#include <ostream>\n#include <string>\n#include <string_view>\n#include <type_traits>\n"
      << "#include <utility>\n\n"
      << "#include \"platform/sql/sql.hpp\"\n\n"
      << "namespace " << options.cppNamespace << " {\n\n";

  for (const auto& [name, fields] : records) {
    out << "struct " << name << " {\n";
    for (const auto& field : fields) {
      // A plain integer would be indeterminate in a default-constructed record, hence the zero.
      // Strings and optionals have a defined default of their own, and the struct remains an
      // aggregate for brace initialization.
      out << "  " << fieldType(field) << " " << field.name
          << (field.type == ColumnType::Integer && !field.nullable ? " = 0" : "") << ";\n";
    }
    out << "\n  bool operator==(const " << name << "&) const = default;\n"
        << "  std::string toString() const;\n};\n"
        << "std::ostream& operator<<(std::ostream& out, const " << name << "& row);\n\n";
  }

  out << "// The statements, with the identities under which the driver caches them.\n"
      << "namespace " << statements << " {\n";
  for (const auto& query : group.queries) {
    // The table array comes before the StatementInfo that refers to it. groupSource also passes
    // this array to notifyListeners, so the Tables suffix must be the same in both places.
    out << "inline constexpr std::string_view " << query.name << "Tables[] = {";
    for (std::size_t i = 0; i < query.tables.size(); ++i) out << (i ? ", " : "") << quoted(query.tables[i]);
    out << "};\n"
        << "inline constexpr " << kSql << "StatementInfo " << query.name << "{\n"
        << "    " << query.identifier << ",\n"
        << "    " << literal(query.sql, "    ") << ",\n"
        << "    " << query.parameters.size() << ", " << query.name << "Tables, "
        << quoted(group.className + "." + query.name) << "};\n";
  }
  out << "}  // namespace " << statements << "\n\n";

  out << "// The statements of " << group.stem << ".sq. Selecting operations return query objects that\n"
      << "// run when executed; modifying operations run at once and return the changed row count.\n"
      << "class " << group.className << " : public " << kSql << "Transacter {\n"
      << " public:\n"
      << "  explicit " << group.className << "(" << kSql << "Driver& driver) : Transacter(driver) {}\n";
  for (const auto& query : group.queries) {
    out << "\n";
    writeDoc(out, query.doc, "  ");
    // Modifying operations get only a declaration here; their body is in the group's source.
    if (query.kind == QueryKind::Modify) {
      out << "  std::int64_t " << query.name << "(" << modifyParameters(query) << ") const;\n";
      continue;
    }
    // A single value needs no mapper, so this shape has one overload and no record.
    if (query.shape == ResultShape::Scalar) {
      out << "  " << kSql << "Query<" << scalarType(query) << "> " << query.name << "(" << selectParameters(query)
          << ") const;\n";
      continue;
    }
    const std::string types = joinTypes(query.results);
    const std::string params = selectParameters(query);
    // The mapper overload is a template and so must be defined in the header. Mapper& appears in
    // invoke_result_t because the stored mapper is called as an lvalue, and the lambda is mutable
    // so that a mapper with a non-const call operator works.
    out << "  template <class Mapper>\n"
        << "  auto " << query.name << "(" << params << (params.empty() ? "" : ", ") << "Mapper mapper) const\n"
        << "      -> " << kSql << "Query<std::invoke_result_t<Mapper&, " << types << ">> {\n"
        << "    using Row = std::invoke_result_t<Mapper&, " << types << ">;\n"
        << storedBinder(query, "    ") << "    auto map = [mapper = std::move(mapper)](" << kSql
        << "Cursor& cursor) mutable -> Row {\n"
        << "      return mapper(";
    for (std::size_t i = 0; i < query.results.size(); ++i) {
      out << (i ? ",\n                    " : "") << readCall(i, query.results[i]);
    }
    out << ");\n    };\n"
        << "    return " << kSql << "Query<Row>(driver(), " << statements << "::" << query.name
        << ", std::move(bind), std::move(map));\n  }\n";
    // The overload without a mapper returns the record. It is an ordinary member, defined in the
    // source on top of the template above.
    out << "  " << kSql << "Query<" << query.recordName << "> " << query.name << "(" << params << ") const;\n";
  }
  out << "};\n\n}  // namespace " << options.cppNamespace << "\n";

  // Specializations of std::hash must sit in namespace std, so they follow the closed project
  // namespace. A group without records gets no such block.
  if (!records.empty()) {
    out << "\nnamespace std {\n";
    for (const auto& [name, fields] : records) {
      out << "template <>\nstruct hash<" << options.cppNamespace << "::" << name << "> {\n"
          << "  size_t operator()(const " << options.cppNamespace << "::" << name << "& row) const noexcept;\n};\n";
    }
    out << "}  // namespace std\n";
  }
  return out.str();
}

// Supplies the bodies for what groupHeader declared. Any change to a signature, record or
// statement name there needs the matching change here.
std::string groupSource(const DatabaseModel& model, const QueryGroup& group, const EmitOptions& options) {
  std::ostringstream out;
  const auto statements = statementsNamespace(group);
  const auto records = recordsOf(model, group);
  out << "// Generated by sqlgen from " << group.stem << ".sq: edit that file, not this one.\n\n"
      << "#include \"" << options.includeDir << "/" << group.fileBase << ".hpp\"\n\n"
      << "namespace " << options.cppNamespace << " {\n";

  for (const auto& [name, fields] : records) {
    out << "\nstd::string " << name << "::toString() const {\n"
        << "  std::string text = \"" << name << "(\";\n";
    // Produces text such as Note(id=7, title=null) for a record Note with an integer id and an
    // empty nullable title.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto& field = fields[i];
      out << "  text += \"" << (i ? ", " : "") << field.name << "=\";\n";
      std::string value = field.nullable ? "(*" + field.name + ")" : field.name;
      // Appending an integer straight to a std::string would add it as a single character, so it
      // goes through std::to_string first.
      if (field.type == ColumnType::Integer) value = "std::to_string(" + value + ")";
      if (field.nullable) {
        // The optional is tested before it is dereferenced. The null branch is spelled as a
        // std::string so that both branches have the same type.
        out << "  text += " << field.name << " ? " << value << " : std::string(\"null\");\n";
      } else {
        out << "  text += " << value << ";\n";
      }
    }
    out << "  return text + \")\";\n}\n\n"
        << "std::ostream& operator<<(std::ostream& out, const " << name << "& row) { return out << row.toString(); }\n";
  }

  for (const auto& query : group.queries) {
    const std::string qualified = group.className + "::" + query.name;
    if (query.kind == QueryKind::Modify) {
      out << "\nstd::int64_t " << qualified << "(" << modifyParameters(query) << ") const {\n";
      if (query.parameters.empty()) {
        out << "  const auto changed = driver().execute(" << statements << "::" << query.name << ");\n";
      } else {
        // The binder captures by reference, unlike storedBinder's. This relies on execute being
        // done with it before the generated function returns.
        out << "  auto bind = [&](" << kSql << "Statement& statement) {\n";
        for (std::size_t i = 0; i < query.parameters.size(); ++i) {
          out << "    " << bindCall(i, query.parameters[i]) << "\n";
        }
        out << "  };\n"
            << "  const auto changed = driver().execute(" << statements << "::" << query.name << ", bind);\n";
      }
      // Listeners are told after the statement has run, so one that queries again can see the
      // change. If execute throws they are not told; a changed count of zero still notifies them.
      out << "  driver().notifyListeners(" << statements << "::" << query.name << "Tables);\n"
          << "  return changed;\n}\n";
    } else if (query.shape == ResultShape::Scalar) {
      const std::string type = scalarType(query);
      // Row names the value type itself, and the map function reads column 0, the one scalarType
      // describes.
      out << "\n"
          << kSql << "Query<" << type << "> " << qualified << "(" << selectParameters(query) << ") const {\n"
          << "  using Row = " << type << ";\n"
          << storedBinder(query, "  ") << "  auto map = [](" << kSql << "Cursor& cursor) -> Row { return "
          << readCall(0, query.results.front()) << "; };\n"
          << "  return " << kSql << "Query<Row>(driver(), " << statements << "::" << query.name
          << ", std::move(bind), map);\n}\n";
    } else {
      // The record is brace-initialized by position, so the results must be in the order of the
      // record's fields. For a whole-row record those come from the table's columns, which means
      // the results have to follow column order.
      std::vector<TypedName> fields = query.results;
      out << "\n"
          << kSql << "Query<" << query.recordName << "> " << qualified << "(" << selectParameters(query)
          << ") const {\n"
          << "  auto toRow = [](";
      for (std::size_t i = 0; i < fields.size(); ++i)
        out << (i ? ", " : "") << fieldType(fields[i]) << " " << fields[i].name;
      out << ") {\n    return " << query.recordName << "{";
      for (std::size_t i = 0; i < fields.size(); ++i) {
        out << (i ? ", " : "")
            << (fields[i].type == ColumnType::Text ? "std::move(" + fields[i].name + ")" : fields[i].name);
      }
      const std::string moved = movedNames(query);
      // The extra toRow argument selects the mapper overload, so this is not a call to itself.
      // Binding and cursor reading are therefore generated once, in the header.
      out << "};\n  };\n"
          << "  return " << query.name << "(" << moved << (moved.empty() ? "" : ", ") << "toRow);\n}\n";
    }
  }
  out << "\n}  // namespace " << options.cppNamespace << "\n";

  // These definitions come after the project namespace is closed, since a member of a std
  // specialization cannot be defined inside an unrelated namespace.
  for (const auto& [name, fields] : records) {
    const std::string type = options.cppNamespace + "::" + name;
    out << "\nstd::size_t std::hash<" << type << ">::operator()(const " << type << "& row) const noexcept {\n"
        << "  std::size_t seed = 0;\n"
        << "  auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> "
           "2); };\n";
    // Hashes the same fields, in the same order, as the defaulted operator== compares, so equal
    // rows hash equally. The mixing step uses the running seed, which makes field order count.
    for (const auto& field : fields) {
      out << "  mix(std::hash<" << fieldType(field) << ">{}(row." << field.name << "));\n";
    }
    out << "  return seed;\n}\n";
  }
  return out.str();
}

// Builds the abstract handle: pure virtual getters return the groups by reference, and the
// protected constructor leaves creation to a derived class.
std::string databaseHeader(const DatabaseModel& model, const EmitOptions& options) {
  std::ostringstream out;
  out << "#pragma once\n// Generated by sqlgen: the database handle over its query groups.\n\n";
  for (const auto& group : model.groups)
    out << "#include \"" << options.includeDir << "/" << group.fileBase << ".hpp\"\n";
  out << "#include \"platform/sql/sql.hpp\"\n\n"
      << "namespace " << options.cppNamespace << " {\n\n"
      << "// The query groups over one driver; a transaction opened here covers all of them.\n"
      << "class " << options.databaseName << " : public " << kSql << "Transacter {\n"
      << " public:\n"
      << "  virtual ~" << options.databaseName << "() = default;\n\n";
  for (const auto& group : model.groups) {
    out << "  virtual " << group.className << "& " << group.getterName << "() = 0;\n";
  }
  out << "\n protected:\n"
      << "  explicit " << options.databaseName << "(" << kSql << "Driver& driver) : Transacter(driver) {}\n"
      << "};\n\n}  // namespace " << options.cppNamespace << "\n";
  return out.str();
}

// Declares the concrete database and its nested Schema. The version is written into the generated
// code as a number, so raising it means generating again.
std::string implHeader(const DatabaseModel& model, const EmitOptions& options) {
  const std::string impl = options.databaseName + "Impl";
  std::ostringstream out;
  // The include path is derived from databaseName exactly as emitCpp derives the file name; if the
  // two differ, the generated code does not compile.
  out << "#pragma once\n// Generated by sqlgen: the database over one driver, and its schema.\n\n"
      << "#include <cstdint>\n#include <span>\n\n"
      << "#include \"" << options.includeDir << "/" << toSnakeCase(lowerFirst(options.databaseName)) << ".hpp\"\n\n"
      << "namespace " << options.cppNamespace << "::" << options.implNamespace << " {\n\n"
      << "class " << impl << " final : public " << options.databaseName << " {\n"
      << " public:\n"
      << "  // Creates the tables and indexes at version " << model.version << ", or migrates an older file to it.\n"
      << "  class Schema final : public " << kSql << "Schema {\n"
      << "   public:\n"
      << "    std::int64_t version() const override { return " << model.version << "; }\n"
      << "    void create(" << kSql << "Driver& driver) const override;\n"
      << "    void migrate(" << kSql << "Driver& driver, std::int64_t oldVersion, std::int64_t newVersion,\n"
      << "                 std::span<const " << kSql << "AfterVersion> callbacks) const override;\n\n"
      << "   private:\n"
      << "    static void migrateInternal(" << kSql
      << "Driver& driver, std::int64_t oldVersion, std::int64_t newVersion);\n"
      << "  };\n\n"
      << "  static const Schema& schema();\n\n"
      << "  explicit " << impl << "(" << kSql << "Driver& driver);\n\n";
  for (const auto& group : model.groups) {
    out << "  " << group.className << "& " << group.getterName << "() override { return " << group.getterName
        << "_; }\n";
  }
  out << "\n private:\n";
  // One member per group, held by value and named after its getter with a trailing underscore. The
  // getters above and the constructor in implSource depend on that name.
  for (const auto& group : model.groups) out << "  " << group.className << " " << group.getterName << "_;\n";
  out << "};\n\n}  // namespace " << options.cppNamespace << "::" << options.implNamespace << "\n";
  return out.str();
}

std::string implSource(const DatabaseModel& model, const EmitOptions& options) {
  const std::string impl = options.databaseName + "Impl";
  std::ostringstream out;
  // The included name comes from the Impl class name, while emitCpp appends _impl.hpp to the
  // converted database name. toSnakeCase must therefore turn the Impl ending into _impl, as in
  // notes_database_impl.hpp for NotesDatabase.
  out << "// Generated by sqlgen: the database over one driver, and its schema.\n\n"
      << "#include \"" << options.includeDir << "/" << toSnakeCase(lowerFirst(impl)) << ".hpp\"\n\n"
      << "#include <string_view>\n\n"
      << "namespace " << options.cppNamespace << "::" << options.implNamespace << " {\n\n"
      << "const " << impl << "::Schema& " << impl << "::schema() {\n"
      << "  static const Schema instance;\n  return instance;\n}\n\n"
      << impl << "::" << impl << "(" << kSql << "Driver& driver)\n"
      << "    : " << options.databaseName << "(driver)";
  // Groups are initialized in the order implHeader declares them, after the base class, and each
  // is given the same driver.
  for (const auto& group : model.groups) out << ",\n      " << group.getterName << "_(driver)";
  out << " {}\n\n"
      << "void " << impl << "::Schema::create(" << kSql << "Driver& driver) const {\n";
  // Tables go first, in the order the model prescribes, and indexes after them, because an index
  // can only be created on a table that exists.
  for (const auto& name : model.tableOrder) {
    out << "  driver.execute(std::string_view(" << literal(model.tables.at(name).createSql, "      ") << "));\n";
  }
  for (const auto& index : model.indexes) {
    out << "  driver.execute(std::string_view(" << literal(index.createSql, "      ") << "));\n";
  }
  out << "}\n\n"
      << "void " << impl << "::Schema::migrate(" << kSql << "Driver& driver, std::int64_t oldVersion,\n"
      << "    std::int64_t newVersion, std::span<const " << kSql << "AfterVersion> callbacks) const {\n"
      << "  auto step = [](" << kSql
      << "Driver& d, std::int64_t from, std::int64_t to) { migrateInternal(d, from, to); };\n"
      << "  " << kSql << "migrateWithCallbacks(driver, oldVersion, newVersion, callbacks, step);\n}\n\n"
      << "void " << impl << "::Schema::migrateInternal(" << kSql << "Driver& driver, std::int64_t oldVersion,\n"
      << "    std::int64_t newVersion) {\n";
  // With no migrations the parameters would be unused, and the casts keep the generated code free
  // of warnings about that.
  if (model.migrations.empty()) out << "  (void)driver;\n  (void)oldVersion;\n  (void)newVersion;\n";
  for (const auto& migration : model.migrations) {
    const auto v = std::to_string(migration.fromVersion);
    // A migration from version v runs when the old version is at or below v and the new one above
    // it. Going from 1 to 3 runs those for 1 and 2 but not 3. The blocks are emitted in model
    // order, so migrations must be stored in ascending version.
    out << "  if (oldVersion <= " << v << " && newVersion > " << v << ") {\n";
    for (const auto& statement : migration.statements) {
      out << "    driver.execute(std::string_view(" << literal(statement, "        ") << "));\n";
    }
    out << "  }\n";
  }
  out << "}\n\n}  // namespace " << options.cppNamespace << "::" << options.implNamespace << "\n";
  return out.str();
}

}  // namespace

// Lists the output file names from the stems alone, without needing a model. The result has to
// agree with emitCpp, so the base computed here must equal each group's fileBase. Two stems give
// seven names: four for the groups and three for the database.
std::vector<std::string> outputNames(const std::vector<std::string>& queryStems, const EmitOptions& options) {
  std::vector<std::string> names;
  for (const auto& stem : queryStems) {
    const auto base = toSnakeCase(lowerFirst(stem)) + "_queries";
    names.push_back(base + ".hpp");
    names.push_back(base + ".cpp");
  }
  const auto database = toSnakeCase(lowerFirst(options.databaseName));
  names.push_back(database + ".hpp");
  names.push_back(database + "_impl.hpp");
  names.push_back(database + "_impl.cpp");
  return names;
}

// Returns name and content pairs in the order outputNames uses: header before source for each
// group, then the three database files. The names are bare; the include directory appears only
// inside the generated text.
std::vector<OutputFile> emitCpp(const DatabaseModel& model, const EmitOptions& options) {
  std::vector<OutputFile> files;
  for (const auto& group : model.groups) {
    files.push_back({group.fileBase + ".hpp", groupHeader(model, group, options)});
    files.push_back({group.fileBase + ".cpp", groupSource(model, group, options)});
  }
  const auto database = toSnakeCase(lowerFirst(options.databaseName));
  files.push_back({database + ".hpp", databaseHeader(model, options)});
  files.push_back({database + "_impl.hpp", implHeader(model, options)});
  files.push_back({database + "_impl.cpp", implSource(model, options)});
  return files;
}

}  // namespace talvora::tools::sqlgen
