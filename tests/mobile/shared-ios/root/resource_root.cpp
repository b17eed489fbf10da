// The app's entry point points the resource layer at the bundle; the tests do it before main.
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "platform/ui/resources/resources.hpp"

namespace {
[[maybe_unused]] const bool kRootSet =
    (talvora::ui::setResourceRoot(talvora::shared::ios::resources::bundleDirectory()), true);
}  // namespace
