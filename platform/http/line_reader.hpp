#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/task.hpp"
#include "platform/http/body_source.hpp"

namespace talvora::platform::http {

// Splits a streamed body into lines. A line ends at LF, CR or CR LF, also when the CR and
// the LF arrive in different chunks; the terminator is not part of the line. A last line
// without a terminator is still a line. Lines longer than maxLineBytes fail with
// LineTooLongError.
class LineReader {
 public:
  static constexpr std::size_t kDefaultMaxLineBytes = 1024 * 1024;

  explicit LineReader(std::shared_ptr<BodySource> source, std::size_t maxLineBytes = kDefaultMaxLineBytes);

  // The next line; nothing once the body has ended.
  async::Task<std::optional<std::string>> readLine();

 private:
  std::shared_ptr<BodySource> source_;
  std::size_t maxLineBytes_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // everything before this index holds no line end
  std::size_t pos_ = 0;
  bool skipLf_ = false;  // the last line ended with a CR: an LF right after belongs to it
  bool ended_ = false;
};

}  // namespace talvora::platform::http
