#include "platform/http/line_reader.hpp"

#include <algorithm>

#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {

LineReader::LineReader(std::shared_ptr<BodySource> source, std::size_t maxLineBytes)
    : source_(std::move(source)), maxLineBytes_(maxLineBytes), ended_(!source_) {}

async::Task<std::optional<std::string>> LineReader::readLine() {
  for (;;) {
    if (skipLf_ && pos_ < buffer_.size()) {
      if (buffer_[pos_] == '\n') ++pos_;
      skipLf_ = false;
    }
    // Resume the scan where the last one stopped, so a long line arriving in many chunks
    // is scanned once.
    std::size_t end = std::max(pos_, scanned_);
    const char* data = buffer_.data();
    const std::size_t size = buffer_.size();
    while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
    scanned_ = end;
    if (end < size) {
      if (end - pos_ > maxLineBytes_) throw LineTooLongError(maxLineBytes_);
      std::string line = buffer_.substr(pos_, end - pos_);
      skipLf_ = buffer_[end] == '\r';
      pos_ = end + 1;
      co_return line;
    }
    if (buffer_.size() - pos_ > maxLineBytes_) throw LineTooLongError(maxLineBytes_);
    if (ended_) {
      if (pos_ >= buffer_.size()) co_return std::nullopt;
      std::string last = buffer_.substr(pos_);
      pos_ = buffer_.size();
      co_return last;
    }
    // Keep only the unread tail before taking more.
    buffer_.erase(0, pos_);
    scanned_ -= pos_;
    pos_ = 0;
    auto chunk = co_await source_->next();
    if (!chunk) {
      ended_ = true;
    } else {
      buffer_ += *chunk;
    }
  }
}

}  // namespace talvora::platform::http
