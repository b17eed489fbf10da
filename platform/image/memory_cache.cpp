/*
 * Pairs a list in order of use with a map from key to list node, so a lookup and a move to the
 * front need no walk. Under mutex_, both hold the same keys and sizeBytes_ is the sum of the
 * entries' byte sizes.
 */
#include "platform/image/memory_cache.hpp"

namespace talvora::platform::image {

MemoryCache::MemoryCache(std::size_t maxBytes) : maxBytes_(maxBytes) {}

std::optional<Bitmap> MemoryCache::get(const std::string& url) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(url);
  if (it == index_.end()) return std::nullopt;
  // Relinks the node without copying it; the iterator in index_ stays valid.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->second;
}

void MemoryCache::put(const std::string& url, Bitmap bitmap) {
  std::lock_guard lock(mutex_);
  // The old picture goes even when the new one is then refused as empty or too large.
  if (auto it = index_.find(url); it != index_.end()) eraseLocked(it);
  const std::size_t bytes = bitmap.byteSize();
  // Past this check the picture fits the bound, so the loop below ends at the latest with an empty
  // list.
  if (bitmap.empty() || bytes > maxBytes_) return;
  while (sizeBytes_ + bytes > maxBytes_) eraseLocked(index_.find(entries_.back().first));
  entries_.emplace_front(url, std::move(bitmap));
  index_.emplace(url, entries_.begin());
  sizeBytes_ += bytes;
  // Over the process's budget: what no one else holds goes, least recently used first.
  for (auto it = entries_.end(); base::PictureBudget::process().over() && it != entries_.begin();) {
    --it;
    if (it->second.sharedElsewhere()) continue;
    // Steps off the node before it is erased; the next --it then reaches the next more recently
    // used entry, up to the one just added.
    const auto victim = it++;
    eraseLocked(index_.find(victim->first));
  }
}

void MemoryCache::remove(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (auto it = index_.find(url); it != index_.end()) eraseLocked(it);
}

void MemoryCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  index_.clear();
  sizeBytes_ = 0;
}

std::size_t MemoryCache::sizeBytes() const {
  std::lock_guard lock(mutex_);
  return sizeBytes_;
}

std::size_t MemoryCache::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// Call with mutex_ held and a valid iterator. The size is read through the list node, so it is
// subtracted before the node goes.
void MemoryCache::eraseLocked(std::unordered_map<std::string, std::list<Entry>::iterator>::iterator it) {
  sizeBytes_ -= it->second->second.byteSize();
  entries_.erase(it->second);
  index_.erase(it);
}

}  // namespace talvora::platform::image
