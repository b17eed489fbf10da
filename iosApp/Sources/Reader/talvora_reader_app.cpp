// talvora-reader: the reader edition. Its app type always hosts the reader's UI.

#include "iosApp/Sources/Common/desktop_app.hpp"
#include "iosApp/Sources/Common/shared_module_entries.hpp"

namespace talvora::ios {

DesktopEdition TalvoraReaderApp() {
  return DesktopEdition{.creator = false,
                        .programName = "talvora-reader",
                        .windowTitle = "Talvora",
                        .creatorEntry = creatorEntry(),
                        .readerEntry = readerEntry()};
}

}  // namespace talvora::ios

int main(int argc, char** argv) { return talvora::ios::runDesktopApp(talvora::ios::TalvoraReaderApp(), argc, argv); }
