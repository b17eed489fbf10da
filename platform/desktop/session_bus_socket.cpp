/*
 * Makes a single D-Bus method call over a plain Unix socket, without GIO. callOverBusSockets tries
 * the parsed addresses in order under one shared deadline, and callOverBusSocket moves bytes
 * between the connected socket and a BusExchange, which keeps the protocol state and does no I/O
 * itself. The exchange queues authentication, Hello and the call up front through Writer, then
 * reads answers through readBusMessageFrame and Reader. All output must be sent before an answer
 * counts, and only the reply bearing the call's serial decides the result.
 */
#include "platform/desktop/session_bus_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/text/utf8.hpp"

namespace talvora::platform::desktop {

namespace {

// The bytes that may stand unescaped in an address value. Escaping and unescaping share this test,
// so what one writes the other accepts.
bool isOptionallyEscaped(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
         c == '/' || c == '.' || c == '\\' || c == '*';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The cast matters where char is signed: a byte such as 0xE9 would otherwise give a negative
// index. It comes out as "e9".
void appendHex(std::string& out, char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[static_cast<unsigned char>(byte) >> 4];
  out += kDigits[static_cast<unsigned char>(byte) & 0xF];
}

// "a%20b" gives "a b". A raw byte outside the unescaped set fails the whole value, and so does a
// "%" without two hex digits after it, as in "a%2".
std::optional<std::string> unescapeAddressValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (isOptionallyEscaped(c)) {
      out += c;
    } else if (c == '%' && i + 2 < value.size() && hexDigit(value[i + 1]) >= 0 && hexDigit(value[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// An alternative "transport:key=value,..."; nothing when malformed.
std::optional<BusSocketAddress> parseAlternative(std::string_view entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view transport = entry.substr(0, colon);
  // Keys are views into `entry`; values are owned strings because unescaping can change them.
  std::vector<std::pair<std::string_view, std::string>> pairs;
  std::string_view rest = entry.substr(colon + 1);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    const std::string_view key = pair.substr(0, equals);
    auto value = unescapeAddressValue(pair.substr(equals + 1));
    if (!value) return std::nullopt;
    // A key given twice makes the entry malformed, not a matter of first or last wins.
    if (std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; })) return std::nullopt;
    pairs.emplace_back(key, std::move(*value));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
    if (rest.empty()) return std::nullopt;  // a trailing ","
  }
  // The fallback for well-formed entries that connectUnix can't use: it carries the transport's
  // name and is passed over when connecting. The pairs were checked first, so a bad escape is an
  // error for other transports too.
  BusSocketAddress address{BusSocketAddress::Kind::other, std::string(transport)};
  if (transport != "unix") return address;
  // Exactly one of path and abstract, beside the server's guid (not checked here); any
  // other form (dir=, tmpdir=, runtime=, unknown keys) is left to the full client.
  std::optional<BusSocketAddress> socket;
  for (const auto& [key, value] : pairs) {
    if (key == "guid") continue;
    const bool path = key == "path";
    if ((!path && key != "abstract") || socket) return address;
    socket = BusSocketAddress{path ? BusSocketAddress::Kind::path : BusSocketAddress::Kind::abstract, value};
  }
  // No socket was named, as in "unix:" or an entry with only a guid: still well formed, but of
  // kind `other`.
  return socket.value_or(address);
}

// Little-endian marshalling, offsets from the start of the buffer (a message's start, or a
// body's, which is 8-aligned within its message).
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  // Rounds the size up to a multiple of n with NUL bytes: 13 aligned to 8 becomes 16, and 16 stays
  // 16.
  void align(std::size_t n) { out_.resize((out_.size() + n - 1) / n * n, '\0'); }
  void byte(std::uint8_t v) { out_ += static_cast<char>(v); }
  // Returns where the value landed after padding, so that a length not yet known can be written as
  // 0 and filled in through setU32.
  std::size_t u32(std::uint32_t v) {
    align(4);
    const std::size_t at = out_.size();
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    return at;
  }
  void setU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<char>(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // The length leaves out the closing NUL: "ab" is 2 as four bytes, then 'a', 'b', 0.
  void string(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
    byte(0);
  }
  // Unlike a string, a signature has a one-byte length and no alignment, so it can hold 255
  // characters at most.
  void signature(std::string_view s) {
    byte(static_cast<std::uint8_t>(s.size()));
    out_.append(s);
    byte(0);
  }
  // A header field: its code and a variant of one basic type.
  void field(std::uint8_t code, char type, std::string_view value) {
    align(8);
    byte(code);
    signature(std::string_view(&type, 1));
    if (type == 'g')
      signature(value);
    else
      string(value);
  }
  std::size_t size() const { return out_.size(); }

 private:
  std::string& out_;
};

constexpr std::uint8_t kMethodCall = 1;
constexpr std::uint8_t kMethodReturn = 2;
constexpr std::uint8_t kError = 3;
constexpr std::uint32_t kHelloSerial = 1;
// Must differ from Hello's serial, as the serial is all that tells the two replies apart.
constexpr std::uint32_t kCallSerial = 2;
// 64 MiB for one array; a message's body may be twice that.
constexpr std::uint32_t kMaxArrayBytes = 64u << 20;
// Bounds the recursion of completeTypeEnd and skipValue, so a deeply nested signature from the
// peer can't use up the stack.
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxAuthenticationLine = 4096;

// Writes sixteen fixed bytes, the array of header fields, padding to 8 and then the body. The body
// was marshalled from offset 0 of its own buffer, and its inner alignment holds only because it
// starts on a multiple of 8 here.
std::string marshalMethodCall(const BusMethodCall& call, std::uint32_t serial) {
  std::string out;
  Writer w(out);
  w.byte('l');
  w.byte(kMethodCall);
  w.byte(call.noAutoStart ? 0x2 : 0x0);
  w.byte(1);
  w.u32(static_cast<std::uint32_t>(call.body.size()));
  w.u32(serial);
  // A placeholder at offset 12; the length is known only after the fields are written.
  const std::size_t fieldsLength = w.u32(0);
  w.field(1, 'o', call.path);
  if (!call.interface.empty()) w.field(2, 's', call.interface);
  w.field(3, 's', call.member);
  w.field(6, 's', call.destination);
  if (!call.signature.empty()) w.field(8, 'g', call.signature);
  // Taken before the padding, which the length must not count: fields ending at offset 117 give
  // 101, and the body then starts at 120.
  w.setU32(fieldsLength, static_cast<std::uint32_t>(w.size() - 16));
  w.align(8);
  out += call.body;
  return out;
}

// Reads a message checked against its bounds, in the byte order its first byte names.
class Reader {
 public:
  // Keeps pos_ at or below end_, so `end_ - pos_` can't wrap around. A read that fails may already
  // have moved past padding, so callers give up on the message and don't try again.
  Reader(std::string_view bytes, bool bigEndian) : bytes_(bytes), end_(bytes.size()), big_(bigEndian) {}
  std::size_t pos() const { return pos_; }
  std::size_t end() const { return end_; }
  // Reads stop at `end` (within the bytes) from now on; the previous end.
  std::size_t limit(std::size_t end) {
    const std::size_t previous = end_;
    end_ = end;
    return previous;
  }
  // Padding to an n-byte boundary, which must be NUL bytes.
  bool align(std::size_t n) {
    const std::size_t to = (pos_ + n - 1) / n * n;
    if (to > end_) return false;
    for (; pos_ < to; ++pos_)
      if (bytes_[pos_] != '\0') return false;
    return true;
  }
  bool skip(std::size_t n) {
    // Compared with what is left and not as `pos_ + n`, which could overflow for a large n.
    if (n > end_ - pos_) return false;
    pos_ += n;
    return true;
  }
  bool byte(std::uint8_t& v) {
    if (pos_ >= end_) return false;
    v = static_cast<std::uint8_t>(bytes_[pos_++]);
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (!align(4) || end_ - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      // Picks the most significant byte first in either order: the little-endian bytes 2a 00 00 00
      // are read from the last to the first and give 42.
      const auto b = static_cast<std::uint8_t>(bytes_[pos_ + (big_ ? i : 3 - i)]);
      v = (v << 8) | b;
    }
    pos_ += 4;
    return true;
  }
  // n bytes and a NUL.
  bool terminated(std::size_t n, std::string_view* text = nullptr) {
    // An n equal to the bytes left fails too, as there would be no room for the NUL.
    if (n >= end_ - pos_ || bytes_[pos_ + n] != '\0') return false;
    if (text) *text = bytes_.substr(pos_, n);
    pos_ += n + 1;
    return true;
  }
  bool signature(std::string_view& sig) {
    std::uint8_t n = 0;
    return byte(n) && terminated(n, &sig);
  }

 private:
  std::string_view bytes_;
  std::size_t end_;
  bool big_;
  std::size_t pos_ = 0;
};

bool isBasicType(char c) { return std::string_view("ybnqiuxtdsogh").find(c) != std::string_view::npos; }

// Past one complete type of `sig` from `at`; 0 when there is none.
std::size_t completeTypeEnd(std::string_view sig, std::size_t at, int depth) {
  if (at >= sig.size() || depth > kMaxDepth) return 0;
  const char c = sig[at];
  if (isBasicType(c) || c == 'v') return at + 1;
  if (c == 'a') {
    if (at + 1 < sig.size() && sig[at + 1] == '{') {
      // A dictionary entry: a basic key and one complete value type.
      if (at + 2 >= sig.size() || !isBasicType(sig[at + 2])) return 0;
      const std::size_t value = completeTypeEnd(sig, at + 3, depth + 1);
      return value && value < sig.size() && sig[value] == '}' ? value + 1 : 0;
    }
    return completeTypeEnd(sig, at + 1, depth + 1);
  }
  if (c == '(') {
    std::size_t next = at + 1;
    if (next < sig.size() && sig[next] == ')') return 0;  // no empty structs
    while (next < sig.size() && sig[next] != ')') {
      next = completeTypeEnd(sig, next, depth + 1);
      if (!next) return 0;
    }
    return next < sig.size() ? next + 1 : 0;
  }
  return 0;
}

// Strings and arrays take the default 4 because they start with a 32-bit length; a signature's and
// a variant's length is a single byte.
std::size_t alignmentOf(char c) {
  switch (c) {
    case 'y':
    case 'g':
    case 'v': return 1;
    case 'n':
    case 'q': return 2;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{': return 8;
    default: return 4;
  }
}

// Skips the value of `type` (one complete type, already checked).
bool skipValue(std::string_view type, Reader& r, int depth) {
  if (depth > kMaxDepth) return false;
  const char c = type.front();
  std::uint32_t n = 0;
  switch (c) {
    case 'y': return r.skip(1);
    // A boolean takes four bytes on the wire, and values other than 0 and 1 are refused.
    case 'b': return r.u32(n) && n <= 1;
    case 'n':
    case 'q': return r.align(2) && r.skip(2);
    case 'i':
    case 'u':
    case 'h': return r.u32(n);
    case 'x':
    case 't':
    case 'd': return r.align(8) && r.skip(8);
    case 's':
    case 'o': return r.u32(n) && r.terminated(n);
    case 'g': {
      std::string_view sig;
      return r.signature(sig);
    }
    case 'v': {
      std::string_view sig;
      // A variant's type comes from the message itself, so it has not been checked yet. It must be
      // exactly one complete type; passing the depth on makes nested variants count towards the
      // limit.
      if (!r.signature(sig) || sig.empty() || completeTypeEnd(sig, 0, depth) != sig.size()) return false;
      return skipValue(sig, r, depth + 1);
    }
    case 'a': {
      if (!r.u32(n) || n > kMaxArrayBytes) return false;
      const std::string_view element = type.substr(1);
      // This padding is there even for an empty array and is not part of n. For "at" with its
      // length at 0, the elements start at 8.
      if (!r.align(alignmentOf(element.front()))) return false;
      const std::size_t end = r.pos() + n;
      if (end > r.end()) return false;
      // The elements, bounded by the array's end (they may not run past it).
      const std::size_t outer = r.limit(end);
      // Ends exactly at `end`, since no read can pass the limit. Each element takes at least one
      // byte (empty structs are refused), so the loop always moves on.
      while (r.pos() < end)
        if (!skipValue(element, r, depth + 1)) return false;
      r.limit(outer);
      return true;
    }
    default: break;
  }
  // A struct or a dictionary entry: its members in turn.
  if (!r.align(8)) return false;
  // Starts after the opening bracket and stops before the closing one: for "(su)" the members are
  // at 1 and 2, and 3 ends the loop.
  std::size_t at = 1;
  while (at < type.size() - 1) {
    const std::size_t next = completeTypeEnd(type, at, depth + 1);
    if (!next || !skipValue(type.substr(at, next - at), r, depth + 1)) return false;
    at = next;
  }
  return true;
}

// The type each known header field must have.
char headerFieldType(std::uint8_t code) {
  switch (code) {
    case 1: return 'o';
    case 2:
    case 3:
    case 4:
    case 6:
    case 7: return 's';
    case 5:
    case 9: return 'u';
    case 8: return 'g';
    default: return 0;
  }
}

// Encodes the decimal digits as text, not the number: 1000 becomes "31303030".
std::string uidInHex(std::uint32_t uid) {
  std::string out;
  for (char c : std::to_string(uid)) appendHex(out, c);
  return out;
}

enum class Wait { ready, timedOut, failed };

Wait waitFor(int socket, short events, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    // Worked out anew on each turn, so interrupted polls don't stretch the wait.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return Wait::timedOut;
    // Rounded up, as a remainder under 1 ms would become 0 and make the loop spin. A wait too long
    // for poll's int is cut into slices: poll then returns 0 and the loop goes round again.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd entry{socket, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<decltype(ms)>(ms, 1 << 30)));
    if (ready > 0) return Wait::ready;  // errors and hang-ups show in the next read or write
    if (ready < 0 && errno != EINTR) return Wait::failed;
  }
}

// Without a socket, `timedOut` decides what follows: false lets the next address be tried, true
// ends the whole call.
struct Connected {
  int socket = -1;
  bool timedOut = false;
};

Connected connectUnix(const BusSocketAddress& address, std::chrono::steady_clock::time_point deadline) {
  sockaddr_un peer{};
  peer.sun_family = AF_UNIX;
  const std::string& name = address.name;
  socklen_t length = 0;
  if (address.kind == BusSocketAddress::Kind::path) {
    // Needs room for the closing NUL, which peer's zero initialisation supplies. A NUL inside the
    // name would silently cut the path short.
    if (name.empty() || name.size() >= sizeof(peer.sun_path) || name.find('\0') != std::string::npos) return {};
    std::memcpy(peer.sun_path, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
  } else if (address.kind == BusSocketAddress::Kind::abstract) {
    // An abstract name follows a leading NUL and has no terminator; `length` alone says where it
    // ends. "ab" counts three bytes of sun_path.
    if (name.size() + 1 > sizeof(peer.sun_path)) return {};
    std::memcpy(peer.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  } else {
    return {};
  }
  // Non-blocking, so that connect can't hold the thread past the deadline.
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return {};
  while (true) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), length) == 0) return {s};
    if (errno == EAGAIN) {
      // The bus's queue of connections is full: try again shortly, up to the deadline.
      if (std::chrono::steady_clock::now() >= deadline) break;
      ::poll(nullptr, 0, 1);
      continue;
    }
    // The connect goes on by itself in both cases. Once the socket is writable, SO_ERROR holds the
    // outcome; being writable alone does not mean it succeeded.
    if (errno == EINPROGRESS || errno == EINTR) {
      const Wait w = waitFor(s, POLLOUT, deadline);
      int failure = 0;
      socklen_t size = sizeof failure;
      if (w == Wait::ready && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0) return {s};
      ::close(s);
      return {-1, w == Wait::timedOut};
    }
    ::close(s);
    return {};
  }
  ::close(s);
  return {-1, true};
}

}  // namespace

// Empty entries between semicolons are skipped, but one malformed entry makes the whole address
// invalid, even beside good ones. An address without entries is invalid as well.
std::optional<std::vector<BusSocketAddress>> parseBusAddress(std::string_view address) {
  std::vector<BusSocketAddress> alternatives;
  while (true) {
    const std::size_t semicolon = address.find(';');
    const std::string_view entry = address.substr(0, semicolon);
    if (!entry.empty()) {
      auto alternative = parseAlternative(entry);
      if (!alternative) return std::nullopt;
      alternatives.push_back(std::move(*alternative));
    }
    if (semicolon == std::string_view::npos) break;
    address = address.substr(semicolon + 1);
  }
  if (alternatives.empty()) return std::nullopt;
  return alternatives;
}

std::string escapeBusAddressValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (isOptionallyEscaped(c)) {
      out += c;
    } else {
      out += '%';
      appendHex(out, c);
    }
  }
  return out;
}

// NUL is valid UTF-8, so it needs a test of its own: in a message it would end the string early.
bool isBusString(std::string_view text) {
  return text.find('\0') == std::string_view::npos && platform::text::isValidUtf8(text);
}

std::string marshalEmptyDictionary() {
  std::string out;
  Writer w(out);
  w.u32(0);
  w.align(8);  // to the first entry, there even when there is none
  return out;
}

// For {"ab"} the string takes offsets 4 to 10, so the array's length is 11 - 0 - 4 = 7. The
// dictionary's length then goes to 12, and its end at 16 needs no more padding.
std::string marshalStringsAndEmptyDictionary(const std::vector<std::string>& strings) {
  std::string out;
  Writer w(out);
  const std::size_t length = w.u32(0);
  for (const auto& s : strings) w.string(s);
  w.setU32(length, static_cast<std::uint32_t>(w.size() - length - 4));
  w.u32(0);
  w.align(8);
  return out;
}

// Looks at the first message in `bytes` and returns the frame without completing it while bytes
// are lacking. Bad fixed fields and excessive lengths are refused from the first sixteen bytes,
// before the rest is waited for. The body is measured but not read.
BusMessageFrame readBusMessageFrame(std::string_view bytes, std::size_t maxBytes) {
  BusMessageFrame frame;
  constexpr std::size_t kFixed = 16;
  if (bytes.size() < kFixed) return frame;
  const auto malformed = [&frame] {
    frame.status = BusMessageFrame::Status::malformed;
    return frame;
  };
  if (bytes[0] != 'l' && bytes[0] != 'B') return malformed();
  Reader r(bytes, bytes[0] == 'B');
  std::uint8_t ignored = 0, version = 0;
  std::uint32_t bodyLength = 0, fieldsLength = 0;
  // The sixteen bytes are known to be there, so these reads can't fail and their results are not
  // tested.
  r.byte(ignored);
  r.byte(frame.type);
  r.byte(ignored);  // flags
  r.byte(version);
  r.u32(bodyLength);
  r.u32(frame.serial);
  r.u32(fieldsLength);
  if (frame.type == 0 || version != 1 || frame.serial == 0 || fieldsLength > kMaxArrayBytes ||
      bodyLength > kMaxArrayBytes * 2)
    return malformed();
  // With 101 bytes of fields they end at 117, the body starts at 120, and a body of 10 makes the
  // message 130 long.
  const std::size_t fieldsEnd = kFixed + fieldsLength;
  const std::size_t bodyStart = (fieldsEnd + 7) / 8 * 8;
  const std::size_t length = bodyStart + bodyLength;
  if (length > maxBytes) return malformed();
  if (bytes.size() < length) return frame;

  r.limit(fieldsEnd);
  std::uint8_t code = 0;
  bool haveReplySerial = false;
  while (r.pos() < fieldsEnd) {
    std::string_view sig;
    if (!r.align(8) || !r.byte(code) || !r.signature(sig) || sig.empty() || completeTypeEnd(sig, 0, 0) != sig.size())
      return malformed();
    const char known = headerFieldType(code);
    // Code 0 is invalid, and a known field must have its own type; this is what lets the reply
    // serial be read as a plain u32 below.
    if (code == 0 || (known && (sig.size() != 1 || sig[0] != known))) return malformed();
    if (code == 5) {
      std::uint32_t serial = 0;
      if (!r.u32(serial) || serial == 0) return malformed();
      frame.replySerial = serial;
      haveReplySerial = true;
    } else if (!skipValue(sig, r, 1)) {
      return malformed();
    }
  }
  // Opens the reader up to the body so that align can check that the padding between is all NUL.
  r.limit(bodyStart);
  if (!r.align(8)) return malformed();
  // A reply that doesn't name the call it answers can't be matched to one.
  if ((frame.type == kMethodReturn || frame.type == kError) && !haveReplySerial) return malformed();
  frame.length = length;
  frame.status = BusMessageFrame::Status::complete;
  return frame;
}

BusExchange::BusExchange(const BusMethodCall& call, std::uint32_t uid) {
  // All at once, as the protocol allows: the bus answers AUTH, then reads BEGIN and the
  // messages after it (Hello first, then the call; it handles them in order). What it
  // sends is read only once it has said OK.
  output_.assign("\0AUTH EXTERNAL ", 15);
  // The assign above gives its length, 15, because the text starts with a NUL byte, which the
  // protocol wants first and which would otherwise end the literal at once.
  output_ += uidInHex(uid);
  output_ += "\r\nBEGIN\r\n";
  output_ += marshalMethodCall({.destination = "org.freedesktop.DBus",
                                .path = "/org/freedesktop/DBus",
                                .interface = "org.freedesktop.DBus",
                                .member = "Hello",
                                .noAutoStart = false},
                               kHelloSerial);
  output_ += marshalMethodCall(call, kCallSerial);
}

// Gives nothing while the outcome is open. Bytes are kept between calls, so a call with no new
// bytes takes another look at those held back while output was pending.
std::optional<BusCallResult> BusExchange::receive(std::string_view bytes) {
  input_.append(bytes);
  if (!authenticated_) {
    if (auto result = readAuthenticationLine()) return result;
    if (!authenticated_) return std::nullopt;
  }
  // Answers count only once the call is out: what came before stays until then.
  if (!output().empty()) return std::nullopt;
  return readMessages();
}

std::optional<BusCallResult> BusExchange::readAuthenticationLine() {
  // Without a line end the checks below run on the part received so far, so binary data or an
  // endless line fails early. A '\r' is let through because a read can end between it and its
  // '\n'.
  const std::size_t end = input_.find("\r\n", read_);
  const std::string_view line =
      std::string_view(input_).substr(read_, end == std::string::npos ? std::string::npos : end - read_);
  // A line of printable ASCII, not longer than any the protocol has.
  const bool text = std::all_of(line.begin(), line.end(), [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\r'; });
  if (!text || line.size() > kMaxAuthenticationLine) return BusCallResult::failed;
  if (end == std::string::npos) return std::nullopt;
  // Only the line is consumed: messages may follow it in the same read and start at read_.
  read_ = end + 2;
  if (line == "OK" || line.substr(0, 3) == "OK ") {  // and the server's guid
    authenticated_ = true;
    return std::nullopt;
  }
  // REJECTED lists the mechanisms the bus takes; ERROR says it did not follow.
  if (line.substr(0, 8) == "REJECTED" || line.substr(0, 5) == "ERROR") return BusCallResult::unauthenticated;
  return BusCallResult::failed;
}

std::optional<BusCallResult> BusExchange::readMessages() {
  while (true) {
    const BusMessageFrame frame = readBusMessageFrame(std::string_view(input_).substr(read_));
    if (frame.status == BusMessageFrame::Status::malformed) return BusCallResult::failed;
    if (frame.status == BusMessageFrame::Status::incomplete) {
      // Drops the messages already handled and keeps the start of the unfinished one for the next
      // receive.
      input_.erase(0, read_);
      read_ = 0;
      return std::nullopt;
    }
    read_ += frame.length;
    // Hello's answer, the NameAcquired signal and whatever else comes first are passed over.
    if (frame.type != kMethodReturn && frame.type != kError) continue;
    if (frame.replySerial == kCallSerial)
      return frame.type == kMethodReturn ? BusCallResult::returned : BusCallResult::error;
    // Without a successful Hello the bus won't serve the call, so there is no point in waiting for
    // its reply.
    if (frame.replySerial == kHelloSerial && frame.type == kError) return BusCallResult::failed;
  }
}

BusCallResult callOverBusSocket(int socket, const BusMethodCall& call, std::chrono::steady_clock::time_point deadline) {
  BusExchange exchange(call, static_cast<std::uint32_t>(::geteuid()));
  char buffer[16384];
  while (true) {
    while (!exchange.output().empty()) {
      const std::string_view out = exchange.output();
      // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the
      // process. MSG_DONTWAIT leaves the waiting to waitFor, which knows the deadline.
      const ssize_t n = ::send(socket, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        // A send may take only part of the output; the rest goes out on the next turn.
        exchange.sent(static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (const Wait w = waitFor(socket, POLLOUT, deadline); w != Wait::ready)
          return w == Wait::timedOut ? BusCallResult::timedOut : BusCallResult::failed;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return BusCallResult::failed;
      }
    }
    if (auto result = exchange.receive({})) return *result;  // what came with the last read
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      if (auto result = exchange.receive(std::string_view(buffer, static_cast<std::size_t>(n)))) return *result;
    } else if (n == 0) {
      return BusCallResult::failed;  // the bus hung up
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (const Wait w = waitFor(socket, POLLIN, deadline); w != Wait::ready)
        return w == Wait::timedOut ? BusCallResult::timedOut : BusCallResult::failed;
    } else if (errno != EINTR) {
      return BusCallResult::failed;
    }
  }
}

BusCallResult callOverBusSockets(const std::vector<BusSocketAddress>& alternatives, const BusMethodCall& call,
                                 std::chrono::milliseconds timeout) {
  // Fixed once, so that several addresses share the time instead of each getting all of it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (const auto& alternative : alternatives) {
    const Connected connected = connectUnix(alternative, deadline);
    if (connected.timedOut) return BusCallResult::timedOut;
    // Refused, or of a kind connectUnix doesn't handle: the next address gets its turn. If none
    // connects, the result is `failed`.
    if (connected.socket < 0) continue;
    const BusCallResult result = callOverBusSocket(connected.socket, call, deadline);
    ::close(connected.socket);
    // Final even when it is a failure: trying another address after this one might make the call
    // twice.
    return result;
  }
  return BusCallResult::failed;
}

}  // namespace talvora::platform::desktop
