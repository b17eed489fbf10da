// Cue building over the largest scene the scene contract allows, against an ICU sentence
// break pass over the same text; and the per-frame reducer step.

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "feature/session/playback/story_cue.hpp"
#include "feature/session/playback/story_playback_reducer.hpp"
#include "platform/text/utf16.hpp"

namespace {

using namespace talvora::feature::session;
namespace text = talvora::platform::text;

// 18 blocks of mixed prose (English, dialogue with quotes, Japanese, emoji, combining
// marks), cut to exactly 12000 UTF-16 code units in all.
StorySceneDto largestScene() {
  // The mix covers characters of one to four UTF-8 bytes, an emoji with a skin tone modifier, and
  // an accent written as a separate combining mark.
  const std::vector<std::string> sentences = {
      "The lanterns along the quay flickered as the tide came in, and the ferryman counted his coins twice. ",
      "\"Are you certain?\" she asked, glancing at the map. \"The river road floods after midnight!\" ",
      "Nobody answered; the wind carried the smell of tar and wet rope across the square.\n\n",
      "雨が静かに降り続いていた。誰も口を開かなかった。 ",
      "He smiled 👍🏽 and raised the cup — café au lait, the e\u0301 written the old way… ",
      "Three bells. Then silence. Then, far away, a dog barking at nothing in particular. ",
  };
  StorySceneDto scene;
  // Integer division gives 666 units per block. Seventeen blocks take 11322, and the last takes
  // the remaining 678, which brings the sum to exactly 12000.
  const std::size_t perBlock = 12000 / 18;
  for (int b = 0; b < 18; ++b) {
    std::string body;
    // Starting at sentence b makes neighbouring blocks begin differently. The body grows to at
    // least 866 units, more than the longest cut of 678, so the cut below always has enough text.
    for (std::size_t i = b; text::utf16Length(body) < perBlock + 200; ++i) body += sentences[i % sentences.size()];
    const std::size_t units = b == 17 ? 12000 - perBlock * 17 : perBlock;
    scene.blocks.push_back({"b" + std::to_string(b), b % 3 == 1 ? "dialogue" : "narration",
                            text::takeUtf16(body, units), std::nullopt, std::nullopt, std::nullopt});
  }
  return scene;
}

// Both benchmarks report their throughput over this UTF-8 size, although ICU reads UTF-16, so
// their rates compare directly.
std::size_t utf8Bytes(const StorySceneDto& scene) {
  std::size_t bytes = 0;
  for (const auto& block : scene.blocks) bytes += block.text.size();
  return bytes;
}

void BM_BuildStoryCues(benchmark::State& state) {
  const StorySceneDto scene = largestScene();
  std::size_t cues = 0;
  for (auto _ : state) {
    auto built = buildStoryCues(scene);
    // The count is the same in each pass, so keeping the last one is enough for the counter.
    cues = built.size();
    benchmark::DoNotOptimize(built);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8Bytes(scene)));
  state.counters["cues"] = static_cast<double>(cues);
}
BENCHMARK(BM_BuildStoryCues)->Unit(benchmark::kMicrosecond);

// The reference: ICU's sentence boundaries over the same blocks (already in UTF-16).
void BM_IcuSentenceBreakReference(benchmark::State& state) {
  const StorySceneDto scene = largestScene();
  std::vector<icu::UnicodeString> blocks;
  for (const auto& block : scene.blocks) blocks.push_back(icu::UnicodeString::fromUTF8(block.text));
  UErrorCode status = U_ZERO_ERROR;
  // The status must hold success on entry, because ICU calls do nothing when handed a failure
  // code. The root locale keeps the result independent of the machine's language settings, and the
  // returned iterator belongs to the caller, hence the unique_ptr.
  std::unique_ptr<icu::BreakIterator> breaker(
      icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    state.SkipWithError("no sentence break iterator");
    return;
  }
  std::size_t boundaries = 0;
  for (auto _ : state) {
    // Reset in each pass, so the counter shows the boundaries of one pass and not a sum that grows
    // with the iterations.
    boundaries = 0;
    for (const auto& block : blocks) {
      // The iterator keeps a reference to the string, so the blocks must stay alive and unchanged
      // while it walks them.
      breaker->setText(block);
      // first() returns position 0, which counts as a boundary too, so a block of five sentences
      // adds six.
      for (int32_t p = breaker->first(); p != icu::BreakIterator::DONE; p = breaker->next()) ++boundaries;
    }
    benchmark::DoNotOptimize(boundaries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8Bytes(scene)));
  state.counters["boundaries"] = static_cast<double>(boundaries);
}
BENCHMARK(BM_IcuSentenceBreakReference)->Unit(benchmark::kMicrosecond);

// Twelve blocks of five short sentences give 60 cues, one per sentence. The state is then taken
// through the start of audio for the first block, so the benchmarks step a playback with sound
// under way.
StoryPlaybackState sixtyCuePlayback() {
  StorySceneDto scene;
  for (int b = 0; b < 12; ++b) {
    scene.blocks.push_back(
        {"b" + std::to_string(b), "narration",
         "The door creaked. A draught crossed the hall. Someone coughed. The candle bent. Nobody moved.", std::nullopt,
         std::nullopt, std::nullopt});
  }
  auto s = StoryPlaybackReducer::reduce(StoryPlaybackState{}, StoryPlaybackAction::Load{scene, 1200, true});
  return StoryPlaybackReducer::reduce(s, StoryPlaybackAction::AudioStarted{"b0"});
}

// One display frame: the controller hands the current state in and keeps the result.
void BM_ReducerAdvanceFrame(benchmark::State& state) {
  const StoryPlaybackState start = sixtyCuePlayback();
  // Changing the sentences or the block count trips this check. No return is needed: after
  // SkipWithError the timing loop runs no passes.
  if (start.cues.size() != 60) state.SkipWithError("expected 60 cues");
  const StoryPlaybackAction frame = StoryPlaybackAction::Advance{16};
  for (auto _ : state) {
    // Each pass reduces the same start state and drops the result, so the work stays equal and the
    // playback cannot run to its end however many passes are made.
    StoryPlaybackState next = StoryPlaybackReducer::reduce(start, frame);
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_ReducerAdvanceFrame)->Unit(benchmark::kNanosecond);

// A frame that ends the cue on stage and moves to the next one.
void BM_ReducerAdvanceFramePassingACue(benchmark::State& state) {
  StoryPlaybackState start = StoryPlaybackReducer::reduce(sixtyCuePlayback(), StoryPlaybackAction::Next{});
  // With 10 ms left, a step of 16 ms outlasts the cue by 6 ms, so each pass takes the path that
  // changes cues. The value must stay below the step, or this would measure an ordinary frame.
  start.remainingMs = 10;
  const StoryPlaybackAction frame = StoryPlaybackAction::Advance{16};
  for (auto _ : state) {
    StoryPlaybackState next = StoryPlaybackReducer::reduce(start, frame);
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_ReducerAdvanceFramePassingACue)->Unit(benchmark::kNanosecond);

}  // namespace
