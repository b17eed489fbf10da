#pragma once
// The reader's profile tab (the person's fields and the sign-out button) and the generic
// field list it is made of.

#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "mobile/shared-ios/app/app_session.hpp"
#include "mobile/shared-ios/app/ui_models.hpp"
#include "platform/async/task.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/resources/resource.hpp"

namespace talvora::shared::ios {

// The session must outlive the screen; signing out here is how the app root learns to show
// the sign-in screens.
void ProfileScreen(AppSession& session, std::source_location loc = std::source_location::current());

using FieldsLoader = std::function<platform::async::Task<std::vector<UiField>>()>;

// The fields the loader gives under a title row whose refresh loads them again, one card
// each, in the loader's order.
void FieldsScreen(const ui::StringResource& title, FieldsLoader loader, ui::Modifier modifier = {},
                  std::source_location loc = std::source_location::current());

// A field's label as shown: with its section's name when it has one. Reads the current
// language, so call it while composing.
std::string displayLabel(const UiField& field);

}  // namespace talvora::shared::ios
