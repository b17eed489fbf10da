#pragma once

#include <string>
#include <vector>

#include "tools/sqlgen/model.hpp"

namespace talvora::tools::sqlgen {

struct EmitOptions {
  std::string cppNamespace;   // "talvora::core::database"
  std::string databaseName;   // "TalvoraDatabase"
  std::string implNamespace;  // "database": where <databaseName>Impl lives, inside cppNamespace
  std::string includeDir;     // "core/database": how the generated headers include each other
};

struct OutputFile {
  std::string name;  // relative to the output folder
  std::string content;
};

// The C++ sources for the model: per group <group>_queries.hpp/.cpp, then the database
// interface header and its implementation (with the schema) as header and source.
std::vector<OutputFile> emitCpp(const DatabaseModel& model, const EmitOptions& options);

// The names emitCpp produces, in its order, so that a build can list them up front.
std::vector<std::string> outputNames(const std::vector<std::string>& queryStems, const EmitOptions& options);

}  // namespace talvora::tools::sqlgen
