/*
 * Posts turns through SessionsApi and checks how the answer is read. The Content-Type decides: an
 * event stream is parsed frame by frame with callbacks, anything else is read as one JSON
 * envelope. The tests also separate failures before the response head, which keep their transport
 * type, from those in the middle of a stream, which become an ApiException. kStream is the
 * complete turn that most tests send as it is or alter at one place, and postStreamed() records
 * what the callbacks receive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/network/api_exception.hpp"
#include "core/network/sessions_api.hpp"
#include "platform/http/transport_errors.hpp"
#include "tests/core/network/api_harness.hpp"

namespace talvora::core::network {
namespace {

namespace http = platform::http;
using http::testing::FakeAnswer;
using platform::async::Task;
using testing::apiFailure;
using testing::ApiHarness;

// A manifest hash must be 64 lower-case hexadecimal digits. The parentheses matter: braces would
// make a string of two characters.
const std::string kHash(64, 'a');
// A whole turn in its required order: manifest, prose, verdict, done. The hash occurs twice, in
// the manifest and in the scene, and both must agree. Tests look for the last hash and for "event:
// scene" in this text, so keep both findable. It must stay below kHash, which it reads during
// initialisation.
const std::string kStream =
    "event: visual_manifest\ndata: {\"manifest_hash\":\"" + kHash +
    "\"}\n\n"
    "event: delta\ndata: {\"text\":\"Once\"}\n\n"
    "event: delta\ndata: {\"text\":\" upon\"}\n\n"
    "event: scene\ndata: {\"success\":true,\"data\":{\"turn_head\":\"h2\",\"response\":{\"cinematic\":"
    "{\"visual\":{\"procedural_manifest\":{\"manifest_hash\":\"" +
    kHash +
    "\"}}}}}}\n\n"
    "event: done\ndata: {\"status\":200}\n\n";

// The HTTP status is separate from the one in the done frame, so a test can set them apart.
FakeAnswer streamAnswer(std::string contentType, std::string body = kStream, std::int32_t status = 200) {
  return FakeAnswer::withBody(status, std::move(contentType), std::move(body));
}

// Collects what the callbacks receive. It is never cleared, so a test that posts several times
// sees the sum.
struct Seen {
  std::vector<std::string> deltas;
  int manifests = 0;
};

// Runs one streamed post. The api and seen are held by reference and must outlive the task;
// session, request and callbacks are locals of the coroutine and so stay alive during the stream.
Task<model::TurnResultDto> postStreamed(const SessionsApi& api, Seen& seen, bool withManifestCallback = true) {
  // Arguments are named first: two-step await (platform/async/task.hpp).
  TurnDeltaCallback onDelta = [&seen](const TurnStreamDelta& d) { seen.deltas.push_back(d.text); };
  std::string session = "s1";
  model::TurnRequestDto request{.requestId = "r1"};
  // Uses the overload without a manifest callback, rather than passing an empty one.
  if (!withManifestCallback) co_return co_await api.sendTurnStream(session, request, onDelta);
  VisualManifestCallback onManifest = [&seen](const platform::json::JsonObject&) { ++seen.manifests; };
  co_return co_await api.sendTurnStream(session, request, onDelta, onManifest);
}

TEST(TurnPosting, AsksForAStreamAndReadsOneByItsContentType) {
  // The media type is matched without regard to case, and parameters such as charset are ignored.
  for (const char* type : {"text/event-stream", "text/event-stream; charset=utf-8", "TEXT/Event-Stream"}) {
    // Even under HTTP 500 the stream is parsed; its done frame, with status 200, is what must
    // match the verdict.
    for (std::int32_t status : {200, 500}) {
      SCOPED_TRACE(std::string(type) + " " + std::to_string(status));
      ApiHarness h;
      h.fake->enqueue(streamAnswer(type, kStream, status));
      SessionsApi api(h.client);
      Seen seen;
      EXPECT_EQ(h.loop.run(postStreamed(api, seen)).turnHead, "h2");
      EXPECT_EQ(seen.deltas, (std::vector<std::string>{"Once", " upon"}));
      EXPECT_EQ(seen.manifests, 1);
      const http::EngineRequest r = h.last();
      EXPECT_EQ(r.method, http::HttpMethod::Post);
      EXPECT_EQ(r.url, "https://api.test/api/v1/sessions/s1/messages");
      // The unset expected head is left out of the body altogether.
      EXPECT_EQ(r.body, R"({"request_id":"r1"})");
      EXPECT_EQ(r.headers.get("Accept"), "text/event-stream");
      EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
      EXPECT_EQ(h.count(), 1u);
    }
  }
}

TEST(TurnPosting, AnyOtherAnswerIsReadAsTheEnvelope) {
  ApiHarness h;
  SessionsApi api(h.client);
  Seen seen;
  // Asking for a stream does not oblige the server to send one; a JSON answer gives the same kind
  // of result without any callback.
  h.fake->enqueue(FakeAnswer::json(200, R"({"success":true,"data":{"turn_head":"h9"}})"));
  EXPECT_EQ(h.loop.run(postStreamed(api, seen)).turnHead, "h9");
  // Missing data gives a default result here, whereas a scene frame without data is refused.
  h.fake->enqueue(FakeAnswer::json(200, R"({"success":true})"));
  EXPECT_EQ(h.loop.run(postStreamed(api, seen)), model::TurnResultDto{});
  EXPECT_TRUE(seen.deltas.empty());
  EXPECT_EQ(seen.manifests, 0);

  // Both ways of posting must report a stale turn alike, so callers can handle it in one place.
  const std::string stale = R"({"success":false,"error":{"code":"SESSION_TURN_STALE","message":"m","retry":false}})";
  h.fake->enqueue(FakeAnswer::json(409, stale));
  EXPECT_EQ(apiFailure(h, postStreamed(api, seen)), std::make_pair(std::string("SESSION_TURN_STALE"), 409));
  h.fake->enqueue(FakeAnswer::json(409, stale));
  EXPECT_EQ(apiFailure(h, api.sendTurn("s1", {.requestId = "r1"})),
            std::make_pair(std::string("SESSION_TURN_STALE"), 409));
  // Without a Content-Type even a stream is not one.
  h.fake->enqueue(streamAnswer(""));
  // The stream text is not JSON, so reading it as an envelope fails with NETWORK, along with the
  // real status of 200.
  EXPECT_EQ(apiFailure(h, postStreamed(api, seen)), std::make_pair(std::string("NETWORK"), 200));
  h.fake->enqueue(streamAnswer("text/plain"));
  EXPECT_EQ(apiFailure(h, postStreamed(api, seen)), std::make_pair(std::string("NETWORK"), 200));
  EXPECT_TRUE(seen.deltas.empty());
}

TEST(TurnPosting, WithoutAManifestCallbackTheHashIsStillPinned) {
  ApiHarness h;
  SessionsApi api(h.client);
  Seen seen;
  h.fake->enqueue(streamAnswer("text/event-stream"));
  EXPECT_EQ(h.loop.run(postStreamed(api, seen, false)).turnHead, "h2");
  std::string mismatched = kStream;
  // Replaces the last hash, the one in the scene. The new one is well formed and equally long, so
  // the only rule broken is that the two must agree.
  mismatched.replace(mismatched.rfind(kHash), kHash.size(), std::string(64, 'b'));
  h.fake->enqueue(streamAnswer("text/event-stream", mismatched));
  try {
    h.loop.run(postStreamed(api, seen, false));
    ADD_FAILURE() << "accepted";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "Turn stream visual manifest does not match its verdict");
  }
}

TEST(TurnPosting, TransportFailuresPassBeforeTheHeadAndBreakTheStreamAfterIt) {
  ApiHarness h;
  SessionsApi api(h.client);
  Seen seen;
  h.fake->enqueue(FakeAnswer::fail(http::ConnectFailedError("refused")));
  // No head has arrived, so there is no answer to interpret and the transport exception passes
  // through with its type.
  EXPECT_THROW(h.loop.run(postStreamed(api, seen)), http::ConnectFailedError);
  h.fake->enqueue(FakeAnswer::fail(http::ConnectFailedError("refused")));
  EXPECT_THROW(h.loop.run(api.sendTurn("s1", {.requestId = "r1"})), http::ConnectFailedError);
  EXPECT_EQ(h.count(), 2u);  // each sent once

  // Cuts just before the scene, so the manifest and both deltas are complete frames and the
  // failure hits a stream without a verdict.
  FakeAnswer broken = streamAnswer("text/event-stream", kStream.substr(0, kStream.find("event: scene")));
  broken.bodyFailure = std::make_exception_ptr(http::BrokenTransferError("reset"));
  h.fake->enqueue(broken);
  try {
    h.loop.run(postStreamed(api, seen));
    ADD_FAILURE() << "accepted";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.code(), "STREAM_INTERRUPTED");
    // The head said 200; the 503 is the fixed status of an interrupted stream.
    EXPECT_EQ(e.httpStatus(), 503);
    EXPECT_EQ(e.retry(), true);
  }
  // Prose already handed on is not taken back when the stream fails, so a caller must expect
  // deltas without a result.
  EXPECT_EQ(seen.deltas, (std::vector<std::string>{"Once", " upon"}));
  // The body is released on the failure path as well.
  EXPECT_EQ(h.fake->openBodies(), 0u);
}

TEST(TurnPosting, ReleasesTheRestOfTheStreamAfterDone) {
  ApiHarness h;
  SessionsApi api(h.client);
  FakeAnswer answer = streamAnswer("text/event-stream");
  // A well-formed delta after done: if it were parsed, it would reach the callback and make three.
  answer.chunks.push_back("event: delta\ndata: {\"text\":\"never\"}\n\n");
  answer.chunkDelayMillis = 0;
  h.fake->enqueue(answer);
  Seen seen;
  h.loop.run(postStreamed(api, seen));
  EXPECT_EQ(seen.deltas.size(), 2u);
  // Reading stops at done, but the body must still be given back although part of it is unread.
  EXPECT_EQ(h.fake->openBodies(), 0u);
}

}  // namespace
}  // namespace talvora::core::network
