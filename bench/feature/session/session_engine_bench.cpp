// The session engine's two hot paths: the state update that every drawn frame makes
// (one playback advance on a session with 50 transcript entries and a full stage), and
// the streamed preview taking the fragments of a long scene.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "feature/session/engine/session_player_controller.hpp"
#include "feature/session/engine/streamed_turn_preview.hpp"
#include "feature/session/playback/story_playback_reducer.hpp"
#include "platform/json/json_parser.hpp"

namespace talvora::feature::session {

// Puts a whole prepared state into a controller through updateState. The updater ignores the
// current state and returns a copy of the given one, which stays unchanged and can seed the
// controller again.
struct SessionPlayerControllerProbe {
  static void seed(SessionPlayerController& c, const SessionUiState& s) {
    c.updateState([&](const SessionUiState&) { return s; });
  }
};

namespace {

// Each scene has blocks b0 to b3, with dialogue at b1 and b3. Those are the block ids the speech
// in stage() refers to, so renaming blocks here would part the two. The number only varies the
// text.
StorySceneDto scene(int n) {
  StorySceneDto s;
  for (int b = 0; b < 4; ++b) {
    s.blocks.push_back({"b" + std::to_string(b), b % 2 ? "dialogue" : "narration",
                        "Scene " + std::to_string(n) +
                            ": the lamps along the quay flicker as the tide comes in. "
                            "Nobody answers; the wind carries the smell of tar and wet rope across the square.",
                        std::nullopt, std::nullopt, std::nullopt});
  }
  return s;
}

// A stage of three layers, two characters, speech and a procedural stage of a few nodes.
CinematicScene stage() {
  // The literal is parsed afresh on each call. fiftyEntrySession calls this once for each of its
  // 25 scene entries and once for the media, 26 times in all, so it belongs in the setup, outside
  // the timing.
  const auto cinematic = platform::json::parseJson(R"({
    "visual":{"background_layers":[{"image_url":"sky.png","z_index":0},{"image_url":"quay.png","z_index":1},
                                   {"image_url":"fog.png","z_index":2,"opacity":0.4}],
              "characters":[{"character_id":"mara","portrait_url":"mara.png","x":0.2},
                            {"character_id":"ilse","portrait_url":"ilse.png","x":0.8}],
              "overlays":[{"label":"Letter","x":0.4,"y":0.5}],
              "lighting":"dusk","weather":"fog",
              "procedural_manifest":{"schema_version":1,"scene_id":"harbour.night","seed":255,
                "seed_hex":"00000000000000ff",
                "composition":{"lighting":"moonlit","weather":"fog","camera":"drift","transition":"fade"},
                "nodes":[{"id":"ground","type":"terrain","template_id":"terrain.ground","z":-10,
                          "bounds":[0,0.6,1,0.4],"palette":["#223344"]},
                         {"id":"mara","type":"character","template_id":"character.silhouette","z":5,
                          "bounds":[0.1,0.2,0.2,0.7],"palette":["#000000"]}],
                "cues":[{"kind":"enter","node_id":"mara","block_id":"b1","at_ms":1000}],
                "cost":{"image_video_requests":0,"additional_live_ai_requests":0,"frame_stream_bytes":0},
                "manifest_hash":"0000000000000000000000000000000000000000000000000000000000000000"}},
    "dialogue":[{"speaker_id":"mara","emotion":"calm","block_id":"b1"},{"speaker_id":"ilse","block_id":"b3"}]})");
  return parseCinematicScene(cinematic, CinematicScene{});
}

// Fills the parts of the state a running session would hold: transcript, choices, journal, stage
// and playback. Even entries are user lines and odd ones scenes, 25 of each, with keys e0 to e49
// that stay unique.
SessionUiState fiftyEntrySession() {
  SessionUiState s;
  s.lifecycle.loading = false;
  s.lifecycle.sessionStatus = "active";
  std::vector<TranscriptEntry> entries;
  for (int i = 0; i < 50; ++i) {
    const std::string key = "e" + std::to_string(i);
    if (i % 2 == 0)
      entries.push_back(TranscriptEntry::User{key, "I follow the lantern light down to the water."});
    else
      entries.push_back(TranscriptEntry::Scene{key, scene(i), std::nullopt, stage().portraits});
  }
  s.transcript.entries = std::move(entries);
  s.interaction.choices = std::vector<ChoiceDto>{{.choiceId = "c1", .text = "Board the ferry"},
                                                 {.choiceId = "c2", .text = "Wait for the fog to lift"},
                                                 {.choiceId = "c3", .text = "Read the letter again"}};
  s.progression.journal = std::vector<std::string>{"Found the letter.", "Met the ferryman."};
  s.media.scene = stage();
  // The playback state comes from the reducer's own Load action instead of being filled in by
  // hand, so its cues agree with the scene. Number 51 lies outside the transcript's 0 to 49, which
  // gives the playing scene a text of its own.
  s.playback = StoryPlaybackReducer::reduce(s.playback, StoryPlaybackAction::Load{scene(51), 0, true});
  return s;
}

// Each pass advances the one controller by 1, so the state carries over from pass to pass, unlike
// in the reducer benchmarks, which start from the same state each time.
void BM_FrameAdvanceOnAFiftyEntrySession(benchmark::State& state) {
  SessionPlayerController controller("sess-1", nullptr, nullptr, std::nullopt, {});
  const SessionUiState start = fiftyEntrySession();
  SessionPlayerControllerProbe::seed(controller, start);
  int frames = 0;
  for (auto _ : state) {
    controller.advanceStoryPlayback(1);
    // The benchmark library picks the number of passes, which can far exceed what one scene lasts,
    // so the start state is put back after every 20000 frames. The clock is stopped meanwhile, as
    // replacing a state with 50 entries costs far more than a frame. Resetting the counter makes
    // the next reseed come after another 20000.
    if (++frames == 20000) {  // well before the scene's cues run out
      state.PauseTiming();
      SessionPlayerControllerProbe::seed(controller, start);
      frames = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_FrameAdvanceOnAFiftyEntrySession);

// 1000 fragments of a 10-block scene, block by block, through the holder's update.
void BM_StreamedPreviewOfAThousandDeltas(benchmark::State& state) {
  // Built once before the loop, so composing the ids and texts is not timed.
  std::vector<TurnStreamUpdate> updates;
  for (int i = 0; i < 1000; ++i) {
    // Fragments 0 to 99 go to block 0, 100 to 199 to block 1, and the last, 999, to block 9.
    const int block = i / 100;
    updates.push_back(TurnStreamUpdate::Delta{core::network::TurnStreamDelta{
        .blockIndex = block, .blockId = "b" + std::to_string(block), .text = "the tide co"}});
  }
  SessionUiState inFlight = fiftyEntrySession();
  inFlight.interaction.turnInFlight = true;
  for (auto _ : state) {
    // A new holder per pass keeps the provisional blocks of one pass out of the next; otherwise
    // the preview would grow with the number of passes. Filling the holder with the fifty-entry
    // state is part of the measured time.
    SessionStateHolder holder;
    holder.replace(inFlight);
    // applyStreamUpdate sees only this function, not the holder. It captures the holder by
    // reference, so it must not outlive the pass.
    const UpdateState update = [&](const StateFunction& f) { holder.update(f); };
    for (const auto& u : updates) applyStreamUpdate(u, update);
    benchmark::DoNotOptimize(holder.current().transcript.provisionalSceneBlocks.size());
  }
  // The 1000 matches the number of updates built above; change both together, or the rate per
  // fragment will be wrong.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StreamedPreviewOfAThousandDeltas)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvora::feature::session
