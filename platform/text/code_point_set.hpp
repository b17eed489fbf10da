#pragma once
// A small, immutable set of code points made of single values and inclusive ranges.
// Built at compile time for the fixed sets of the app; lookups of ASCII are one bit test.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

namespace talvora::platform::text {

struct CodePointRange {
  char32_t first;
  char32_t last;  // inclusive

  constexpr CodePointRange() : first(0), last(0) {}
  constexpr CodePointRange(char32_t cp) : first(cp), last(cp) {}  // NOLINT: implicit on purpose
  constexpr CodePointRange(char32_t from, char32_t to) : first(from), last(to) {}
};

class CodePointSet {
 public:
  static constexpr std::size_t kMaxRanges = 64;

  constexpr CodePointSet(std::initializer_list<CodePointRange> ranges) {
    for (const CodePointRange& r : ranges) {
      if (r.last < r.first || r.last > 0x10FFFF) throw std::invalid_argument("CodePointSet: bad range");
      insert(r);
    }
    for (std::size_t i = 0; i < count_; ++i) {
      for (char32_t cp = ranges_[i].first; cp <= ranges_[i].last && cp < 128; ++cp) {
        ascii_[cp / 64] |= std::uint64_t{1} << (cp % 64);
      }
    }
  }

  constexpr bool contains(char32_t cp) const {
    if (cp < 128) return (ascii_[cp / 64] >> (cp % 64)) & 1U;
    // Ranges are sorted and disjoint: binary search for the last range starting <= cp.
    std::size_t lo = 0;
    std::size_t hi = count_;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (ranges_[mid].first <= cp) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo > 0 && cp <= ranges_[lo - 1].last;
  }

 private:
  // Keeps ranges_ sorted, merging overlapping or adjacent ranges.
  constexpr void insert(CodePointRange r) {
    std::size_t pos = 0;
    while (pos < count_ && ranges_[pos].last + 1 < r.first) ++pos;
    std::size_t end = pos;
    while (end < count_ && ranges_[end].first <= r.last + 1) {
      if (ranges_[end].first < r.first) r.first = ranges_[end].first;
      if (ranges_[end].last > r.last) r.last = ranges_[end].last;
      ++end;
    }
    const std::size_t merged = end - pos;
    if (merged == 0) {
      if (count_ == kMaxRanges) throw std::length_error("CodePointSet: too many ranges");
      for (std::size_t i = count_; i > pos; --i) ranges_[i] = ranges_[i - 1];
      ++count_;
    } else {
      for (std::size_t i = end; i < count_; ++i) ranges_[i - merged + 1] = ranges_[i];
      count_ -= merged - 1;
    }
    ranges_[pos] = r;
  }

  std::array<CodePointRange, kMaxRanges> ranges_{};
  std::size_t count_ = 0;
  std::array<std::uint64_t, 2> ascii_{};
};

}  // namespace talvora::platform::text
