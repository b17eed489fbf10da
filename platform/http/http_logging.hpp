#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/http/http_headers.hpp"

namespace talvora::platform::http {

// Request logging, off unless installed. Info writes one line per request and answer
// (method, URL, status) and never headers or bodies; Headers adds the header lines of
// both directions, with the values of secret headers (isSecretHeader) shown as "***".
struct HttpLogging {
  enum class Level { Info, Headers };
  Level level = Level::Info;
  // Where the lines go; by default the process's standard output.
  std::function<void(std::string_view line)> sink;
};

// Whether a header carries a credential: "Authorization", "Proxy-Authorization",
// "Cookie", "Set-Cookie", "Authentication-Info" and its proxy twin, and any header whose
// name holds "token", "secret", "password", "api-key", "apikey" or "session".
bool isSecretHeader(std::string_view name);

// The value as it may appear in a log line.
std::string loggableHeaderValue(const HttpHeader& header);

void writeLogLineToStdout(std::string_view line);

}  // namespace talvora::platform::http
