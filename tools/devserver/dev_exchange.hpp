#pragma once
// What the stand-in backend receives and what a route answers with.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora::tools::devserver {

struct DevRequest {
  std::string method;                                        // as sent: "GET", "POST", ...
  std::string target;                                        // path and query exactly as sent
  std::string path;                                          // the target up to "?", still percent-encoded
  std::string query;                                         // after "?", still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;
  std::map<std::string, std::string> pathParams;  // "{name}" segments of the route, decoded

  // The first header of that name (any case).
  std::optional<std::string> header(std::string_view name) const;
  // The token of "Authorization: Bearer <token>".
  std::optional<std::string> bearerToken() const;
};

struct DevChunk {
  std::int64_t delayMillis = 0;  // before this chunk is written
  std::string data;
};

// How the answer ends after its body data.
enum class DevEnding {
  Complete,  // the body is whole
  Stall,     // nothing more is written; the connection stays open
  Cut,       // the connection is closed mid-body
};

struct DevReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent with "Content-Length" when there are no chunks.
  std::string body;
  // When not empty the body goes out in the chunked coding, piece by piece.
  std::vector<DevChunk> chunks;
  std::int64_t delayMillis = 0;  // before the head
  bool stallBeforeHead = false;  // read the request, then never answer
  DevEnding ending = DevEnding::Complete;

  static DevReply json(int status, std::string body);
  static DevReply text(int status, std::string contentType, std::string body);
};

// Decodes %XX escapes (a malformed escape stays as it is).
std::string percentDecode(std::string_view text);

}  // namespace talvora::tools::devserver
