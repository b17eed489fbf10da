#pragma once
// The resources of the shared module: the generated accessor object Res
// ("mobile/shared-ios/resources/res.hpp") and where its bundle lies.

#include <filesystem>

namespace talvora::shared::ios::resources {

// The bundle root that holds the resource folder "talvora.shared.ios.resources" (the
// string tables, fonts and images). The entry point gives it to ui::setResourceRoot.
std::filesystem::path bundleDirectory();

}  // namespace talvora::shared::ios::resources
