#pragma once

#include <initializer_list>
#include <memory>
#include <source_location>
#include <utility>

#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/content.hpp"

namespace talvora::ui {

struct ProvidedValue {
  const void* id;
  std::shared_ptr<const void> value;
};

// A value handed down the composition without passing it through every call. Static
// locals are meant for values that rarely change (theme, density): a new value recomposes
// the provider's whole subtree. Dynamic ones are for values that change more often. Our
// recomposition runs the tree from its root, so both are seen by every reader at once.
template <class T>
class CompositionLocal {
 public:
  explicit CompositionLocal(T defaultValue, bool isStatic = false)
      : default_(std::make_shared<const T>(std::move(defaultValue))), static_(isStatic) {}
  CompositionLocal(const CompositionLocal&) = delete;
  CompositionLocal& operator=(const CompositionLocal&) = delete;

  // The innermost provided value, else the default.
  const T& current() const {
    if (Composer* c = currentComposerOrNull()) {
      if (const void* v = c->findLocal(this)) return *static_cast<const T*>(v);
    }
    return *default_;
  }
  ProvidedValue provides(T value) const { return {this, std::make_shared<const T>(std::move(value))}; }
  bool isStatic() const noexcept { return static_; }

 private:
  std::shared_ptr<const T> default_;
  bool static_;
};

template <class T>
struct StaticCompositionLocal : CompositionLocal<T> {
  explicit StaticCompositionLocal(T def) : CompositionLocal<T>(std::move(def), true) {}
};

void CompositionLocalProvider(std::initializer_list<ProvidedValue> values, Content content,
                              std::source_location loc = std::source_location::current());

}  // namespace talvora::ui
