// What handing the semantics tree to screen readers costs: the reader edition's first frame
// with the bridge kept off (NO_AT_BRIDGE=1) and on (the session's accessibility bus), and
// the CPU time of a frame of a scrolling list of story cards in a real window without the
// bridge, with it registered, and with a screen reader's client listening to every event,
// with the shares of the main thread, the bus's I/O thread, the bridge's thread and the
// client's process.
// Needs a display and the accessibility bus (scripts/with-session provides both).
#include <benchmark/benchmark.h>

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/first_frame.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/ui/accessibility/atspi_bus.hpp"
#include "platform/ui/accessibility/root_window_bus.hpp"
#include "platform/ui/accessibility/window_accessibility.hpp"
#include "platform/ui/lazy/lazy_list_state.hpp"
#include "platform/ui/testing/demo_screens.hpp"
#include "platform/ui/window/window_host.hpp"

namespace {

using namespace talvora;
namespace async = talvora::platform::async;

// Arg 0: the bridge kept off; 1: on.
void BM_ReaderFirstFrameWithAccessibility(benchmark::State& state) {
  if (!std::getenv("DISPLAY") || !ui::accessibility::accessibilityBusAddress()) {
    state.SkipWithError("no display or no accessibility bus");
    return;
  }
  if (state.range(0) == 0)
    ::setenv("NO_AT_BRIDGE", "1", 1);
  else
    ::unsetenv("NO_AT_BRIDGE");
  char path[] = TALVORA_READER_PROGRAM;
  char flag[] = "--signal-first-frame";
  char* argv[] = {path, flag, nullptr};
  for (auto _ : state) {
    const talvora::bench::FirstFrame run = talvora::bench::startUntilFirstFrame(path, argv, true);
    if (!run.framed) {
      state.SkipWithError("the app drew no frame");
      break;
    }
    state.SetIterationTime(run.wallSeconds);
  }
  ::unsetenv("NO_AT_BRIDGE");
}
BENCHMARK(BM_ReaderFirstFrameWithAccessibility)
    ->ArgName("bridge")
    ->Arg(0)
    ->Arg(1)
    ->Apply(talvora::bench::oneStartPerRepetition);

// What reading the root window's AT_SPI_BUS costs the bridge's thread when neither the
// environment nor the session's launcher names the bus. Arg 0: nothing published (the
// property removed for the run; the atom stays known, so this is the dearer case of a
// desktop without the property); 1: an address published.
void BM_RootWindowBusAddress(benchmark::State& state) {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (!std::getenv("DISPLAY") || xcb_connection_has_error(x)) {
    xcb_disconnect(x);
    state.SkipWithError("no display");
    return;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const char* name = "AT_SPI_BUS";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t property = atom ? atom->atom : 0;
  std::free(atom);
  const std::optional<std::string> was = ui::accessibility::rootWindowBusAddress();
  auto put = [&](const std::optional<std::string>& value) {
    if (value)
      xcb_change_property(x, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_STRING, 8,
                          static_cast<std::uint32_t>(value->size()), value->data());
    else
      xcb_delete_property(x, root, property);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  };
  put(state.range(0) ? std::optional<std::string>("unix:path=/tmp/at-spi-bench") : std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(ui::accessibility::rootWindowBusAddress());
  put(was);
  xcb_disconnect(x);
}
BENCHMARK(BM_RootWindowBusAddress)
    ->ArgName("published")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly();

// The cores TALVORA_BENCH_CLIENT_CPUS lists (numbers and ranges, comma-separated); false
// when it is not set or lists none.
bool clientCores(cpu_set_t& cores) {
  CPU_ZERO(&cores);
  const char* list = std::getenv("TALVORA_BENCH_CLIENT_CPUS");
  if (!list) return false;
  for (const char* p = list; *p;) {
    char* end = nullptr;
    const long first = std::strtol(p, &end, 10);
    if (end == p) return false;
    long last = first;
    if (*end == '-') {
      const char* from = end + 1;
      last = std::strtol(from, &end, 10);
      if (end == from) return false;
    }
    for (long c = std::max(0L, first); c <= last && c < CPU_SETSIZE; ++c) CPU_SET(c, &cores);
    p = *end == ',' ? end + 1 : end;
    if (*end && *end != ',') return false;
  }
  return CPU_COUNT(&cores) > 0;
}

// A screen reader's client listening to every event of this process until it is ended.
struct Listener {
  pid_t pid = 0;
  explicit Listener(const std::string& app) {
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string self = std::to_string(::getpid());
    std::vector<std::string> all{"/usr/bin/python3", TALVORA_SCREEN_READER_CLIENT, "listen", app, self};
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&files, out[0]);
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&files);
    // A screen reader runs beside the app: TALVORA_BENCH_CLIENT_CPUS ("3" or "2,5-6") puts
    // the client on cores of its own. Never on others by itself: a machine may keep some
    // cores for other work, as a shared one does.
    cpu_set_t cores;
    if (pid > 0 && clientCores(cores)) ::sched_setaffinity(pid, sizeof cores, &cores);
    ::close(out[1]);
    output = out[0];
    char line[16] = {};
    if (::read(output, line, sizeof line - 1) <= 0) stop();  // "listening"
  }
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = 0;
    }
    if (output >= 0) ::close(output);
    output = -1;
  }
  int output = -1;
  ~Listener() { stop(); }
};

// The CPU seconds so far of a process's threads by name, summed; its main thread is "main".
std::map<std::string, double> threadSeconds(pid_t pid) {
  std::map<std::string, double> out;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    double ns = 0;
    std::ifstream(task.path() / "schedstat") >> ns;
    out[task.path().filename() == std::to_string(pid) ? "main" : name] += ns / 1e9;
  }
  return out;
}

// Arg 0: no bridge; 1: the bridge registered; 2: and a client listening.
void BM_ListFrameWithAccessibility(benchmark::State& state) {
  if (!std::getenv("DISPLAY") || !ui::accessibility::accessibilityBusAddress()) {
    state.SkipWithError("no display or no accessibility bus");
    return;
  }
  async::MainLoop loop;
  ui::WindowHost host(loop.executor(), {.title = "Talvora", .density = 1});
  const std::vector<ui::testing::DemoStory> stories = ui::testing::demoStories(1000);
  const std::vector<ui::ImageBitmap> pictures = ui::testing::demoPictures(8, 800, 450);
  ui::LazyListState* list = nullptr;
  host.setContent([&] {
    list = &ui::rememberLazyListState();
    ui::testing::DemoTheme(false, [&] { ui::testing::StoryListDemo(stories, pictures, *list); });
  });
  auto runUntil = [&](auto pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred() && std::chrono::steady_clock::now() < deadline) loop.context().run_for(std::chrono::milliseconds(5));
    return pred();
  };
  std::unique_ptr<ui::accessibility::WindowAccessibility> bridge;
  if (state.range(0) > 0) {
    bridge = std::make_unique<ui::accessibility::WindowAccessibility>(host, "talvora-bench", "Talvora");
    if (!runUntil([&] { return bridge->connected(); })) {
      state.SkipWithError("the bridge did not register");
      return;
    }
  }
  runUntil([&] { return host.framesDrawn() > 0; });
  std::unique_ptr<Listener> listener;
  if (state.range(0) > 1) {
    listener = std::make_unique<Listener>("talvora-bench");
    if (listener->pid <= 0) {
      state.SkipWithError("the client did not start");
      return;
    }
  }
  float step = 45;
  std::map<std::string, double> was = threadSeconds(::getpid());
  auto processSeconds = [](pid_t pid) {
    double all = 0;
    for (const auto& [name, seconds] : threadSeconds(pid)) all += seconds;
    return all;
  };
  const double client = listener ? processSeconds(listener->pid) : 0;
  for (auto _ : state) {
    if (list->scrollBy(step) == 0) step = -step;
    const std::uint64_t before = host.framesDrawn();
    host.requestFrame();
    if (!runUntil([&] { return host.framesDrawn() > before; })) {
      state.SkipWithError("no frame");
      break;
    }
  }
  auto perFrame = [](double seconds) { return benchmark::Counter(seconds * 1e6, benchmark::Counter::kAvgIterations); };
  std::map<std::string, double> now = threadSeconds(::getpid());
  // GLib's thread does the I/O of every bus connection; the bridge's answers the calls.
  const std::pair<const char*, const char*> shares[] = {
      {"main_us", "main"}, {"bus_io_us", "gdbus"}, {"bridge_us", "a11y-bridge"}};
  for (const auto& [counter, thread] : shares) state.counters[counter] = perFrame(now[thread] - was[thread]);
  if (listener) state.counters["client_us"] = perFrame(processSeconds(listener->pid) - client);
}
// CPU time of the whole process per frame (the bus's own thread included); the wall time
// follows the display's rate. The client's share (client_us) is not in the process's time;
// it runs on the bench's cores unless TALVORA_BENCH_CLIENT_CPUS names others.
BENCHMARK(BM_ListFrameWithAccessibility)
    ->ArgName("bridge")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly();

}  // namespace
