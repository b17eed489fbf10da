// Where a window finds the desktop's accessibility bus, on the session's X display and bus
// (scripts/with-session): the environment, then the session's bus launcher, then the root
// window's AT_SPI_BUS property that an X11 desktop publishes (the session's launcher does).
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/main_loop.hpp"
#include "platform/ui/accessibility/atspi_bus.hpp"
#include "platform/ui/accessibility/window_accessibility.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"

// Runs the accessibility bus lookup against a real X server and real D-Bus daemons while
// controlling each source it can read. A fixture first records the address found under the
// original environment, then points the process at a private session bus and clears the overriding
// variables. Each test skips if any part of that setup is absent, then sets the sources and checks
// the address found or the connection made. The environment and the root window outlive a test, so
// the helpers' destructors put them back.
extern char** environ;

namespace talvora::ui::accessibility {
namespace {

// An environment variable set (or unset) for a scope.
class Variable {
 public:
  Variable(const char* name, const char* value) : name_(name) {
    // Copied before set() runs, because setenv may invalidate the pointer getenv returned.
    if (const char* was = std::getenv(name)) was_ = was;
    set(value);
  }
  ~Variable() { set(was_ ? was_->c_str() : nullptr); }
  void set(const char* value) {
    if (value)
      ::setenv(name_, value, 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty means the variable was unset, so the destructor removes it; a variable set to "" is
  // restored as "".
  std::optional<std::string> was_;
};

// The root window's AT_SPI_BUS, put back as it was at the end.
class RootProperty {
 public:
  RootProperty() : x_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {
    // xcb_connect reports failure through this check and not by a null pointer. On failure atom_
    // stays 0, so ok() is false and the destructor writes nothing.
    if (xcb_connection_has_error(x_.get())) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(x_.get())).data->root;
    const char* name = "AT_SPI_BUS";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(x_.get(), xcb_intern_atom(x_.get(), 0, std::strlen(name), name), nullptr);
    if (!atom) return;
    atom_ = atom->atom;
    std::free(atom);
    // The length counts four-byte units, so 1024 asks for up to 4096 bytes.
    xcb_get_property_reply_t* got = xcb_get_property_reply(
        x_.get(), xcb_get_property(x_.get(), 0, root_, atom_, XCB_ATOM_STRING, 0, 1024), nullptr);
    // A property that does not exist still gets a reply, with type None; was_ then stays empty and
    // the destructor deletes the property.
    if (got && got->type == XCB_ATOM_STRING)
      was_ = std::string(static_cast<const char*>(xcb_get_property_value(got)),
                         static_cast<std::size_t>(xcb_get_property_value_length(got)));
    std::free(got);
  }
  ~RootProperty() {
    if (atom_) set(was_);
  }
  bool ok() const { return atom_ != 0; }
  void set(const std::optional<std::string>& value) {
    if (value)
      xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, root_, atom_, XCB_ATOM_STRING, 8,
                          static_cast<std::uint32_t>(value->size()), value->data());
    else
      xcb_delete_property(x_.get(), root_, atom_);
    // A round trip: the change is the server's before anyone reads it.
    std::free(xcb_get_input_focus_reply(x_.get(), xcb_get_input_focus(x_.get()), nullptr));
  }

 private:
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x_;
  xcb_window_t root_ = 0;
  xcb_atom_t atom_ = 0;
  std::optional<std::string> was_;
};

// A session bus of its own, without the accessibility bus's launcher on it.
class BareSessionBus {
 public:
  BareSessionBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    char program[] = "/usr/bin/dbus-daemon", session[] = "--session", nofork[] = "--nofork",
         print[] = "--print-address=1";
    char* argv[] = {program, session, nofork, print, nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The daemon prints its address to descriptor 1, which is made the pipe's write end here.
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&files, out[0]);
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    char line[512] = {};
    std::size_t got = 0;
    // A read may return only part of the line, so this goes on until a newline, a full buffer or
    // end of file. End of file can arrive only because the parent has closed its own write end.
    while (pid_ > 0 && got + 1 < sizeof line) {
      const ssize_t n = ::read(out[0], line + got, sizeof line - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (std::memchr(line, '\n', got)) break;
    }
    ::close(out[0]);
    address_ = std::string(line, got);
    if (const auto end = address_.find('\n'); end != std::string::npos) address_.resize(end);
  }
  ~BareSessionBus() {
    // With pid 0, kill would signal the test's whole process group. The wait reaps the daemon.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = 0;
  std::string address_;
};

// Member order matters: launcher is looked up before sessionAddress redirects the process, and
// session must be running before its address is read. Destruction goes in reverse, restoring the
// variables before the daemon stops.
struct Desktop {
  std::optional<std::string> launcher = std::getenv("DISPLAY") ? accessibilityBusAddress() : std::nullopt;
  RootProperty root;
  BareSessionBus session;
  Variable sessionAddress{"DBUS_SESSION_BUS_ADDRESS", session.address().c_str()};
  Variable busAddress{"AT_SPI_BUS_ADDRESS", nullptr};
  Variable off{"NO_AT_BRIDGE", nullptr};

  std::optional<std::string> skip() const {
    if (!launcher) return "no display or accessibility bus (scripts/with-session gives both)";
    if (!root.ok()) return "no root window property";
    if (session.address().empty()) return "no dbus-daemon";
    return std::nullopt;
  }
};

TEST(AccessibilityBusAddress, TheRootWindowServesOnlyWhenTheEnvironmentAndTheLauncherSayNothing) {
  Desktop d;
  if (auto why = d.skip()) GTEST_SKIP() << *why;
  struct Case {
    const char* what;
    std::optional<std::string> property;
    const char* environment;
    const char* off;
    std::optional<std::string> found;
  };
  const std::string published = *d.launcher;
  // A nullopt property is deleted, while std::string() is written with zero length. In the
  // terminating-zero case 19 bytes are stored and the 18 before the zero are expected back.
  const Case cases[] = {
      {"the desktop's published address", published, nullptr, nullptr, published},
      {"nothing published", std::nullopt, nullptr, nullptr, std::nullopt},
      {"an empty property", std::string(), nullptr, nullptr, std::nullopt},
      {"the terminating zero counted", "unix:path=/tmp/bus" + std::string(1, '\0'), nullptr, nullptr,
       "unix:path=/tmp/bus"},
      {"the environment first", published, "unix:path=/tmp/other", nullptr, "unix:path=/tmp/other"},
      {"kept off the bus", published, "unix:path=/tmp/other", "1", std::nullopt},
  };
  // All three sources are set for each case, so nothing carries over from the one before.
  for (const Case& c : cases) {
    d.root.set(c.property);
    d.busAddress.set(c.environment);
    d.off.set(c.off);
    EXPECT_EQ(accessibilityBusAddress(), c.found) << c.what;
  }
}

TEST(AccessibilityBusAddress, AWindowReachesTheRegistryThroughTheRootWindowAlone) {
  Desktop d;
  if (auto why = d.skip()) GTEST_SKIP() << *why;
  // With AT_SPI_BUS_ADDRESS unset and no launcher on the private bus, this property is the one
  // source left to connect through.
  d.root.set(*d.launcher);
  platform::async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  if (auto why = testing::openHost(host, loop.executor(), {.title = "Talvora", .density = 1})) GTEST_SKIP() << *why;
  host->setContent([] {});
  WindowAccessibility bridge(*host, "talvora-bus-test", "Talvora");
  EXPECT_TRUE(testing::runUntil(
      loop, [&] { return bridge.connected(); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace talvora::ui::accessibility
