#pragma once
// Descriptors of bundle resources, as the generated accessors make them: a key and its
// entries (one per string table, or one file for fonts and images; an image may add one
// file per density it was also painted at).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvora::ui {

// One file of a resource (or one record in it) under the resource root.
struct ResourceItem {
  // The language code of a string table's entry; absent for the default entry.
  std::optional<std::string> language;
  // Relative to the resource root, "/"-separated.
  std::string path;
  // The record's place in the file; a negative size reads the whole file.
  std::int64_t offset = 0;
  std::int64_t size = -1;
  // The pixels per dp an image's variant was made for; absent for the default entry.
  std::optional<float> density;
  bool operator==(const ResourceItem&) const = default;
};

struct Resource {
  std::string key;
  std::vector<ResourceItem> items;
  bool operator==(const Resource&) const = default;
};

struct StringResource : Resource {};
struct FontResource : Resource {};
struct ImageResource : Resource {};

}  // namespace talvora::ui
