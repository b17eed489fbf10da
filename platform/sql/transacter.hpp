#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "platform/sql/driver.hpp"

namespace talvora::platform::sql {

// Runs transactions over a driver; generated query groups and databases derive from it, so
// a transaction opened through any of them covers the statements of all.
class Transacter {
 public:
  explicit Transacter(Driver& driver) noexcept : driver_(&driver) {}

  // See Driver::transaction: joins a transaction open on this thread unless told to refuse.
  template <class Body>
  void transaction(Enclosing enclosing, Body&& body) const {
    driver_->transaction(enclosing, body);
  }
  template <class Body>
  void transaction(Body&& body) const {
    driver_->transaction(Enclosing::Join, body);
  }

  template <class Body>
  auto transactionWithResult(Enclosing enclosing, Body&& body) const -> std::invoke_result_t<Body&> {
    static_assert(!detail::isAwaitable<std::invoke_result_t<Body&>>,
                  "a transaction body runs whole on one thread: it cannot be a coroutine");
    std::optional<std::invoke_result_t<Body&>> result;
    auto run = [&] { result.emplace(body()); };
    driver_->transaction(enclosing, run);
    return std::move(*result);
  }
  template <class Body>
  auto transactionWithResult(Body&& body) const -> std::invoke_result_t<Body&> {
    return transactionWithResult(Enclosing::Join, body);
  }

  Driver& driver() const noexcept { return *driver_; }

 private:
  Driver* driver_;
};

}  // namespace talvora::platform::sql
