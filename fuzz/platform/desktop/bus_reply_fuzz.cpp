// Outside input through the session bus client: what a bus answers to the start's check.
// The bytes never crash it or read past them, a frame it calls complete lies within them,
// and the result is the same whether they come at once or in pieces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/desktop/session_bus_socket.hpp"

namespace {

using talvora::platform::desktop::BusCallResult;
using talvora::platform::desktop::BusExchange;
using talvora::platform::desktop::BusMessageFrame;
using talvora::platform::desktop::BusMethodCall;

const BusMethodCall& call() {
  static const BusMethodCall c{.destination = "dev.talvora.reader",
                               .path = "/dev/talvora/reader",
                               .interface = "org.freedesktop.Application",
                               .member = "Activate",
                               .signature = "a{sv}",
                               .body = talvora::platform::desktop::marshalEmptyDictionary()};
  return c;
}

std::optional<BusCallResult> exchange(std::string_view input, std::size_t piece) {
  BusExchange e(call(), 1000);
  while (true) {
    e.sent(e.output().size());
    const std::string_view next = input.substr(0, piece);
    input.remove_prefix(next.size());
    if (auto result = e.receive(next)) return result;
    if (next.empty()) return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const BusMessageFrame frame = talvora::platform::desktop::readBusMessageFrame(input, 1 << 16);
  if (frame.status == BusMessageFrame::Status::complete && (frame.length < 16 || frame.length > input.size()))
    std::abort();
  if (exchange(input, input.size() + 1) != exchange(input, size % 29 + 1)) std::abort();
  return 0;
}
