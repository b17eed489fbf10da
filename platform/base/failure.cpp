/*
 * Sorts exceptions by their dynamic type. The pointer overloads rethrow what they hold to reach it
 * as a std::exception, then ask the reference overloads; a null pointer or a foreign type is thus
 * neither a cancellation nor an ordinary failure.
 */
#include "platform/base/failure.hpp"

#include <new>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace talvora::platform::base {

namespace {

// The test applied to the standard exception e holds; false when it holds none.
template <class Test>
bool holdsStandard(const std::exception_ptr& e, Test test) noexcept {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return test(ex);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool isCancellation(const std::exception& e) noexcept {
  if (auto* se = dynamic_cast<const boost::system::system_error*>(&e)) {
    // The code decides, not the type: a system_error carrying connection_reset is an ordinary
    // failure.
    return se->code() == boost::asio::error::operation_aborted;
  }
  return false;
}

bool isCancellation(const std::exception_ptr& e) noexcept {
  return holdsStandard(e, [](const std::exception& ex) { return isCancellation(ex); });
}

bool isOrdinaryFailure(const std::exception& e) noexcept {
  return !isCancellation(e) && dynamic_cast<const std::bad_alloc*>(&e) == nullptr;
}

bool isOrdinaryFailure(const std::exception_ptr& e) noexcept {
  return holdsStandard(e, [](const std::exception& ex) { return isOrdinaryFailure(ex); });
}

}  // namespace talvora::platform::base
