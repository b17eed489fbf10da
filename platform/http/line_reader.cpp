#include "platform/http/line_reader.hpp"

#include <algorithm>

#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {

LineReader::LineReader(std::shared_ptr<BodySource> source, std::size_t maxLineBytes)
    : source_(std::move(source)), maxLineBytes_(maxLineBytes), ended_(!source_) {}

LineReader::LineReader(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

void LineReader::index(std::size_t from) {
  // Up to the last terminator: what follows may end inside a UTF-8 sequence that the next
  // chunk completes. That rest is a line at most, so it is looked for backwards.
  std::size_t end = buffer_.size();
  while (end > from && buffer_[end - 1] != '\n' && buffer_[end - 1] != '\r') --end;
  if (end == from) return;
  const std::string_view lines(buffer_.data() + from, end - from);
  const std::size_t first = ends_.size();
  if (text::findUtf8LineEnds(lines, ends_)) {
    // From the units before each terminator to each line's own.
    std::size_t lineStart = 0;
    for (std::size_t k = first; k < ends_.size(); ++k) {
      const std::size_t before = ends_[k].units;
      ends_[k] = {from + ends_[k].at, before - lineStart};
      lineStart = before + 1;
    }
  } else {
    // Malformed somewhere: the lines go unchecked, for their reader to repair.
    ends_.resize(first);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == '\n' || lines[i] == '\r') ends_.push_back({from + i, kUnchecked});
    }
  }
}

std::optional<std::string_view> LineReader::nextLineElsewise() {
  const std::size_t size = buffer_.size();
  if (joined_) {
    // The line begun in earlier chunks, up to this one's first terminator.
    joined_ = false;
    const std::size_t end = ends_[next_++].at;
    if (carry_.size() + end > maxLineBytes_) throw LineTooLongError(maxLineBytes_);
    carry_.append(buffer_, 0, end);
    joinedLine_.swap(carry_);
    carry_.clear();
    lineUnits_ = text::detail::utf16LengthOrMalformed(joinedLine_);
    skipLf_ = buffer_[end] == '\r';
    pos_ = end + 1;
    return joinedLine_;
  }
  if (skipLf_ && pos_ < size) {
    if (buffer_[pos_] == '\n') {
      // Its own entry, as every terminator has one.
      ++pos_;
      ++next_;
    }
    skipLf_ = false;
  }
  if (next_ < ends_.size()) {
    const text::Utf8LineEnd end = ends_[next_++];
    if (end.at - pos_ > maxLineBytes_) throw LineTooLongError(maxLineBytes_);
    const std::string_view line(buffer_.data() + pos_, end.at - pos_);
    lineUnits_ = end.units;
    skipLf_ = buffer_[end.at] == '\r';
    pos_ = end.at + 1;
    return line;
  }
  if (carry_.size() + (size - pos_) > maxLineBytes_) throw LineTooLongError(maxLineBytes_);
  if (!ended_ || (carry_.empty() && pos_ >= size)) return std::nullopt;
  lineUnits_ = kUnchecked;
  if (carry_.empty()) {
    const std::string_view last(buffer_.data() + pos_, size - pos_);
    pos_ = size;
    return last;
  }
  carry_.append(buffer_, pos_);
  pos_ = size;
  joinedLine_.swap(carry_);
  carry_.clear();
  return joinedLine_;
}

void LineReader::push(std::string chunk) {
  if (joined_ || next_ < ends_.size()) {
    // Lines not taken yet: everything unread and the chunk become one buffer.
    std::string unread = joined_ ? std::move(carry_) : std::string();
    carry_.clear();
    unread.append(buffer_, std::min(pos_, buffer_.size()));
    unread += chunk;
    buffer_ = std::move(unread);
    pos_ = 0;
    joined_ = false;
    ends_.clear();
    next_ = 0;
    index(0);
    return;
  }
  // Every line taken: the chunk becomes the buffer, and the unterminated rest of the last
  // one (a line at most) is carried over for the chunk to complete.
  carry_.append(buffer_, std::min(pos_, buffer_.size()));
  buffer_ = std::move(chunk);
  pos_ = 0;
  ends_.clear();
  next_ = 0;
  if (carry_.empty()) {
    index(0);
    return;
  }
  // The carried line may end inside a UTF-8 sequence that the chunk completes: it ends at
  // the chunk's first terminator and is checked on its own; the rest goes as usual.
  const auto first = std::find_if(buffer_.begin(), buffer_.end(), [](char c) { return c == '\n' || c == '\r'; });
  if (first == buffer_.end()) return;
  const auto at = static_cast<std::size_t>(first - buffer_.begin());
  ends_.push_back({at, kUnchecked});
  joined_ = true;
  index(at + 1);
}

async::Task<bool> LineReader::fill() {
  if (ended_) co_return false;
  auto chunk = co_await source_->next();
  if (!chunk) {
    ended_ = true;
  } else {
    push(std::move(*chunk));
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
