#pragma once

#include <filesystem>
#include <string>

namespace talvora::shared::ios {

// A font file of the app bundle, named by its resource key.
struct BundledFont {
  std::string key;
  bool operator==(const BundledFont&) const = default;
};

// The file of a font key: "<key>.ttf" in the folder "font" of the shared module's resources.
std::filesystem::path bundledFontPath(const BundledFont& font);

}  // namespace talvora::shared::ios
