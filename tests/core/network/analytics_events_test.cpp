/*
 * Checks the bodies that the analytics calls of SessionsApi post and the ways those calls fail. A
 * table pairs calls with the exact text expected, and the first test runs each entry through the
 * real client over a scripted engine. Because bodies are compared as text, member order and number
 * format count as well as values. The other tests cover answers that fail after sending and a
 * ratio that is refused before anything is sent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/network/sessions_api.hpp"
#include "platform/json/json_error.hpp"
#include "tests/core/network/api_harness.hpp"

namespace talvora::core::network {
namespace {

using platform::async::Task;
using testing::apiFailure;
using testing::ApiHarness;

// Four bytes in UTF-8 but one code point, so the cases built from it tell a limit counted in
// UTF-16 units from one counted in bytes or code points.
const std::string kFace = "\xF0\x9F\x98\x80";  // two UTF-16 units

// The std::string constructor can repeat a single char, not a sequence of several bytes such as
// kFace.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct BodyCase {
  std::string name;
  // Takes the API as an argument because the table is built before a client exists.
  std::function<Task<void>(const SessionsApi&)> call;
  std::string body;
};

std::vector<BodyCase> cases() {
  // Left without its closing brace so that a case can either close it or append a detail first.
  const std::string story =
      R"({"event_type":"story_passive_continue_requested","session_id":"s1","device_type":"android")";
  auto storyEvent = [](std::optional<std::string> detail) {
    // The detail is captured by copy, since the parameter is gone once storyEvent has returned.
    return
        [detail](const SessionsApi& a) { return a.trackStoryEvent("story_passive_continue_requested", "s1", detail); };
  };
  // A detail is dropped if it is blank, and U+3000, the bytes E3 80 80, counts as blank. Otherwise
  // it keeps its spaces and is cut to 400 units: 399 letters and a pair make 401, and cutting at
  // 400 would split the pair, so 399 remain. Blankness is judged on the full text, which is why
  // 400 spaces and an x still send 400 spaces. A mood is cut at 40 in the same way, but an empty
  // mood is sent. A negative music start-up becomes 0.
  return {
      {"no detail", storyEvent(std::nullopt), story + "}"},
      {"empty detail", storyEvent(""), story + "}"},
      {"blank detail", storyEvent(" \t\r\n\xE3\x80\x80"), story + "}"},
      {"detail kept with its spaces", storyEvent(" autoplay=true "), story + R"(,"detail":" autoplay=true "})"},
      {"detail of 400", storyEvent(" " + std::string(398, 'd') + " "),
       story + R"(,"detail":" )" + std::string(398, 'd') + R"( "})"},
      {"detail of 401", storyEvent(std::string(401, 'd')), story + R"(,"detail":")" + std::string(400, 'd') + R"("})"},
      {"blank judged before the cut", storyEvent(std::string(400, ' ') + "x"),
       story + R"(,"detail":")" + std::string(400, ' ') + R"("})"},
      // A pair that would straddle the cut is left out whole.
      {"detail cut before a pair", storyEvent(std::string(399, 'd') + kFace),
       story + R"(,"detail":")" + std::string(399, 'd') + R"("})"},
      {"music", [](const SessionsApi& a) { return a.trackMusicFirstAudio("s1", 1500, "calm"); },
       R"({"event_type":"music_first_audio","session_id":"s1","platform":"android","startup_ms":1500,"mood":"calm"})"},
      {"music negative start-up, empty mood",
       [](const SessionsApi& a) { return a.trackMusicFirstAudio("s1", -20, ""); },
       R"({"event_type":"music_first_audio","session_id":"s1","platform":"android","startup_ms":0,"mood":""})"},
      {"music mood of 41", [](const SessionsApi& a) { return a.trackMusicFirstAudio("s1", 0, std::string(41, 'm')); },
       R"({"event_type":"music_first_audio","session_id":"s1","platform":"android","startup_ms":0,"mood":")" +
           std::string(40, 'm') + R"("})"},
      {"music mood cut before a pair",
       [](const SessionsApi& a) { return a.trackMusicFirstAudio("s1", 0, repeat(kFace, 20) + "x"); },
       R"({"event_type":"music_first_audio","session_id":"s1","platform":"android","startup_ms":0,"mood":")" +
           repeat(kFace, 20) + R"("})"},
      {"music mood pair at the cut",
       [](const SessionsApi& a) { return a.trackMusicFirstAudio("s1", 0, std::string(39, 'm') + kFace); },
       R"({"event_type":"music_first_audio","session_id":"s1","platform":"android","startup_ms":0,"mood":")" +
           std::string(39, 'm') + R"("})"},
      {"voice without measurements",
       [](const SessionsApi& a) {
         // Missing measurements leave their keys out instead of sending null, while the empty
         // error class is still written.
         return a.trackVoicePlayback("voice_line_started", "v1", 2, 0, "warm", "hit", std::nullopt, "ok", "", "none",
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
       },
       R"({"event_type":"voice_line_started","voice_request_id":"v1","platform":"android","line_ordinal":2,)"
       R"("retry_ordinal":0,"cache_hint":"warm","cache_result":"hit","status_class":"ok","error_class":"",)"
       R"("reason":"none"})"},
      {"voice with every measurement",
       [](const SessionsApi& a) {
         // Negative values go out unchanged here, unlike the music start-up. The played time of
         // 9000000000 doesn't fit in 32 bits, and a ratio of 1.0 keeps its fraction. The HTTP
         // status is passed before the status class but written after the reason.
         return a.trackVoicePlayback("voice_line_finished", "v1", -1, 3, "", "", 206, "2xx", "e", "r", -5, 120,
                                     9000000000, 1.0, false);
       },
       R"({"event_type":"voice_line_finished","voice_request_id":"v1","platform":"android","line_ordinal":-1,)"
       R"("retry_ordinal":3,"cache_hint":"","cache_result":"","status_class":"2xx","error_class":"e","reason":"r",)"
       R"("http_status":206,"startup_ms":-5,"inter_line_gap_ms":120,"played_ms":9000000000,)"
       R"("completion_ratio":1.0,"queue_retained":false})"},
      {"voice ratio",
       [](const SessionsApi& a) {
         return a.trackVoicePlayback("e", "v", 0, 0, "", "", std::nullopt, "", "", "", std::nullopt, std::nullopt,
                                     std::nullopt, 0.5, std::nullopt);
       },
       R"({"event_type":"e","voice_request_id":"v","platform":"android","line_ordinal":0,"retry_ordinal":0,)"
       R"("cache_hint":"","cache_result":"","status_class":"","error_class":"","reason":"","completion_ratio":0.5})"},
  };
}

TEST(AnalyticsEvents, PostsEachBodyMemberByMember) {
  // The range-based loop keeps the returned vector alive, so the captured values outlast the
  // running call.
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // A fresh harness for each case makes the count of one refer to this call alone.
    ApiHarness h;
    h.answer(R"({"success":true})");
    SessionsApi api(h.client);
    h.loop.run(c.call(api));
    // Must stop the case on failure, because last() reads the back of the request list.
    ASSERT_EQ(h.count(), 1u);
    EXPECT_EQ(h.last().method, platform::http::HttpMethod::Post);
    EXPECT_EQ(h.last().url, "https://api.test/api/v1/analytics/events");
    EXPECT_EQ(h.last().body, c.body);
  }
}

TEST(AnalyticsEvents, TheAnswerDataMustBeAnObject) {
  ApiHarness h;
  SessionsApi api(h.client);
  h.answer(R"({"success":true,"data":{"accepted":1}})");
  h.loop.run(api.trackMusicFirstAudio("s1", 1, "m"));
  // The envelope claims success, yet an array as data fails decoding, and the error keeps the real
  // status of 202.
  h.answer(R"({"success":true,"data":[]})", 202);
  EXPECT_EQ(apiFailure(h, api.trackMusicFirstAudio("s1", 1, "m")), std::make_pair(std::string("RESPONSE_DECODE"), 202));
  // A refusal keeps the code sent by the server and is not relabelled as a decoding error.
  h.answer(R"({"success":false,"error":{"code":"RATE_LIMITED"}})", 429);
  EXPECT_EQ(apiFailure(h, api.trackStoryEvent("e", "s1", std::nullopt)),
            std::make_pair(std::string("RATE_LIMITED"), 429));
  // Three calls made three requests, so neither failure was retried.
  EXPECT_EQ(h.count(), 3u);
}

TEST(AnalyticsEvents, ARatioThatIsNoNumberIsRefusedBeforeSending) {
  ApiHarness h;
  // A good answer stands ready, so a call that did get sent would succeed and be noticed.
  h.answer(R"({"success":true})");
  SessionsApi api(h.client);
  // JSON has no way to write NaN or infinity, so building the body throws a JsonError and not an
  // ApiException.
  for (double ratio : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(h.loop.run(api.trackVoicePlayback("e", "v", 0, 0, "", "", std::nullopt, "", "", "", std::nullopt,
                                                   std::nullopt, std::nullopt, ratio, std::nullopt)),
                 platform::json::JsonError);
  }
  EXPECT_EQ(h.count(), 0u);
}

}  // namespace
}  // namespace talvora::core::network
