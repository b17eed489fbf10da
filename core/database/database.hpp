#pragma once
// The app's on-device database: the schema at version 4 with its migrations, the query
// groups generated from the .sq files, and the factory of its driver.

#include "core/database/database_location.hpp"
#include "core/database/driver_factory.hpp"
#include "core/database/talvora_database.hpp"
#include "core/database/talvora_database_impl.hpp"
