#pragma once
// The string table files of a resource bundle: one record per key,
//   <string name="key">text</string>
// inside <resources>; the text escapes &, <, >, " and ' as XML entities (numeric
// character references too) and marks format arguments as %1$s, %2$s ... (%% is a
// percent sign). The generator reads whole tables; the app reads one record at the offset
// the generator found, so both go through this one reader.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::ui::resources {

// A fault in a table, with the line it was found on.
class StringTableError : public std::runtime_error {
 public:
  StringTableError(int line, const std::string& message);
  int line() const noexcept { return line_; }

 private:
  int line_;
};

struct StringRecord {
  std::string key;
  std::string text;        // unescaped
  std::size_t offset = 0;  // of the record's first byte in the file
  std::size_t length = 0;  // in bytes, from "<string" to "</string>" inclusive
  int line = 0;
};

// Every record of a table file in file order. Throws StringTableError on anything but the
// declaration, comments, whitespace and records (a repeated key included).
std::vector<StringRecord> parseStringTable(std::string_view file);

// One record as cut out of a table; nullopt when it is not exactly one well-formed record.
std::optional<StringRecord> parseStringRecord(std::string_view record);

// The argument numbers a text refers to (1-based, sorted, each once); throws
// std::invalid_argument on a percent sign that is neither %% nor %N$s / %N$d.
std::vector<int> placeholdersOf(std::string_view text);

// The text with each %N$s / %N$d replaced by argument N (left as written when there is no
// such argument) and each %% by a percent sign.
std::string formatText(std::string_view text, const std::vector<std::string>& args);

}  // namespace talvora::ui::resources
