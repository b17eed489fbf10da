#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/async/task.hpp"
#include "platform/http/body_source.hpp"

namespace talvora::platform::http {

// Splits a streamed body into lines. A line ends at LF, CR or CR LF, also when the CR and
// the LF arrive in different chunks; the terminator is not part of the line. A last line
// without a terminator is still a line. Lines longer than maxLineBytes fail with
// LineTooLongError.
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

  // The next line already read, or once the body has ended its unterminated last line;
  // nothing when fill() must read more first. The view is valid until the next call of
  // any member.
  std::optional<std::string_view> nextLine();

  // Reads one more chunk of the body; false once the body had already ended.
  async::Task<bool> fill();

  // The next line as a copy; nothing once the body has ended.
  async::Task<std::optional<std::string>> readLine();

 private:
  // Where the next `c` at or after `from` lies in the buffer, remembered so that each
  // byte is searched once for each terminator.
  struct Found {
    std::size_t at = std::string::npos;
    std::size_t scannedTo = 0;  // no `c` before this index that lies past the last hit
  };
  std::size_t find(char c, std::size_t from, Found& found) const;

  std::shared_ptr<BodySource> source_;
  std::size_t maxLineBytes_;
  std::string buffer_;
  std::size_t pos_ = 0;
  Found lf_;
  Found cr_;
  bool skipLf_ = false;  // the last line ended with a CR: an LF right after belongs to it
  bool ended_ = false;
};

}  // namespace talvora::platform::http
