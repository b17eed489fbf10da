/*
 * Cuts a source file into statements ending in ";", each with its optional label and
 * documentation. The text is first brought to "\n" line ends and then lexed, and one forward pass
 * over the tokens groups them. Token offsets point into that normalized text, so statement texts
 * are cut from it and not from the raw input. Faults end the parse by exception through fail.
 */
#include "tools/sqlgen/sq_source.hpp"

#include <filesystem>

#include "tools/sqlgen/generator_error.hpp"

namespace talvora::tools::sqlgen {

namespace {

// Turns "\r\n" and a lone "\r" into one "\n" each, so "a\r\nb\rc" becomes "a\nb\nc".
std::string normalizeNewlines(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r') {
      out += '\n';
      if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
    } else {
      out += content[i];
    }
  }
  return out;
}

// Drops blank lines at both ends and keeps those in between, along with each line's indentation:
// "\n  A \n\nB\n" becomes "  A\n\nB".
std::string tidyText(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    const auto last = line.find_last_not_of(" \t");
    line = last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
    if (!out.empty() || !line.empty()) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    start = end + 1;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

SourceFile parseSourceFile(const std::string& path, std::string_view rawContent, bool allowLabels) {
  const std::string content = normalizeNewlines(rawContent);
  const auto tokens = lex(content, path);
  SourceFile file{path, std::filesystem::path(path).stem().string(), {}};

  std::vector<std::string> doc;
  int docLine = -1;
  std::size_t i = 0;
  auto skipComments = [&](std::size_t k) {
    while (k < tokens.size() && tokens[k].kind == TokenKind::Comment) ++k;
    return k;
  };

  while (i < tokens.size()) {
    const Token& token = tokens[i];
    if (token.kind == TokenKind::Comment) {
      if (token.line != docLine + 1) doc.clear();
      doc.push_back(token.text);
      docLine = token.line;
      ++i;
      continue;
    }
    if (token.line != docLine + 1) doc.clear();

    SourceStatement statement;
    statement.line = token.line;
    const std::size_t colon = skipComments(i + 1);
    if (token.kind == TokenKind::Word && colon < tokens.size() && tokens[colon].is(":")) {
      if (!allowLabels) fail(path, token.line, "migration files hold plain statements, not labels");
      statement.label = token.text;
      statement.doc = std::move(doc);
      i = skipComments(colon + 1);
      if (i >= tokens.size() || tokens[i].is(";")) {
        fail(path, token.line, "label " + statement.label + " has no statement");
      }
    }
    doc.clear();
    // Lines count from 1, so with -1 the next comment cannot match docLine + 1 and starts a new
    // block.
    docLine = -1;

    const std::size_t first = i;
    // A ";" inside a string or comment does not end the statement, because is() matches by token
    // kind as well as text. Comments are left out of the tokens but stay in the text.
    while (i < tokens.size() && !tokens[i].is(";")) {
      if (tokens[i].kind != TokenKind::Comment) statement.tokens.push_back(tokens[i]);
      ++i;
    }
    if (i >= tokens.size()) fail(path, tokens[first].line, "statement does not end with ;");
    statement.text =
        tidyText(std::string_view(content).substr(tokens[first].offset, tokens[i].offset - tokens[first].offset));
    ++i;  // the ";"
    file.statements.push_back(std::move(statement));
  }
  return file;
}

}  // namespace talvora::tools::sqlgen
