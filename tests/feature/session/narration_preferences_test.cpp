/*
 * Pins how narration preferences are read from JSON and written to it, and how the repository
 * loads and saves them over HTTP. Reading is lenient and falls back to a default for a member it
 * cannot use, while writing brings numbers into range and keeps a fixed key order. A round trip
 * ties the two together and shows what precision is lost. The repository tests set the harness's
 * answer first, run a call on its loop and then look at the last request or the failure.
 */
#include "feature/session/playback/narration_preferences.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/network/api_exception.hpp"
#include "feature/session/playback/narration_preferences_repository.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_writer.hpp"
#include "tests/core/network/api_harness.hpp"

namespace talvora::feature::session {
namespace {

using platform::json::JsonObject;
using Mode = StoryPlaybackMode;

// NaN compares false with everything, so a plain range check can let it slip through. The cases
// below require it to end at the lower bound.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

JsonObject object(std::string_view json) { return JsonObject(platform::json::parseJson(json)); }

// What an empty object reads as.
NarrationPreferences defaults() { return {false, true, true, true, 0.8f, 1.0f, 1.0f, Mode::AdaptiveAuto}; }

// Changes only what a case names, so the comparison also proves that the other members kept their
// defaults.
NarrationPreferences with(std::function<void(NarrationPreferences&)> change) {
  NarrationPreferences p = defaults();
  change(p);
  return p;
}

TEST(NarrationPreferencesRead, TakesLooseMembersAndFallsBackOnTheRest) {
  struct Case {
    const char* json;
    NarrationPreferences expected;
  };
  // Numbers may come as text, and those out of range are clamped: 150 percent reads as 1.0 and -20
  // as 0. A leading space, a boolean, an array or null gives the default, as does 1e400, which
  // exceeds a double and is not clamped to 2.0. Story speed snaps to a step: 1.3 reads as 1.25,
  // and 0.625, halfway between 0.5 and 0.75, takes the lower one.
  const std::vector<Case> cases{
      {"{}", defaults()},
      {R"({"voice_volume":150})", with([](auto& p) { p.voiceVolume = 1.0f; })},
      {R"({"voice_volume":-20})", with([](auto& p) { p.voiceVolume = 0.0f; })},
      {R"({"voice_volume":"35"})", with([](auto& p) { p.voiceVolume = 0.35f; })},
      {R"({"voice_volume":2.5e1})", with([](auto& p) { p.voiceVolume = 0.25f; })},
      {R"({"voice_volume":"loud"})", defaults()},
      {R"({"voice_volume":" 35"})", defaults()},
      {R"({"voice_volume":true})", defaults()},
      {R"({"voice_volume":[35]})", defaults()},
      {R"({"voice_volume":null})", defaults()},
      {R"({"voice_speed":3})", with([](auto& p) { p.voiceSpeed = 2.0f; })},
      {R"({"voice_speed":0.1})", with([](auto& p) { p.voiceSpeed = 0.5f; })},
      {R"({"voice_speed":"1.3"})", with([](auto& p) { p.voiceSpeed = 1.3f; })},
      {R"({"voice_speed":1e400})", defaults()},
      {R"({"story_playback_speed":1.1})", defaults()},
      {R"({"story_playback_speed":0.625})", with([](auto& p) { p.storyPlaybackSpeed = 0.5f; })},
      {R"({"story_playback_speed":"1.3"})", with([](auto& p) { p.storyPlaybackSpeed = 1.25f; })},
      {R"({"enabled":"True"})", with([](auto& p) { p.enabled = true; })},
      {R"({"enabled":1})", defaults()},
      {R"({"enabled":"yes"})", defaults()},
      {R"({"enabled":{"value":true}})", defaults()},
      {R"({"voice_enabled":false,"music_enabled":"FALSE","ambience_enabled":"fAlSe"})", with([](auto& p) {
         // These three switches default to on, so only a recognised false can show that letter
         // case is ignored. The number 0 in the next case is not taken as false.
         p.voiceEnabled = false;
         p.musicEnabled = false;
         p.ambienceEnabled = false;
       })},
      {R"({"voice_enabled":null,"music_enabled":0})", defaults()},
      {R"({"story_playback_mode":"tap_to_advance"})", with([](auto& p) { p.storyPlaybackMode = Mode::TapToAdvance; })},
      {R"({"story_playback_mode":"TAP_TO_ADVANCE"})", defaults()},
      {R"({"story_playback_mode":null})", defaults()},
      {R"({"story_playback_mode":["tap_to_advance"]})", defaults()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(NarrationPreferences::fromApiJson(object(c.json)), c.expected);
  }
}

TEST(NarrationPreferencesWrite, WritesEveryKeyInOrderWithinItsRange) {
  // Both speeds are 1.1, yet only the story speed snaps, to 1.0. The voice speed is written as
  // 1.1, without the extra digits that widening the float to a double would bring.
  const NarrationPreferences p{true, false, true, false, 0.8f, 1.1f, 1.1f, Mode::TapToAdvance};
  EXPECT_EQ(platform::json::writeJson(p.toApiJson()),
            R"({"enabled":true,"voice_enabled":false,"music_enabled":true,"ambience_enabled":false,)"
            R"("voice_volume":80,"voice_speed":1.1,"story_playback_speed":1.0,)"
            R"("story_playback_mode":"tap_to_advance"})");

  struct Case {
    float volume, voiceSpeed, storySpeed;
    std::int32_t percent;
    const char* voiceSpeedText;
    const char* storySpeedText;
  };
  // The volume is cut to whole percents, not rounded: 0.257 gives 25.7 and is written as 25.
  // Values past either end are clamped, so 1.7 becomes 100 and -0.3 becomes 0.
  const std::vector<Case> cases{
      {0.8f, 1.0f, 1.0f, 80, "1.0", "1.0"},
      {0.257f, 0.75f, 0.75f, 25, "0.75", "0.75"},
      {1.7f, 3.0f, 5.0f, 100, "2.0", "2.0"},
      {-0.3f, 0.1f, 0.1f, 0, "0.5", "0.5"},
      {kNaN, kNaN, kNaN, 0, "0.5", "0.5"},
      // 0.29f is 0.2899999916...: the product in single precision is 29, in double 28.99...
      {0.29f, 1.3f, 1.3f, 29, "1.3", "1.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << ", " << c.voiceSpeed << ", " << c.storySpeed);
    NarrationPreferences q = defaults();
    q.voiceVolume = c.volume;
    q.voiceSpeed = c.voiceSpeed;
    q.storyPlaybackSpeed = c.storySpeed;
    const JsonObject json = q.toApiJson();
    // Comparing the text of the value and not its number makes "1.0" differ from "1", so the
    // written form is pinned too.
    EXPECT_EQ(json.find("voice_volume")->primitiveText(), std::to_string(c.percent));
    EXPECT_EQ(json.find("voice_speed")->primitiveText(), c.voiceSpeedText);
    EXPECT_EQ(json.find("story_playback_speed")->primitiveText(), c.storySpeedText);
  }
}

TEST(NarrationPreferencesWrite, NormalisedKeepsTheSwitchesAndModeAndBringsNumbersIntoRange) {
  // 1.4 is 0.1 away from 1.5 but 0.15 away from 1.25, so the story speed goes up to 1.5.
  const NarrationPreferences raw{true, false, false, true, 1.7f, kNaN, 1.4f, Mode::TapToAdvance};
  const NarrationPreferences expected{true, false, false, true, 1.0f, 0.5f, 1.5f, Mode::TapToAdvance};
  EXPECT_EQ(raw.normalized(), expected);
  // Normalising a record that is already in range must change nothing.
  EXPECT_EQ(expected.normalized(), expected);
}

TEST(NarrationPreferencesWrite, ReadingBackGivesTheNormalisedRecordInWholePercents) {
  struct Case {
    NarrationPreferences written;
    NarrationPreferences read;
  };
  // 0.257 is written as 25 and read back as 0.25, so the part below a whole percent is lost. A
  // voice speed of 0.6 survives, while a story speed of 0.625 comes back as 0.5.
  const std::vector<Case> cases{
      {defaults(), defaults()},
      {{true, false, true, false, 0.257f, 3.0f, 1.1f, Mode::TapToAdvance},
       {true, false, true, false, 0.25f, 2.0f, 1.0f, Mode::TapToAdvance}},
      {{false, true, false, true, -1.0f, 0.6f, 0.625f, Mode::AdaptiveAuto},
       {false, true, false, true, 0.0f, 0.6f, 0.5f, Mode::AdaptiveAuto}},
  };
  for (const Case& c : cases) {
    // Goes through real text, so the writer and the parser take part in the round trip as well.
    const std::string text = platform::json::writeJson(c.written.toApiJson());
    SCOPED_TRACE(text);
    EXPECT_EQ(NarrationPreferences::fromApiJson(object(text)), c.read);
  }
}

using core::network::testing::ApiHarness;
// Loading and saving share this address and differ only in the HTTP method.
constexpr const char* kPreferencesUrl = "https://api.test/api/v1/me/preferences/cinematic";

TEST(SettingsNarrationPreferencesRepository, LoadsAndSavesTheServersObject) {
  ApiHarness h;
  SettingsNarrationPreferencesRepository repository{core::network::SettingsApi(h.client)};

  // Mixes loose forms with an unknown key, which must be ignored; the members left out take their
  // defaults.
  h.answerData(R"({"enabled":"TRUE","voice_volume":"35","story_playback_mode":"tap_to_advance","other":1})");
  const NarrationPreferences loaded = h.loop.run(repository.load());
  EXPECT_EQ(h.last().method, platform::http::HttpMethod::Get);
  EXPECT_EQ(h.last().url, kPreferencesUrl);
  EXPECT_EQ(loaded, with([](auto& p) {
              p.enabled = true;
              p.voiceVolume = 0.35f;
              p.storyPlaybackMode = Mode::TapToAdvance;
            }));

  // The answer is not read, so one that says something else changes nothing.
  h.answerData(R"({"voice_volume":5})");
  // The caller passes values out of range on purpose: the body must carry 100 for 1.2, 0.5 for 0.2
  // and 1.5 for 1.6.
  h.loop.run(repository.save({false, true, false, true, 1.2f, 0.2f, 1.6f, Mode::AdaptiveAuto}));
  EXPECT_EQ(h.last().method, platform::http::HttpMethod::Put);
  EXPECT_EQ(h.last().url, kPreferencesUrl);
  EXPECT_EQ(h.last().body, R"({"enabled":false,"voice_enabled":true,"music_enabled":false,"ambience_enabled":true,)"
                           R"("voice_volume":100,"voice_speed":0.5,"story_playback_speed":1.5,)"
                           R"("story_playback_mode":"adaptive_auto"})");
}

TEST(SettingsNarrationPreferencesRepository, PassesFailuresOnUnchanged) {
  ApiHarness h;
  SettingsNarrationPreferencesRepository repository{core::network::SettingsApi(h.client)};
  // Set once, this answer serves both the load and the save below.
  h.answer(R"({"success":false,"error":{"code":"UNAUTHORIZED","message":"signed out"}})", 401);
  // Takes any task, since load and save return different types. Only an ApiException becomes a
  // code; another exception would escape and fail the test.
  const auto code = [&](auto call) {
    try {
      h.loop.run(std::move(call));
    } catch (const core::network::ApiException& e) {
      return e.code();
    }
    return std::string("no failure");
  };
  EXPECT_EQ(code(repository.load()), "UNAUTHORIZED");
  EXPECT_EQ(code(repository.save(defaults())), "UNAUTHORIZED");
  // Data that is not an object is an undecodable answer, not a set of defaults.
  h.answerData("[1]");
  EXPECT_NE(code(repository.load()), "no failure");
}

}  // namespace
}  // namespace talvora::feature::session
