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
  keepLines();  // the caller's line may go now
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
  bool repaired = false;
  if (utf16Length != kUnchecked) {
    units = utf16Length;
  } else if (const std::size_t valid = platform::text::detail::utf16LengthOrMalformed(line);
             valid != platform::text::detail::kMalformedUtf8) {
    units = valid;
  } else {
    repairUtf8(line, repaired_);
    line = repaired_;
    units = platform::text::utf16Length(line);
    repaired = true;  // the next repair overwrites it: what the frame takes is kept now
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
    streamDataLength_ += static_cast<std::int32_t>(valueUnits) + (data_.empty() ? 0 : 1);
    if (streamDataLength_ > kMaxStreamDataLength) {
      throw TurnStreamProtocolException("SSE stream exceeds data limit");
    }
    if (data_.empty()) {
      // The frame's one data line so far, as it lies.
      data_ = value;
      dataKept_ = false;
    } else {
      // Lines join in the parser: each copied once.
      std::string& buffer = dataBuffer_[filling_];
      if (!dataKept_) buffer.assign(data_);
      buffer.push_back('\n');
      buffer.append(value);
      data_ = buffer;
      dataKept_ = true;
    }
  } else if (name == "event") {
    // A value of no more bytes than the limit has no more units either.
    if (value.size() <= kMaxEventNameLength) {
      event_ = value;
      eventKept_ = false;
    } else {
      eventBuffer_[filling_] = platform::text::takeUtf16(value, kMaxEventNameLength);
      event_ = eventBuffer_[filling_];
      eventKept_ = true;
    }
    eventNamed_ = true;
  }
  if (repaired) keepLines();
  return std::nullopt;
}

void TurnSseParser::keepLines() {
  if (!data_.empty() && !dataKept_) {
    dataBuffer_[filling_].assign(data_);
    data_ = dataBuffer_[filling_];
    dataKept_ = true;
  }
  if (eventNamed_ && !eventKept_) {
    eventBuffer_[filling_].assign(event_);
    event_ = eventBuffer_[filling_];
    eventKept_ = true;
  }
}

std::optional<TurnSseFrameText> TurnSseParser::dispatchText() {
  std::optional<TurnSseFrameText> frame;
  if (!data_.empty()) {
    // A name that starts with a visible ASCII character is not blank. Without an event
    // line this frame's event_ is not read: it may view a line gone since.
    const bool named = eventNamed_ && ((!event_.empty() && event_[0] > ' ' && event_[0] < 0x7F) ||
                                       !platform::text::isBlank(event_, platform::text::kUnicodeWhiteSpace));
    frame = TurnSseFrameText{named ? event_ : std::string_view("message"), data_};
    // The frame keeps its buffers until the next one ends; the next fills the others.
    filling_ ^= 1;
  }
  eventNamed_ = false;
  event_ = {};
  eventKept_ = false;
  data_ = {};
  dataKept_ = false;
  frameLength_ = 0;
  return frame;
}

}  // namespace talvora::core::network
