/*
 * Builds the JSON text of a player snapshot, about 1 MB, for the decoding benchmarks.
 * playerSnapshotJson creates one random source and one JSON writer and hands both by reference
 * through writeMessage to writeScene and writeCinematic. The text therefore depends on the order
 * of the draws as much as on the order of the writes: adding, removing or moving one draw changes
 * the random values after it. Each key must be followed by its value, and each begin call needs
 * its matching end call.
 */
#include "snapshot_fixture.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/json/json_writer.hpp"

namespace talvora::bench {

namespace pj = platform::json;

namespace {

// Fixed pseudo-random source, so every run parses the same text.
class Random {
 public:
  // Advances a 64-bit linear congruential generator, whose unsigned arithmetic wraps by design.
  // Only the top 31 bits are returned, because the low bits of such a generator repeat after short
  // periods.
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // The result lies between 0 and n - 1, so below(4) gives 0 to 3. A zero n would divide by zero.
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  // The fixed start value gives each new Random the same sequence, which makes repeated calls of
  // playerSnapshotJson agree byte for byte.
  std::uint64_t state_ = 0x5eed;
};

// The accented word puts multi-byte UTF-8 into the text, and the quoted word makes the writer
// escape. The size must match the list: with fewer words the array would end in empty views, which
// prose would then pick.
constexpr std::array<std::string_view, 24> kWords = {"lantern", "harbour", "whisper", "the",    "of",      "and",
                                                     "glass",   "storm",   "she",     "said",   "beneath", "copper",
                                                     "river",   "a",       "door",    "slowly", "café",    "\"no\"",
                                                     "night",   "ember",   "across",  "bridge", "silence", "map"};

// The first word has no separator and draws once; each later word draws twice, separator first.
// Six words thus use 11 draws. About one separator in 17 is a newline, which JSON must escape.
std::string prose(Random& r, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) {
    if (i) out += (r.below(17) == 0) ? "\n" : " ";
    out += kWords[r.below(kWords.size())];
  }
  out += '.';
  return out;
}

std::string hex(Random& r, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < digits; ++i) out += kHex[r.below(16)];
  return out;
}

void writeScene(pj::JsonWriter& w, Random& r, int index) {
  w.beginObject();
  w.key("schema_version");
  w.integer(1);
  w.key("blocks");
  w.beginArray();
  // Gives 3 to 6 blocks. Odd positions are dialogue, so even the shortest scene has one dialogue
  // block.
  const int blocks = 3 + static_cast<int>(r.below(4));
  for (int b = 0; b < blocks; ++b) {
    const bool dialogue = b % 2 == 1;
    w.beginObject();
    w.key("block_id");
    // Message 5 yields "m5-b0", "m5-b1" and so on. writeCinematic builds its block ids in the same
    // form, so the two must change together.
    w.string("m" + std::to_string(index) + "-b" + std::to_string(b));
    w.key("type");
    w.string(dialogue ? "dialogue" : "narration");
    w.key("text");
    w.string(prose(r, dialogue ? 28 : 80));
    if (dialogue) {
      w.key("speaker_id");
      w.string("char_" + std::to_string(r.below(6)));
      w.key("speaker");
      w.string("Mara Quill");
      w.key("emotion");
      // This draw and the speaker's happen only for dialogue, so a dialogue block shifts the
      // random sequence differently from a narration block.
      w.string(r.below(3) == 0 ? "surprised" : "neutral");
    }
    w.endObject();
  }
  w.endArray();
  w.key("interaction");
  w.beginObject();
  w.key("can_continue");
  w.boolean(false);
  w.key("decision_required");
  w.boolean(true);
  w.key("stop_reason");
  w.string("choice_required");
  w.endObject();
  w.endObject();
}

void writeCinematic(pj::JsonWriter& w, Random& r, int index) {
  w.beginObject();
  w.key("visual");
  w.beginObject();
  w.key("layers");
  w.beginArray();
  for (int l = 0; l < 3; ++l) {
    w.beginObject();
    w.key("asset_id");
    w.string("bg_" + std::to_string(r.below(90)));
    w.key("depth");
    w.number(0.25 * l);
    w.key("opacity");
    // The layers get opacity 1.0, 0.875 and 0.75, and depth 0, 0.25 and 0.5. These steps are exact
    // in binary, so no rounding digits appear in the text.
    w.number(1.0 - 0.125 * l);
    w.endObject();
  }
  w.endArray();
  w.key("procedural_manifest");
  w.beginObject();
  w.key("schema_version");
  w.integer(1);
  w.key("scene_id");
  w.string("scene_" + std::to_string(index));
  w.key("seed");
  w.integer(r.next());
  w.key("seed_hex");
  // Sixteen digits drawn on their own, not the hex form of the seed above.
  w.string(hex(r, 16));
  w.key("composition");
  w.beginObject();
  // The first entry spells out std::pair because the list's element type is deduced from it; the
  // bare braces that follow have no type of their own.
  for (auto [k, v] :
       {std::pair{"lighting", "candlelit"}, {"weather", "fog"}, {"camera", "drift"}, {"transition", "fade"}}) {
    w.key(k);
    w.string(v);
  }
  w.endObject();
  w.key("nodes");
  w.beginArray();
  for (int n = 0; n < 8; ++n) {
    w.beginObject();
    w.key("id");
    w.string("node_" + std::to_string(n));
    w.key("type");
    w.string("prop");
    w.key("template_id");
    w.string("prop.artifact");
    w.key("z");
    w.integer(n * 10);
    w.key("bounds");
    w.beginArray();
    // Each bound is 0.0625, 0.125 or 0.1875, again exact in binary.
    for (int i = 0; i < 4; ++i) w.number(0.0625 * (1 + r.below(3)));
    w.endArray();
    w.key("palette");
    w.beginArray();
    w.string("#" + hex(r, 6));
    w.string("#" + hex(r, 6));
    w.endArray();
    w.key("parameters");
    w.beginObject();
    w.key("glow");
    w.number(0.5);
    w.key("style");
    w.string("worn");
    w.endObject();
    w.endObject();
  }
  w.endArray();
  w.key("cues");
  w.beginArray();
  // The cues name node_0 to node_3, which exist among the eight nodes, and block b0, which every
  // scene has. They start at 0, 1500, 3000 and 4500 ms.
  for (int c = 0; c < 4; ++c) {
    w.beginObject();
    w.key("kind");
    w.string(c == 0 ? "enter" : "focus");
    w.key("node_id");
    w.string("node_" + std::to_string(c));
    w.key("block_id");
    w.string("m" + std::to_string(index) + "-b0");
    w.key("at_ms");
    w.integer(c * 1500);
    w.endObject();
  }
  w.endArray();
  w.key("cost");
  w.beginObject();
  for (const char* k : {"image_video_requests", "additional_live_ai_requests", "frame_stream_bytes"}) {
    w.key(k);
    w.integer(0);
  }
  w.endObject();
  w.key("manifest_hash");
  // Random digits of the right length for the field, not a hash computed over the manifest.
  w.string(hex(r, 64));
  w.endObject();
  w.endObject();
  w.key("voice");
  w.beginObject();
  w.key("lines");
  w.beginArray();
  for (int l = 0; l < 5; ++l) {
    w.beginObject();
    w.key("block_id");
    w.string("m" + std::to_string(index) + "-b" + std::to_string(l));
    w.key("url");
    w.string("https://api.example.test/api/v1/voice/" + hex(r, 24) + ".mp3");
    w.key("duration_ms");
    // Gives 1000 to 9999 ms.
    w.integer(1000 + r.below(9000));
    w.endObject();
  }
  w.endArray();
  w.endObject();
  w.key("music");
  w.beginObject();
  w.key("track");
  w.string("ambient_harbour");
  w.key("volume");
  w.number(0.6);
  w.endObject();
  w.endObject();
}

void writeMessage(pj::JsonWriter& w, Random& r, int index) {
  // Every fourth message, starting with index 0, comes from the user: of 200 messages 50 are user
  // input and 150 are story beats.
  const bool story = index % 4 != 0;
  w.beginObject();
  w.key("message_id");
  w.string("msg_" + std::to_string(index));
  w.key("_id");
  w.string(hex(r, 24));
  w.key("role");
  w.string(story ? "assistant" : "user");
  w.key("content");
  // Only the chosen branch is evaluated, so a message draws words for one text, either 140 or 12
  // of them.
  w.string(story ? prose(r, 140) : prose(r, 12));
  w.key("message_type");
  w.string(story ? "scene" : "user_input");
  w.key("created_at");
  w.string("2024-05-01T12:00:00Z");
  if (story) {
    w.key("speaker");
    w.null();
    w.key("scene");
    writeScene(w, r, index);
    w.key("cinematic");
    writeCinematic(w, r, index);
    w.key("choice_meta");
    w.beginObject();
    w.key("choices");
    w.beginArray();
    for (int c = 0; c < 3; ++c) {
      w.beginObject();
      w.key("choice_id");
      w.string("c" + std::to_string(c));
      w.key("text");
      w.string(prose(r, 6));
      w.endObject();
    }
    w.endArray();
    w.key("allow_freeform");
    w.boolean(true);
    w.key("question");
    w.string("What do you do?");
    w.endObject();
  } else {
    w.key("action_meta");
    w.beginObject();
    w.key("source");
    w.string("typed");
    w.endObject();
  }
  w.endObject();
}

}  // namespace

std::string playerSnapshotJson() {
  Random r;
  pj::JsonWriter w;
  w.beginObject();
  w.key("session");
  w.beginObject();
  w.key("session_id");
  w.string("sess_1");
  w.key("_id");
  w.string(hex(r, 24));
  w.key("story_id");
  w.string("story_9");
  w.key("status");
  w.string("active");
  w.endObject();
  w.key("messages");
  w.beginArray();
  // The count is tied to other places: "msg_199" below names the last message, which is a story
  // beat since 199 % 4 is 3, and BM_DecodeSnapshotRecords expects exactly 200 messages.
  for (int i = 0; i < 200; ++i) writeMessage(w, r, i);
  w.endArray();
  w.key("total");
  // A fixed figure, larger than the 200 messages written here; it does not follow the loop's
  // count.
  w.integer(412);
  w.key("turn_head");
  w.string("turn_" + hex(r, 12));
  w.key("latest_assistant_message_id");
  w.string("msg_199");
  w.key("playback_checkpoint");
  w.beginObject();
  w.key("assistant_message_id");
  w.string("msg_199");
  w.key("cue_id");
  w.string("cue_3");
  w.key("cue_index");
  w.integer(3);
  w.key("cue_elapsed_ms");
  w.integer(1250);
  w.key("revision");
  w.integer(7);
  w.endObject();
  w.key("playback_checkpoint_revision");
  w.integer(7);
  w.key("snapshot_revision");
  w.string("rev_" + hex(r, 8));
  w.endObject();
  return w.take();
}

}  // namespace talvora::bench
