#pragma once
// Pictures kept under a key, the most recently used first, each counted against the
// process's picture budget while kept. Not locked: whoever owns a shelf locks it.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "platform/base/picture_budget.hpp"

namespace talvora::ui::detail {

template <class Key>
struct ShelvedPicture {
  Key key;
  std::weak_ptr<cairo_surface_t> source;  // the bitmap it was made from; none for drawing
  cairo_surface_t* picture;
  std::size_t bytes;
  std::uint64_t lastFrame;
  // When it was last used, on a clock its cache's shelves share: which of two shelves'
  // pictures was used longer ago, and one picture told apart from the others.
  std::uint64_t lastUse;
};

template <class Key, class Hash>
class PictureShelf {
 public:
  using Entry = ShelvedPicture<Key>;
  using List = std::list<Entry>;
  using iterator = typename List::iterator;

  PictureShelf() = default;
  ~PictureShelf() { clear(); }
  PictureShelf(const PictureShelf&) = delete;
  PictureShelf& operator=(const PictureShelf&) = delete;

  iterator find(const Key& key) {
    const auto found = index_.find(key);
    return found == index_.end() ? lru_.end() : found->second;
  }
  bool contains(const Key& key) const { return index_.count(key) != 0; }
  // Used now: first from here on.
  void use(iterator it, std::uint64_t frame, std::uint64_t now) {
    it->lastFrame = frame;
    it->lastUse = now;
    lru_.splice(lru_.begin(), lru_, it);
  }
  // Keeps a picture first, counting it against the budget.
  void keep(Entry entry) {
    platform::base::PictureBudget::process().add(entry.bytes);
    adopt(std::move(entry));
  }
  // Keeps first a picture already counted against the budget.
  void adopt(Entry entry) {
    bytes_ += entry.bytes;
    lru_.push_front(std::move(entry));
    index_.emplace(lru_.front().key, lru_.begin());
  }
  // Destroys the picture and stops counting it; the entry after it.
  iterator erase(iterator it) {
    cairo_surface_destroy(it->picture);
    bytes_ -= it->bytes;
    platform::base::PictureBudget::process().remove(it->bytes);
    index_.erase(it->key);
    return lru_.erase(it);
  }
  // Takes the least recently used picture out, still counted against the budget.
  Entry takeLast() {
    Entry entry = lru_.back();
    index_.erase(entry.key);
    bytes_ -= entry.bytes;
    lru_.pop_back();
    return entry;
  }
  // The least recently used picture but the one used at `except`; end when there is none.
  iterator oldestBut(std::uint64_t except) {
    if (lru_.empty()) return lru_.end();
    auto last = std::prev(lru_.end());
    if (last->lastUse != except) return last;
    return last == lru_.begin() ? lru_.end() : std::prev(last);
  }
  void clear() {
    while (!lru_.empty()) erase(lru_.begin());
  }

  List& entries() noexcept { return lru_; }
  bool empty() const noexcept { return lru_.empty(); }
  std::size_t size() const noexcept { return lru_.size(); }
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  List lru_;  // most recently used first
  std::unordered_map<Key, iterator, Hash> index_;
  std::size_t bytes_ = 0;
};

// A new image surface; null when none can be made.
cairo_surface_t* newSurface(int width, int height, cairo_format_t format = CAIRO_FORMAT_ARGB32);
// A picture whose every pixel is opaque, as a surface without alpha: cairo copies those
// straight where it blends the others, and the pixels come out the same. The picture itself
// when some pixel is not opaque (or the copy cannot be made).
cairo_surface_t* withoutAlphaIfOpaque(cairo_surface_t* picture);

}  // namespace talvora::ui::detail
