#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async/task.hpp"
#include "platform/http/body_source.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::platform::http {

// Splits a streamed body into lines. A line ends at LF, CR or CR LF, also when the CR and
// the LF arrive in different chunks; the terminator is not part of the line. A last line
// without a terminator is still a line. Lines longer than maxLineBytes fail with
// LineTooLongError.
//
// Each chunk's complete lines are found, checked as UTF-8 and counted in UTF-16 units in
// one pass over the chunk; lineUtf16Length() hands the count to whoever needs it.
//
// Hot readers take lines as views without a suspension per line:
//   for (;;) {
//     if (auto line = reader.nextLine()) { use(*line); continue; }
//     if (!co_await reader.fill()) break;
//   }
class LineReader {
 public:
  static constexpr std::size_t kDefaultMaxLineBytes = 1024 * 1024;

  explicit LineReader(std::shared_ptr<BodySource> source, std::size_t maxLineBytes = kDefaultMaxLineBytes);
  // A reader fed by hand (push, finish) instead of from a body.
  explicit LineReader(std::size_t maxLineBytes = kDefaultMaxLineBytes);

  // The next line already read, or once the body has ended its unterminated last line;
  // nothing when fill() must read more first. The view stays valid until the next fill()
  // or push(), so a caller may keep the lines of one chunk without copying them.
  std::optional<std::string_view> nextLine() {
    // Inline for a line of the chunk indexed already, the usual case.
    if (!joined_ && !skipLf_ && next_ < ends_.size()) {
      const text::Utf8LineEnd end = ends_[next_];
      if (end.at - pos_ <= maxLineBytes_) {
        ++next_;
        const std::string_view line(buffer_.data() + pos_, end.at - pos_);
        lineUnits_ = end.units;
        skipLf_ = buffer_[end.at] == '\r';
        pos_ = end.at + 1;
        return line;
      }
    }
    return nextLineElsewise();
  }

  // What lineUtf16Length() gives for a line it has no count of.
  static constexpr std::size_t kUnchecked = static_cast<std::size_t>(-1);

  // The UTF-16 length of the line nextLine() gave last when that line is well-formed UTF-8
  // (checked with its chunk); kUnchecked when it is not, or was not checked (a last line
  // without a terminator). A plain word: an optional read back by the caller stalls it.
  std::size_t lineUtf16Length() const noexcept { return lineUnits_; }

  // Reads one more chunk of the body; false once the body had already ended.
  async::Task<bool> fill();

  // The next line as a copy; nothing once the body has ended.
  async::Task<std::optional<std::string>> readLine();

  // Feeds a reader made without a body: one more chunk, or the end of the body.
  void push(std::string chunk);
  void finish() noexcept { ended_ = true; }

 private:
  // Finds the terminators of the complete lines in the buffer from `from` (a line start).
  void index(std::size_t from);
  // nextLine() for every other case: a joined line, an LF after a CR, the end.
  std::optional<std::string_view> nextLineElsewise();

  std::shared_ptr<BodySource> source_;
  std::size_t maxLineBytes_;
  // The last chunk, read from pos_ on. A line begun in earlier chunks waits in carry_ for
  // the terminator that ends it (joined_ once the buffer holds it); joined lines and
  // a last line built there are handed out from joinedLine_ (never both from one chunk).
  std::string buffer_;
  std::size_t pos_ = 0;
  std::string carry_;
  std::string joinedLine_;
  bool joined_ = false;
  // The buffer's terminators, from next_ on not yet reached; each with its line's units
  // (or kUnchecked).
  std::vector<text::Utf8LineEnd> ends_;
  std::size_t next_ = 0;
  std::size_t lineUnits_ = kUnchecked;
  bool skipLf_ = false;  // the last line ended with a CR: an LF right after belongs to it
  bool ended_ = false;
};

}  // namespace talvora::platform::http
