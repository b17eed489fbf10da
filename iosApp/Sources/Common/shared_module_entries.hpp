#pragma once
// The shared module's two entry functions as the desktop app type calls them.

#include "iosApp/Sources/Common/desktop_app.hpp"

namespace talvora::ios {

DesktopEntry creatorEntry();
DesktopEntry readerEntry();

}  // namespace talvora::ios
