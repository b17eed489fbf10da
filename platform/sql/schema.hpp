#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/base/function_ref.hpp"

namespace talvora::platform::sql {

using base::FunctionRef;

class Driver;

// An action tied to a schema version: it runs once a migration has brought the file to
// the version after afterVersion.
struct AfterVersion {
  std::int64_t afterVersion = 0;
  std::function<void(Driver&)> block;
};

// What the driver runs on each new connection to bring the file to version(). create and
// migrate run inside the set-up transaction; their statements go through the driver.
class Schema {
 public:
  virtual ~Schema() = default;
  virtual std::int64_t version() const = 0;
  virtual void create(Driver& driver) const = 0;
  virtual void migrate(Driver& driver, std::int64_t oldVersion, std::int64_t newVersion,
                       std::span<const AfterVersion> callbacks) const = 0;
};

// The usual migrate: the callbacks with oldVersion <= v < newVersion in ascending v; before
// each, migrateInternal up to v + 1, then the callback; finally migrateInternal to newVersion
// when that is still ahead.
void migrateWithCallbacks(Driver& driver, std::int64_t oldVersion, std::int64_t newVersion,
                          std::span<const AfterVersion> callbacks,
                          FunctionRef<void(Driver&, std::int64_t, std::int64_t)> migrateInternal);

}  // namespace talvora::platform::sql
