#pragma once
// A small synchronous client of the session bus for one method call, on the calling thread:
// no library loaded, no thread started. It speaks the Unix socket transports, SASL EXTERNAL
// and just the marshalling its calls need; everything it reads from the bus is checked
// before use (an answer it cannot read is a failure, never an overread).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::platform::desktop {

// One alternative of a bus address.
struct BusSocketAddress {
  enum class Kind {
    path,      // unix:path=
    abstract,  // unix:abstract= (Linux's abstract socket namespace)
    other,     // a transport or form this client does not connect (tcp:, unixexec:, unix:dir=, ...)
  };
  Kind kind = Kind::other;
  std::string name;  // the unescaped path or abstract name; the transport for `other`
  bool operator==(const BusSocketAddress&) const = default;
};

// The alternatives of a bus address in order ("transport:key=value,...;..."), values
// unescaped ("%xx"); nothing when the text is no bus address.
std::optional<std::vector<BusSocketAddress>> parseBusAddress(std::string_view address);

// A value as a bus address carries it: bytes outside [-0-9A-Za-z_/.\*] as "%xx".
std::string escapeBusAddressValue(std::string_view value);

// Text a bus string can carry: UTF-8 without NUL.
bool isBusString(std::string_view text);

// Bodies of the calls made here, little-endian from an 8-aligned start: "(a{sv})" with an
// empty dictionary, and "(asa{sv})" with the strings (bus strings, see above) and one.
std::string marshalEmptyDictionary();
std::string marshalStringsAndEmptyDictionary(const std::vector<std::string>& strings);

struct BusMethodCall {
  std::string destination;
  std::string path;
  std::string interface;
  std::string member;
  std::string signature;    // of the body; empty for none
  std::string body;         // marshalled little-endian
  bool noAutoStart = true;  // the bus starts no service for the destination
};

enum class BusCallResult {
  returned,         // the destination answered with a method return
  error,            // an error reply (no owner of the name, unknown method, ...)
  failed,           // no connection, a closed connection, an answer it cannot read
  timedOut,         // no answer before the deadline
  unauthenticated,  // the bus takes no EXTERNAL authentication from us (a full client may know another way)
};

// The client's side of one exchange over a connected byte stream: authentication, Hello,
// the call, and reading up to its reply. `output` is what to send next; `receive` takes
// the bytes read (or none, once the output is out) and tells the result once it is known.
// The bus's messages count only when everything has been sent.
class BusExchange {
 public:
  // Largest message read (its header says how long it is before it is read).
  static constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;

  BusExchange(const BusMethodCall& call, std::uint32_t uid);

  std::string_view output() const { return std::string_view(output_).substr(sent_); }
  void sent(std::size_t bytes) { sent_ += bytes; }
  std::optional<BusCallResult> receive(std::string_view bytes);

 private:
  std::optional<BusCallResult> readAuthenticationLine();
  std::optional<BusCallResult> readMessages();

  bool authenticated_ = false;
  std::string output_;
  std::size_t sent_ = 0;
  std::string input_;
  std::size_t read_ = 0;  // of input_, already handled
};

// The fixed part of an incoming message, once its header is complete and checked.
struct BusMessageFrame {
  enum class Status { incomplete, malformed, complete };
  Status status = Status::incomplete;
  std::size_t length = 0;  // of the whole message, when complete
  std::uint8_t type = 0;   // 1 call, 2 return, 3 error, 4 signal; others are ignored
  std::uint32_t serial = 0;
  std::optional<std::uint32_t> replySerial;
};

// Reads the message at the start of `bytes` (either byte order): incomplete while its
// header or body is not all there, malformed when its header breaks the wire format or it
// is longer than `maxBytes`.
BusMessageFrame readBusMessageFrame(std::string_view bytes, std::size_t maxBytes = BusExchange::kMaxMessageBytes);

// The call over an already connected stream socket, everything before `deadline`.
BusCallResult callOverBusSocket(int socket, const BusMethodCall& call, std::chrono::steady_clock::time_point deadline);

// The call over the first alternative that accepts a connection (Unix sockets only; the
// others are passed over), everything within `timeout`.
BusCallResult callOverBusSockets(const std::vector<BusSocketAddress>& alternatives, const BusMethodCall& call,
                                 std::chrono::milliseconds timeout);

}  // namespace talvora::platform::desktop
