// Answers cut on the wire, through a loopback proxy in front of the stand-in backend: a
// connection that ends early (FIN or RST), wherever it ends, is a failure of the exchange
// that the client's retries take up, never a refusal by the backend.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/build_environment.hpp"
#include "core/database/database.hpp"
#include "core/network/api_exception.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "core/session/outbox_flush_scheduler.hpp"
#include "core/session/turn_outbox.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/async/worker_pool.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/image/http_image_fetcher.hpp"
#include "tests/core/network/fixed_locale.hpp"
#include "tests/integration/fault_proxy.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::integration {
namespace {

using core::network::ApiException;
using core::network::SessionsApi;
using platform::async::Task;
using platform::http::TransportError;
using tools::devserver::DevReply;
using tools::devserver::DevRequest;

constexpr const char* kSession = "sess-harbour";
constexpr const char* kTurnPattern = "/api/v1/sessions/{id}/messages";

// How one call ended.
enum class Outcome { Answered, Transport, StreamInterrupted, Refused };

std::string nameOf(Outcome o) {
  switch (o) {
    case Outcome::Answered: return "answered";
    case Outcome::Transport: return "transport failure";
    case Outcome::StreamInterrupted: return "interrupted stream";
    case Outcome::Refused: return "refusal";
  }
  return "?";
}

template <class T>
Outcome outcomeOf(platform::async::testing::VirtualTimeLoop& loop, Task<T> call, std::string* detail = nullptr) {
  try {
    loop.run(std::move(call));
    return Outcome::Answered;
  } catch (const TransportError&) {
    return Outcome::Transport;
  } catch (const ApiException& e) {
    if (detail) *detail = e.code() + "/" + std::to_string(e.httpStatus()) + ": " + e.what();
    const bool interrupted = e.code() == "STREAM_INTERRUPTED" && e.httpStatus() == 503 && e.retry() == true;
    return interrupted ? Outcome::StreamInterrupted : Outcome::Refused;
  }
}

class AnswerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    proxy = std::make_unique<FaultProxy>(server.port());
    client = clientOn(engine);
    api = std::make_unique<SessionsApi>(client);
  }

  std::shared_ptr<platform::http::HttpClient> clientOn(std::shared_ptr<platform::http::CurlEngine> on) {
    return core::network::talvoraHttpClient(std::move(on),
                                            core::common::BuildEnvironment{.apiBaseUrl = proxy->baseUrl()},
                                            std::make_shared<core::network::testing::FixedLocale>("en"));
  }

  static core::model::TurnRequestDto turn(const std::string& text) {
    core::model::TurnRequestDto request;
    request.content = text;
    request.requestId = "req-" + std::to_string(++nextRequest);
    return request;
  }

  static Task<void> post(const SessionsApi& via, bool streamed, core::model::TurnRequestDto request) {
    if (streamed) {
      co_await via.sendTurnStream(kSession, std::move(request), [](const core::network::TurnStreamDelta&) {});
    } else {
      co_await via.sendTurn(kSession, std::move(request));
    }
  }

  // The bytes of one whole answer, through a client of its own so that no connection it
  // leaves open is taken up later.
  std::size_t answerLength(bool streamed) {
    auto own = std::make_shared<platform::http::CurlEngine>();
    const SessionsApi measuring(clientOn(own));
    const std::size_t before = proxy->counts().answerBytes;
    loop.run(post(measuring, streamed, turn("Measure.")));
    return proxy->counts().answerBytes - before;
  }

  // The turn answered with small fixed answers, plain and streamed.
  void answerTurnsBriefly() {
    server.routes().add("POST", kTurnPattern, [](DevRequest& request) {
      const std::string result = R"({"success":true,"data":{"turn_head":"head-1","response":{"content":"ok"}}})";
      const auto accept = request.header("Accept");
      if (!accept || accept->find("text/event-stream") == std::string::npos) return DevReply::json(200, result);
      DevReply reply;
      reply.headers.emplace_back("Content-Type", "text/event-stream");
      reply.chunks = {{0, "event: scene\ndata: " + result + "\n\n"}, {0, "event: done\ndata: {\"status\":200}\n\n"}};
      return reply;
    });
  }

  std::size_t told(const std::string& text) {
    std::lock_guard lock(server.world().mutex);
    std::size_t n = 0;
    for (const auto& m : server.world().session(kSession)->messages) {
      const auto* content = m.if_contains("content");
      n += content && content->is_string() && content->as_string() == text ? 1 : 0;
    }
    return n;
  }

  static inline int nextRequest = 0;
  tools::devserver::DevServer server;
  std::unique_ptr<FaultProxy> proxy;
  platform::async::testing::VirtualTimeLoop loop;
  std::shared_ptr<platform::http::CurlEngine> engine = std::make_shared<platform::http::CurlEngine>();
  std::shared_ptr<platform::http::HttpClient> client;
  std::unique_ptr<SessionsApi> api;
};

// A plain answer cut anywhere fails in transport. A streamed one fails in transport while
// its head is cut and as an interrupted stream (which the outbox retries) once the body
// has begun; only once its "done" frame is through is the turn answered.
TEST_F(AnswerCut, EveryCutOfATurnAnswerIsAFailureOfTheExchangeNeverARefusal) {
  answerTurnsBriefly();
  for (const bool streamed : {false, true}) {
    const std::size_t length = answerLength(streamed);
    ASSERT_GT(length, 100U);
    for (const bool reset : {false, true}) {
      std::vector<Outcome> seen;
      for (std::size_t at = 0; at < length; ++at) {
        proxy->planNext({FaultPlan::cut(at, reset)});
        std::string detail;
        const Outcome o = outcomeOf(loop, post(*api, streamed, turn("Cut.")), &detail);
        ASSERT_NE(o, Outcome::Refused) << (streamed ? "streamed" : "plain") << (reset ? " RST" : " FIN") << " cut at "
                                       << at << " of " << length << ": " << detail;
        if (seen.empty() || seen.back() != o) seen.push_back(o);
      }
      if (!streamed) {
        EXPECT_EQ(seen, std::vector{Outcome::Transport}) << (reset ? "RST" : "FIN");
      } else if (!reset) {
        EXPECT_EQ(seen, (std::vector{Outcome::Transport, Outcome::StreamInterrupted, Outcome::Answered}));
      }
      // A reset may discard bytes the client had not read yet: it acts as an earlier cut.
    }
  }
}

Task<bool> confirmed(core::session::TurnOutbox& outbox, bool streamed, std::string text) {
  if (!streamed) co_return (co_await outbox.submit(kSession, text, std::nullopt, std::nullopt)).isSuccess();
  const auto result = co_await outbox.submitStreaming(
      kSession, text, std::nullopt, std::nullopt, [](const std::string&) {},
      [](const core::network::TurnStreamDelta&) {}, [](const platform::json::JsonObject&) {});
  co_return result.isSuccess();
}

// The outbox sends a turn whose answer was cut again, with the same request id: the
// backend plays it once and the player's words are kept once.
TEST_F(AnswerCut, ATurnWhoseAnswerWasCutIsSentAgainAndPlayedOnce) {
  talvora::testing::TempDir appSupport;
  auto driver = core::database::DriverFactory(appSupport.path()).createDriver();
  core::database::database::TalvoraDatabaseImpl db{*driver};
  platform::async::WorkerPool pool{1};
  core::session::NoFlushScheduler noFlush;
  int n = 0;
  for (const bool streamed : {false, true}) {
    const std::size_t length = answerLength(streamed);
    for (const std::size_t at : {std::size_t{24}, length / 2}) {
      for (const bool reset : {false, true}) {
        // A client of its own: the connection the last turn left open is not the one cut.
        SessionsApi fresh(clientOn(std::make_shared<platform::http::CurlEngine>()));
        core::session::TurnOutbox outbox(db, fresh, {0}, platform::async::delayMillis, platform::async::epochMillis,
                                         pool, noFlush);
        const std::string text = "Turn " + std::to_string(++n) + ".";
        proxy->planNext({FaultPlan::cut(at, reset)});
        EXPECT_TRUE(loop.run(confirmed(outbox, streamed, text)))
            << text << (streamed ? " streamed" : " plain") << " cut at " << at;
        EXPECT_EQ(told(text), 1U) << text;
        EXPECT_EQ(outbox.pendingCount(kSession), 0);
      }
    }
  }
  EXPECT_EQ(proxy->counts().cut, 8U);
}

// Reads (JSON calls and media) are tried again by the client when the head was cut; a
// body cut once its head was handed on, or every attempt cut, is a transport failure.
TEST_F(AnswerCut, ACutReadIsTriedAgainOrFailsInTransport) {
  using Read = std::function<Task<void>(std::shared_ptr<platform::http::CurlEngine>)>;
  const Read readMessages = [this](std::shared_ptr<platform::http::CurlEngine> on) -> Task<void> {
    const SessionsApi via(clientOn(std::move(on)));
    co_await via.messages(kSession, 50, 0, true);
  };
  const std::string clip = proxy->baseUrl() + "/media/voice/clip.wav";
  const Read fetchClip = [clip](std::shared_ptr<platform::http::CurlEngine> on) -> Task<void> {
    platform::image::HttpImageFetcher fetcher(std::move(on));
    co_await fetcher.fetch(clip);
  };
  // Each call on an engine of its own, so each attempt opens a connection of its own.
  const auto fresh = [] { return std::make_shared<platform::http::CurlEngine>(); };
  for (const auto& [name, read] : {std::pair{"messages", readMessages}, std::pair{"media", fetchClip}}) {
    const std::size_t before = proxy->counts().answerBytes;
    loop.run(read(fresh()));
    const std::size_t length = proxy->counts().answerBytes - before;
    ASSERT_GT(length, 400U);
    struct Cut {
      std::size_t at;
      Outcome once;  // when only the first attempt is cut
    };
    for (const Cut cut : {Cut{0, Outcome::Answered}, Cut{9, Outcome::Answered}, Cut{40, Outcome::Answered},
                          Cut{length / 2, Outcome::Transport}, Cut{length - 1, Outcome::Transport}}) {
      for (const bool reset : {false, true}) {
        proxy->planNext({FaultPlan::cut(cut.at, reset)});
        const Outcome once = outcomeOf(loop, read(fresh()));
        // A reset may discard bytes the client had not read yet: its cut may fall in the head.
        if (!reset || once != Outcome::Answered) {
          EXPECT_EQ(nameOf(once), nameOf(cut.once)) << name << " cut at " << cut.at << (reset ? " RST" : " FIN");
        }
        proxy->clearPlans();
        proxy->planNext({FaultPlan::cut(cut.at, reset), FaultPlan::cut(cut.at, reset), FaultPlan::cut(cut.at, reset)});
        EXPECT_EQ(nameOf(outcomeOf(loop, read(fresh()))), nameOf(Outcome::Transport)) << name << " cut at " << cut.at;
        proxy->clearPlans();
      }
    }
  }
}

}  // namespace
}  // namespace talvora::integration
