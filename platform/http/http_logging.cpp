#include "platform/http/http_logging.hpp"

#include <cstdio>

namespace talvora::platform::http {

std::string loggableHeaderValue(const HttpHeader& header) {
  // Set-Cookie carries the same secrets as Cookie.
  if (headerNameEquals(header.name, "Authorization") || headerNameEquals(header.name, "Cookie") ||
      headerNameEquals(header.name, "Set-Cookie")) {
    return "***";
  }
  return header.value;
}

void writeLogLineToStdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace talvora::platform::http
