// Outside text through the direct reading of a delta frame, held to the general reading
// (the frame's tree decoded as a record): whatever the direct reading takes, into a fresh
// record or into one an earlier delta filled, must be exactly what the tree gives, and a
// text the tree refuses must not be taken.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/network/talvora_json.hpp"
#include "core/network/turn_stream_delta.hpp"
#include "platform/json/json_error.hpp"
#include "platform/text/utf8.hpp"

namespace {

namespace net = talvora::core::network;

std::optional<net::TurnStreamDelta> throughTree(std::string_view text) {
  try {
    return net::TalvoraJson::decode<net::TurnStreamDelta>(net::TalvoraJson::parse(text));
  } catch (const talvora::platform::json::JsonError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Frames reach the reading checked as UTF-8.
  if (!talvora::platform::text::isValidUtf8(text)) return 0;
  net::TurnStreamDelta fresh;
  net::TurnStreamDelta reused{.blockIndex = 9,
                              .blockId = "stale",
                              .type = "dialogue",
                              .text = "stale",
                              .speaker = "S",
                              .speakerId = "s1",
                              .emotion = "calm",
                              .blockComplete = true};
  const bool tookFresh = net::readDeltaText(text, fresh);
  const bool tookReused = net::readDeltaText(text, reused);
  if (tookFresh != tookReused) std::abort();
  if (!tookFresh) return 0;
  const auto tree = throughTree(text);
  if (!tree || !(*tree == fresh) || !(*tree == reused)) std::abort();
  return 0;
}
