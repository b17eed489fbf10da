/*
 * Builds the next session state from a turn's answer and leaves the state it was given unchanged.
 * answered copies that state, starts the interaction part afresh, then fills transcript, media,
 * playback and progression, with portraits, audio and playback reading the optional cinematic
 * object. Cinematic members read here that are missing or of the wrong kind count as absent, so a
 * partial object still gives a usable scene. invalid makes the counterpart for a rejected answer.
 * The reducer holds only the media base URL, so one instance can serve many calls.
 */
#include "feature/session/engine/turn_result_reducer.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "feature/session/engine/blank_text.hpp"
#include "feature/session/playback/story_playback_reducer.hpp"
#include "platform/text/number_convert.hpp"

namespace talvora::feature::session {
namespace {

using platform::json::JsonElement;

constexpr std::string_view kVoicePath = "/api/v1/voice/synthesized/";

// Folds an empty string into nothing, so that callers can treat empty and missing members alike.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  return text && !text->empty() ? std::move(text) : std::nullopt;
}

std::optional<std::string> nonEmptyText(const JsonElement& object, std::string_view key) {
  return nonEmpty(memberText(object, key));
}

// A member of another kind counts as missing: an array under "scene", for instance, is passed over
// and the previous music stays.
std::optional<JsonElement> objectMember(const JsonElement& object, std::string_view key) {
  auto member = object.find(key);
  return member && member->isObject() ? member : std::nullopt;
}

// Exactly 32 hexadecimal digits, of either case.
bool isVoiceKey(std::string_view key) {
  return key.size() == 32 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// An optional sign and decimal digits, within the 64-bit range.
std::optional<std::int64_t> signedDigits(std::string_view text) {
  // One leading plus is removed here, and a digit must follow it; without that check "+-5" would
  // go on as "-5" and be read as a negative number.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  return platform::text::parseInt64(text);
}

std::int64_t postCueHoldMs(const std::optional<JsonElement>& cinematic) {
  if (!cinematic) return 0;
  const auto pacing = objectMember(*cinematic, "pacing");
  // The flag is compared as text, so the boolean true and the string "true" both switch the pause
  // on, while "True" does not.
  if (!pacing || memberText(*pacing, "dramatic_pause") != "true") return 0;
  const auto pause = memberText(*pacing, "pause_after_ms");
  const auto ms = pause ? signedDigits(*pause) : std::nullopt;
  // Unreadable text and negative values both mean no hold: "+1500" gives 1500, "-200" gives 0.
  return ms ? std::max<std::int64_t>(*ms, 0) : 0;
}

}  // namespace

std::optional<std::string> memberText(const JsonElement& object, std::string_view key) {
  const auto member = object.find(key);
  if (!member) return std::nullopt;
  const auto text = member->primitiveText();
  // Copied into an owned string, so the result does not depend on the local member.
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::vector<ScenePortrait> TurnResultReducer::portraits(const std::optional<JsonElement>& cinematic) const {
  if (!cinematic) return {};
  // Parsing against an empty scene keeps the current characters out; answered passes the current
  // scene instead when it builds the whole stage.
  return parseCinematicScene(cinematic, CinematicScene{}).portraits;
}

StoryPlaybackState TurnResultReducer::playback(const StoryPlaybackState& current, const StorySceneDto& scene,
                                               const std::optional<JsonElement>& cinematic, bool fresh) const {
  return StoryPlaybackReducer::reduce(
      current, StoryPlaybackAction::Load{.scene = scene, .postCueHoldMs = postCueHoldMs(cinematic), .fresh = fresh});
}

// An element without a block id gives no line, even if it has a URL. The element's own voice_url
// wins; voice_key is consulted only when that is missing or empty, and it must be well formed
// because it becomes part of the path.
std::optional<VoicePlaybackLine> TurnResultReducer::voiceLine(const JsonElement& element) const {
  if (!element.isObject()) return std::nullopt;
  auto blockId = nonEmptyText(element, "block_id");
  if (!blockId) return std::nullopt;
  auto url = nonEmptyText(element, "voice_url");
  if (!url) {
    const auto key = memberText(element, "voice_key");
    if (!key || !isVoiceKey(*key) || !mediaBaseUrl_) return std::nullopt;
    // All trailing slashes go, because kVoicePath begins with its own; a base that kept one would
    // give a double slash in the middle of the URL.
    std::string_view base = *mediaBaseUrl_;
    while (base.ends_with('/')) base.remove_suffix(1);
    url = std::string(base).append(kVoicePath).append(*key);
  }
  return VoicePlaybackLine(std::move(*url), memberText(element, "voice_request_id").value_or(""),
                           memberText(element, "voice_cache_hint").value_or("unknown"), std::move(*blockId));
}

TurnAudio TurnResultReducer::audio(const std::optional<JsonElement>& cinematic, const TurnAudio& previous) const {
  // The version stays the same on this path, whereas an object, even an empty one, yields a new
  // version.
  if (!cinematic) return previous;

  std::vector<VoicePlaybackLine> voiceLines;
  if (const auto dialogue = cinematic->find("dialogue"); dialogue && dialogue->isArray()) {
    for (const JsonElement& element : dialogue->elements()) {
      // Unusable elements are skipped one by one; the remaining lines keep their order.
      if (auto line = voiceLine(element)) voiceLines.push_back(std::move(*line));
    }
  }

  std::optional<std::string> musicUrl, musicMood, ambienceUrl;
  std::vector<std::string> sfxUrls;
  if (const auto scene = objectMember(*cinematic, "scene")) {
    musicUrl = nonEmptyText(*scene, "music_url");
    musicMood = nonEmptyText(*scene, "music_mood");
    ambienceUrl = nonEmptyText(*scene, "ambience_url");
    if (const auto sfx = scene->find("sfx_urls"); sfx && sfx->isArray()) {
      for (const JsonElement& element : sfx->elements()) {
        const auto text = element.primitiveText();
        if (text && !text->empty()) sfxUrls.emplace_back(*text);
      }
    }
  }

  std::optional<std::string> sceneImageUrl;
  if (const auto frame = objectMember(*cinematic, "frame")) sceneImageUrl = nonEmptyText(*frame, "image_url");

  std::optional<std::string> videoUrl;
  if (const auto visual = objectMember(*cinematic, "visual")) {
    if (const auto video = objectMember(*visual, "video")) videoUrl = nonEmptyText(*video, "video_url");
  }

  // Voice lines, effects and video belong to this scene alone, so they are replaced even when
  // nothing was found. Music, mood, ambience and image fall back to the previous value one at a
  // time: an object naming only a new mood changes the mood and keeps the old music.
  return TurnAudio{
      .voiceLines = std::move(voiceLines),
      .musicUrl = musicUrl ? std::move(musicUrl) : previous.musicUrl,
      .musicMood = musicMood ? std::move(*musicMood) : previous.musicMood,
      .ambienceUrl = ambienceUrl ? std::move(ambienceUrl) : previous.ambienceUrl,
      .sfxUrls = std::move(sfxUrls),
      .sceneImageUrl = sceneImageUrl ? std::move(sceneImageUrl) : previous.sceneImageUrl,
      .videoUrl = std::move(videoUrl),
      .version = nextVersion(previous.version),
  };
}

namespace {

// The first of "text", "summary", "title" that the entry has, read as text; a member that
// yields none adds nothing, and the later ones are not tried.
std::optional<std::string> journalText(const platform::json::JsonObject& entry) {
  for (const std::string_view key : {"text", "summary", "title"}) {
    if (entry.contains(key)) return memberText(entry, key);
  }
  return std::nullopt;
}

}  // namespace

TurnResultReducer::Result TurnResultReducer::answered(const SessionUiState& current,
                                                      const core::model::TurnResultDto& result, const std::string& key,
                                                      bool referralHintUsed) const {
  // Response and scene are dereferenced unchecked, so the caller must have established that both
  // exist.
  const core::model::TurnResponseBodyDto& response = *result.response;
  const StorySceneDto& scene = *response.scene;
  const std::optional<core::model::ProgressDto>& progress = result.progress;
  // Worked out once because it drives both the shown hint and referralHintConsumed; the caller has
  // to record the latter, or the next milestone would show the hint again.
  const bool hintNow = progress && (progress->chapterCompleted || progress->milestoneReached) && !referralHintUsed;
  const std::optional<JsonElement> cinematic =
      response.cinematic ? std::optional<JsonElement>(*response.cinematic) : std::nullopt;

  SessionUiState next = current;
  InteractionState& i = next.interaction;
  // Starting from a fresh value drops whatever the last turn left behind. pendingRetry must
  // therefore be read from current below, since i no longer holds it.
  i = InteractionState{};
  i.choices = SharedList<ChoiceDto>(response.choices);
  // Typed input is allowed exactly when the answer offers no choices.
  i.choiceAllowFreeform = response.choices.empty();
  i.pendingRetry = current.interaction.pendingRetry;
  i.canContinue = scene.interaction.canContinue;
  i.decisionRequired = scene.interaction.decisionRequired;
  i.sceneStopReason = scene.interaction.stopReason;

  next.transcript.entries =
      current.transcript.entries.appended(TranscriptEntry::Scene{key, scene, response.encounter, portraits(cinematic)});
  next.transcript.provisionalSceneBlocks = {};

  // Audio, stage and playback are each derived from current, so they build on the state before
  // this answer.
  next.media.turnAudio = audio(cinematic, current.media.turnAudio);
  next.media.scene = parseCinematicScene(cinematic, current.media.scene);
  next.playback = playback(current.playback, scene, cinematic, true);

  ProgressionState& p = next.progression;
  if (progress) {
    p.progressPercent = progress->percentage;
    // A blank label leaves the one already shown in place, while the percentage is always taken
    // over.
    if (!isBlankText(progress->chapterLabel)) p.progressLabel = progress->chapterLabel;
  }
  if (!result.journalEntries.empty()) {
    // The entries are copied out, extended and wrapped in a new list, leaving the list in current
    // as it was. Entries without usable text add nothing.
    std::vector<std::string> journal = current.progression.journal.items();
    for (const auto& entry : result.journalEntries) {
      if (auto text = journalText(entry)) journal.push_back(std::move(*text));
    }
    p.journal = SharedList<std::string>(std::move(journal));
  }
  // A cliffhanger without its own text shows the whole content, and an answer that is not a
  // cliffhanger clears the previous one.
  p.cliffhanger = response.isCliffhanger
                      ? std::optional<std::string>(response.cliffhangerText.value_or(response.content))
                      : std::nullopt;
  // Completion is sticky: once set, a later answer without progress, or with storyComplete false,
  // does not undo it.
  p.storyComplete = current.progression.storyComplete || (progress && progress->storyComplete);
  if (result.storyOutcome) p.storyOutcome = result.storyOutcome;
  if (hintNow) p.showReferralHint = true;
  return Result{.state = std::move(next), .accepted = true, .referralHintConsumed = hintNow};
}

// Works on a copy and changes only the error, the in-flight marks and the preview, so the player
// can choose again from the same choices.
TurnResultReducer::Result TurnResultReducer::invalid(const SessionUiState& state, std::exception_ptr cause) const {
  SessionUiState next = state;
  next.lifecycle.error = AppError::Unknown{std::move(cause)};
  next.interaction.selectedChoiceId.reset();
  next.interaction.turnInFlight = false;
  next.transcript.provisionalSceneBlocks = {};
  return Result{.state = std::move(next), .accepted = false, .referralHintConsumed = false};
}

}  // namespace talvora::feature::session
