/*
 * Feeds status, content type and body to readEnvelopeData and checks what comes out: the decoded
 * record or an exception. A large table covers the form that takes the body as text, with
 * outcome() turning either result into a comparable value. The later tests cover errors thrown
 * while a record is built and while the body is being read. The line they draw is that bad answers
 * become ApiException, while cancellation, exhausted memory and transport failures keep their own
 * type.
 */
#include "core/network/read_envelope_data.hpp"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/async/cancellation.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::core::network {
namespace {

// A record that checks its own rules while it is built.
struct Checked {
  std::string mode;
  bool operator==(const Checked&) const = default;
};

}  // namespace
}  // namespace talvora::core::network

// A specialization has to be declared in a namespace that encloses the template, so the test's
// namespaces are closed before it and opened again after it. It must also stand before the first
// use of the codec for Checked.
template <>
struct talvora::platform::json::JsonCodec<talvora::core::network::Checked> {
  // The text picks the outcome: "unknown" breaks a rule of the record, "cancel" acts as a
  // cancellation in the middle of a decode, and "exhausted" acts as memory running out. Other text
  // is kept as the mode.
  static talvora::core::network::Checked decode(const JsonElement& value) {
    const auto mode = decodeJson<std::string>(value);
    if (mode == "unknown") throw std::invalid_argument("checked mode must be known");
    if (mode == "cancel") throw talvora::platform::async::Cancelled();
    if (mode == "exhausted") throw std::bad_alloc();
    return {mode};
  }
  static void encode(const talvora::core::network::Checked& value, JsonWriter& out) { out.string(value.mode); }
};

namespace talvora::core::network {
namespace {

using platform::json::JsonObject;

// The ordinary record of the table, with one required and one optional field.
struct Payload {
  std::string name;
  int count = 0;
  bool operator==(const Payload&) const = default;
  // A missing name fails the decode, while a missing count reads as 0. A count of 0 is left out
  // again on encoding, which is why the expected text for {"name":"a"} has no count.
  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("name", &Payload::name), field("count", &Payload::count));
  }
};

// The parts of an ApiException that the table compares. The status is not among them because
// outcome() checks it for each exception.
struct Failure {
  std::string code;
  std::string message;
  std::optional<bool> retry;
};

// What a call makes of the answer: the payload's compact text, or the exception.
template <class T>
std::variant<std::string, Failure> outcome(int status, const std::optional<std::string>& type, std::string_view body) {
  // Only ApiException is turned into a Failure; another exception type leaves this function and
  // fails the test.
  try {
    const T value = readEnvelopeData<T>(status, type, body);
    // Chosen at compile time, since a plain JSON object and a record with declared fields are
    // written by different functions.
    if constexpr (std::is_same_v<T, JsonObject>) {
      return platform::json::writeJson(value);
    } else {
      return TalvoraJson::encode(value);
    }
  } catch (const ApiException& e) {
    // Whatever the failure, the exception must carry the status that was passed in, and what()
    // must give the same text as message().
    EXPECT_EQ(e.httpStatus(), status);
    EXPECT_EQ(std::string(e.what()), e.message());
    return Failure{e.code(), e.message(), e.retry()};
  }
}

const std::optional<std::string> kJson = "application/json";

// The checks come in a fixed order: the content type, then the envelope, then its success flag,
// and the data last. An earlier misfit decides the result, so HTML under a 404 is NETWORK although
// its status is an error too.
TEST(ReadEnvelopeData, TurnsEveryAnswerIntoThePayloadOrTheRightException) {
  struct Case {
    int status;
    std::optional<std::string> type;
    std::string body;
    bool asObject;  // the call expects a JSON object rather than Payload
    std::variant<std::string, Failure> expected;
  };
  // The failure for a body that is no envelope. It names just the status, so the text is the same
  // for HTML, an empty body and a wrong content type.
  auto network = [](int status) {
    return Failure{"NETWORK", "Unexpected non-JSON response (HTTP " + std::to_string(status) + ")", std::nullopt};
  };
  // The failure for a good envelope whose data does not fit; the detail says what was found and
  // where.
  auto shape = [](int status, std::string detail) {
    return Failure{"RESPONSE_DECODE", "Unexpected response shape (HTTP " + std::to_string(status) + "): " + detail,
                   std::nullopt};
  };
  // The success flag must be a real boolean: "true" in quotes and null both make the body no
  // envelope. An error that is not an object does the same even when success is true, whereas data
  // of the wrong kind is a decode failure. The content type is matched without regard to case,
  // blanks or parameters, and a +json ending counts as JSON, but text/json and application/jsonp
  // do not.
  const std::vector<Case> cases = {
      // The status is not judged.
      {500, kJson, R"({"success":true,"data":{"name":"a"}})", false, std::string(R"({"name":"a"})")},
      {200, kJson, R"({"success":false})", false, Failure{"UNKNOWN", "", std::nullopt}},
      {409, kJson, R"({"success":false,"error":{"message":"Try later","retry":true}})", false,
       Failure{"UNKNOWN", "Try later", true}},
      {400, kJson, R"({"success":false,"error":{"code":null}})", false, Failure{"UNKNOWN", "", std::nullopt}},
      {401, kJson,
       R"({"success":false,"data":{"name":"a"},"error":{"code":"AUTH_EXPIRED","message":"Expired","retry":false,"x":1}})",
       false, Failure{"AUTH_EXPIRED", "Expired", false}},
      {200, kJson, R"({"success":false,"error":null})", false, Failure{"UNKNOWN", "", std::nullopt}},
      // No data, or null data, is an empty object.
      {200, kJson, R"({"success":true})", true, std::string("{}")},
      {200, kJson, R"({"success":true,"data":null})", true, std::string("{}")},
      {200, kJson, R"({"success":true})", false, shape(200, "Missing required key 'name' at $")},
      {200, kJson, R"({"success":true,"data":null})", false, shape(200, "Missing required key 'name' at $")},
      {201, kJson, R"({"success":true,"data":{"name":5}})", false,
       shape(201, "Expected a string but found a number at $.name")},
      {200, kJson, R"({"success":true,"data":[1]})", true, shape(200, "Expected an object but found an array at $")},
      {200, kJson, R"({"success":true,"data":{"b":[1.50],"a":"x"}})", true, std::string(R"({"b":[1.50],"a":"x"})")},
      // Unknown keys at any level.
      {200, kJson, R"({"success":true,"meta":{"page":1},"data":{"name":"a","extra":{"deep":null},"count":2}})", false,
       std::string(R"({"name":"a","count":2})")},
      // Not an envelope.
      {404, "text/html", "<html><body>Not found</body></html>", false, network(404)},
      {404, kJson, R"({"data":{"name":"a"}})", false, network(404)},
      {502, kJson, "<html>Bad gateway</html>", false, network(502)},
      {200, kJson, "", false, network(200)},
      {200, kJson, "[1]", false, network(200)},
      {200, kJson, R"({"success":"true"})", false, network(200)},
      {200, kJson, R"({"success":null})", false, network(200)},
      {200, kJson, R"({"success":true,"error":"boom"})", false, network(200)},
      {200, kJson, R"({"success":true,"data":{},})", false, network(200)},
      // The declared type decides whether the body is read at all.
      {200, std::nullopt, R"({"success":true,"data":{"name":"a"}})", false, network(200)},
      {200, "text/plain", R"({"success":true,"data":{"name":"a"}})", false, network(200)},
      {200, "text/json", R"({"success":true,"data":{"name":"a"}})", false, network(200)},
      {200, "application/jsonp", R"({"success":true,"data":{"name":"a"}})", false, network(200)},
      {200, "application/json; charset=utf-8", R"({"success":true,"data":{"name":"a"}})", false,
       std::string(R"({"name":"a"})")},
      {200, " Application/JSON ;charset=UTF-8", R"({"success":true,"data":{"name":"a"}})", false,
       std::string(R"({"name":"a"})")},
      {200, "application/problem+json", R"({"success":false,"error":{"code":"BAD"}})", false,
       Failure{"BAD", "", std::nullopt}},
      {200, "APPLICATION/VND.API+JSON;v=2", R"({"success":true,"data":{"name":"a"}})", false,
       std::string(R"({"name":"a"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.type.value_or("<none>") + " " + c.body);
    // The result type is a template argument, so the flag in the case has to choose between two
    // instantiations here.
    const auto actual =
        c.asObject ? outcome<JsonObject>(c.status, c.type, c.body) : outcome<Payload>(c.status, c.type, c.body);
    if (const auto* text = std::get_if<std::string>(&c.expected)) {
      // The text after << is evaluated only when the assertion fails, and then the variant does
      // hold the other alternative, so std::get does not throw.
      ASSERT_TRUE(std::holds_alternative<std::string>(actual)) << std::get<Failure>(actual).message;
      EXPECT_EQ(std::get<std::string>(actual), *text);
    } else {
      const auto& want = std::get<Failure>(c.expected);
      ASSERT_TRUE(std::holds_alternative<Failure>(actual)) << std::get<std::string>(actual);
      const auto& got = std::get<Failure>(actual);
      EXPECT_EQ(got.code, want.code);
      EXPECT_EQ(got.message, want.message);
      EXPECT_EQ(got.retry, want.retry);
    }
  }
}

// A std::invalid_argument thrown by a record's own rule counts as a bad answer and supplies the
// detail of the message. Cancellation and std::bad_alloc say nothing about the answer and must
// pass through untranslated.
TEST(ReadEnvelopeData, RecordRulesFailTheDecodeButCancellationAndFatalErrorsPass) {
  // The data is a bare string here, the form that the codec of Checked reads.
  auto body = [](std::string mode) { return R"({"success":true,"data":")" + mode + R"("})"; };
  EXPECT_EQ(readEnvelopeData<Checked>(200, kJson, body("known")), Checked{"known"});
  try {
    readEnvelopeData<Checked>(200, kJson, body("unknown"));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.code(), "RESPONSE_DECODE");
    EXPECT_EQ(e.message(), "Unexpected response shape (HTTP 200): checked mode must be known");
  }
  try {
    readEnvelopeData<Checked>(200, kJson, body("cancel"));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& e) {
    ADD_FAILURE() << "cancellation became " << e.code();
  } catch (const std::exception& e) {
    EXPECT_TRUE(platform::async::isCancellation(e));
  }
  EXPECT_THROW(readEnvelopeData<Checked>(200, kJson, body("exhausted")), std::bad_alloc);
}

// This form takes a function that returns the body as a task, so reading the body can itself fail.
// Such a failure keeps its type and text, with the size limit as the one exception tested here.
TEST(ReadEnvelopeData, FailuresOfTheBodyReadPassUnchanged) {
  platform::async::testing::VirtualTimeLoop loop;

  auto body = []() -> platform::async::Task<std::string> { co_return R"({"success":true,"data":{"name":"a"}})"; };
  EXPECT_EQ(loop.run(readEnvelopeData<Payload>(200, kJson, body)), Payload{"a"});

  // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
  // exception is then held in the task and appears when the body is awaited, as with a real read.
  auto cancelled = []() -> platform::async::Task<std::string> {
    throw platform::async::Cancelled();
    co_return "";
  };
  try {
    loop.run(readEnvelopeData<Payload>(200, kJson, cancelled));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& e) {
    ADD_FAILURE() << "cancellation became " << e.code();
  } catch (const std::exception& e) {
    EXPECT_TRUE(platform::async::isCancellation(e));
  }

  auto broken = []() -> platform::async::Task<std::string> {
    throw std::runtime_error("connection reset");
    co_return "";
  };
  // The original message must arrive unchanged, not wrapped in the text of a NETWORK failure.
  try {
    loop.run(readEnvelopeData<Payload>(200, kJson, broken));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& e) {
    ADD_FAILURE() << "transport failure became " << e.code();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "connection reset");
  }

  // Over the size limit: unreadable, as a body the JSON reader refuses.
  auto tooLarge = []() -> platform::async::Task<std::string> {
    throw platform::http::BodyTooLargeError(16);
    co_return "";
  };
  try {
    loop.run(readEnvelopeData<Payload>(503, kJson, tooLarge));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& e) {
    // The status was known before the body was read, so the exception still carries 503.
    EXPECT_EQ(e.code(), "NETWORK");
    EXPECT_EQ(e.httpStatus(), 503);
  }
}

}  // namespace
}  // namespace talvora::core::network
