#include "platform/http/line_reader.hpp"

#include <algorithm>
#include <cstring>

#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {

LineReader::LineReader(std::shared_ptr<BodySource> source, std::size_t maxLineBytes)
    : source_(std::move(source)), maxLineBytes_(maxLineBytes), ended_(!source_) {}

std::size_t LineReader::find(char c, std::size_t from, Found& found) const {
  if (found.at != std::string::npos && found.at >= from) return found.at;
  const std::size_t start = std::max(from, found.scannedTo);
  const std::size_t size = buffer_.size();
  const void* hit = start < size ? std::memchr(buffer_.data() + start, c, size - start) : nullptr;
  if (hit != nullptr) {
    found.at = static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.data());
    found.scannedTo = found.at + 1;
  } else {
    found.at = std::string::npos;
    found.scannedTo = size;
  }
  return found.at;
}

std::optional<std::string_view> LineReader::nextLine() {
  const std::size_t size = buffer_.size();
  if (skipLf_ && pos_ < size) {
    if (buffer_[pos_] == '\n') ++pos_;
    skipLf_ = false;
  }
  const std::size_t end = std::min(find('\n', pos_, lf_), find('\r', pos_, cr_));
  if (end != std::string::npos) {
    if (end - pos_ > maxLineBytes_) throw LineTooLongError(maxLineBytes_);
    const std::string_view line(buffer_.data() + pos_, end - pos_);
    skipLf_ = buffer_[end] == '\r';
    pos_ = end + 1;
    return line;
  }
  if (size - pos_ > maxLineBytes_) throw LineTooLongError(maxLineBytes_);
  if (!ended_ || pos_ >= size) return std::nullopt;
  const std::string_view last(buffer_.data() + pos_, size - pos_);
  pos_ = size;
  return last;
}

async::Task<bool> LineReader::fill() {
  if (ended_) co_return false;
  // Keep only the unread tail before taking more.
  if (pos_ != 0) {
    buffer_.erase(0, pos_);
    for (Found* f : {&lf_, &cr_}) {
      f->at = f->at == std::string::npos || f->at < pos_ ? std::string::npos : f->at - pos_;
      f->scannedTo = f->scannedTo > pos_ ? f->scannedTo - pos_ : 0;
    }
    pos_ = 0;
  }
  auto chunk = co_await source_->next();
  if (!chunk) {
    ended_ = true;
  } else if (buffer_.empty()) {
    buffer_ = std::move(*chunk);
  } else {
    buffer_ += *chunk;
  }
  co_return true;
}

async::Task<std::optional<std::string>> LineReader::readLine() {
  for (;;) {
    if (auto line = nextLine()) co_return std::string(*line);
    if (!co_await fill()) co_return std::nullopt;
  }
}

}  // namespace talvora::platform::http
