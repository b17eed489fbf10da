// Device registrations as they go out: against the devserver as a loopback recorder over
// the real engine, and the rules of the request on their own.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <set>

#include "iosApp/Sources/Common/device_registration.hpp"
#include "platform/http/curl_engine.hpp"
#include "tests/integration/loopback.hpp"
#include "tests/iosApp/shell_fixture.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::ios {
namespace {

using testing::ShellFixture;

// The delegate of a fixture whose registrations go through the real engine.
struct LoopbackRegistration {
  // The strings are taken by value and moved into the fixture, whose bundle id registerToken's
  // services then use. The default is the reader's id, so a test names one only to register as
  // another app.
  explicit LoopbackRegistration(std::string apiBaseUrl, std::string bundleId = "com.talvora.reader")
      : fixture(std::move(apiBaseUrl), true, std::move(bundleId)) {}

  // Runs one registration to its end before returning, so a caller can look at the server's
  // captured requests straight after. An exception that leaves the coroutine comes out of this
  // call.
  void registerToken(const std::string& token) {
    // Each run gets a loop of its own; the delegate's executor is that loop's.
    boost::asio::io_context io;
    // The services are put together anew for each call and point into this object's fixture and
    // client. The two lambdas read the vendor id and locale when they are called, so a test may
    // change either between construction and registerToken.
    ShellServices services{.mainExecutor = io.get_executor(),
                           .bundle = &*fixture.bundle,
                           .keychain = fixture.keychain,
                           .messaging = &fixture.messaging,
                           .notificationCenter = &fixture.center,
                           .http = &client,
                           .tasks = nullptr,
                           .identifierForVendor = [this] { return fixture.vendorId; },
                           .localeIdentifier = [this] { return fixture.locale; },
                           .randomUuid = &randomUpperUuid};
    auto delegate = TalvoraAppDelegate::make(services);
    std::exception_ptr failure;
    // The completion handler only stores the exception. It is rethrown once run() has come back
    // with no work left, and without that step the EXPECT_NO_THROW checks below would pass
    // whatever the coroutine threw.
    boost::asio::co_spawn(io, delegate->registerDevice(token), [&](std::exception_ptr e) { failure = e; });
    io.run();
    if (failure) std::rethrow_exception(failure);
  }

  ShellFixture fixture;
  // Has to stay declared above client: members are initialised in declaration order, and client's
  // initialiser takes this pointer.
  std::shared_ptr<platform::http::CurlEngine> engine = std::make_shared<platform::http::CurlEngine>();
  platform::http::HttpClient client{engine, platform::http::HttpClientConfig{}};
};

// Starts the devserver on construction, so its base URL and port can be read on the next line.
// Tests declare it before the registration, which makes it the last of the two to be destroyed.
struct Server {
  Server() { server.start(); }
  tools::devserver::DevServer server;
};

TEST(DeviceRegistrationLoopback, PostsTheSixMembersWithBearerAndJsonAndNothingElseOfItsOwn) {
  Server s;
  LoopbackRegistration r(s.server.baseUrl());
  r.registerToken("fcm:token/1");
  const auto captured = s.server.captured();
  ASSERT_EQ(captured.size(), 1u);
  const auto& request = captured[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/v1/me/devices");
  EXPECT_EQ(request.header("Authorization"), "Bearer access-1");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // The locale travels in the body alone.
  EXPECT_EQ(request.header("Accept-Language"), std::nullopt);
  // Compared as text and not as parsed JSON, so the order of the members and the absence of spaces
  // are fixed too.
  EXPECT_EQ(request.body,
            R"({"device_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","fcm_token":"fcm:token/1","app":"user",)"
            R"("platform":"ios","app_version":"2.3.1","locale":"en_US"})");
  // The rest of the headers are checked against a closed list, by exact spelling, so a header
  // added to the request fails here until it is listed.
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers) names.insert(name);
  for (const auto& name : names) {
    EXPECT_TRUE(name == "Authorization" || name == "Content-Type" || name == "Host" || name == "Accept" ||
                name == "Content-Length" || name == "Accept-Encoding" || name == "User-Agent")
        << name;
  }
}

TEST(DeviceRegistrationLoopback, AnyAnswerEndsItNormallyAndNothingIsRetried) {
  Server s;
  // One scripted answer for each of the two calls below. A retry after either would show as a
  // third captured request.
  s.server.routes().script("POST", "/api/v1/me/devices",
                           {tools::devserver::DevReply::json(401, R"({"success":false})"),
                            tools::devserver::DevReply::json(500, R"({"success":false})")});
  LoopbackRegistration r(s.server.baseUrl() + "/");
  EXPECT_NO_THROW(r.registerToken("t"));
  EXPECT_NO_THROW(r.registerToken("t"));
  const auto captured = s.server.captured();
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[0].target, "//api/v1/me/devices");  // the base's "/" stays
}

TEST(DeviceRegistrationLoopback, ACreatorBundleSaysCreatorAndWithoutAVendorIdEachIdIsNew) {
  Server s;
  LoopbackRegistration r(s.server.baseUrl(), "com.talvora.creator.beta");
  r.fixture.keychain->update({"com.talvora.creator.beta.auth", "access_token"}, "");
  // Works after construction because the vendor id is read only during registerToken.
  r.fixture.vendorId.reset();
  r.registerToken("t");
  r.registerToken("t");
  const auto captured = s.server.captured();
  ASSERT_EQ(captured.size(), 2u);
  const auto first = boost::json::parse(captured[0].body).as_object();
  const auto second = boost::json::parse(captured[1].body).as_object();
  EXPECT_EQ(first.at("app"), "creator");
  // Without a vendor identifier each registration makes a device id of its own.
  const std::string id = std::string(first.at("device_id").as_string());
  // A UUID's text form is 32 hex digits and 4 hyphens, 36 characters; the next check rules out
  // lowercase digits.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
  EXPECT_NE(first.at("device_id"), second.at("device_id"));
}

TEST(DeviceRegistration, AnEmptyStoredTokenStillGoesAsBareBearer) {
  ShellFixture f;
  f.keychain->update({"com.talvora.reader.auth", "access_token"}, "");
  auto delegate = f.makeDelegate();
  // No server here: the fixture keeps the request object itself, so its timeout can be checked,
  // which the loopback's captured requests do not show.
  f.loop.run(delegate->registerDevice("t"));
  const auto sent = f.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].headers.get("Authorization"), "Bearer ");
  EXPECT_EQ(sent[0].timeouts.requestMillis, 60'000);
}

TEST(DeviceRegistrationLoopback, NothingGoesToPlainHttpOffThisMachine) {
  Server s;
  // The devserver answers on 127.0.0.1 only; "localhost" is this machine as well.
  const std::string port = std::to_string(s.server.port());
  LoopbackRegistration viaName("http://localhost:" + port);
  viaName.registerToken("t");
  EXPECT_EQ(s.server.captured().size(), 1u);
  // An address of another machine is refused before any connection is tried.
  LoopbackRegistration remote("http://10.255.255.1:" + port);
  // A refused address ends the registration without an exception, just as an error status does.
  EXPECT_NO_THROW(remote.registerToken("t"));
  EXPECT_EQ(s.server.captured().size(), 1u);
}

TEST(DeviceRegistrationRequest, GoesOnlyWhereTheTokenStaysPrivate) {
  DeviceRegistrationInputs in{.bundleId = "com.talvora.reader",
                              .accessToken = "a",
                              .apiBaseUrl = "https://api.talvora.test",
                              .identifierForVendor = "ID",
                              .appVersion = "",
                              .localeIdentifier = "de_DE"};
  // The unary plus turns the lambda into a plain function pointer. Its "NEW" must not turn up in
  // the body checked at the end, where the vendor identifier takes precedence.
  auto uuid = +[] { return std::string("NEW"); };
  struct Case {
    std::optional<std::string> base;
    std::optional<std::string> url;  // none: skipped
  };
  // An accepted base is kept letter for letter, with its case, path and trailing slash, and the
  // route is appended: ".../v2" gives ".../v2/api/v1/me/devices". Plain http passes only for this
  // machine's own hosts, and the host is compared whole, so one that merely begins with
  // "localhost" is skipped.
  const std::vector<Case> cases = {
      {"https://api.talvora.test", "https://api.talvora.test/api/v1/me/devices"},
      {"https://api.talvora.test/", "https://api.talvora.test//api/v1/me/devices"},
      {"https://api.talvora.test/v2", "https://api.talvora.test/v2/api/v1/me/devices"},
      {"HTTPS://API.talvora.test", "HTTPS://API.talvora.test/api/v1/me/devices"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/v1/me/devices"},
      {"http://[::1]:8080", "http://[::1]:8080/api/v1/me/devices"},
      {"http://localhost", "http://localhost/api/v1/me/devices"},
      {"http://api.talvora.test", std::nullopt},
      {"http://192.168.1.2:8080", std::nullopt},
      {"http://localhost.evil.test", std::nullopt},
      {"https://user@api.talvora.test", std::nullopt},
      {"ftp://api.talvora.test", std::nullopt},
      {"api.talvora.test", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},  // no API_BASE_URL: no default origin
  };
  for (const auto& c : cases) {
    DeviceRegistrationInputs i = in;
    i.apiBaseUrl = c.base;
    auto request = deviceRegistrationRequest("tok", i, uuid);
    // A skipped request becomes nullopt, so accepted and skipped bases go through the same
    // comparison.
    EXPECT_EQ(request ? std::optional<std::string>(request->url) : std::nullopt, c.url) << c.base.value_or("(none)");
  }
  // The loop changed copies only, so in still has its https base.
  auto request = deviceRegistrationRequest("tok", in, uuid);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->timeouts.requestMillis, 60'000);
  // An empty app version is sent as an empty member, not left out.
  EXPECT_EQ(request->body,
            R"({"device_id":"ID","fcm_token":"tok","app":"user","platform":"ios","app_version":"","locale":"de_DE"})");
  // The match is case-sensitive, so "Creator" counts as the user app, while "creatorapp" shows
  // that the word need not stand alone between dots.
  EXPECT_EQ(appKindOf("com.talvora.Creator"), "user");
  EXPECT_EQ(appKindOf("creatorapp"), "creator");
}

}  // namespace
}  // namespace talvora::ios
