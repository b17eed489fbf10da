#pragma once
// An app bundle on the desktop: a folder holding the program's Info.plist (its
// configuration keys and identifier) and its resources under "Resources/".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bundle/property_list.hpp"

namespace talvora::platform::bundle {

class Bundle {
 public:
  // The bundle in `directory`; a missing Info.plist gives an empty information dictionary.
  // Throws PlistError when Info.plist does not read, or holds anything but a dictionary.
  static Bundle at(std::filesystem::path directory);
  // The bundle of the running program: the folder that holds its executable.
  static Bundle ofExecutable();

  const std::filesystem::path& directory() const noexcept { return directory_; }
  std::filesystem::path resourceDirectory() const { return directory_ / "Resources"; }
  const PlistDict& infoDictionary() const noexcept { return info_; }

  // The value under an information-dictionary key, or nullptr.
  const PlistValue* objectForInfoDictionaryKey(std::string_view key) const;
  // The value under the key when it is a text, as stored (not trimmed); otherwise nothing.
  std::optional<std::string> stringForInfoDictionaryKey(std::string_view key) const;
  // "CFBundleIdentifier" when it is a text.
  std::optional<std::string> bundleIdentifier() const;
  // Resources/<name>.<type> when that is a file.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type) const;

 private:
  Bundle(std::filesystem::path directory, PlistDict info);
  std::filesystem::path directory_;
  PlistDict info_;
};

}  // namespace talvora::platform::bundle
