// The pure rules of the stage: what the caption, the bar and the picture show for a state.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "feature/session/playback/story_text.hpp"
#include "mobile/shared-ios/screens/stage/ios_story_playback_stage.hpp"
#include "platform/text/case.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::shared::ios {

using feature::session::ProvisionalSceneBlock;
using feature::session::SessionUiState;
using feature::session::StoryCue;
using feature::session::StoryStageProjection;

namespace {

bool isBlank(std::string_view text) { return platform::text::isBlank(text, platform::text::kUnicodeWhiteSpace); }

// A sum can overflow only when both numbers have the same sign, so the sign of b tells which limit
// was passed: the maximum plus 1 stays the maximum.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Here the sign works the other way: taking away a negative number can only overflow upwards, so 5
// minus the minimum gives the maximum.
std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// True for UTF-8 bytes of the form 10xxxxxx: 0xA9 gives 0x80 and matches, while the lead byte 0xC3
// gives 0xC0 and does not.
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string_view provisionalTextWindow(std::string_view text) {
  // Counted back from the end, so the cost stays bounded however long the block grows.
  std::size_t start = text.size();
  std::size_t units = 0;
  // The limit is tested before each step, so units may end at 513: at 511 a four-byte sequence is
  // still taken whole. For 600 ASCII characters the walk stops with start at 88.
  while (start > 0 && units < kProvisionalTextWindow) {
    std::size_t lead = start - 1;
    // A sequence has at most three continuation bytes, so the walk goes back no further even in
    // malformed text, and lead never passes the first byte.
    for (int i = 0; i < 3 && lead > 0 && isContinuation(static_cast<unsigned char>(text[lead])); ++i) --lead;
    // A four-byte sequence is a surrogate pair: when only its low half fits, the window
    // takes the whole pair.
    units += static_cast<unsigned char>(text[lead]) >= 0xF0 ? 2 : 1;
    start = lead;
  }
  // The result is a view into the caller's text and is valid only as long as that text is.
  return text.substr(start);
}

std::optional<StoryCue> provisionalStoryCue(const SessionUiState& state) {
  if (!state.interaction.turnInFlight || state.interaction.pendingRetry) return std::nullopt;
  // Blocks need not arrive in index order, so all are looked at; of two with the same index the
  // first is kept.
  const ProvisionalSceneBlock* newest = nullptr;
  for (const ProvisionalSceneBlock& block : state.transcript.provisionalSceneBlocks) {
    if (isBlank(block.text)) continue;
    if (!newest || block.index > newest->index) newest = &block;
  }
  if (!newest) return std::nullopt;

  std::vector<feature::session::TextPieceView> pieces;
  feature::session::appendStoryTextPieces(provisionalTextWindow(newest->text), pieces);
  if (pieces.empty()) return std::nullopt;
  // Only the last piece is read, so only it is cut further.
  std::vector<feature::session::TextPieceView> cut;
  std::vector<std::size_t> scratch;
  feature::session::appendSplitLongPiece(pieces.back(), cut, scratch);
  if (cut.empty()) return std::nullopt;

  // A block without an id is named by its index, such as "block-3", so the cue keeps one id while
  // its text grows.
  const std::string key = isBlank(newest->blockId) ? "block-" + std::to_string(newest->index) : newest->blockId;
  return StoryCue{.id = "provisional:" + key,
                  .blockId = key,
                  .blockIndex = newest->index,
                  .type = newest->type,
                  .speaker = newest->speaker,
                  .speakerId = newest->speakerId,
                  .emotion = newest->emotion,
                  .text = std::string(cut.back().text),
                  .durationMs = 0,
                  .paragraphEnd = false};
}

StoryStageProjection stageProjection(const SessionUiState& state) {
  return feature::session::storyStageProjection(state.playback, provisionalStoryCue(state));
}

StageBarControls stageBarControls(const SessionUiState& state, const StoryStageProjection& projection) {
  const auto& playback = state.playback;
  const feature::session::StoryPlaybackControls controls = feature::session::storyPlaybackControls(playback);
  // A provisional caption disables all three buttons at once, whatever the playback underneath
  // would allow.
  const bool live = !projection.provisional;
  return {.playback = controls,
          .previousEnabled = live && playback.cueIndex > 0,
          .playPauseEnabled = live && controls.primaryEnabled,
          .nextEnabled = live && playback.activeCue() != nullptr && !playback.completed};
}

std::int64_t stageClockMs(const SessionUiState& state) {
  const auto& playback = state.playback;
  if (state.interaction.turnInFlight || playback.cues.empty()) return 0;
  std::int64_t total = 0;
  if (playback.completed) {
    for (const StoryCue& cue : playback.cues) total = saturatingAdd(total, cue.durationMs);
    return total;
  }
  // A negative index becomes 0 before the cast, which would otherwise turn -1 into a huge number;
  // the upper limit keeps the loop inside the cues.
  const std::size_t k =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(playback.cueIndex, 0)), playback.cues.size());
  for (std::size_t i = 0; i < k; ++i) total = saturatingAdd(total, playback.cues[i].durationMs);
  // Adds the part of the active cue already told. With cues of 2000 and 3000, index 1 and 1000
  // remaining, the clock is 2000 + 2000 = 4000.
  if (const StoryCue* cue = playback.activeCue()) {
    const std::int64_t d = cue->durationMs;
    // std::clamp needs a lower bound no greater than the upper, hence the test of d. A remaining
    // time longer than the cue counts as nothing told yet.
    if (d > 0) total = saturatingAdd(total, std::clamp<std::int64_t>(saturatingSub(d, playback.remainingMs), 0, d));
  }
  return total;
}

ui::Color lightingTint(const std::optional<std::string>& lighting) {
  constexpr ui::Color kDefault(0xFF0B0A10u);
  if (!lighting) return kDefault;
  // Only letter case is evened out: a word with spaces around it matches nothing below and gets
  // the default.
  const std::string word = platform::text::toLowerUnicode(*lighting);
  if (word == "moonlit") return ui::Color(0xFF18294Fu);
  if (word == "candlelit") return ui::Color(0xFF472A1Eu);
  if (word == "storm" || word == "dramatic") return ui::Color(0xFF11131Cu);
  if (word == "bright") return ui::Color(0xFF514B60u);
  return kDefault;
}

std::optional<std::string> stageSceneImage(const SessionUiState& state) {
  if (state.media.turnAudio.sceneImageUrl) return state.media.turnAudio.sceneImageUrl;
  for (const auto& portrait : state.media.scene->portraits) {
    if (portrait.imageUrl && !isBlank(*portrait.imageUrl)) return portrait.imageUrl;
  }
  return std::nullopt;
}

std::string playbackSpeedText(float speed) {
  char buffer[64];
  // The shortest form that reads back as the same float; a whole speed has no point.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, speed, std::chars_format::fixed);
  if (error != std::errc()) return std::to_string(speed);
  // to_chars writes no terminating zero, so the end pointer sets the length.
  return std::string(buffer, end);
}

float nextPlaybackSpeed(float speed) {
  const auto& steps = feature::session::kPlaybackSpeedSteps;
  // Exact comparison works because multiples of 0.25 have exact float values.
  const auto found = std::find(steps.begin(), steps.end(), speed);
  // An unknown speed is treated as the first step, so the line below returns the second; from the
  // last of six steps, (5 + 1) % 6 leads back to the first.
  const std::size_t at = found == steps.end() ? 0 : static_cast<std::size_t>(found - steps.begin());
  return steps[(at + 1) % steps.size()];
}

}  // namespace talvora::shared::ios
