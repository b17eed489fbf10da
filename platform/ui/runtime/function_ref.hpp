#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace talvora::ui {

template <class Sig>
class FunctionRef;

// A non-owning reference to a callable, for content that runs while its caller is on the
// stack (UI content lambdas). Cheaper than std::function: it never allocates.
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  FunctionRef() noexcept = default;
  FunctionRef(std::nullptr_t) noexcept {}

  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, A...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit on purpose
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}

  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }
  explicit operator bool() const noexcept { return call_ != nullptr; }

 private:
  void* obj_ = nullptr;
  R (*call_)(void*, A...) = nullptr;
};

using Content = FunctionRef<void()>;

}  // namespace talvora::ui
