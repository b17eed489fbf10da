#include "core/network/turn_sse_parser.hpp"

#include <cstring>
#include <exception>
#include <utility>

#include "core/network/read_envelope_data.hpp"
#include "core/network/talvora_json.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::core::network {

namespace {

constexpr std::string_view kDataPrefix = "data";

// UTF-16 length of valid UTF-8, or nothing when the text is malformed. Streams are
// mostly ASCII, so runs of it are skipped eight bytes at a time.
std::optional<std::size_t> validUtf16Length(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  std::size_t units = 0;
  while (i < n) {
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
      units += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      ++units;
      continue;
    }
    const platform::text::DecodedCodePoint d = platform::text::decodeUtf8At(s, i);
    if (d.cp == platform::text::kReplacementCharacter &&
        !(d.bytes == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD)) {
      return std::nullopt;
    }
    units += d.cp >= 0x10000 ? 2 : 1;
    i += d.bytes;
  }
  return units;
}

void repairUtf8(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const platform::text::DecodedCodePoint d = platform::text::decodeUtf8At(s, i);
    platform::text::appendUtf8(out, d.cp);
    i += d.bytes;
  }
}

}  // namespace

std::optional<TurnSseFrame> TurnSseParser::acceptLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t units = 0;
  if (auto valid = validUtf16Length(line)) {
    units = *valid;
  } else {
    repairUtf8(line, repaired_);
    line = repaired_;
    units = platform::text::utf16Length(line);
  }
  if (units > static_cast<std::size_t>(kMaxLineLength)) throw TurnStreamProtocolException("SSE line exceeds limit");
  if (line.empty()) return dispatch();
  if (line.front() == ':') return std::nullopt;  // a comment, such as a keep-alive

  // Both values are bounded by their limits before the sum, so it cannot overflow.
  frameLength_ += static_cast<std::int32_t>(units);
  if (frameLength_ > kMaxFrameLength) throw TurnStreamProtocolException("SSE frame exceeds limit");

  const std::size_t colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? line.substr(line.size()) : line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);

  if (name == "event") {
    event_ = platform::text::takeUtf16(value, kMaxEventNameLength);
  } else if (name == kDataPrefix) {
    // The name and its separators are ASCII, so the value's units are the rest.
    const std::size_t valueUnits = units - static_cast<std::size_t>(value.data() - line.data());
    streamDataLength_ += static_cast<std::int32_t>(valueUnits) + (data_.empty() ? 0 : 1);
    if (streamDataLength_ > kMaxStreamDataLength) {
      throw TurnStreamProtocolException("SSE stream exceeds data limit");
    }
    if (!data_.empty()) data_.push_back('\n');
    data_.append(value);
  }
  return std::nullopt;
}

std::optional<TurnSseFrame> TurnSseParser::dispatch() {
  std::optional<TurnSseFrame> frame;
  if (!data_.empty()) {
    try {
      platform::json::JsonElement data = TalvoraJson::parse(data_);
      std::string event = platform::text::isBlank(event_, platform::text::kUnicodeWhiteSpace) ? std::string("message")
                                                                                              : std::move(event_);
      frame = TurnSseFrame{std::move(event), std::move(data)};
    } catch (const std::exception& e) {
      // Data that is not JSON drops its frame; only running out of memory goes on.
      if (!detail::isOrdinaryFailure(e)) throw;
    }
  }
  event_ = "message";
  data_.clear();
  frameLength_ = 0;
  return frame;
}

}  // namespace talvora::core::network
