// Analytics events of the sessions endpoint group: bodies built member by member.
#include <algorithm>
#include <string>
#include <utility>

#include "core/network/api_call.hpp"
#include "core/network/sessions_api.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::core::network {

namespace {

constexpr std::string_view kEventsPath = "/api/v1/analytics/events";
// What the collector files these events under, whatever the device.
constexpr std::string_view kPlatform = "android";
// Both limits count UTF-16 code units, not bytes or characters: a character outside the Basic
// Multilingual Plane uses up two.
constexpr std::size_t kMaxDetailUnits = 400;
constexpr std::size_t kMaxMoodUnits = 40;

// Keeps a string member's key and value together, since the writer takes them in two calls;
// numbers and booleans are written with key() directly.
void member(platform::json::JsonWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

// Last step of the three trackers. The answer is decoded and dropped, but still awaited, so a
// refusal reaches the tracker's caller as an exception. The client is held by reference while the
// task is suspended and must outlive it; the body belongs to the coroutine.
platform::async::Task<void> postEvent(platform::http::HttpClient& client, std::string body) {
  platform::http::HttpRequest request =
      detail::makeRequest(platform::http::HttpMethod::Post, std::string(kEventsPath), std::move(body));
  co_await callApi<platform::json::JsonObject>(client, std::move(request));
}

}  // namespace

platform::async::Task<void> SessionsApi::trackStoryEvent(std::string eventType, std::string sessionId,
                                                         std::optional<std::string> detail) const {
  platform::json::JsonWriter w;
  w.beginObject();
  member(w, "event_type", eventType);
  member(w, "session_id", sessionId);
  // Named "device_type" in this event; the other two send the same value as "platform".
  member(w, "device_type", kPlatform);
  // Blank is judged on the whole text, before the cut.
  if (detail && !platform::text::isBlank(*detail, platform::text::kUnicodeWhiteSpace)) {
    member(w, "detail", platform::text::takeUtf16(*detail, kMaxDetailUnits));
  }
  w.endObject();
  std::string body = w.take();
  co_await postEvent(*client_, std::move(body));
}

// Reports how long the first music took to sound; unlike the detail above, a blank or empty mood
// is still sent.
platform::async::Task<void> SessionsApi::trackMusicFirstAudio(std::string sessionId, std::int64_t startupMs,
                                                              std::string mood) const {
  platform::json::JsonWriter w;
  w.beginObject();
  member(w, "event_type", "music_first_audio");
  member(w, "session_id", sessionId);
  member(w, "platform", kPlatform);
  w.key("startup_ms");
  // A negative duration is sent as 0: -12 becomes 0, while 850 stays 850.
  w.integer(std::max<std::int64_t>(startupMs, 0));
  member(w, "mood", platform::text::takeUtf16(mood, kMaxMoodUnits));
  w.endObject();
  std::string body = w.take();
  co_await postEvent(*client_, std::move(body));
}

// The parameters follow the fields of VoicePlaybackEvent in the same order. Several neighbours
// share a type, so two swapped arguments would still compile and only mislabel the values.
platform::async::Task<void> SessionsApi::trackVoicePlayback(
    std::string eventType, std::string voiceRequestId, std::int32_t lineOrdinal, std::int32_t retryOrdinal,
    std::string cacheHint, std::string cacheResult, std::optional<std::int32_t> httpStatus, std::string statusClass,
    std::string errorClass, std::string reason, std::optional<std::int64_t> startupMs,
    std::optional<std::int64_t> interLineGapMs, std::optional<std::int64_t> playedMs,
    std::optional<double> completionRatio, std::optional<bool> queueRetained) const {
  platform::json::JsonWriter w;
  w.beginObject();
  member(w, "event_type", eventType);
  member(w, "voice_request_id", voiceRequestId);
  member(w, "platform", kPlatform);
  w.key("line_ordinal");
  w.integer(lineOrdinal);
  w.key("retry_ordinal");
  w.integer(retryOrdinal);
  member(w, "cache_hint", cacheHint);
  member(w, "cache_result", cacheResult);
  member(w, "status_class", statusClass);
  member(w, "error_class", errorClass);
  member(w, "reason", reason);
  // The three optional durations share a type and so one loop. The table points at the parameters,
  // which live in the coroutine's frame until it ends.
  const std::pair<std::string_view, const std::optional<std::int64_t>*> counts[] = {
      {"startup_ms", &startupMs}, {"inter_line_gap_ms", &interLineGapMs}, {"played_ms", &playedMs}};
  if (httpStatus) {
    w.key("http_status");
    w.integer(*httpStatus);
  }
  for (const auto& [key, value] : counts) {
    // *value is the optional and **value its number. The test asks whether a measurement exists,
    // so a measured 0 is sent and only an absent one is skipped.
    if (*value) {
      w.key(key);
      w.integer(**value);
    }
  }
  if (completionRatio) {
    w.key("completion_ratio");
    w.number(*completionRatio);  // NaN and infinities cannot be JSON: refused before sending
  }
  // Tests for presence, not truth: a false is written as false.
  if (queueRetained) {
    w.key("queue_retained");
    w.boolean(*queueRetained);
  }
  w.endObject();
  std::string body = w.take();
  co_await postEvent(*client_, std::move(body));
}

}  // namespace talvora::core::network
