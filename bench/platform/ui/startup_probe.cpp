// Opens the window with the sign-in screen, says so on stdout once the first frame is on
// screen and exits: the start-up benchmark times it from exec.
#include <unistd.h>

#include <cstdio>

#include "platform/async/main_loop.hpp"
#include "platform/ui/testing/demo_screens.hpp"
#include "platform/ui/window/window_host.hpp"

int main() {
  using namespace talvora;
  namespace async = talvora::platform::async;
  try {
    async::MainLoop loop;
    ui::WindowHost host(loop.executor(), {.title = "Talvora"});
    host.setContent([] { ui::testing::DemoTheme(false, [] { ui::testing::SignInDemo(); }); });
    while (host.framesDrawn() == 0) loop.context().run_one();
    const char done = '\n';
    if (::write(STDOUT_FILENO, &done, 1) != 1) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // Leaving is not part of start-up.
  std::fflush(nullptr);
  ::_exit(0);
}
