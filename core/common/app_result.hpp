#pragma once
// Either a value or an AppError, for the paths that report failures instead of throwing.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/common/app_error.hpp"
#include "platform/base/type_traits.hpp"

namespace talvora::core::common {

template <typename T>
struct AppSuccess {
  T value;
  bool operator==(const AppSuccess&) const = default;
};

struct AppFailure {
  AppError error;
  bool operator==(const AppFailure&) const = default;
};

template <typename T>
class AppResult;

namespace detail {
template <typename T>
struct IsAppResult : std::false_type {};
template <typename U>
struct IsAppResult<AppResult<U>> : std::true_type {};
}  // namespace detail

// T may allow null by being a std::optional: getOrNull() then answers nullopt both for a
// Success holding nullopt and for a Failure.
template <typename T>
class AppResult : public std::variant<AppSuccess<T>, AppFailure> {
 public:
  using Success = AppSuccess<T>;
  using Failure = AppFailure;
  using Nullable = std::conditional_t<platform::base::kIsOptional<T>, T, std::optional<T>>;
  using std::variant<Success, Failure>::variant;

  AppResult() = delete;

  bool isSuccess() const { return std::holds_alternative<Success>(*this); }

  Nullable getOrNull() const {
    if (const Success* s = std::get_if<Success>(this)) return Nullable(s->value);
    return Nullable();
  }

  std::optional<AppError> errorOrNull() const {
    if (const Failure* f = std::get_if<Failure>(this)) return f->error;
    return std::nullopt;
  }

  // A Failure passes through unchanged and the transform is not called.
  template <typename F>
  auto map(F&& transform) const& -> AppResult<std::decay_t<std::invoke_result_t<F, const T&>>> {
    using R = AppResult<std::decay_t<std::invoke_result_t<F, const T&>>>;
    if (const Success* s = std::get_if<Success>(this)) {
      return R(typename R::Success{std::invoke(std::forward<F>(transform), s->value)});
    }
    return R(std::get<Failure>(*this));
  }

  template <typename F>
  auto map(F&& transform) && -> AppResult<std::decay_t<std::invoke_result_t<F, T&&>>> {
    using R = AppResult<std::decay_t<std::invoke_result_t<F, T&&>>>;
    if (Success* s = std::get_if<Success>(this)) {
      return R(typename R::Success{std::invoke(std::forward<F>(transform), std::move(s->value))});
    }
    return R(std::move(std::get<Failure>(*this)));
  }

  // Calls exactly one of the two functions and returns what it returned.
  template <typename OnSuccess, typename OnFailure>
  auto fold(OnSuccess&& onSuccess, OnFailure&& onFailure) const -> std::invoke_result_t<OnSuccess, const T&> {
    if (const Success* s = std::get_if<Success>(this)) {
      return std::invoke(std::forward<OnSuccess>(onSuccess), s->value);
    }
    return std::invoke(std::forward<OnFailure>(onFailure), std::get<Failure>(*this).error);
  }
};

}  // namespace talvora::core::common
