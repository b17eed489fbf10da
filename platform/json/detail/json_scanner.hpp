#pragma once
// The tokens of strict JSON, read in place: for the flat record path, which goes without
// Boost.JSON's events. Every reading returns false where the text is not what it asks for
// or not JSON, leaving the position undefined; the text is expected to be valid UTF-8
// already.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvora::platform::json::detail {

class JsonScanner {
 public:
  JsonScanner(const char* begin, const char* end) noexcept : p_(begin), end_(end) {}

  void skipWhiteSpace() noexcept {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool take(char c) noexcept {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool peek(char c) const noexcept { return p_ != end_ && *p_ == c; }
  char next() const noexcept { return p_ != end_ ? *p_ : '\0'; }
  bool atEnd() const noexcept { return p_ == end_; }

  // A string from its opening quote: `raw` views what lies between the quotes, `escaped`
  // says whether a backslash is in it (the escapes are checked by unescape).
  bool string(std::string_view& raw, bool& escaped) noexcept;
  bool literal(std::string_view word) noexcept;
  // The number grammar -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, with at most eight
  // exponent digits (longer ones go to the general parser, which has its own rule).
  bool number(std::string_view& literal) noexcept;
  // -?(0|[1-9][0-9]*) with no fraction or exponent, within std::int64_t.
  bool integer(std::int64_t& out) noexcept;

 private:
  const char* p_;
  const char* end_;
};

// One escape, from just after its backslash: writes what it stands for at `out` (at most
// four bytes, never more than the escape's own length) and returns the position after it,
// or nullptr for a malformed escape or a lone surrogate.
const char* decodeEscape(const char* p, const char* end, char*& out) noexcept;

// Writes the content of a raw string (as JsonScanner::string gives it) to `out`, which
// has room for raw.size() bytes; the end of what was written, or nullptr for a malformed
// escape or a lone surrogate.
char* unescape(std::string_view raw, char* out) noexcept;

// The same, appended to a string.
bool appendUnescaped(std::string_view raw, std::string& out);

}  // namespace talvora::platform::json::detail
