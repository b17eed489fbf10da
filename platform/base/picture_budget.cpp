/*
 * Holds the process-wide budget, created on first use with kDefaultLimit.
 */
#include "platform/base/picture_budget.hpp"

namespace talvora::platform::base {

PictureBudget& PictureBudget::process() {
  static PictureBudget budget;
  return budget;
}

}  // namespace talvora::platform::base
