#pragma once

#include <atomic>
#include <cstddef>

namespace talvora::platform::base {

// The memory the process's pictures take, the decoded ones and the copies scaled for
// drawing, against one limit. Decoded pixels count for as long as they live, whoever holds
// them; the caches count what they keep and, while the whole is over the limit, let go of
// what is not on screen. What is on screen stays whatever it costs: pictures are decoded no
// larger than they are drawn, so that is bounded by the screen. Thread-safe.
class PictureBudget {
 public:
  static constexpr std::size_t kDefaultLimit = std::size_t{256} << 20;

  explicit PictureBudget(std::size_t limit = kDefaultLimit) : limit_(limit) {}
  PictureBudget(const PictureBudget&) = delete;
  PictureBudget& operator=(const PictureBudget&) = delete;

  // The one every picture of the process counts against.
  static PictureBudget& process();

  void add(std::size_t bytes) noexcept { used_.fetch_add(bytes, std::memory_order_relaxed); }
  void remove(std::size_t bytes) noexcept { used_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t used() const noexcept { return used_.load(std::memory_order_relaxed); }
  std::size_t limit() const noexcept { return limit_.load(std::memory_order_relaxed); }
  void setLimit(std::size_t limit) noexcept { limit_.store(limit, std::memory_order_relaxed); }
  bool over() const noexcept { return used() > limit(); }

 private:
  std::atomic<std::size_t> limit_;
  std::atomic<std::size_t> used_{0};
};

// Bytes counted against a budget for as long as the charge lives.
class PictureCharge {
 public:
  PictureCharge() = default;
  PictureCharge(PictureBudget& budget, std::size_t bytes) noexcept : budget_(&budget), bytes_(bytes) {
    budget.add(bytes);
  }
  PictureCharge(PictureCharge&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
    other.budget_ = nullptr;
  }
  PictureCharge& operator=(PictureCharge&& other) noexcept {
    if (this != &other) {
      release();
      budget_ = other.budget_;
      bytes_ = other.bytes_;
      other.budget_ = nullptr;
    }
    return *this;
  }
  ~PictureCharge() { release(); }

 private:
  void release() noexcept {
    if (budget_) budget_->remove(bytes_);
    budget_ = nullptr;
  }
  PictureBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace talvora::platform::base
