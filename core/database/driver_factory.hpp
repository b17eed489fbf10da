#pragma once

#include <filesystem>
#include <memory>

#include "platform/sql/driver.hpp"

namespace talvora::core::database {

// Creates the SQLite driver of the app's database: the file "databases/talvora.db" under
// the application-support directory, the app's schema, no after-version callbacks. Creating
// it touches no file; the first statement opens (and creates or migrates) the database.
class DriverFactory {
 public:
  explicit DriverFactory(std::filesystem::path applicationSupportDirectory);

  std::unique_ptr<platform::sql::Driver> createDriver() const;

 private:
  std::filesystem::path applicationSupport_;
};

}  // namespace talvora::core::database
