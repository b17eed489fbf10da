#pragma once

#include "platform/async/task.hpp"

namespace talvora::core::auth {

// A local store that must be emptied at logout. The stores implement it without depending
// on the rest of the login module.
class LocalDataCleaner {
 public:
  virtual ~LocalDataCleaner() = default;
  virtual platform::async::Task<void> clearOnLogout() = 0;
};

}  // namespace talvora::core::auth
