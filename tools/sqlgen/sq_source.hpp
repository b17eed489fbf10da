#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/sqlgen/sql_lexer.hpp"

namespace talvora::tools::sqlgen {

// One statement of a source file: its label ("" for schema statements), the comment lines
// right above the label, its text as written (trailing blanks of each line removed, without
// the closing ";") and its tokens without comments.
struct SourceStatement {
  std::string label;
  std::vector<std::string> doc;
  std::string text;
  std::vector<Token> tokens;
  int line = 0;
};

struct SourceFile {
  std::string path;
  std::string stem;  // file name without folder and extension
  std::vector<SourceStatement> statements;
};

// Reads a .sq file (labelled statements allowed) or a .sqm file (plain statements only).
SourceFile parseSourceFile(const std::string& path, std::string_view content, bool allowLabels);

}  // namespace talvora::tools::sqlgen
