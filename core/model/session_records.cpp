/*
 * Looks a status up in the fixed lifecycle list, so an empty one is refused as well.
 */
#include "core/model/session_records.hpp"

#include <algorithm>

namespace talvora::core::model {

bool isSessionLifecycleStatus(std::string_view status) {
  return std::find(kSessionLifecycleStatuses.begin(), kSessionLifecycleStatuses.end(), status) !=
         kSessionLifecycleStatuses.end();
}

}  // namespace talvora::core::model
