/*
 * Reads a folder's Info.plist once, while the object is made, and then answers key lookups from
 * memory. A malformed plist therefore throws during creation and not at a later lookup. Resource
 * lookups work differently: each one asks the file system again.
 */
#include "platform/bundle/bundle.hpp"

#include "platform/host/private_directory.hpp"

#include <system_error>
#include <utility>

namespace talvora::platform::bundle {

Bundle::Bundle(std::filesystem::path directory, PlistDict info)
    : directory_(std::move(directory)), info_(std::move(info)) {}

Bundle Bundle::at(std::filesystem::path directory) {
  auto bytes = host::readSmallFile(directory / "Info.plist");
  if (!bytes) return Bundle(std::move(directory), {});
  PlistValue value = parsePropertyList(*bytes);
  auto* dict = std::get_if<PlistDict>(&value.value);
  if (!dict) throw PlistError("Info.plist holds no dictionary");
  // `dict` points into the local `value`, so the dictionary can be moved out rather than copied.
  return Bundle(std::move(directory), std::move(*dict));
}

Bundle Bundle::ofExecutable() {
  std::error_code ec;
  // The link leads to the executable itself, whatever the working directory is; that directory
  // serves only when the link cannot be read.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return at(ec ? std::filesystem::current_path() : exe.parent_path());
}

const PlistValue* Bundle::objectForInfoDictionaryKey(std::string_view key) const { return find(info_, key); }

std::optional<std::string> Bundle::stringForInfoDictionaryKey(std::string_view key) const {
  const PlistValue* value = objectForInfoDictionaryKey(key);
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

std::optional<std::string> Bundle::bundleIdentifier() const { return stringForInfoDictionaryKey("CFBundleIdentifier"); }

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view type) const {
  std::string file(name);
  // An empty type adds no dot: ("icon", "png") gives "icon.png", ("LICENSE", "") gives "LICENSE".
  if (!type.empty()) file += "." + std::string(type);
  // A name is one file name: nothing outside Resources/ is found.
  if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") return std::nullopt;
  std::filesystem::path path = resourceDirectory() / file;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace talvora::platform::bundle
