#pragma once
// XML property lists (the format of a bundle's Info.plist), read with expat into a tree
// that keeps each dictionary's key order.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvora::platform::bundle {

struct PlistValue;
struct PlistMember;
using PlistArray = std::vector<PlistValue>;
// Keys in document order; a key given twice keeps its last value.
using PlistDict = std::vector<PlistMember>;
// <date> and <data> keep their text as written (data without its white space).
struct PlistDate {
  std::string text;
  bool operator==(const PlistDate&) const = default;
};
struct PlistData {
  std::string base64;
  bool operator==(const PlistData&) const = default;
};

struct PlistValue {
  std::variant<std::string, std::int64_t, double, bool, PlistDate, PlistData, PlistArray, PlistDict> value;
  bool operator==(const PlistValue&) const;

  const std::string* asString() const { return std::get_if<std::string>(&value); }
  const PlistDict* asDict() const { return std::get_if<PlistDict>(&value); }
};

struct PlistMember {
  std::string key;
  PlistValue value;
  bool operator==(const PlistMember&) const = default;
};

// The value under a key of a dictionary, or nullptr.
const PlistValue* find(const PlistDict& dict, std::string_view key);

class PlistError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a whole XML property list ("<plist>" holding one value). Throws PlistError for
// malformed XML, an unknown element, a number that does not read, nesting deeper than 64
// levels, or a document type that declares entities (nothing is ever expanded).
PlistValue parsePropertyList(std::string_view xml);

}  // namespace talvora::platform::bundle
