// talvora-creator: the creator edition. Its app type always hosts the creator's UI.

#include "iosApp/Sources/Common/desktop_app.hpp"
#include "iosApp/Sources/Common/shared_module_entries.hpp"

namespace talvora::ios {

DesktopEdition TalvoraCreatorApp() {
  return DesktopEdition{.creator = true,
                        .programName = "talvora-creator",
                        .windowTitle = "Talvora Studio",
                        .creatorEntry = creatorEntry(),
                        .readerEntry = readerEntry()};
}

}  // namespace talvora::ios

int main(int argc, char** argv) { return talvora::ios::runDesktopApp(talvora::ios::TalvoraCreatorApp(), argc, argv); }
