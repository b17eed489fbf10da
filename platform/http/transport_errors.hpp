#pragma once
// Failures of the exchange itself: the request got no (complete) answer. They are never
// backend refusals, and a cancellation of the caller is never one of them.

#include <stdexcept>
#include <string>
#include <string_view>

namespace talvora::platform::http {

// Base of every transport failure. shortName() is stable and meant for tests, metrics
// and state ("CONNECT_FAILED", "CONNECT_TIMEOUT", ...).
class TransportError : public std::runtime_error {
 public:
  TransportError(std::string shortName, const std::string& detail)
      : std::runtime_error(shortName + ": " + detail), shortName_(std::move(shortName)) {}
  const std::string& shortName() const noexcept { return shortName_; }

 private:
  std::string shortName_;
};

// libcurl refused one of the request's options (a URL longer than it takes, a protocol
// restriction it lacks): the same request is refused again, so it is never retried.
class OptionRefusedError : public TransportError {
 public:
  explicit OptionRefusedError(const std::string& detail) : TransportError("TRANSPORT", detail) {}
};

// No connection: refused, unreachable, or the host name did not resolve.
class ConnectFailedError : public TransportError {
 public:
  static constexpr std::string_view kShortName = "CONNECT_FAILED";
  explicit ConnectFailedError(const std::string& detail) : TransportError(std::string(kShortName), detail) {}
};

// One of the three time limits ran out.
class HttpTimeoutError : public TransportError {
 public:
  enum class Kind { Connect, Request, Socket };
  HttpTimeoutError(Kind kind, const std::string& detail) : TransportError(nameOf(kind), detail), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  static std::string nameOf(Kind kind) {
    switch (kind) {
      case Kind::Connect: return "CONNECT_TIMEOUT";
      case Kind::Request: return "REQUEST_TIMEOUT";
      case Kind::Socket: return "SOCKET_TIMEOUT";
    }
    return "REQUEST_TIMEOUT";
  }

 private:
  Kind kind_;
};

// The connection broke while sending or receiving, or the peer sent something that is not
// HTTP.
class BrokenTransferError : public TransportError {
 public:
  static constexpr std::string_view kShortName = "BROKEN_TRANSFER";
  explicit BrokenTransferError(const std::string& detail) : TransportError(std::string(kShortName), detail) {}
};

// The TLS handshake failed or the peer's certificate could not be verified.
class TlsError : public TransportError {
 public:
  static constexpr std::string_view kShortName = "TLS_FAILURE";
  explicit TlsError(const std::string& detail) : TransportError(std::string(kShortName), detail) {}
};

// Refused before anything was sent: a header name or value that would change the shape of
// the request (CR, LF, NUL; a name that is empty or holds ':').
class InvalidHeaderError : public std::invalid_argument {
 public:
  explicit InvalidHeaderError(const std::string& name) : std::invalid_argument("Invalid header: " + name) {}
};

// Refused before anything was sent: an empty id would leave its segment out of the path
// ("/items/" names the collection, "/items//x" another resource).
class EmptyPathSegmentError : public std::invalid_argument {
 public:
  EmptyPathSegmentError() : std::invalid_argument("Empty path segment: an id in the request path is empty") {}
};

// A line of a streamed body is longer than the reader allows.
class LineTooLongError : public std::runtime_error {
 public:
  explicit LineTooLongError(std::size_t limit)
      : std::runtime_error("Line longer than " + std::to_string(limit) + " bytes") {}
};

// A body, declared or as read, is longer than the reader allows. Nothing past the limit
// was read.
class BodyTooLargeError : public std::runtime_error {
 public:
  explicit BodyTooLargeError(std::size_t limit)
      : std::runtime_error("Body larger than " + std::to_string(limit) + " bytes"), limit_(limit) {}
  std::size_t limit() const noexcept { return limit_; }

 private:
  std::size_t limit_;
};

// The client was closed before the request was made.
class HttpClientClosedError : public std::logic_error {
 public:
  HttpClientClosedError() : std::logic_error("The HTTP client is closed") {}
};

}  // namespace talvora::platform::http
