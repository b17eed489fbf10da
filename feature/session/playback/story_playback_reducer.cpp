/*
 * Applies one action to a copy of the playback state and returns the result, without a timer or
 * voice of its own. Frames come in real milliseconds and are scaled by the speed to story
 * milliseconds, the unit of cue durations and remaining time. Stepping, by button, clock or voice
 * end, goes through two shared helpers that set the position together with the flags depending on
 * it. Adopting a checkpoint uses the same seek, then lays the stored position over it.
 */
#include "feature/session/playback/story_playback_reducer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/base/overloaded.hpp"
#include "platform/text/number_convert.hpp"

namespace talvora::feature::session {
namespace {

using State = StoryPlaybackState;
using Action = StoryPlaybackAction;

// Nearest integer, a half going up, saturating. floor(x + 0.5) is exact in double for
// every float x.
std::int64_t roundHalfUp(float x) {
  return platform::text::saturatingToInt64(std::floor(static_cast<double>(x) + 0.5));
}

// At speed 1.5, a frame of 16 real milliseconds is worth 24 story milliseconds.
std::int64_t storyMs(std::int64_t realMs, float speed) { return roundHalfUp(static_cast<float>(realMs) * speed); }

std::int64_t realMs(std::int64_t storyMs, float speed) { return roundHalfUp(static_cast<float>(storyMs) / speed); }

bool adaptive(const State& s) { return s.preferences.mode == StoryPlaybackMode::AdaptiveAuto; }

// Needs at least one cue: with none, the unsigned subtraction would wrap around.
std::size_t lastIndex(const State& s) { return s.cues.size() - 1; }

// Shows a cue from its start.
void seek(State& s, std::int64_t index) {
  if (s.cues.empty()) return;
  // Clamping makes a step back from the first cue show that cue again from its start.
  const auto clamped =
      static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(lastIndex(s))));
  s.cueIndex = static_cast<std::int32_t>(clamped);
  s.remainingMs = s.cues[clamped].durationMs;
  // Must be read before the flag is cleared below. Stepping back from a finished scene thus shows
  // the cue paused until a Resume.
  s.paused = s.paused || s.completed;  // completion had already stopped the clock
  s.completed = false;
  s.inPostCueHold = false;
  s.audioClockBlockId.reset();
}

// Leaves the cue on stage: the next cue, the closing hold, or completion.
void next(State& s) {
  if (s.cues.empty() || s.completed) return;
  if (s.cueIndex >= 0 && static_cast<std::size_t>(s.cueIndex) < lastIndex(s)) {
    seek(s, static_cast<std::int64_t>(s.cueIndex) + 1);
    return;
  }
  // The flag lets the hold begin once. With a hold of 800 ms, the first call on the last cue sets
  // 800 remaining and the second completes the scene. The index does not move, so the last cue
  // stays on stage meanwhile.
  if (!s.inPostCueHold && s.postCueHoldMs >= 1) {
    s.inPostCueHold = true;
    s.remainingMs = s.postCueHoldMs;
    s.audioClockBlockId.reset();
    return;
  }
  s.playing = false;
  s.completed = true;
  s.remainingMs = 0;
  s.inPostCueHold = false;
  s.audioClockBlockId.reset();
}

// A block's last cue waits for that block's voice, unless the closing hold runs.
bool waitsForVoice(const State& s) {
  if (s.inPostCueHold || !s.audioClockBlockId) return false;
  const StoryCue* cue = s.activeCue();
  if (!cue || *s.audioClockBlockId != cue->blockId) return false;
  const auto following = static_cast<std::size_t>(s.cueIndex) + 1;
  // The cue is its block's last when no cue follows or the following one belongs to another block.
  return following >= s.cues.size() || s.cues[following].blockId != cue->blockId;
}

// A long frame passes several cues: the surplus story time of each is turned back into
// real time at the current speed and spent on the next, until a cue keeps time left, a
// voice wait begins or the scene completes.
void advance(State& s, std::int64_t elapsedRealMs) {
  while (s.playing && !s.completed && elapsedRealMs >= 1) {
    const std::int64_t t = storyMs(elapsedRealMs, s.preferences.speed);
    // A cue whose time is used up exactly does not pass this test and is left within the same
    // frame.
    if (s.remainingMs > t) {
      s.remainingMs -= t;
      return;
    }
    if (waitsForVoice(s)) {
      // The clock still counts as playing with nothing remaining, which is the state in which the
      // end of the voice moves on. Further frames come back to this point and change nothing.
      s.remainingMs = 0;  // the surplus is dropped
      return;
    }
    // With 100 ms left, a 200 ms frame at speed 1.5 is worth 300, leaving a surplus of 200. That
    // is 133 real milliseconds, worth 200 again after rounding, so a next cue of 2000 ms keeps
    // 1800.
    const std::int64_t surplus = t - s.remainingMs;
    s.remainingMs = 0;
    next(s);
    if (surplus < 1) return;
    elapsedRealMs = realMs(surplus, s.preferences.speed);
  }
}

void load(State& s, const Action::Load& action) {
  std::vector<StoryCue> cues = buildStoryCues(action.scene);
  if (cues.empty()) {
    s.cues = {};
    s.cueIndex = -1;
    s.completed = true;
    return;
  }
  // Read before the list is moved into the state below.
  const std::int64_t firstDuration = cues.front().durationMs;
  const auto count = static_cast<std::int32_t>(cues.size());
  s.preferences = s.preferences.normalized();
  s.cues = std::move(cues);
  // A fresh scene starts at its first cue, with the clock running in adaptive mode. One already
  // seen shows its last cue as completed, with no time left.
  s.cueIndex = action.fresh ? 0 : count - 1;
  s.playing = action.fresh && adaptive(s);
  s.paused = false;
  s.completed = !action.fresh;
  s.remainingMs = action.fresh ? firstDuration : 0;
  // Zero means no hold: the last cue then leads straight to completion.
  s.postCueHoldMs = std::max<std::int64_t>(action.postCueHoldMs, 0);
  s.inPostCueHold = false;
  s.audioClockBlockId.reset();
  s.transcriptOpen = false;
}

}  // namespace

StoryPlaybackState StoryPlaybackReducer::reduce(StoryPlaybackState state, const StoryPlaybackAction& action) {
  State& s = state;
  std::visit(platform::base::overloaded{
                 [&s](const Action::Load& a) { load(s, a); },
                 [&s](const Action::Advance& a) { advance(s, a.elapsedRealMs); },
                 [&s](const Action::Pause&) {
                   s.playing = false;
                   s.paused = true;
                 },
                 [&s](const Action::Resume&) {
                   // A completed scene is left through Previous or a new Load, not by resuming.
                   if (s.completed) return;
                   s.playing = adaptive(s);
                   s.paused = false;
                 },
                 [&s](const Action::Previous&) { seek(s, static_cast<std::int64_t>(s.cueIndex) - 1); },
                 [&s](const Action::Next&) { next(s); },
                 [&s](const Action::SkipScene&) {
                   if (s.cues.empty()) return;
                   // Goes straight to the end, passing over the closing hold and any wait for a
                   // voice.
                   s.cueIndex = static_cast<std::int32_t>(lastIndex(s));
                   s.playing = false;
                   s.completed = true;
                   s.remainingMs = 0;
                   s.inPostCueHold = false;
                   s.audioClockBlockId.reset();
                 },
                 [&s](const Action::SetSpeed& a) {
                   // Remaining time is kept in story milliseconds, so a new speed needs no
                   // rescaling of the current cue.
                   s.preferences = StoryPlaybackPreferences{a.speed, s.preferences.mode}.normalized();
                 },
                 [&s](const Action::SetMode& a) {
                   s.preferences.mode = a.mode;
                   // Switching to adaptive mode starts the clock unless the reader has paused or
                   // the scene is over; switching to tap mode stops it.
                   s.playing = adaptive(s) && !s.paused && !s.completed;
                 },
                 [&s](const Action::AudioStarted& a) {
                   const StoryCue* cue = s.activeCue();
                   // A start reported late, for a block already left, must not hold the current
                   // cue.
                   if (cue && cue->blockId == a.blockId) s.audioClockBlockId = a.blockId;
                 },
                 [&s](const Action::AudioEnded& a) {
                   if (!s.audioClockBlockId || *s.audioClockBlockId != a.blockId) return;
                   s.audioClockBlockId.reset();
                   // Nothing remaining means that the voice alone kept the cue on stage. With time
                   // left, the cue plays on and ends by the clock.
                   if (s.playing && s.remainingMs == 0) next(s);
                 },
                 [&s](const Action::OpenTranscript&) {
                   s.playing = false;
                   s.paused = true;
                   s.transcriptOpen = true;
                 },
                 [&s](const Action::CloseTranscript&) {
                   s.playing = false;
                   s.paused = true;
                   s.transcriptOpen = false;
                 },
             },
             static_cast<const StoryPlaybackAction::variant&>(action));
  return state;
}

std::optional<StoryPlaybackState> adoptCheckpoint(StoryPlaybackState state,
                                                  const core::model::PlaybackCheckpointDto& checkpoint) {
  State& s = state;
  if (s.cues.empty()) return std::nullopt;
  const auto& cues = s.cues.items();
  const auto byId =
      std::find_if(cues.begin(), cues.end(), [&](const StoryCue& cue) { return cue.id == checkpoint.cueId; });
  // The id takes precedence; the stored index serves when no cue carries that id.
  const std::int64_t position = byId != cues.end() ? byId - cues.begin() : checkpoint.cueIndex;
  if (position < 0 || position >= static_cast<std::int64_t>(cues.size())) return std::nullopt;
  const bool lastCue = position + 1 == static_cast<std::int64_t>(cues.size());
  // Completion belongs to the last cue, so a completed checkpoint on an earlier one does not fit
  // this scene.
  if (checkpoint.completed && !lastCue) return std::nullopt;

  // Comes first, because it sets the remaining time and the paused and completed flags that the
  // stored values then replace.
  seek(s, position);
  const std::int64_t duration = std::max<std::int64_t>(cues[static_cast<std::size_t>(position)].durationMs, 0);
  // The stored time may exceed the cue's duration: 2500 against 2000 becomes 2000, leaving
  // nothing. A stored 500 leaves 1500.
  const std::int64_t elapsed = std::clamp<std::int64_t>(checkpoint.cueElapsedMs, 0, duration);
  s.completed = checkpoint.completed;
  s.remainingMs = checkpoint.completed ? 0 : duration - elapsed;
  s.paused = !checkpoint.completed && checkpoint.paused;
  s.playing = !checkpoint.completed && !checkpoint.paused && adaptive(s);
  s.transcriptOpen = false;
  return state;
}

}  // namespace talvora::feature::session
