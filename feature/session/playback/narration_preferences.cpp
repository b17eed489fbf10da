/*
 * Converts the narration settings between the record and the server's JSON object, keeping values
 * in range in both directions. Reading goes member by member with a default for each, then through
 * normalized; writing applies the same range helpers again, so a record filled by hand cannot send
 * an out-of-range value. Volume changes unit on the way: a fraction from 0 to 1 in the record, a
 * percentage in the JSON.
 */
#include "feature/session/playback/narration_preferences.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feature/session/scene/json_reading.hpp"
#include "platform/text/case.hpp"
#include "platform/text/number_convert.hpp"

namespace talvora::feature::session {

namespace {

using platform::json::JsonElement;
using platform::json::JsonObject;
using platform::text::equalsIgnoringAsciiCase;

// NaN is outside every range; it goes to the lower bound so that nothing downstream
// (the percent cut, the JSON writer) ever sees it.
float bringInto(float value, float low, float high) {
  // The explicit NaN test is needed because comparisons with NaN are false, so it would otherwise
  // pass both bounds and be returned.
  if (std::isnan(value) || value < low) return low;
  return value > high ? high : value;
}

float voiceVolumeOf(float volume) { return bringInto(volume, 0.0f, 1.0f); }
float voiceSpeedOf(float speed) {
  return bringInto(speed, NarrationPreferences::kMinVoiceSpeed, NarrationPreferences::kMaxVoiceSpeed);
}

// A boolean, or a string spelling one in any letter case.
bool readSwitch(const JsonObject& json, std::string_view key, bool fallback) {
  const auto member = json.find(key);
  const auto text = member ? member->primitiveText() : std::nullopt;
  // A missing member takes the same path as one without text, such as null; other text, such as
  // "1", also ends at the fallback.
  if (!text) return fallback;
  if (equalsIgnoringAsciiCase(*text, "true")) return true;
  if (equalsIgnoringAsciiCase(*text, "false")) return false;
  return fallback;
}

// A number, or a string holding one.
float readNumber(const JsonObject& json, std::string_view key, float fallback) {
  const auto member = json.find(key);
  const auto value = member ? readFloat(*member, platform::json::QuotedNumbers::Accept) : std::nullopt;
  return value ? *value : fallback;
}

// Written as the float's own shortest form (1.1, not 1.100000023841858).
JsonElement floatNumber(float value) {
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  // Widening alone would expose the float's rounding error, so the short text is parsed again as a
  // double; the widened value is only the starting value for that parse.
  double wide = value;
  std::from_chars(buffer, written.ptr, wide);
  return JsonElement::makeNumber(wide);
}

}  // namespace

NarrationPreferences NarrationPreferences::normalized() const {
  NarrationPreferences copy = *this;
  copy.voiceVolume = voiceVolumeOf(voiceVolume);
  copy.voiceSpeed = voiceSpeedOf(voiceSpeed);
  copy.storyPlaybackSpeed = normalizePlaybackSpeed(storyPlaybackSpeed);
  return copy;
}

JsonObject NarrationPreferences::toApiJson() const {
  // The range is applied before scaling, so the result stays within 0 to 100: 0.555 is sent as 55,
  // and 1.7 as 100.
  const float percent = voiceVolumeOf(voiceVolume) * 100.0f;
  return JsonObject(std::vector<std::pair<std::string, JsonElement>>{
      {"enabled", JsonElement::makeBoolean(enabled)},
      {"voice_enabled", JsonElement::makeBoolean(voiceEnabled)},
      {"music_enabled", JsonElement::makeBoolean(musicEnabled)},
      {"ambience_enabled", JsonElement::makeBoolean(ambienceEnabled)},
      {"voice_volume", JsonElement::makeInteger(platform::text::saturatingToInt32(percent))},
      {"voice_speed", floatNumber(voiceSpeedOf(voiceSpeed))},
      {"story_playback_speed", floatNumber(normalizePlaybackSpeed(storyPlaybackSpeed))},
      {"story_playback_mode", JsonElement::makeString(wireValue(storyPlaybackMode))},
  });
}

NarrationPreferences NarrationPreferences::fromApiJson(const JsonObject& json) {
  const auto mode = json.find("story_playback_mode");
  // Volume arrives in percent and is divided by 100: the default 80 becomes 0.8, and 250 becomes
  // 2.5, which normalized then brings down to 1.
  NarrationPreferences read{
      .enabled = readSwitch(json, "enabled", false),
      .voiceEnabled = readSwitch(json, "voice_enabled", true),
      .musicEnabled = readSwitch(json, "music_enabled", true),
      .ambienceEnabled = readSwitch(json, "ambience_enabled", true),
      .voiceVolume = readNumber(json, "voice_volume", 80.0f) / 100.0f,
      .voiceSpeed = readNumber(json, "voice_speed", 1.0f),
      .storyPlaybackSpeed = readNumber(json, "story_playback_speed", 1.0f),
      .storyPlaybackMode = storyPlaybackModeFromWire(mode ? mode->primitiveText() : std::nullopt),
  };
  return read.normalized();
}

}  // namespace talvora::feature::session
