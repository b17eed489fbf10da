/*
 * Pairs the app's schema with the database path under the stored directory; each createDriver call
 * builds a separate driver owned by the caller, and the factory keeps no reference to it.
 */
#include "core/database/driver_factory.hpp"

#include "core/database/database_location.hpp"
#include "core/database/talvora_database_impl.hpp"

namespace talvora::core::database {

DriverFactory::DriverFactory(std::filesystem::path applicationSupportDirectory)
    : applicationSupport_(std::move(applicationSupportDirectory)) {}

std::unique_ptr<platform::sql::Driver> DriverFactory::createDriver() const {
  return std::make_unique<platform::sql::Driver>(database::TalvoraDatabaseImpl::schema(),
                                                 databaseFile(applicationSupport_));
}

}  // namespace talvora::core::database
