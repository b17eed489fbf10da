/*
 * Hands out a response's body and releases its source when the response lets go of it. Whole,
 * chunk and line reads draw on the same source, so what one has taken is gone for the next. After
 * a release body_ is null, and reads then act as on an empty body.
 */
#include "platform/http/http_response.hpp"

#include <charconv>

#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {

HttpResponse::HttpResponse(std::int32_t status, HttpHeaders headers, std::shared_ptr<BodySource> body)
    : status_(status), headers_(std::move(headers)), body_(std::move(body)) {}

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    release();
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    body_ = std::move(other.body_);
  }
  return *this;
}

HttpResponse::~HttpResponse() { release(); }

std::optional<ContentType> HttpResponse::contentType() const {
  const auto header = contentTypeHeader();
  if (!header) return std::nullopt;
  return ContentType::parse(*header);
}

async::Task<std::string> HttpResponse::readBody(std::size_t maxBytes) {
  std::string out;
  if (!body_) co_return out;
  if (const auto declared = headers_.get("Content-Length")) {
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(declared->data(), declared->data() + declared->size(), length);
    // A length too big for 64 bits counts as over the limit; one that is no number is ignored, and
    // the loop below still enforces the limit.
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && length > maxBytes)) {
      release();
      throw BodyTooLargeError(maxBytes);
    }
  }
  // A local owner keeps the source alive should release() reset body_ while this read is
  // suspended.
  auto body = body_;
  while (auto chunk = co_await body->next()) {
    // `out` never grows past maxBytes, so the subtraction cannot wrap.
    if (chunk->size() > maxBytes - out.size()) {
      release();
      throw BodyTooLargeError(maxBytes);
    }
    out += *chunk;
  }
  co_return out;
}

async::Task<std::optional<std::string>> HttpResponse::readChunk() {
  if (!body_) co_return std::nullopt;
  auto body = body_;
  co_return co_await body->next();
}

LineReader HttpResponse::lines(std::size_t maxLineBytes) { return LineReader(body_, maxLineBytes); }

void HttpResponse::release() noexcept {
  if (body_) {
    body_->release();
    body_.reset();
  }
}

}  // namespace talvora::platform::http
