/*
 * Changes and compares letter case in UTF-8 text. The ASCII functions work byte by byte and leave
 * other bytes alone, while the Unicode ones go through mapUnicode, which converts to UTF-16, lets
 * ICU map the text and converts back. ICU's lower, upper and title functions are passed in as a
 * CaseFunction, so they share one buffer and error path.
 */
#include "platform/text/case.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <stdexcept>

#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::platform::text {

namespace {

using CaseFunction = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string mapUnicode(std::string_view text, CaseFunction map) {
  // Our own UTF-16 conversion keeps malformed bytes as U+FFFD like every other helper.
  const std::u16string source = toUtf16(text);
  // ICU takes int32_t lengths; this bound keeps both the source length and the first buffer's size
  // in range.
  if (source.size() > static_cast<std::size_t>(INT32_MAX / 4)) throw std::length_error("text too long");
  const auto* src = reinterpret_cast<const UChar*>(source.data());
  const auto length = static_cast<int32_t>(source.size());
  // Eight spare units absorb small growth in one pass. Nine "ß" need 18 units but get 17, so they
  // take the second pass.
  std::u16string result(source.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no Turkish dotless i or other tailoring.
    const int32_t needed =
        map(reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()), src, length, "", &status);
    // On overflow ICU still reports the full length, so the second attempt has exactly the room it
    // needs.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.assign(static_cast<std::size_t>(needed), u'\0');
      continue;
    }
    // A result that fills the buffer exactly leaves no room for a terminator. ICU reports that as
    // a warning, which U_FAILURE does not count.
    if (U_FAILURE(status)) throw std::runtime_error(std::string("case mapping failed: ") + u_errorName(status));
    result.resize(static_cast<std::size_t>(needed));
    return fromUtf16(result);
  }
  throw std::runtime_error("case mapping failed");
}

}  // namespace

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte UTF-8 characters lie outside this range, so "É" stays as it is.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  // ASCII case never changes the length, so different sizes settle the answer at once.
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string toLowerUnicode(std::string_view text) { return mapUnicode(text, &u_strToLower); }

std::string toUpperUnicode(std::string_view text) { return mapUnicode(text, &u_strToUpper); }

bool startsWithLowerCase(std::string_view text) {
  if (text.empty()) return false;
  return u_hasBinaryProperty(static_cast<UChar32>(decodeUtf8At(text, 0).cp), UCHAR_LOWERCASE);
}

std::string titleCaseFirst(std::string_view text) {
  if (text.empty()) return {};
  const std::size_t first = decodeUtf8At(text, 0).bytes;
  // One character alone: the word break before it makes it the start of a word.
  const auto title = [](UChar* dest, int32_t capacity, const UChar* src, int32_t length, const char* locale,
                        UErrorCode* status) {
    // Adapts u_strToTitle, which takes a break iterator as well, to CaseFunction; with null ICU
    // opens its own. The lambda must stay free of captures to convert to a function pointer.
    return u_strToTitle(dest, capacity, src, length, nullptr, locale, status);
  };
  std::string out = mapUnicode(text.substr(0, first), title);
  // The rest is appended byte for byte without passing through UTF-16, so even malformed bytes
  // there survive.
  out += text.substr(first);
  return out;
}

}  // namespace talvora::platform::text
