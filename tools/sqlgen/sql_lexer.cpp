/*
 * Turns SQL text into a flat list of tokens in one left-to-right scan. The first character,
 * sometimes with the one after it, picks the branch; that branch moves the position past the token
 * and then records it with its start offset and line. Whitespace yields no token, while comments
 * do. Unclosed quotes, unclosed block comments and numbered parameters stop the scan through fail;
 * other characters fall through to symbols.
 */
#include "tools/sqlgen/sql_lexer.hpp"

#include <cctype>

#include "tools/sqlgen/generator_error.hpp"

namespace talvora::tools::sqlgen {

namespace {

// The cast matters: the <cctype> functions are undefined for negative values, which a plain char
// can hold for non-ASCII bytes.
bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isWordPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Strings, quoted names and comments do not match even when their text is equal, so the literal
// ';' is not taken for a statement end.
bool Token::is(std::string_view symbol) const {
  return (kind == TokenKind::Symbol || kind == TokenKind::Parameter) && text == symbol;
}

// A quoted name such as "select" is not a keyword here, since its kind is QuotedName.
bool Token::isWord(std::string_view keyword) const {
  return kind == TokenKind::Word && equalsIgnoreCase(text, keyword);
}

// For example, "a>=?" gives the Word a at offset 0, the Symbol >= at 1 and the Parameter ? at 3.
std::vector<Token> lex(std::string_view source, const std::string& file) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  int line = 1;
  // Needed by the branches that can run across line ends, quoted runs and block comments; other
  // newlines are counted one by one in the main loop.
  auto countLines = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (source[k] == '\n') ++line;
    }
  };
  // Takes i as the token's end, so it must be called after i has moved past the token.
  auto push = [&](TokenKind kind, std::string text, std::size_t start, int startLine) {
    tokens.push_back(Token{kind, std::move(text), start, i - start, startLine});
  };
  // A quoted run ending at `close`, where a doubled `close` stands for itself.
  auto quoted = [&](char close, std::size_t start, int startLine) {
    std::string text;
    ++i;
    for (;;) {
      if (i >= source.size()) fail(file, startLine, "unterminated quote");
      if (source[i] == close) {
        // 'it''s' yields it's. Bracketed names have no such escape, so the first ] closes them.
        if (close != ']' && i + 1 < source.size() && source[i + 1] == close) {
          text += close;
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      text += source[i++];
    }
    countLines(start, i);
    return text;
  };

  while (i < source.size()) {
    const char c = source[i];
    const std::size_t start = i;
    const int startLine = line;
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < source.size() && source[i + 1] == '-') {
      while (i < source.size() && source[i] != '\n') ++i;
      // Only spaces are stripped after the dashes, and a bare "--" gives an empty text.
      std::string text(source.substr(start + 2, i - start - 2));
      const auto first = text.find_first_not_of(' ');
      push(TokenKind::Comment, first == std::string::npos ? std::string() : text.substr(first), start, startLine);
    } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      const auto end = source.find("*/", i + 2);
      if (end == std::string_view::npos) fail(file, startLine, "unterminated comment");
      i = end + 2;
      countLines(start, i);
      push(TokenKind::Comment, std::string(), start, startLine);
    } else if ((c == 'x' || c == 'X') && i + 1 < source.size() && source[i + 1] == '\'') {
      // This test must precede the word branch, or x'0A' would split into a Word and a String. The
      // step puts i on the opening quote, where quoted expects it.
      ++i;
      auto text = quoted('\'', start, startLine);
      push(TokenKind::Blob, std::move(text), start, startLine);
    } else if (isWordStart(c)) {
      while (i < source.size() && isWordPart(source[i])) ++i;
      push(TokenKind::Word, std::string(source.substr(start, i - start)), start, startLine);
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < source.size() && std::isdigit(static_cast<unsigned char>(source[i + 1])))) {
      while (i < source.size() && (isWordPart(source[i]) || source[i] == '.')) ++i;
      // Letters and dots belong to the run, so 0x1F and 1.5 are one token each; a leading minus is
      // a separate Symbol.
      push(TokenKind::Number, std::string(source.substr(start, i - start)), start, startLine);
    } else if (c == '\'') {
      auto text = quoted('\'', start, startLine);
      push(TokenKind::String, std::move(text), start, startLine);
    } else if (c == '"' || c == '`' || c == '[') {
      auto text = quoted(c == '[' ? ']' : c, start, startLine);
      push(TokenKind::QuotedName, std::move(text), start, startLine);
    } else if (c == '?') {
      ++i;
      if (i < source.size() && std::isdigit(static_cast<unsigned char>(source[i]))) {
        fail(file, startLine, "numbered parameters are not supported; use ?");
      }
      push(TokenKind::Parameter, "?", start, startLine);
    } else {
      // The first match wins, so "->>" has to stand before its prefix "->". Near the end of the
      // source substr returns a shorter piece, which simply fails to match.
      static constexpr std::string_view kLong[] = {"->>", "||", "<=", ">=", "==", "!=", "<>", "<<", ">>", "->"};
      std::string_view symbol = source.substr(i, 1);
      for (auto candidate : kLong) {
        if (source.substr(i, candidate.size()) == candidate) {
          symbol = candidate;
          break;
        }
      }
      i += symbol.size();
      push(TokenKind::Symbol, std::string(symbol), start, startLine);
    }
  }
  return tokens;
}

}  // namespace talvora::tools::sqlgen
