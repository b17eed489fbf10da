#pragma once

#include <vector>

#include "tools/sqlgen/model.hpp"
#include "tools/sqlgen/sq_source.hpp"

namespace talvora::tools::sqlgen {

// Builds the model of the database from the .sq files (in the order given: their tables are
// created in that order) and the N.sqm migration files. Throws GeneratorError naming the
// file and line of the first fault.
DatabaseModel buildModel(const std::vector<SourceFile>& queryFiles, const std::vector<SourceFile>& migrationFiles);

bool isCppIdentifier(const std::string& name);
std::string toSnakeCase(const std::string& camel);
std::string upperFirst(std::string text);
std::string lowerFirst(std::string text);

}  // namespace talvora::tools::sqlgen
