#pragma once
// An immutable list shared between copies: state values that are copied on every frame
// (the playback state) keep their long lists without copying them.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace talvora::feature::session {

template <class T>
class SharedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  SharedList() = default;
  SharedList(std::vector<T> items)  // NOLINT: implicit on purpose, a list is a list
      : items_(items.empty() ? nullptr : std::make_shared<const std::vector<T>>(std::move(items))) {}
  SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }
  const_iterator begin() const { return items_ ? items_->begin() : empty_().begin(); }
  const_iterator end() const { return items_ ? items_->end() : empty_().end(); }
  const std::vector<T>& items() const { return items_ ? *items_ : empty_(); }

  // A new list: these items, then the given ones.
  template <class... U>
  SharedList appended(U&&... more) const {
    std::vector<T> out;
    out.reserve(size() + sizeof...(more));
    out.insert(out.end(), begin(), end());
    (out.emplace_back(std::forward<U>(more)), ...);
    return SharedList(std::move(out));
  }
  // A new list without the items the predicate picks.
  template <class Pred>
  SharedList without(Pred pred) const {
    std::vector<T> out;
    out.reserve(size());
    for (const T& item : *this) {
      if (!pred(item)) out.push_back(item);
    }
    return SharedList(std::move(out));
  }

  // By value; the shared case is one pointer comparison.
  bool operator==(const SharedList& other) const {
    if (items_ == other.items_) return true;
    return items() == other.items();
  }

 private:
  static const std::vector<T>& empty_() {
    static const std::vector<T> none;
    return none;
  }

  std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace talvora::feature::session
