#pragma once
// The frame layer of the streamed turn answer: lines of server-sent events in, frames
// with a JSON payload out, within the stream's size limits (counted in UTF-16 code units).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/json/json_element.hpp"

namespace talvora::core::network {

// One complete frame: its event name (never blank) and its data read as JSON.
struct TurnSseFrame {
  std::string event;
  platform::json::JsonElement data;

  bool operator==(const TurnSseFrame&) const = default;
};

// A frame before its data is read as JSON: views into the lines it was read from (a frame
// of one data line) or into the parser (one of several lines, or lines it had to keep),
// valid until the frame after it ends and no longer than those lines.
struct TurnSseFrameText {
  std::string_view event;  // never blank
  std::string_view data;   // never empty; valid UTF-8
};

// A size limit of the stream was passed. Raised by the parser only; the stream reader
// turns it into the stream's own failure.
class TurnStreamProtocolException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The frame accumulator of one stream. Not shared: one per stream read.
class TurnSseParser {
 public:
  static constexpr std::int32_t kMaxLineLength = 524288;
  static constexpr std::int32_t kMaxFrameLength = 1048576;
  static constexpr std::int32_t kMaxStreamDataLength = 4194304;
  // Event names are kept to this many code units.
  static constexpr std::size_t kMaxEventNameLength = 64;

  // Applies one line of the body, its terminator already removed (a carriage return left
  // at its end is dropped here). Malformed UTF-8 reads as U+FFFD. An empty line ends the
  // frame and yields it when it has JSON data. Throws TurnStreamProtocolException.
  std::optional<TurnSseFrame> acceptLine(std::string_view line);

  // Ends the frame being read: a frame when its data is JSON, nothing when it has no data
  // or its data does not parse (the frame is dropped). Starts the next frame either way.
  std::optional<TurnSseFrame> dispatch();

  // The same two without reading the data: a frame whenever it has data. The frame is not
  // copied out of its lines: a line passed here must stay valid until its frame ends or
  // keepLines() is called. utf16Length: the line's length when the caller has already
  // found it well-formed UTF-8 (the line reader does, a chunk at a time), so the line is
  // not checked again; else kUnchecked.
  static constexpr std::size_t kUnchecked = static_cast<std::size_t>(-1);
  std::optional<TurnSseFrameText> acceptLineText(std::string_view line, std::size_t utf16Length = kUnchecked);
  std::optional<TurnSseFrameText> dispatchText();

  // Copies what the frame being read holds of earlier lines into the parser: for a caller
  // whose lines are about to go (the line reader's, before it reads the next chunk).
  void keepLines();

  // The frame's data read as JSON; nothing when it is not JSON.
  static std::optional<TurnSseFrame> parseFrame(const TurnSseFrameText& text);

  // The frame being read, so far.
  std::string_view event() const noexcept { return eventNamed_ ? event_ : std::string_view("message"); }
  std::string_view data() const noexcept { return data_; }
  std::int32_t frameLength() const noexcept { return frameLength_; }
  std::int32_t streamDataLength() const noexcept { return streamDataLength_; }

 private:
  // What the frame being read has: views into a caller's line, or into the buffers of the
  // set being filled. Two sets: the last frame handed out may still show the other one,
  // and none allocates once both have grown.
  std::string_view event_;
  std::string_view data_;
  bool eventKept_ = false;  // event_ views eventBuffer_[filling_]
  bool dataKept_ = false;   // data_ views dataBuffer_[filling_]
  std::string eventBuffer_[2];
  std::string dataBuffer_[2];
  int filling_ = 0;
  bool eventNamed_ = false;  // else the frame's event is "message"
  std::int32_t frameLength_ = 0;
  std::int32_t streamDataLength_ = 0;
  std::string repaired_;  // scratch for lines that are not valid UTF-8
};

}  // namespace talvora::core::network
