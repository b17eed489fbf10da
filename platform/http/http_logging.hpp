#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/http/http_headers.hpp"

namespace talvora::platform::http {

// Request logging, off unless installed. Info writes one line per request and answer
// (method, URL, status) and never headers or bodies; Headers adds the header lines, with
// the values of "Authorization", "Cookie" and "Set-Cookie" shown as "***".
struct HttpLogging {
  enum class Level { Info, Headers };
  Level level = Level::Info;
  // Where the lines go; by default the process's standard output.
  std::function<void(std::string_view line)> sink;
};

// The value as it may appear in a log line.
std::string loggableHeaderValue(const HttpHeader& header);

void writeLogLineToStdout(std::string_view line);

}  // namespace talvora::platform::http
