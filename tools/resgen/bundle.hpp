#pragma once
// The resource folder of a bundle as the generator sees it: the string tables (the default
// in "values", one per language in "values-<code>"), the fonts ("font/<key>.ttf") and the
// images ("drawable/<key>.png"), checked against each other.

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/resources/table/string_table.hpp"

namespace talvora::tools::resgen {

// A fault in the bundle, reported as "file:line: message" so the build points at it.
class GeneratorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kTableFile = "strings.xml";

struct Table {
  std::optional<std::string> language;               // absent for the default table
  std::string path;                                  // relative to the bundle root
  std::vector<ui::resources::StringRecord> records;  // in the default table's key order
};

// One picture of an image key made for a density (pixels per dp): a file of a qualified
// folder ("drawable-mdpi"), or the default file at the density of "drawable".
struct ImageVariant {
  std::string folder;
  float density = 0;
  bool operator==(const ImageVariant&) const = default;
};

// The densities a drawable folder's qualifier names ("drawable-xhdpi": 2 pixels per dp);
// nullopt for a name that is no density qualifier.
std::optional<float> densityOfQualifier(const std::string& qualifier);

struct Bundle {
  std::string folder;                   // the resource folder's name under the bundle root
  std::vector<Table> tables;            // the languages by code, then the default
  std::vector<std::string> stringKeys;  // in the default table's order
  std::vector<std::string> fontKeys;    // sorted
  std::vector<std::string> imageKeys;   // sorted
  // By image key, the least dense first; none for a key painted at one density only.
  std::map<std::string, std::vector<ImageVariant>> imageVariants;
  std::vector<std::filesystem::path> inputs;  // every file read
};

// Reads and checks <root>/<folder>: every language table holds exactly the default's keys,
// each with the same placeholders; keys are C++ identifiers. Pictures in density-qualified
// folders ("drawable-mdpi/<key>.png") are variants of the key in "drawable", whose pictures
// are made for drawableDensity (needed once there are variants): each must be the default's
// size scaled to its density. Throws GeneratorError.
Bundle readBundle(const std::filesystem::path& root, const std::string& folder,
                  std::optional<float> drawableDensity = std::nullopt);

// Whether a key can name an accessor: lower-case snake case, not a C++ keyword.
bool isAccessorName(const std::string& key);

}  // namespace talvora::tools::resgen
