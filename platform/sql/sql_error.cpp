/*
 * Sorts SQLite failures by primary code and words the refusal of a file whose schema is too new.
 */
#include "platform/sql/sql_error.hpp"

#include <sqlite3.h>

namespace talvora::platform::sql {

// An extended code such as 2067, a unique constraint, masks to 19, which is SQLITE_CONSTRAINT.
bool SqlError::isConstraintViolation() const noexcept { return primaryCode() == SQLITE_CONSTRAINT; }

SchemaVersionError::SchemaVersionError(std::int64_t storedVersion, std::int64_t supportedVersion)
    : SqlError("Database schema version " + std::to_string(storedVersion) + " is newer than the supported version " +
                   std::to_string(supportedVersion),
               0),
      stored_(storedVersion),
      supported_(supportedVersion) {}

}  // namespace talvora::platform::sql
