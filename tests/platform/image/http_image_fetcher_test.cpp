// The picture fetcher's own limits, over a scripted engine in virtual time.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/http/testing/fake_http_engine.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/image/http_image_fetcher.hpp"
#include "platform/image/image_load_error.hpp"

namespace talvora::platform::image {
namespace {

using http::testing::FakeAnswer;
using http::testing::FakeHttpEngine;

// With nullptr the header is left out altogether, which stands for a host that is busy but names
// no wait.
FakeAnswer unavailable(const char* retryAfter) {
  FakeAnswer a = FakeAnswer::withBody(503, "text/plain", "busy");
  if (retryAfter) a.headers.set("Retry-After", retryAfter);
  return a;
}

TEST(HttpImageFetcher, AHostAskingToBeTriedLaterIsNotWaitedOut) {
  struct Case {
    const char* name;
    std::vector<FakeAnswer> answers;
    bool fetched;
    std::size_t requests;
  };
  const FakeAnswer picture = FakeAnswer::withBody(200, "image/png", "png");
  // A first failure is retried once if the wait is short or unnamed, so requests is 2 at most. An
  // hour's wait ends the fetch after one request, with the next answer left in the queue. In the
  // last case the picture comes third and is never asked for.
  const std::vector<Case> cases = {
      {"an hour", {unavailable("3600"), picture}, false, 1},
      {"a day, then an hour", {unavailable("86400"), unavailable("3600")}, false, 1},
      {"a short wait", {unavailable("2"), picture}, true, 2},
      {"no wait named", {unavailable(nullptr), picture}, true, 2},
      {"no answer", {FakeAnswer::fail(http::ConnectFailedError("refused")), picture}, true, 2},
      {"busy twice", {unavailable(nullptr), unavailable(nullptr), picture}, false, 2},
  };
  for (const Case& c : cases) {
    // Loop and engine are new for each case, so neither the clock nor the request count carries
    // over.
    async::testing::VirtualTimeLoop loop;
    auto engine = std::make_shared<FakeHttpEngine>();
    for (const FakeAnswer& a : c.answers) engine->enqueue(a);
    HttpImageFetcher fetcher(engine);
    bool fetched = false;
    try {
      // If fetch throws, the assignment does not happen and fetched stays false. A bad status
      // arrives as ImageLoadError, a missing answer as TransportError.
      fetched = loop.run(fetcher.fetch("https://cdn.example/a.png")) == "png";
    } catch (const ImageLoadError& e) {
      EXPECT_EQ(e.failure(), ImageLoadFailure::Fetch) << c.name;
    } catch (const http::TransportError&) {
      // No answer at all: not fetched either.
    }
    EXPECT_EQ(fetched, c.fetched) << c.name;
    EXPECT_EQ(engine->requestCount(), c.requests) << c.name;
    // Whatever the host asks, a picture is settled within seconds.
    EXPECT_LE(loop.now(), 5000) << c.name;
  }
}

TEST(HttpImageFetcher, EveryAttemptCarriesLimitsThatFitAPicture) {
  async::testing::VirtualTimeLoop loop;
  auto engine = std::make_shared<FakeHttpEngine>();
  engine->enqueue(FakeAnswer::withBody(200, "image/png", "png"));
  HttpImageFetcher fetcher(engine);
  loop.run(fetcher.fetch("https://cdn.example/a.png"));
  ASSERT_EQ(engine->requestCount(), 1u);
  // Read from the request the engine recorded, so these are the limits that were really sent
  // along.
  const http::HttpTimeouts t = engine->requests()[0].request.timeouts;
  // A host dripping its bytes is cut off by the whole answer's limit, not only by a pause.
  ASSERT_TRUE(t.connectMillis && t.requestMillis && t.socketMillis);
  // The assertion above has shown that the three values are set, so they may be dereferenced. They
  // are in milliseconds: 10 s to connect, 30 s in all, 10 s of silence.
  EXPECT_LE(*t.connectMillis, 10000);
  EXPECT_LE(*t.requestMillis, 30000);
  EXPECT_LE(*t.socketMillis, 10000);
}

TEST(HttpImageFetcher, UserInformationInTheAddressIsRefusedBeforeAnyRequest) {
  async::testing::VirtualTimeLoop loop;
  auto engine = std::make_shared<FakeHttpEngine>();
  // Any request would be answered with a picture, so an address that slips through shows up as
  // fetched.
  engine->setResponder([](const http::EngineRequest&) { return FakeAnswer::withBody(200, "image/png", "png"); });
  HttpImageFetcher fetcher(engine);
  // A name with a password, a name alone, and an empty pair: the part before the @ is enough for
  // refusal, even with nothing in it.
  for (const char* url : {"http://a:b@cdn.example/x.png", "https://a@cdn.example/x.png", "http://:@cdn.example/x"}) {
    try {
      loop.run(fetcher.fetch(url));
      ADD_FAILURE() << "fetched " << url;
    } catch (const ImageLoadError& e) {
      EXPECT_EQ(e.failure(), ImageLoadFailure::UnsupportedUrl) << url;
    }
  }
  // The engine serves the whole loop, so this zero covers the three addresses together.
  EXPECT_EQ(engine->requestCount(), 0u);
}

}  // namespace
}  // namespace talvora::platform::image
