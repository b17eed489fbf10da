// sqlgen: reads the .sq query files and N.sqm migrations of a database and writes its typed
// query classes, row records and schema as C++ sources.
//
//   talvora-sqlgen --namespace NS --database NAME --impl-namespace SUB --include-dir DIR
//                  --out FOLDER --queries A.sq B.sq ... [--migrations 1.sqm 2.sqm ...]

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/sqlgen/analysis.hpp"
#include "tools/sqlgen/cpp_emitter.hpp"
#include "tools/sqlgen/generator_error.hpp"
#include "tools/sqlgen/sq_source.hpp"

namespace sqlgen = talvora::tools::sqlgen;

namespace {

// Binary mode keeps the bytes as they are on disk, since parseSourceFile settles the line endings
// itself. An empty file gives an empty string: inserting nothing sets the failbit of text, but
// str() does not depend on it.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw sqlgen::GeneratorError(path + ": cannot read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces an existing file whole. A failed open leaves the stream in a failed state, so the one
// test after the write reports that case too.
void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw sqlgen::GeneratorError(path.string() + ": cannot write");
}

int usage() {
  std::cerr << "usage: talvora-sqlgen --namespace NS --database NAME --impl-namespace SUB --include-dir DIR\n"
               "                      --out FOLDER --queries A.sq ... [--migrations 1.sqm ...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  sqlgen::EmitOptions options;
  std::string out;
  std::vector<std::string> queries;
  std::vector<std::string> migrations;
  // Where bare arguments go; while it is null, a bare argument ends in usage().
  std::vector<std::string>* list = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the option by moving i past it, and closes the open list. In
    // "--queries A.sq --out gen B.sq", A.sq is collected, gen becomes the folder and B.sq is
    // rejected.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      list = nullptr;
      return true;
    };
    bool ok = true;
    if (arg == "--namespace")
      ok = value(options.cppNamespace);
    else if (arg == "--database")
      ok = value(options.databaseName);
    else if (arg == "--impl-namespace")
      ok = value(options.implNamespace);
    else if (arg == "--include-dir")
      ok = value(options.includeDir);
    else if (arg == "--out")
      ok = value(out);
    else if (arg == "--queries")
      list = &queries;
    else if (arg == "--migrations")
      list = &migrations;
    else if (list && arg.rfind("--", 0) != 0)
      list->push_back(arg);
    else
      ok = false;
    if (!ok) return usage();
  }
  // Migrations are left out of this test because they are optional.
  if (options.cppNamespace.empty() || options.databaseName.empty() || options.implNamespace.empty() ||
      options.includeDir.empty() || out.empty() || queries.empty()) {
    return usage();
  }

  try {
    std::vector<sqlgen::SourceFile> queryFiles;
    for (const auto& path : queries) queryFiles.push_back(sqlgen::parseSourceFile(path, readFile(path), true));
    std::vector<sqlgen::SourceFile> migrationFiles;
    for (const auto& path : migrations) {
      migrationFiles.push_back(sqlgen::parseSourceFile(path, readFile(path), false));
    }
    const auto model = sqlgen::buildModel(queryFiles, migrationFiles);
    // Parsing and buildModel come first, so a fault they report leaves the output folder
    // untouched. emitCpp returns its whole list before the first file is written.
    std::filesystem::create_directories(out);
    for (const auto& file : sqlgen::emitCpp(model, options))
      writeFile(std::filesystem::path(out) / file.name, file.content);
  } catch (const std::exception& e) {
    // Exit code 1 means the sources or the file system failed; 2 is kept for a bad command line.
    std::cerr << "sqlgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
