#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/async/task.hpp"
#include "platform/http/body_source.hpp"
#include "platform/http/http_headers.hpp"
#include "platform/http/http_method.hpp"
#include "platform/http/http_request.hpp"

namespace talvora::platform::http {

// What an engine sends: the final URL with its query, and the headers as they go out.
struct EngineRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HttpHeaders headers;
  std::string body;
  HttpTimeouts timeouts;  // unset limits are the engine's own (none for request and socket)
  // Safe to send again by design (beside GET, HEAD and OPTIONS): the server knows it again.
  bool repeatable = false;
};

struct EngineResponse {
  std::int32_t status = 0;
  HttpHeaders headers;
  std::shared_ptr<BodySource> body;  // never null
};

// The transport under every client. It may be shared by several clients and is used
// from many tasks at once; a completion resumes the awaiting task on its own executor.
class HttpEngine {
 public:
  virtual ~HttpEngine() = default;
  // Completes when the answer's head has arrived. Throws a TransportError when there is
  // no answer, Cancelled when the caller is cancelled (the transfer is aborted).
  virtual async::Task<EngineResponse> execute(EngineRequest request) = 0;
};

}  // namespace talvora::platform::http
