/*
 * Gives the bundle root as the path compiled in through TALVORA_RESOURCE_BUNDLE_DIR.
 */
#include "mobile/shared-ios/resources/bundle_location.hpp"

namespace talvora::shared::ios::resources {

std::filesystem::path bundleDirectory() { return TALVORA_RESOURCE_BUNDLE_DIR; }

}  // namespace talvora::shared::ios::resources
