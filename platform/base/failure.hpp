#pragma once

#include <exception>

namespace talvora::platform::base {

// A cancellation is Asio's operation_aborted system_error (the async layer's own
// cancellation type derives from it), so that both are recognised alike.
bool isCancellation(const std::exception& e) noexcept;
bool isCancellation(const std::exception_ptr& e) noexcept;

// An ordinary failure is one a caller may record, report, retry or drop: a standard
// exception that is neither a cancellation nor out of memory. Those two, and anything
// thrown that is not a std::exception, must pass through unchanged.
bool isOrdinaryFailure(const std::exception& e) noexcept;
bool isOrdinaryFailure(const std::exception_ptr& e) noexcept;

}  // namespace talvora::platform::base
