#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/task.hpp"
#include "platform/http/body_source.hpp"
#include "platform/http/content_type.hpp"
#include "platform/http/http_headers.hpp"
#include "platform/http/line_reader.hpp"

namespace talvora::platform::http {

// An answer whose head has arrived. Its body is read once: whole, chunk by chunk, or line
// by line. Destroying or releasing the response discards what is unread and frees the
// transfer.
class HttpResponse {
 public:
  HttpResponse(std::int32_t status, HttpHeaders headers, std::shared_ptr<BodySource> body);
  HttpResponse(HttpResponse&&) noexcept = default;
  HttpResponse& operator=(HttpResponse&& other) noexcept;
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;
  ~HttpResponse();

  std::int32_t status() const noexcept { return status_; }
  const HttpHeaders& headers() const noexcept { return headers_; }
  // The "Content-Type" header as sent, and parsed.
  std::optional<std::string> contentTypeHeader() const { return headers_.get("Content-Type"); }
  std::optional<ContentType> contentType() const;

  // What readBody keeps at most: the JSON reader's own limit.
  static constexpr std::size_t kDefaultMaxBodyBytes = 16 * 1024 * 1024;

  // The rest of the body. Throws BodyTooLargeError, and frees the transfer, at once when
  // the declared Content-Length is over maxBytes, or as soon as the bytes read pass it.
  async::Task<std::string> readBody(std::size_t maxBytes = kDefaultMaxBodyBytes);
  // The next chunk; nothing at the end.
  async::Task<std::optional<std::string>> readChunk();
  // A line reader over the rest of the body.
  LineReader lines(std::size_t maxLineBytes = LineReader::kDefaultMaxLineBytes);

  void release() noexcept;

 private:
  std::int32_t status_;
  HttpHeaders headers_;
  std::shared_ptr<BodySource> body_;
};

}  // namespace talvora::platform::http
