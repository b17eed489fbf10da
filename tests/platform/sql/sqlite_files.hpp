/*
 * Gives a test its own scratch directory and lets it run SQL on a database file or read that
 * file's bytes and mode. A test takes a path from TempDir, hands it to RawDatabase or to the code
 * it exercises, and then compares plain strings and numbers. Cleanup happens in destructors, so
 * declare a TempDir before the connections that use it: they are then closed before the directory
 * is removed.
 */
#pragma once
// Test helpers: a temporary directory, and direct access to database files with the plain
// SQLite library, to prepare old files and to look at results behind the driver's back.

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvora::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvora-sql-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the final
    // name is known only after the call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// One plain connection to a file; closed on destruction.
class RawDatabase {
 public:
  explicit RawDatabase(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
  }
  ~RawDatabase() { sqlite3_close(db_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // Copied before the free below, because the message lives in a buffer that SQLite allocated.
      std::string message = error ? error : "error";
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + message);
    }
  }

  // Every row, columns joined with "|", NULL as "NULL".
  std::vector<std::string> rows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    std::vector<std::string> out;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i) row += '|';
        // A null pointer means SQL NULL, so NULL and empty text stay distinct: the row (1, NULL,
        // '') becomes "1|NULL|".
        const auto* text = sqlite3_column_text(statement, i);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(statement);
    return out;
  }

  std::int64_t userVersion() { return std::stoll(rows("PRAGMA user_version").at(0)); }

 private:
  sqlite3* db_ = nullptr;
};

inline std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline unsigned fileMode(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) throw std::runtime_error("no file " + file.string());
  // Drops the file-type bits and keeps the permissions: 0100600 becomes 0600.
  return info.st_mode & 0777;
}

}  // namespace talvora::testing
