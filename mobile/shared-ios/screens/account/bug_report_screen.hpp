#pragma once
// The form through which a signed-in person sends a bug report or an improvement
// suggestion, with an optional screenshot. Sending never closes it: only onClose does.

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "mobile/shared-ios/app/app_environment.hpp"
#include "mobile/shared-ios/app/app_session.hpp"

namespace talvora::shared::ios {

// The longest description the form keeps, in UTF-16 code units.
inline constexpr std::size_t kBugReportDescriptionLimit = 12000;

// The first 12000 UTF-16 units of an edit; one unit fewer when the last would split a
// surrogate pair.
std::string cutBugReportDescription(std::string_view text);

// "IOS_" and the value in lower-case hexadecimal without leading zeros.
std::string clientSubmissionIdOf(std::uint64_t value);
// A fresh id from a generator seeded once per process by the operating system.
std::string newClientSubmissionId();

// What the report says of where it comes from: "creator" or "player", and "ios-staging"
// or "ios-live".
std::string_view productModeOf(TalvoraAppRole role);
std::string screenOf(TalvoraEnvironment environment);

// Fills the space it is given and scrolls when taller. The session must outlive the screen.
void BugReportScreen(TalvoraAppRole role, TalvoraEnvironment environment, AppSession& session,
                     std::function<void()> onClose, std::source_location loc = std::source_location::current());

}  // namespace talvora::shared::ios
