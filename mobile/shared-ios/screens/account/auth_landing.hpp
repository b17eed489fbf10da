#pragma once
// The visible layout of the sign-in screen: the landing page with the edition's picture and
// tagline, and at its bottom either the two entry buttons or the form of the open panel.
// No form state lives here: the sign-in screen passes every value in and takes every action
// back through the callbacks.

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "mobile/shared-ios/app/app_environment.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/material/typography.hpp"
#include "platform/ui/resources/resource.hpp"
#include "platform/ui/text/text_layout.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;

// The open panel of the sign-in screen.
enum class IosAuthMode { Closed, Login, Register, Recover };

// Whether the panel's submit button may be pressed: nothing running and the fields the mode
// needs filled (on the reset step, a new password of at least 8 UTF-16 units too).
bool authSubmitAllowed(IosAuthMode mode, bool busy, const std::string& email, const std::string& displayName,
                       const std::string& password, const std::string& confirmPassword, const std::string& resetToken,
                       bool resetRequested);

// The edition's picture behind the landing.
const ui::ImageResource& landingPicture(TalvoraAppRole role);

// What the landing shows in its first frame (the edition's name, both editions' taglines,
// the restoring line and the two buttons' labels) in the device's language, one text per
// style as the landing styles them in a theme of this type scale, at the default density:
// for the text layer to lay out ahead.
std::vector<ui::TextLayoutInput> authLandingTexts(const ui::Typography& type);

// The whole landing; fills the space it is given.
void AuthLanding(TalvoraAppRole role, IosAuthMode mode, bool restoring, bool busy, const std::string& email,
                 const std::string& displayName, const std::string& password, const std::string& confirmPassword,
                 const std::string& resetToken, bool resetRequested, bool passwordVisible,
                 const std::optional<std::string>& error, const std::optional<std::string>& notice,
                 std::function<void(IosAuthMode)> onModeChange, std::function<void(const std::string&)> onEmailChange,
                 std::function<void(const std::string&)> onDisplayNameChange,
                 std::function<void(const std::string&)> onPasswordChange,
                 std::function<void(const std::string&)> onConfirmPasswordChange,
                 std::function<void(const std::string&)> onResetTokenChange,
                 std::function<void()> onTogglePasswordVisible, std::function<void()> onSubmit,
                 std::function<void()> onOpenTerms, std::function<void()> onOpenPrivacy, Loc loc = Loc::current());

// The two entry buttons under the landing while no panel is open.
void LandingActions(bool restoring, std::function<void(IosAuthMode)> onModeChange, Loc loc = Loc::current());

// The form of the open panel.
void AuthPanel(IosAuthMode mode, bool busy, const std::string& email, const std::string& displayName,
               const std::string& password, const std::string& confirmPassword, const std::string& resetToken,
               bool resetRequested, bool passwordVisible, const std::optional<std::string>& error,
               const std::optional<std::string>& notice, std::function<void(IosAuthMode)> onModeChange,
               std::function<void(const std::string&)> onEmailChange,
               std::function<void(const std::string&)> onDisplayNameChange,
               std::function<void(const std::string&)> onPasswordChange,
               std::function<void(const std::string&)> onConfirmPasswordChange,
               std::function<void(const std::string&)> onResetTokenChange,
               std::function<void()> onTogglePasswordVisible, std::function<void()> onSubmit,
               std::function<void()> onOpenTerms, std::function<void()> onOpenPrivacy, ui::Modifier modifier = {},
               Loc loc = Loc::current());

}  // namespace talvora::shared::ios
