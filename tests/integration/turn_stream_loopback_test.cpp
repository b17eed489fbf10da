// Turns posted over real libcurl to the devserver's scripted storyteller.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/scene_validator.hpp"
#include "core/network/api_exception.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "platform/http/curl_engine.hpp"
#include "tests/integration/loopback.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::integration {
namespace {

using namespace core;
using network::ApiException;
using network::SessionsApi;
using platform::async::Task;
using tools::devserver::DevServer;

class EnglishLocale final : public common::LocaleProvider {
 public:
  std::string languageTag() const override { return "en"; }
};

// Filled by the callbacks and owned by the test, so what arrived before a failed call can still be
// counted after the exception.
struct Streamed {
  std::vector<network::TurnStreamDelta> deltas;
  std::vector<std::string> manifestHashes;
};

class TurnStreamLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    env.apiBaseUrl = server.baseUrl();
    client = network::talvoraHttpClient(engine, env, std::make_shared<EnglishLocale>());
  }

  // Posts with the stream asked for; `onDelta` may end the call by throwing.
  Task<model::TurnResultDto> post(model::TurnRequestDto request, Streamed& seen,
                                  std::function<void(const network::TurnStreamDelta&)> after = {}) {
    // The delta is recorded before `after` runs, so one whose handler throws is still counted.
    // `seen` is held by reference and must outlive the task.
    network::TurnDeltaCallback onDelta = [&seen, after](const network::TurnStreamDelta& d) {
      seen.deltas.push_back(d);
      if (after) after(d);
    };
    network::VisualManifestCallback onManifest = [&seen](const platform::json::JsonObject& m) {
      seen.manifestHashes.emplace_back(*m.find("manifest_hash")->stringContent());
    };
    // Named locals of the coroutine, like the two callbacks, stay alive in its frame until the
    // awaited call ends, even if they are taken by reference.
    std::string session = "sess-harbour";
    co_return co_await api.sendTurnStream(session, std::move(request), onDelta, onManifest);
  }

  // Asks the server afresh each time, so a call before and one after show what the turns in
  // between added.
  std::size_t transcriptSize() { return runReal(api.messages("sess-harbour", 200, 0, true)).messages.size(); }

  DevServer server;
  std::shared_ptr<platform::http::CurlEngine> engine = std::make_shared<platform::http::CurlEngine>();
  common::BuildEnvironment env;
  std::shared_ptr<platform::http::HttpClient> client;
  // Starts on a null client because the real one exists only after SetUp. Each test assigns
  // SessionsApi(client) before it calls post() or transcriptSize().
  SessionsApi api{nullptr};
};

// Joins one block's pieces in arrival order and skips the other blocks' deltas. A block that never
// arrived gives an empty string.
std::string joined(const Streamed& seen, std::int32_t block) {
  std::string out;
  for (const auto& d : seen.deltas) {
    if (d.blockIndex == block) out += d.text;
  }
  return out;
}

TEST_F(TurnStreamLoopback, StreamsTheManifestProseAndVerdict) {
  api = SessionsApi(client);
  Streamed seen;
  const model::TurnResultDto turn = runReal(post(
      {.content = "I light the lamp #pause=5", .requestId = "req-1", .expectedTurnHead = "turn-sess-harbour-3"}, seen));
  // The last captured request is the streamed post only as long as nothing else has been sent
  // since.
  const auto request = server.captured().back();
  EXPECT_EQ(request.header("Accept"), "text/event-stream");
  // Compared as exact text, so the field order counts and unset fields such as the choice and the
  // action must be left out.
  EXPECT_EQ(
      request.body,
      R"({"content":"I light the lamp #pause=5","request_id":"req-1","expected_turn_head":"turn-sess-harbour-3"})");

  EXPECT_EQ(turn.turnHead, "turn-sess-harbour-4");
  ASSERT_EQ(seen.manifestHashes.size(), 1u);
  // The hash is computed again from the final result, which ties the manifest that was streamed to
  // the turn that was returned.
  EXPECT_EQ(model::visualManifestHash(turn), seen.manifestHashes[0]);
  const model::StorySceneDto& scene = model::requireValidScene(model::requireTurnScene(turn));
  ASSERT_EQ(scene.blocks.size(), 3u);
  // Three blocks sent whole would make three deltas, so a fourth proves that at least one block
  // came in pieces.
  EXPECT_GT(seen.deltas.size(), 3u);
  for (std::int32_t b = 0; b < 3; ++b) EXPECT_EQ(joined(seen, b), scene.blocks[static_cast<std::size_t>(b)].text);
}

TEST_F(TurnStreamLoopback, TheFirstDeltaArrivesWhileTheVerdictIsStillUnsent) {
  api = SessionsApi(client);
  Streamed seen;
  // The storyteller goes silent after its first delta and never sends the verdict; the
  // call can only end because that delta reached the callback.
  auto stop = [](const network::TurnStreamDelta&) { throw std::runtime_error("seen the first delta"); };
  try {
    runReal(post({.content = "#stall=1 Hello", .requestId = "req-stall"}, seen, stop));
    // Reached only if the call returns. An exception of another type passes the catch and fails
    // the test as well.
    ADD_FAILURE() << "accepted";
  } catch (const ApiException& e) {
    // The callback's own exception comes back wrapped: a stream code, with the thrown text as the
    // message.
    EXPECT_EQ(e.code(), "STREAM_INTERRUPTED");
    EXPECT_EQ(e.message(), "seen the first delta");
  }
  EXPECT_EQ(seen.deltas.size(), 1u);
  EXPECT_TRUE(engine->waitUntilIdle(std::chrono::seconds(5)));  // the stalled transfer was let go
}

TEST_F(TurnStreamLoopback, ACutStreamIsRetriedWithTheSameRequestIdIdempotently) {
  api = SessionsApi(client);
  const std::size_t before = transcriptSize();
  Streamed cut;
  // One request object serves all three sends, so the text and the request id stay identical.
  const model::TurnRequestDto request{.content = "I run #cut=2", .requestId = "req-cut"};
  try {
    runReal(post(request, cut));
    ADD_FAILURE() << "accepted";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.code(), "STREAM_INTERRUPTED");
    EXPECT_EQ(e.httpStatus(), 503);
    EXPECT_EQ(e.retry(), true);
  }
  // "#cut=2" lets two deltas through before the stream breaks.
  EXPECT_EQ(cut.deltas.size(), 2u);

  Streamed again;
  // The text still carries the cut tag, yet this send completes.
  const model::TurnResultDto streamed = runReal(post(request, again));
  const model::TurnResultDto plain = runReal(api.sendTurn("sess-harbour", request));
  EXPECT_EQ(streamed, plain);
  EXPECT_EQ(streamed.turnHead, "turn-sess-harbour-4");
  // A turn adds two messages, the reader's and the answer; a second turn made by a resend would
  // add four.
  EXPECT_EQ(transcriptSize(), before + 2);  // one turn, however often it was sent
}

TEST_F(TurnStreamLoopback, RefusalsCarryTheServersOwnCode) {
  api = SessionsApi(client);
  Streamed seen;
  try {
    runReal(post({.content = "#error=SESSION_TURN_STALE:409", .requestId = "req-err"}, seen));
    ADD_FAILURE() << "accepted";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.code(), "SESSION_TURN_STALE");
    EXPECT_EQ(e.httpStatus(), 409);
    // Unlike the cut stream above, a refusal is not marked for retry.
    EXPECT_EQ(e.retry(), false);
  }
  // A stale head is refused before any stream, as plain JSON.
  try {
    runReal(post({.content = "go", .requestId = "req-stale", .expectedTurnHead = "turn-old"}, seen));
    ADD_FAILURE() << "accepted";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.code(), "SESSION_TURN_STALE");
    EXPECT_EQ(e.httpStatus(), 409);
    EXPECT_EQ(e.retry(), false);
  }
  // Both refusals recorded into the same Streamed, so one check covers the two.
  EXPECT_TRUE(seen.deltas.empty());
}

}  // namespace
}  // namespace talvora::integration
