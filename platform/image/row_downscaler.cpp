/*
 * Shrinks a picture fed row by row from the top, making each output pixel the mean of the block of
 * source pixels that maps to it. The constructor assigns source columns to output columns, addRow
 * adds each row into per-column channel sums, and emitRow turns the sums into one output row. Only
 * one row of sums is held, and at equal sizes rows are copied straight through.
 */
#include "platform/image/detail/row_downscaler.hpp"

#include <algorithm>

namespace talvora::platform::image::detail {

RowDownscaler::RowDownscaler(int sourceWidth, int sourceHeight, int width, int height)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      copy_(width == sourceWidth && height == sourceHeight),
      out_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u) {
  if (copy_) return;
  column_.resize(static_cast<std::size_t>(sourceWidth));
  spans_.assign(static_cast<std::size_t>(width), 0u);
  sums_.assign(static_cast<std::size_t>(width) * 4, 0u);
  for (int x = 0; x < sourceWidth; ++x) {
    // 5 columns to 2 gives 0, 0, 0, 1, 1, so spans_ is 3 and 2. width must not exceed sourceWidth:
    // a column with no sources would make emitRow divide by zero. The product is 64-bit because it
    // can overflow an int.
    const int to = static_cast<int>(static_cast<std::int64_t>(x) * width / sourceWidth);
    column_[static_cast<std::size_t>(x)] = to;
    ++spans_[static_cast<std::size_t>(to)];
  }
}

void RowDownscaler::addRow(const std::uint32_t* row) {
  if (sourceRow_ >= sourceHeight_) return;
  const int y = sourceRow_++;
  if (copy_) {
    std::copy(row, row + sourceWidth_, out_.begin() + static_cast<std::ptrdiff_t>(y) * sourceWidth_);
    return;
  }
  const int to = static_cast<int>(static_cast<std::int64_t>(y) * height_ / sourceHeight_);
  // The first row of the next block writes out the finished one, before row_ moves on.
  if (to != row_) emitRow();
  row_ = to;
  std::uint64_t* sums = sums_.data();
  for (int x = 0; x < sourceWidth_; ++x) {
    const std::uint32_t p = row[x];
    std::uint64_t* s = sums + static_cast<std::size_t>(column_[static_cast<std::size_t>(x)]) * 4;
    s[0] += p >> 24;
    s[1] += (p >> 16) & 0xff;
    s[2] += (p >> 8) & 0xff;
    s[3] += p & 0xff;
  }
  ++rowsSummed_;
  // No later row will close the last block, so it is written here.
  if (sourceRow_ == sourceHeight_) emitRow();
}

void RowDownscaler::emitRow() {
  if (rowsSummed_ == 0) return;
  std::uint32_t* to = out_.data() + static_cast<std::size_t>(row_) * width_;
  for (int x = 0; x < width_; ++x) {
    std::uint64_t* s = sums_.data() + static_cast<std::size_t>(x) * 4;
    const std::uint64_t n = static_cast<std::uint64_t>(spans_[static_cast<std::size_t>(x)]) * rowsSummed_;
    // Adding half of n rounds to nearest: 3 columns by 2 rows make n 6, and a sum of 100 gives 103
    // / 6 = 17.
    const auto mean = [n](std::uint64_t sum) { return static_cast<std::uint32_t>((sum + n / 2) / n); };
    to[x] = (mean(s[0]) << 24) | (mean(s[1]) << 16) | (mean(s[2]) << 8) | mean(s[3]);
    s[0] = s[1] = s[2] = s[3] = 0;
  }
  rowsSummed_ = 0;
}

}  // namespace talvora::platform::image::detail
