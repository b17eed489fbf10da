// Resident memory of the reader edition with a long session open: the real entry in a real
// window (a virtual X server under scripts/with-session) over the devserver, a stored login
// restored, the sessions tab opened by a link, a session of 500 transcript messages opened
// and its transcript sheet shown. The devserver runs in this process, so the figure is the
// whole process's; the counter over the start says what opening the app added.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "iosApp/Sources/Common/shared_module_entries.hpp"
#include "iosApp/Sources/Common/talvora_root_view.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/ui/semantics/semantics_tree.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/iosApp/reader_bundle.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tools/devserver/dev_server.hpp"
#include "tools/devserver/story_world.hpp"

namespace {

using namespace talvora;

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

template <class Pred>
bool runUntil(platform::async::MainLoop& loop, Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred() && std::chrono::steady_clock::now() < deadline) loop.context().run_for(std::chrono::milliseconds(10));
  return pred();
}

// The node that shows or is described by text.
std::optional<ui::SemanticsNode> nodeOf(ui::LayoutNode& root, const std::string& text) {
  std::vector<ui::SemanticsNode> stack{ui::buildSemanticsTree(root)};
  while (!stack.empty()) {
    ui::SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    for (const auto* names : {&n.config.text, &n.config.contentDescription})
      for (const auto& t : *names)
        if (t == text) return n;
    for (auto& c : n.children) stack.push_back(std::move(c));
  }
  return std::nullopt;
}

// The seeded session: its first messages and then turns up to `count` messages.
void lengthenHarbourSession(tools::devserver::StoryWorld& world, int count) {
  std::lock_guard lock(world.mutex);
  auto& s = *world.session("sess-harbour");
  for (int n = static_cast<int>(s.messages.size()) / 2 + 1; static_cast<int>(s.messages.size()) < count; ++n) {
    const std::string turn = std::to_string(n);
    s.messages.push_back(tools::devserver::transcriptMessage(
        "sess-harbour-u" + turn, "user", "I walk on along the quay, turn " + turn + ".", "user_input"));
    const std::string teller = "The fog parts for a moment at turn " + turn +
                               ": gulls on the bollards, a lamp in the keeper's window, the tide going out.";
    s.messages.push_back(tools::devserver::transcriptMessage("sess-harbour-a" + turn, "assistant", teller, "scene",
                                                             tools::devserver::narrationScene({teller}, true)));
    s.turns = n;
    s.turnHead = "turn-sess-harbour-" + turn;
  }
}

void BM_ReaderResidentMemoryWithA500MessageTranscriptOpen(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display");
    return;
  }
  tools::devserver::DevServer server;
  server.start();
  lengthenHarbourSession(server.world(), 500);
  tools::devserver::AuthStore::User user;
  tools::devserver::AuthStore::TokenPair pair;
  server.auth().registerUser("ann@example.com", "a long password", std::string("Ann"), &user, &pair);
  talvora::testing::TempDir dir;
  const auto bundle = ios::testing::readerBundleAt(dir.path(), server.baseUrl());
  auto keychain = std::make_shared<platform::keychain::InMemoryKeychain>();
  keychain->add({"com.talvora.reader.auth", "access_token"}, pair.accessToken);
  keychain->add({"com.talvora.reader.auth", "refresh_token"}, pair.refreshToken);

  for (auto _ : state) {
    const double before = residentMegabytes();
    platform::async::MainLoop loop;
    std::unique_ptr<ui::WindowHost> host;
    try {
      host = std::make_unique<ui::WindowHost>(loop.executor(), ui::WindowHostOptions{.title = "Talvora"});
    } catch (const std::runtime_error& e) {
      state.SkipWithError(e.what());
      return;
    }
    const ios::EntryFunction entry = ios::testing::readerEntryOver(loop.executor(), dir.path() / "support", keychain,
                                                                   shared::ios::resources::bundleDirectory());
    auto router = std::make_shared<shared::ios::IosDeepLinkRouter>();
    ios::TalvoraHostView view(false, router);
    ios::WindowHostShellWindow window(*host);
    view.show(window, bundle, {entry, entry}, server.baseUrl());

    auto shows = [&](const std::string& text) { return nodeOf(host->composition().rootNode(), text).has_value(); };
    // Through the node's click action: a control may lie beyond the window's edge.
    auto click = [&](const std::string& text) {
      if (!runUntil(loop, [&] { return shows(text); })) throw std::runtime_error("never shown: " + text);
      const auto node = nodeOf(host->composition().rootNode(), text);
      if (!node->config.onClick || !node->config.onClick()) throw std::runtime_error("cannot click: " + text);
      host->requestFrame();
    };
    try {
      if (!runUntil(loop, [&] { return shows("Discover"); })) throw std::runtime_error("the login was not restored");
      host->deliverUrl("talvora://app/sessions");
      if (!runUntil(loop, [&] { return shows("Your sessions"); })) throw std::runtime_error("no sessions tab");
      click("Harbour Lights");
      click("Transcript");
      // The newest entry of the session, listed in the sheet.
      if (!runUntil(loop, [&] { return shows("I walk on along the quay, turn 250."); }))
        throw std::runtime_error("the transcript did not open");
      // The frames settle and the session's pictures arrive.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      runUntil(loop, [&] { return std::chrono::steady_clock::now() > end; });
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      view.dismantle();
      return;
    }
    const double after = residentMegabytes();
    state.counters["resident_mb"] = after;
    state.counters["resident_mb_over_the_start"] = after - before;
    {
      talvora::testing::RawDatabase db(dir.path() / "support" / "databases" / "talvora.db");
      state.counters["cached_transcript_rows"] = std::stod(db.rows("SELECT COUNT(*) FROM transcript_message").at(0));
    }
    view.dismantle();
    host.reset();
  }
}
BENCHMARK(BM_ReaderResidentMemoryWithA500MessageTranscriptOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
