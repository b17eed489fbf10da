/*
 * Splits a migration at the versions that have callbacks, so that each callback runs on the schema
 * one step past its afterVersion.
 */
#include "platform/sql/schema.hpp"

#include <algorithm>
#include <vector>

namespace talvora::platform::sql {

void migrateWithCallbacks(Driver& driver, std::int64_t oldVersion, std::int64_t newVersion,
                          std::span<const AfterVersion> callbacks,
                          FunctionRef<void(Driver&, std::int64_t, std::int64_t)> migrateInternal) {
  std::vector<const AfterVersion*> due;
  for (const auto& callback : callbacks) {
    if (callback.afterVersion >= oldVersion && callback.afterVersion < newVersion) {
      due.push_back(&callback);
    }
  }
  // The sort is stable, so callbacks of one version run in the order given.
  std::stable_sort(due.begin(), due.end(),
                   [](const AfterVersion* a, const AfterVersion* b) { return a->afterVersion < b->afterVersion; });
  std::int64_t current = oldVersion;
  for (const AfterVersion* callback : due) {
    // From 1 to 5 with callbacks after 2 and 3, the steps are 1 to 3, 3 to 4 and finally 4 to 5. A
    // second callback after 2 asks for 3 to 3, so migrateInternal must accept an empty range.
    migrateInternal(driver, current, callback->afterVersion + 1);
    if (callback->block) callback->block(driver);
    current = callback->afterVersion + 1;
  }
  if (current < newVersion) migrateInternal(driver, current, newVersion);
}

}  // namespace talvora::platform::sql
