#pragma once

#include <cstdint>
#include <vector>

namespace talvora::platform::image::detail {

// Shrinks a picture handed over row by row, top to bottom, in premultiplied ARGB words: each
// pixel of the result is the mean of the source pixels that fall in it. Only the result and
// one row of sums are held, so the source is never whole in memory. At the source's own size
// the rows are copied as they are.
class RowDownscaler {
 public:
  // 0 < width <= sourceWidth and 0 < height <= sourceHeight.
  RowDownscaler(int sourceWidth, int sourceHeight, int width, int height);

  // One row of sourceWidth words; rows past the last are ignored.
  void addRow(const std::uint32_t* row);
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  // The result, once every row is in; rows not given stay transparent.
  std::vector<std::uint32_t> take() { return std::move(out_); }

 private:
  void emitRow();

  int sourceWidth_, sourceHeight_, width_, height_;
  bool copy_;
  std::vector<int> column_;           // the result's column of each source column
  std::vector<std::uint32_t> spans_;  // source columns in each result column
  std::vector<std::uint64_t> sums_;   // four channels per result column
  int sourceRow_ = 0;
  int rowsSummed_ = 0;
  int row_ = 0;  // the result's row being summed
  std::vector<std::uint32_t> out_;
};

}  // namespace talvora::platform::image::detail
