#pragma once
// The identifier of this installation for one vendor: the same for every app of the vendor
// on this machine and user, until the vendor's folder is removed.

#include <filesystem>
#include <optional>
#include <string>

namespace talvora::platform::host {

// The UUID kept in <vendorDirectory>/vendor_id, made once (random) and kept readable by
// the user only, in upper case ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); nothing when it can
// be neither read nor kept.
std::optional<std::string> identifierForVendor(const std::filesystem::path& vendorDirectory);

}  // namespace talvora::platform::host
