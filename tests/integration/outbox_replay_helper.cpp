// A second process for the durability test: opens the app's database under the given
// application-support directory, replays the session's parked turns against the given
// backend and prints one line per result, then the count still parked:
//   outbox_replay_helper <application-support> <api-base-url> <session-id>
//   -> "ok <turn head>" | "failed <code>" ... then "parked <count>"

#include <iostream>
#include <memory>
#include <string>

#include "core/common/build_environment.hpp"
#include "core/common/locale_provider.hpp"
#include "core/database/database.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "core/session/turn_outbox.hpp"
#include "platform/http/curl_engine.hpp"
#include "tests/integration/loopback.hpp"

namespace {

using namespace talvora;

// Replays one session's parked turns from an existing database and reports the outcome as plain
// text that the parent test compares exactly. The three arguments choose the database directory,
// the backend and the session; main builds the client and outbox from them, runs the replay to its
// end on a loop of its own, then prints the results in order. This locale only fixes the language
// the client is built with.
class EnglishLocale final : public core::common::LocaleProvider {
 public:
  std::string languageTag() const override { return "en"; }
};

// The id is taken by value so that it lives in the coroutine frame across suspensions. The outbox
// is only referenced and must outlive the run.
platform::async::Task<std::vector<core::session::TurnResult>> replay(core::session::TurnOutbox& outbox,
                                                                     std::string sessionId) {
  co_return co_await outbox.replayPending(std::move(sessionId));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: outbox_replay_helper <application-support> <api-base-url> <session-id>\n";
    // Exit code 2 means wrong usage and 1 an exception. A refused turn still exits with 0, since
    // it is reported as a "failed" line.
    return 2;
  }
  try {
    auto driver = core::database::DriverFactory(argv[1]).createDriver();
    core::database::database::TalvoraDatabaseImpl db(*driver);
    auto client = core::network::talvoraHttpClient(std::make_shared<platform::http::CurlEngine>(),
                                                   core::common::BuildEnvironment{.apiBaseUrl = argv[2]},
                                                   std::make_shared<EnglishLocale>());
    core::network::SessionsApi api(client);
    platform::async::WorkerPool pool(1);
    core::session::NoFlushScheduler noFlush;
    core::session::TurnOutbox outbox(db, api, core::session::TurnOutbox::defaultBackoffMs(),
                                     platform::async::delayMillis, platform::async::epochMillis, pool, noFlush);

    for (const core::session::TurnResult& result : integration::runReal(replay(outbox, argv[3]))) {
      const auto turn = result.getOrNull();
      const auto error = result.errorOrNull();
      if (turn) {
        std::cout << "ok " << turn->turnHead << "\n";
      } else if (error->api()) {
        std::cout << "failed " << error->api()->code << "\n";
      } else {
        std::cout << "failed network\n";
      }
    }
    // Counted after the replay has ended, so confirmed turns are no longer included.
    std::cout << "parked " << outbox.pendingCountAll() << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "outbox_replay_helper: " << e.what() << "\n";
    return 1;
  }
}
