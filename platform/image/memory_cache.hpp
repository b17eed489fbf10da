#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/image/bitmap.hpp"

namespace talvora::platform::image {

// Decoded pictures by key, least recently used first out, bounded by the bytes of their
// pixels. A picture larger than the whole bound is not kept. While the process's pictures
// are over their budget, a put also drops the least recently used pictures no one else
// holds (those on screen are shared, and dropping them would free nothing). Thread-safe.
class MemoryCache {
 public:
  explicit MemoryCache(std::size_t maxBytes);
  MemoryCache(const MemoryCache&) = delete;
  MemoryCache& operator=(const MemoryCache&) = delete;

  // A hit counts as a use.
  std::optional<Bitmap> get(const std::string& url);
  void put(const std::string& url, Bitmap bitmap);
  void remove(const std::string& url);
  void clear();

  std::size_t maxBytes() const noexcept { return maxBytes_; }
  std::size_t sizeBytes() const;
  std::size_t count() const;

 private:
  using Entry = std::pair<std::string, Bitmap>;
  void eraseLocked(std::unordered_map<std::string, std::list<Entry>::iterator>::iterator it);

  const std::size_t maxBytes_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t sizeBytes_ = 0;
};

}  // namespace talvora::platform::image
