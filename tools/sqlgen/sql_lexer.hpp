#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::tools::sqlgen {

enum class TokenKind { Word, QuotedName, String, Blob, Number, Parameter, Symbol, Comment };

struct Token {
  TokenKind kind;
  std::string text;  // names without their quotes; comments without "--"
  std::size_t offset;
  std::size_t length;
  int line;

  bool is(std::string_view symbol) const;       // a Symbol or Parameter with this text
  bool isWord(std::string_view keyword) const;  // a Word, case-insensitive
  bool isName() const { return kind == TokenKind::Word || kind == TokenKind::QuotedName; }
};

// Splits SQL source into tokens, keeping comments (for documentation) and offsets (to cut
// statement texts out of the source unchanged).
std::vector<Token> lex(std::string_view source, const std::string& file);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace talvora::tools::sqlgen
