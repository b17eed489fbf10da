/*
 * Decides which header values may be shown in a log and writes finished lines out. Masking goes by
 * the header's name alone; the value is not looked at.
 */
#include "platform/http/http_logging.hpp"

#include <cstdio>

namespace talvora::platform::http {

namespace {

// Only `text` is folded to lower case, so an upper-case letter in `lowerPart` would never match.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view lowerPart) {
  if (lowerPart.size() > text.size()) return false;
  for (std::size_t at = 0; at + lowerPart.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; same && i < lowerPart.size(); ++i) {
      char c = text[at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == lowerPart[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

bool isSecretHeader(std::string_view name) {
  // Credentials in either direction: the standard ones by name, anything else by what its
  // name says it carries.
  for (std::string_view secret : {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie", "Authentication-Info",
                                  "Proxy-Authentication-Info"}) {
    if (headerNameEquals(name, secret)) return true;
  }
  // A part may stand anywhere in the name: "X-Session-Id" matches through "session".
  for (std::string_view part : {"token", "secret", "password", "api-key", "apikey", "session"}) {
    if (containsIgnoringAsciiCase(name, part)) return true;
  }
  return false;
}

std::string loggableHeaderValue(const HttpHeader& header) { return isSecretHeader(header.name) ? "***" : header.value; }

void writeLogLineToStdout(std::string_view line) {
  // Written by length, since a view need not end in a NUL.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace talvora::platform::http
