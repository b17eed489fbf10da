/*
 * Reads string tables with a strict scanner and fills in their placeholders. parseStringTable
 * moves a byte cursor and a line counter through the file and has readRecord take each record;
 * parseStringRecord runs the same function on a slice, so a record cut out by its offset and
 * length reads as it did in the table. Faults in a table throw with a line number, while a bad
 * single record gives nullopt. placeholdersOf throws on a stray percent sign, whereas formatText
 * matches placeholders the same way but writes the sign out and goes on.
 */
#include "platform/ui/resources/table/string_table.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

#include "platform/text/utf8.hpp"

namespace talvora::ui::resources {

StringTableError::StringTableError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}

namespace {

// Matched byte for byte, so a second space or another attribute makes the record malformed.
constexpr std::string_view kOpen = "<string name=\"";
constexpr std::string_view kClose = "</string>";

bool isKeyChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// A numeric character reference's value, or nullopt when it is malformed or names no
// character (surrogates, NUL, beyond U+10FFFF).
std::optional<std::uint32_t> numericReference(std::string_view body) {
  int base = 10;
  if (!body.empty() && body[0] == 'x') {
    base = 16;
    body.remove_prefix(1);
  }
  // Six digits at most keep the value within 32 bits, FFFFFF being the largest the loop can build.
  if (body.empty() || body.size() > 6) return std::nullopt;
  std::uint32_t cp = 0;
  for (char c : body) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    // For &#x41; the value goes from 4 to 4 * 16 + 1 = 65, the letter A.
    cp = cp * base + digit;
  }
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

// Unescapes a record's text; nullopt on a raw '<' or an unknown entity.
std::optional<std::string> unescape(std::string_view raw) {
  std::string out;
  // An entity is longer than the UTF-8 bytes it turns into, so this capacity is enough.
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '<') return std::nullopt;
    if (c != '&') {
      out += c;
      continue;
    }
    // A bare ampersand either finds no semicolon or yields a name that matches nothing; both
    // refuse the text.
    const auto semi = raw.find(';', i);
    if (semi == std::string_view::npos) return std::nullopt;
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (!name.empty() && name[0] == '#') {
      const auto cp = numericReference(name.substr(1));
      if (!cp) return std::nullopt;
      platform::text::appendUtf8(out, *cp);
    } else {
      return std::nullopt;
    }
    // Lands on the semicolon, and the loop's increment steps past it.
    i = semi;
  }
  return out;
}

// Reads the record that starts at `at` (which holds "<string"); sets `end` past it.
std::optional<StringRecord> readRecord(std::string_view file, std::size_t at, std::size_t& end) {
  // substr throws for a start beyond the end, but both callers pass at most file.size(). A tail
  // that is too short just compares unequal.
  if (file.substr(at, kOpen.size()) != kOpen) return std::nullopt;
  std::size_t i = at + kOpen.size();
  const std::size_t keyStart = i;
  while (i < file.size() && isKeyChar(file[i])) ++i;
  if (i == keyStart || file.substr(i, 2) != "\">") return std::nullopt;
  StringRecord record;
  record.key = std::string(file.substr(keyStart, i - keyStart));
  i += 2;
  // The first closing tag ends the record, so a tag nested in the text is caught by unescape as a
  // raw '<'.
  const auto close = file.find(kClose, i);
  if (close == std::string_view::npos) return std::nullopt;
  auto text = unescape(file.substr(i, close - i));
  if (!text) return std::nullopt;
  record.text = std::move(*text);
  record.offset = at;
  // The length covers both tags: <string name="a">b</string> at offset 0 has its closing tag at
  // 18, so end and length are 27.
  end = close + kClose.size();
  record.length = end - at;
  return record;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::vector<StringRecord> parseStringTable(std::string_view file) {
  std::vector<StringRecord> records;
  std::set<std::string, std::less<>> keys;
  std::size_t i = 0;
  int line = 1;
  // Adds the newlines between the cursor and the new position, so line stays right only if moves
  // go forward through here. The byte order mark is skipped directly because it holds no newline.
  auto advanceTo = [&](std::size_t to) {
    line += static_cast<int>(std::count(file.begin() + static_cast<std::ptrdiff_t>(i),
                                        file.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
    i = to;
  };
  auto skipSpaceAndComments = [&] {
    // Whitespace and comments may alternate, so this repeats until the cursor stands on something
    // else.
    for (;;) {
      std::size_t j = i;
      while (j < file.size() && isSpace(file[j])) ++j;
      advanceTo(j);
      if (file.substr(i, 4) != "<!--") return;
      const auto end = file.find("-->", i + 4);
      // The cursor is still at the comment's start, so the error names the line where it opens.
      if (end == std::string_view::npos) throw StringTableError(line, "unterminated comment");
      advanceTo(end + 3);
    }
  };
  if (file.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  skipSpaceAndComments();
  if (file.substr(i, 5) == "<?xml") {
    const auto end = file.find("?>", i);
    if (end == std::string_view::npos) throw StringTableError(line, "unterminated declaration");
    advanceTo(end + 2);
    skipSpaceAndComments();
  }
  if (file.substr(i, 11) != "<resources>") throw StringTableError(line, "expected <resources>");
  advanceTo(i + 11);
  for (;;) {
    skipSpaceAndComments();
    if (file.substr(i, 12) == "</resources>") {
      advanceTo(i + 12);
      break;
    }
    std::size_t end = 0;
    auto record = readRecord(file, i, end);
    // The cursor has not moved yet, so a fault deep in a record is reported at the record's first
    // line.
    if (!record) throw StringTableError(line, "expected <string name=\"key\">text</string> or </resources>");
    if (!keys.insert(record->key).second) throw StringTableError(line, "key " + record->key + " appears twice");
    record->line = line;
    records.push_back(std::move(*record));
    advanceTo(end);
  }
  skipSpaceAndComments();
  if (i != file.size()) throw StringTableError(line, "text after </resources>");
  return records;
}

std::optional<StringRecord> parseStringRecord(std::string_view record) {
  std::size_t end = 0;
  auto parsed = readRecord(record, 0, end);
  // Bytes after the closing tag are refused, even a newline, so the slice has to be cut exactly.
  // The line of a record read this way stays 0.
  if (!parsed || end != record.size()) return std::nullopt;
  return parsed;
}

namespace {

// At text[i] == '%': the argument number of a placeholder and its length, 0 for "%%", or
// nullopt when malformed.
std::optional<std::pair<int, std::size_t>> placeholderAt(std::string_view text, std::size_t i) {
  // 0 is free to stand for "%%" because an argument number of 0 is refused below.
  if (i + 1 < text.size() && text[i + 1] == '%') return std::pair{0, std::size_t{2}};
  std::size_t j = i + 1;
  // At most two digits are read, so numbers run from 1 to 99. In "%123$s" the 3 stands where '$'
  // is required, and the placeholder is malformed.
  int number = 0;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i <= 2) number = number * 10 + (text[j++] - '0');
  if (number == 0 || j + 1 >= text.size() || text[j] != '$' || (text[j + 1] != 's' && text[j + 1] != 'd'))
    return std::nullopt;
  // For "%12$s" at i = 0, j stops on the '$' at 3 and the length is 3 + 2 = 5.
  return std::pair{number, j + 2 - i};
}

}  // namespace

std::vector<int> placeholdersOf(std::string_view text) {
  std::set<int> numbers;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    const auto p = placeholderAt(text, i);
    if (!p) throw std::invalid_argument("a percent sign that is neither %% nor %N$s at byte " + std::to_string(i));
    if (p->first > 0) numbers.insert(p->first);
    i += p->second - 1;
  }
  return {numbers.begin(), numbers.end()};
}

std::string formatText(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const auto p = placeholderAt(text, i);
    if (!p) {
      // Only the sign is written here; the characters after it follow as ordinary text.
      out += '%';
    } else if (p->first == 0) {
      out += '%';
      // Skips the second sign, which would otherwise be taken for the start of a placeholder.
      ++i;
    } else if (static_cast<std::size_t>(p->first) <= args.size()) {
      // The argument goes straight to the output and is not scanned, so a "%1$s" inside it stays
      // as it is.
      out += args[static_cast<std::size_t>(p->first) - 1];
      i += p->second - 1;
    } else {
      out += text.substr(i, p->second);
      i += p->second - 1;
    }
  }
  return out;
}

}  // namespace talvora::ui::resources
