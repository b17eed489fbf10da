#include "core/network/turn_sse_parser.hpp"

#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include "core/network/read_envelope_data.hpp"
#include "platform/base/failure.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::core::network {

namespace {

constexpr std::string_view kDataPrefix = "data";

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
  if (auto text = acceptLineText(line)) return parseFrame(*text);
  return std::nullopt;
}

std::optional<TurnSseFrame> TurnSseParser::dispatch() {
  if (auto text = dispatchText()) return parseFrame(*text);
  return std::nullopt;
}

std::optional<TurnSseFrame> TurnSseParser::parseFrame(const TurnSseFrameText& text) {
  try {
    // The lines were checked (or repaired) as UTF-8 on the way in.
    platform::json::JsonElement data = platform::json::parseJson(text.data, {.utf8Checked = true});
    return TurnSseFrame{std::string(text.event), std::move(data)};
  } catch (const std::exception& e) {
    // Data that is not JSON drops its frame; only running out of memory goes on.
    if (!platform::base::isOrdinaryFailure(e)) throw;
  }
  return std::nullopt;
}

std::optional<TurnSseFrameText> TurnSseParser::acceptLineText(std::string_view line, std::size_t utf16Length) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
    if (utf16Length != kUnchecked) --utf16Length;
  }
  std::size_t units = 0;
  if (utf16Length != kUnchecked) {
    units = utf16Length;
  } else if (auto valid = platform::text::validUtf16Length(line)) {
    units = *valid;
  } else {
    repairUtf8(line, repaired_);
    line = repaired_;
    units = platform::text::utf16Length(line);
  }
  if (units > static_cast<std::size_t>(kMaxLineLength)) throw TurnStreamProtocolException("SSE line exceeds limit");
  if (line.empty()) return dispatchText();
  if (line.front() == ':') return std::nullopt;  // a comment, such as a keep-alive

  // Both values are bounded by their limits before the sum, so it cannot overflow.
  frameLength_ += static_cast<std::int32_t>(units);
  if (frameLength_ > kMaxFrameLength) throw TurnStreamProtocolException("SSE frame exceeds limit");

  // The field is nearly always data or event: their colon is found without a search.
  const std::size_t colon = line.starts_with("data:") ? 4 : line.starts_with("event:") ? 5 : line.find(':');
  const std::string_view name = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? line.substr(line.size()) : line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);

  if (name == kDataPrefix) {
    // The name and its separators are ASCII, so the value's units are the rest.
    const std::size_t valueUnits = units - static_cast<std::size_t>(value.data() - line.data());
    std::string& data = data_[filling_];
    streamDataLength_ += static_cast<std::int32_t>(valueUnits) + (data.empty() ? 0 : 1);
    if (streamDataLength_ > kMaxStreamDataLength) {
      throw TurnStreamProtocolException("SSE stream exceeds data limit");
    }
    if (!data.empty()) data.push_back('\n');
    data.append(value);
  } else if (name == "event") {
    // A value of no more bytes than the limit has no more units either.
    if (value.size() <= kMaxEventNameLength) {
      event_[filling_].assign(value);
    } else {
      event_[filling_] = platform::text::takeUtf16(value, kMaxEventNameLength);
    }
    eventNamed_ = true;
  }
  return std::nullopt;
}

std::optional<TurnSseFrameText> TurnSseParser::dispatchText() {
  std::optional<TurnSseFrameText> frame;
  const std::string& event = event_[filling_];
  const std::string& data = data_[filling_];
  if (!data.empty()) {
    // A name that starts with a visible ASCII character is not blank.
    const bool visible = !event.empty() && event[0] > ' ' && event[0] < 0x7F;
    const bool blank = !eventNamed_ || (!visible && platform::text::isBlank(event, platform::text::kUnicodeWhiteSpace));
    frame = TurnSseFrameText{blank ? std::string_view("message") : std::string_view(event), data};
    // The frame keeps its buffers until the next one ends; the next fills the others.
    filling_ ^= 1;
  }
  eventNamed_ = false;
  data_[filling_].clear();
  frameLength_ = 0;
  return frame;
}

const std::string& TurnSseParser::event() const noexcept {
  static const std::string message = "message";
  return eventNamed_ ? event_[filling_] : message;
}

}  // namespace talvora::core::network
