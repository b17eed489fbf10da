/*
 * Drives the event stream reader at two levels: TurnSseParser, which turns lines into frames and
 * enforces size limits, and consumeTurnEventStream, which applies the order of a turn and returns
 * its verdict or throws. Small builders assemble wire text, cutBody splits it into chunks, and
 * consume() plays the chunks on a virtual clock and gathers the result in an Outcome. A valid turn
 * has at most one manifest, then prose, exactly one verdict, and a done frame whose status
 * matches. forEveryCut repeats a check over many chunkings and all three line endings.
 */
#include "core/network/turn_stream.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/network/api_exception.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/job.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/json/json_writer.hpp"
#include "tests/core/network/scripted_body.hpp"

namespace talvora::core::network {
namespace {

using platform::async::testing::VirtualTimeLoop;
using testing::BodyChunk;
using testing::Cut;
using testing::ScriptedBody;

// Both hashes are well formed, 64 lower-case hexadecimal digits, so swapping them tests agreement
// and not format.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kOtherHash = std::string(64, 'e');

// Builds one frame; the empty line at the end is what dispatches it. The data must not contain a
// line feed, which would start a new field.
std::string frame(std::string_view event, std::string_view data) {
  return "event: " + std::string(event) + "\ndata: " + std::string(data) + "\n\n";
}
// The layers member is there to show that the callback gets the whole object and not only the
// hash.
std::string manifest(const std::string& hash = kHash) {
  return frame("visual_manifest", R"({"manifest_hash":")" + hash + R"(","layers":[{"k":1}]})");
}
// The text goes into the JSON without escaping, so callers may pass no quotes or backslashes. The
// index also forms the block id: 1 gives "b1".
std::string delta(std::string_view text, int index = 0) {
  return frame("delta", R"({"block_index":)" + std::to_string(index) + R"(,"block_id":"b)" + std::to_string(index) +
                            R"(","text":")" + std::string(text) + R"("})");
}
// Without a hash the turn has no visual at all; with one, the hash sits at the nested place where
// it is compared with the manifest.
std::string turnJson(std::optional<std::string> hash = std::nullopt) {
  if (!hash) return R"({"turn_head":"head-1"})";
  return R"({"turn_head":"head-1","response":{"cinematic":{"visual":{"procedural_manifest":{"manifest_hash":")" +
         *hash + R"("}}}}})";
}
std::string scene(std::optional<std::string> hash = std::nullopt) {
  return frame("scene", R"({"success":true,"data":)" + turnJson(hash) + "}");
}
// The status is raw JSON text, so a case can pass a quoted "429" or 4.5e2; an empty one leaves the
// member out. The error is raw too, which allows null.
std::string errorVerdict(
    std::string_view status,
    std::string_view errorJson = R"({"code":"SESSION_TURN_STALE","message":"Stale head","retry":false})") {
  std::string data = "{";
  if (!status.empty()) data += R"("status":)" + std::string(status) + ",";
  data += R"("body":{"success":false,"error":)" + std::string(errorJson) + "}}";
  return frame("error", data);
}
std::string done(std::string_view status = "200") { return frame("done", R"({"status":)" + std::string(status) + "}"); }

// Result of one run: either turn or code is set. Deltas and manifests are filled in both cases,
// because they arrive before the outcome is known.
struct Outcome {
  std::vector<TurnStreamDelta> deltas;
  std::vector<std::string> manifests;
  std::optional<model::TurnResultDto> turn;
  std::optional<std::string> code;
  std::string message;
  std::int32_t status = 0;
  // Empty when the error did not say whether to retry, which is different from false.
  std::optional<bool> retry;
};

// Plays one body to its end. Only ApiException is turned into an Outcome; other exceptions leave
// this function, and the test for fatal failures depends on that.
Outcome consume(std::vector<BodyChunk> chunks, std::exception_ptr bodyFailure = nullptr,
                std::function<void(const TurnStreamDelta&)> onDeltaThen = {}) {
  VirtualTimeLoop loop;
  Outcome out;
  auto body = std::make_shared<ScriptedBody>(std::move(chunks), bodyFailure);
  // The lambda captures by reference and is itself a coroutine, so it must remain a named local
  // until loop.run() has returned.
  auto run = [&]() -> platform::async::Task<model::TurnResultDto> {
    auto response = testing::streamedResponse(body);
    TurnDeltaCallback onDelta = [&](const TurnStreamDelta& d) {
      // Recorded before the extra callback runs, so a delta whose callback throws is still
      // counted.
      out.deltas.push_back(d);
      if (onDeltaThen) onDeltaThen(d);
    };
    VisualManifestCallback onManifest = [&](const platform::json::JsonObject& m) {
      out.manifests.push_back(platform::json::writeJson(m));
    };
    co_return co_await consumeTurnEventStream(response, onDelta, onManifest);
  };
  try {
    out.turn = loop.run(run());
  } catch (const ApiException& e) {
    out.code = e.code();
    out.message = e.message();
    out.status = e.httpStatus();
    out.retry = e.retry();
  }
  return out;
}

// Swaps each line feed for the wanted line end, so one body text serves all three forms.
std::string withLineEnds(std::string body, std::string_view end) {
  std::string out;
  for (char c : body) {
    if (c == '\n') {
      out += end;
    } else {
      out += c;
    }
  }
  return out;
}

// Every way of cutting the body and ending its lines must give the same outcome.
template <class Check>
void forEveryCut(const std::string& body, Check check, bool big = false) {
  // Bodies near the size limits use two kinds of cut only; byte by byte, each of them would need
  // one chunk for every byte.
  const std::vector<Cut> cuts = big ? std::vector<Cut>{Cut::Whole, Cut::LargeRandom}
                                    : std::vector<Cut>{Cut::Whole, Cut::SingleBytes, Cut::SmallRandom, Cut::LargeRandom,
                                                       Cut::AtEachCarriageReturn};
  // All three line ends are valid for event streams. When CRLF arrives one byte at a time, its
  // halves come in separate chunks and must not count as an additional empty line, which would end
  // a frame early.
  for (std::string_view end : {"\n", "\r\n", "\r"}) {
    const std::string text = withLineEnds(body, end);
    for (Cut cut : cuts) {
      for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("cut " + std::to_string(static_cast<int>(cut)) + " seed " + std::to_string(seed) +
                     (end == "\n"     ? " LF"
                      : end == "\r\n" ? " CRLF"
                                      : " CR"));
        check(consume(testing::cutBody(text, cut, seed)));
        // The seed matters only for the random cuts, so the others run once. A small body gives 3
        // line ends times 9 runs, 27 in all; a big one gives 12.
        if (cut != Cut::SmallRandom && cut != Cut::LargeRandom) break;
      }
    }
  }
}

// An interrupted stream has the same code, status and retry flag whatever the cause; only the
// message tells the causes apart.
void expectInterrupted(const Outcome& o, std::string_view message) {
  // Returns from this helper before the empty optional is read below.
  ASSERT_TRUE(o.code.has_value()) << "the stream was accepted";
  EXPECT_EQ(*o.code, "STREAM_INTERRUPTED");
  EXPECT_EQ(o.message, message);
  EXPECT_EQ(o.status, 503);
  EXPECT_EQ(o.retry, true);
}

TEST(TurnEventStream, HandsOnTheManifestAndProseAndReturnsTheVerdict) {
  // The comment line and the id and retry fields must be skipped without breaking the frame they
  // stand in. The unfinished frame after done must have no effect.
  const std::string body = ": keep-alive\n" + manifest() + delta("Rain", 0) + "id: 7\nretry: 100\n" +
                           delta(" falls", 0) + delta("Hush.", 1) + scene(kHash) + done() + "event: trailing";
  forEveryCut(body, [](const Outcome& o) {
    ASSERT_TRUE(o.turn.has_value()) << o.message;
    EXPECT_EQ(o.turn->turnHead, "head-1");
    ASSERT_EQ(o.manifests.size(), 1u);
    EXPECT_EQ(o.manifests[0], R"({"manifest_hash":")" + kHash + R"(","layers":[{"k":1}]})");
    ASSERT_EQ(o.deltas.size(), 3u);
    // Compares the whole delta, so the members that are not named must have their defaults.
    EXPECT_EQ(o.deltas[0], (TurnStreamDelta{.blockIndex = 0, .blockId = "b0", .text = "Rain"}));
    EXPECT_EQ(o.deltas[1].text, " falls");
    EXPECT_EQ(o.deltas[2].blockIndex, 1);
  });
}

// An error verdict is held back until a done frame with the same status confirms it, and only then
// thrown with the backend's own code and message.
TEST(TurnEventStream, ThrowsTheErrorVerdictAfterAMatchingDone) {
  forEveryCut(delta("a") + errorVerdict("409") + done("409"), [](const Outcome& o) {
    ASSERT_TRUE(o.code.has_value());
    EXPECT_EQ(*o.code, "SESSION_TURN_STALE");
    EXPECT_EQ(o.message, "Stale head");
    EXPECT_EQ(o.status, 409);
    EXPECT_EQ(o.retry, false);
    EXPECT_EQ(o.deltas.size(), 1u);
  });
  struct Case {
    std::string body;
    std::string code;
    std::int32_t status;
    std::optional<bool> retry;
  };
  // How the status is read: an integer or a string holding one is taken, anything else falls back
  // to 500. 4.5e2 is 450 in value but not written as an integer, and 2147483648 is one more than
  // 32 bits hold, so both need a done frame of 500 to match. The done frame accepts a numeric
  // string as well.
  const std::vector<Case> cases = {
      {errorVerdict("") + done("500"), "SESSION_TURN_STALE", 500, false},          // no status: 500
      {errorVerdict(R"("429")") + done("429"), "SESSION_TURN_STALE", 429, false},  // a numeric string
      {errorVerdict("4.5e2") + done("500"), "SESSION_TURN_STALE", 500, false},     // not an integer
      {errorVerdict("2147483648") + done("500"), "SESSION_TURN_STALE", 500, false},
      {errorVerdict("502", "null") + done("502"), "UNKNOWN", 502, std::nullopt},  // no error object
      {errorVerdict("409") + done(R"("409")"), "SESSION_TURN_STALE", 409, false},
  };
  for (const auto& c : cases) {
    const Outcome o = consume(testing::cutBody(c.body, Cut::Whole));
    ASSERT_TRUE(o.code.has_value()) << c.body;
    EXPECT_EQ(*o.code, c.code) << c.body;
    EXPECT_EQ(o.status, c.status) << c.body;
    EXPECT_EQ(o.retry, c.retry) << c.body;
  }
}

// Each body breaks one rule of the protocol, and the message names that rule. All of them count as
// an interrupted stream.
TEST(TurnEventStream, FailsWithTheMessageOfEachBrokenRule) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Some rows fix which check comes first. A second manifest that is just 7 is called malformed,
  // not a duplicate, so its shape is checked before the count. A manifest after a verdict is
  // refused for its place. A missing body and a null body in an error give different messages. A
  // scene stands for status 200, so done with 201 does not match, and a verdict without done is
  // not accepted at all.
  const std::vector<Case> cases = {
      {scene() + manifest(), "Turn stream sent visuals after its verdict"},
      {errorVerdict("409") + manifest(), "Turn stream sent visuals after its verdict"},
      {frame("visual_manifest", "[1]"), "Turn stream visual manifest is malformed"},
      {frame("visual_manifest", R"({"layers":[]})"), "Turn stream visual manifest has no pinned hash"},
      {frame("visual_manifest", R"({"manifest_hash":null})"), "Turn stream visual manifest has no pinned hash"},
      {frame("visual_manifest", R"({"manifest_hash":{"v":1}})"), "Turn stream visual manifest has no pinned hash"},
      {manifest("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"),
       "Turn stream visual manifest has no pinned hash"},
      {manifest(kHash + "0"), "Turn stream visual manifest has no pinned hash"},
      {manifest() + manifest(kOtherHash), "Turn stream sent more than one visual manifest"},
      {manifest() + frame("visual_manifest", "7"), "Turn stream visual manifest is malformed"},
      {scene() + delta("late"), "Turn stream sent prose after its verdict"},
      {scene() + scene(), "Turn stream sent more than one verdict"},
      {scene() + errorVerdict("409"), "Turn stream sent more than one verdict"},
      {errorVerdict("409") + scene(), "Turn stream sent more than one verdict"},
      {frame("scene", R"({"data":{}})"), "Turn stream verdict could not be decoded"},
      {frame("scene", R"({"success":"yes"})"), "Turn stream verdict could not be decoded"},
      {frame("scene", "[]"), "Turn stream verdict could not be decoded"},
      {frame("scene", R"({"success":false,"data":{}})"), "Turn stream scene carried a failure envelope"},
      {frame("scene", R"({"success":true})"), "Turn stream scene has no data"},
      {frame("scene", R"({"success":true,"data":null})"), "Turn stream scene has no data"},
      {frame("scene", R"({"success":true,"data":{"turn_head":5}})"), "Turn stream scene could not be decoded"},
      {frame("scene", R"({"success":true,"data":{"response":{"scene":{"schema_version":1}}}})"),
       "Turn stream scene could not be decoded"},
      {manifest() + scene(), "Turn stream visual manifest does not match its verdict"},
      {manifest() + scene(kOtherHash), "Turn stream visual manifest does not match its verdict"},
      {manifest() + frame("scene", R"({"success":true,"data":{"response":{"cinematic":{"visual":"x"}}}})"),
       "Turn stream visual manifest does not match its verdict"},
      {frame("error", R"("boom")"), "Turn stream error is malformed"},
      {frame("error", R"({"status":500})"), "Turn stream error has no body"},
      {frame("error", R"({"status":500,"body":null})"), "Turn stream verdict could not be decoded"},
      {frame("error", R"({"status":500,"body":{"error":{}}})"), "Turn stream verdict could not be decoded"},
      {done(), "Turn stream ended without a verdict"},
      {scene() + frame("done", "[200]"), "Turn stream done frame is malformed"},
      {scene() + frame("done", "{}"), "Turn stream done frame is malformed"},
      {scene() + frame("done", R"({"status":"ok"})"), "Turn stream done frame is malformed"},
      {scene() + frame("done", R"({"status":200.0})"), "Turn stream done frame is malformed"},
      {scene() + frame("done", R"({"status":[200]})"), "Turn stream done frame is malformed"},
      {scene() + done("201"), "Turn stream status does not match its verdict"},
      {errorVerdict("409") + done("200"), "Turn stream status does not match its verdict"},
      {scene(), "Turn stream closed before done"},
      {errorVerdict("409"), "Turn stream closed before done"},
      {scene() + "event: done\n\n", "Turn stream closed before done"},  // no data: dropped
      {"", "Turn stream closed before done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The message must not depend on how the bytes arrive, so the failures go through all cuts
    // too.
    forEveryCut(c.body, [&](const Outcome& o) { expectInterrupted(o, c.message); });
  }
}

// Prose is optional, so a delta that cannot be used is dropped without ending the turn; a broken
// manifest or verdict is not forgiven in this way.
TEST(TurnEventStream, IgnoresWhatIsNotAFailure) {
  // The long event name has 100 characters and is cut to 64; "delta" is still inside it, but names
  // are compared as a whole. The scene without data is never dispatched, so it does not count as a
  // first verdict. Of all these frames only the last yields a delta.
  const std::string noise = frame("delta", "{\"text\":") +                               // not JSON: dropped
                            frame("delta", R"({"text":"x","block_index":"1"})") +        // not a delta
                            frame("delta", R"(["x"])") +                                 // not an object
                            delta("too far", 256) + delta("negative", -1) + delta("") +  // outside 0..255, empty text
                            frame("message", R"({"text":"x"})") + frame("Delta", R"({"text":"x"})") +
                            "data: {\"text\":\"x\"}\n\n" +              // no event: "message"
                            "event: \t \ndata: {\"text\":\"x\"}\n\n" +  // blank event: "message"
                            frame(std::string(36, 'z') + "delta" + std::string(59, 'z'), R"({"text":"x"})") +
                            "event: delta\n\n" +         // no data
                            "event: scene\nid: 1\n\n" +  // no data
                            frame("delta", R"({"text":"only text"})");
  // Unknown events are allowed even between the verdict and done.
  forEveryCut(noise + scene() + frame("unknown", "{}") + done(), [](const Outcome& o) {
    ASSERT_TRUE(o.turn.has_value()) << o.message;
    ASSERT_EQ(o.deltas.size(), 1u);
    EXPECT_EQ(o.deltas[0], (TurnStreamDelta{.text = "only text"}));
  });
  // A verdict without any manifest is taken whatever its visual holds.
  forEveryCut(scene(kOtherHash) + done(), [](const Outcome& o) { EXPECT_TRUE(o.turn.has_value()) << o.message; });
  // A last frame without its empty line still counts.
  forEveryCut(scene() + "event: done\ndata: {\"status\":200}",
              [](const Outcome& o) { EXPECT_TRUE(o.turn.has_value()) << o.message; });
}

// Feeds single lines without their line ends and looks at the parser's state before the frame is
// dispatched.
TEST(TurnEventStream, AssemblesDataLinesAsTheWireFormatSays) {
  struct Case {
    std::vector<std::string> lines;
    std::string data;
    std::string event;
  };
  // One space after the colon belongs to the syntax, a second one to the value. Data lines are
  // joined by a line feed only once there is text before them, so an empty first line adds
  // nothing. Field names are case-sensitive, and an event name keeps its first 64 characters.
  const std::vector<Case> cases = {
      {{"data: a", "data: b"}, "a\nb", "message"},
      {{"data:x"}, "x", "message"},
      {{"data:  x"}, " x", "message"},
      {{"data:", "data: x"}, "x", "message"},
      {{"data", "data: x"}, "x", "message"},  // no colon: a name with an empty value
      {{"data: x", ": comment", "data: y"}, "x\ny", "message"},
      {{"data: x\r"}, "x", "message"},
      {{"event:delta", "data: {}"}, "{}", "delta"},
      {{"event: " + std::string(100, 'e'), "data: 1"}, "1", std::string(64, 'e')},
      {{"Data: x", "DATA: y", "id: z"}, "", "message"},
  };
  for (const auto& c : cases) {
    TurnSseParser parser;
    // No line but the empty one may yield a frame.
    for (const auto& line : c.lines) EXPECT_FALSE(parser.acceptLine(line).has_value());
    EXPECT_EQ(parser.data(), c.data);
    EXPECT_EQ(parser.event(), c.event);
  }
  TurnSseParser parser;
  parser.acceptLine("event: delta");
  parser.acceptLine("data: {\"a\":");
  parser.acceptLine("data: [1,");
  parser.acceptLine("data: 2]}");
  // The empty line ends the frame. Its three data lines are joined first, and the JSON is parsed
  // from the joined text.
  const auto f = parser.acceptLine("");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->event, "delta");
  EXPECT_EQ(platform::json::writeJson(f->data), R"({"a":[1,2]})");
  // Dispatching resets what belongs to the frame, its event name and its length. The length of the
  // stream's data goes on counting.
  EXPECT_EQ(parser.event(), "message");
  EXPECT_EQ(parser.frameLength(), 0);
  EXPECT_EQ(parser.streamDataLength(), 13);  // 5, then 1 + 3 twice for the joined lines
}

// The frame layer reads lines in place: a frame of one data line is handed out as a view of
// it, and keepLines() lets the lines go before their frame ends (each joined line copied
// once, repaired lines kept at once).
TEST(TurnSseParser, KeepsWhatItNeedsOfLinesThatGo) {
  {
    TurnSseParser parser;
    // Named strings and not temporaries, because the frame handed out below points into them.
    const std::string event = "event: delta";
    const std::string data = "data: {\"a\":1}";
    EXPECT_FALSE(parser.acceptLineText(event, event.size()).has_value());
    EXPECT_FALSE(parser.acceptLineText(data, data.size()).has_value());
    const auto frame = parser.acceptLineText("", 0);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->event, "delta");
    // Equal addresses prove that nothing was copied: the view starts 6 bytes into the line, just
    // past "data: ". Such a frame is usable only while its line exists.
    EXPECT_EQ(frame->data.data(), data.data() + 6);
  }
  struct Case {
    std::vector<std::string> lines;
    std::string event;
    std::string data;
  };
  // These cases cover joined data, an event name that follows its data, and malformed bytes. A
  // stray 0xFF becomes one U+FFFD, and so does the cut-off sequence E2 82. In the last case the
  // empty line returns no frame, since there was no data, but it still resets the name to
  // "message".
  const std::vector<Case> cases = {
      {{"event: delta", "data: {\"a\":", "data: 1}"}, "delta", "{\"a\":\n1}"},
      {{"data: one", "event: scene"}, "scene", "one"},
      {{"event: d\xFFx", "data: \xC3", "data: \xE2\x82"}, "d\xEF\xBF\xBDx", "\xEF\xBF\xBD\n\xEF\xBF\xBD"},
      {{"data: a\xFF", "data: b", "event: e"}, "e", "a\xEF\xBF\xBD\nb"},
      {{"event: gone", "", "data: after"}, "message", "after"},  // an ended frame's name is not looked at
  };
  for (const Case& c : cases) {
    // Lines that stay, and lines that go one or two at a time (as a chunk's do): each on the
    // heap of its own, overwritten and freed once keepLines() was called.
    for (const std::size_t group : {0, 1, 2}) {
      SCOPED_TRACE("lines going " + std::to_string(group) + " at a time");
      TurnSseParser parser;
      std::vector<std::unique_ptr<char[]>> held;
      // keepLines() has to come before the overwriting, because it copies what the parser still
      // needs. Any view left into an old line would then show up as # signs in the result.
      const auto letGo = [&] {
        parser.keepLines();
        for (auto& line : held) std::memset(line.get(), '#', std::strlen(line.get()));
        held.clear();
      };
      for (const std::string& text : c.lines) {
        if (group == 0) {
          EXPECT_FALSE(parser.acceptLineText(text).has_value());
          continue;
        }
        // One extra byte for the closing zero, from which strlen finds the length when the line is
        // overwritten.
        held.push_back(std::make_unique<char[]>(text.size() + 1));
        std::memcpy(held.back().get(), text.c_str(), text.size() + 1);
        EXPECT_FALSE(parser.acceptLineText({held.back().get(), text.size()}).has_value());
        if (held.size() == group) letGo();
      }
      // Lets go of what remains when the group size does not divide the number of lines: three
      // lines in groups of two leave one.
      letGo();
      // Ends the frame without an empty line, as happens when a stream stops after its last data
      // line.
      const auto frame = parser.dispatchText();
      ASSERT_TRUE(frame.has_value());
      EXPECT_EQ(frame->event, c.event);
      EXPECT_EQ(frame->data, c.data);
    }
  }
}

// Lengths are counted in UTF-16 units after decoding, not in bytes, so the same limit allows
// different numbers of bytes.
TEST(TurnSseParser, CountsLimitsInUtf16Units) {
  const std::size_t line = TurnSseParser::kMaxLineLength;
  // Feeds one line and returns the text of the refusal, or an empty string if it was accepted. The
  // parser's counters carry over between calls, so the order of the calls in a block matters.
  auto protocolMessage = [](TurnSseParser& p, std::string_view l) -> std::string {
    try {
      p.acceptLine(l);
    } catch (const TurnStreamProtocolException& e) {
      return e.what();
    }
    return "";
  };
  {
    TurnSseParser p;
    // The colon counts too: with line - 1 characters after it the line is exactly full, and one
    // more is refused.
    EXPECT_EQ(protocolMessage(p, ":" + std::string(line - 1, 'x')), "");
    EXPECT_EQ(protocolMessage(p, ":" + std::string(line, 'x')), "SSE line exceeds limit");
  }
  {
    // Three bytes and one unit each: a whole line of them is still within the limit.
    std::string euros = ":";
    // The colon and line - 1 signs make exactly the limit in units, at nearly three times as many
    // bytes.
    for (std::size_t i = 1; i < line; ++i) euros += "\xE2\x82\xAC";
    TurnSseParser p;
    EXPECT_EQ(protocolMessage(p, euros), "");
    // Two units each.
    std::string faces = ":";
    // Half the limit in characters of two units fills the line, and the colon puts it one unit
    // over.
    for (std::size_t i = 0; i < line / 2; ++i) faces += "\xF0\x9F\x98\x80";
    EXPECT_EQ(protocolMessage(p, faces), "SSE line exceeds limit");
    // Malformed bytes read as one U+FFFD each.
    EXPECT_EQ(protocolMessage(p, ":" + std::string(line - 1, '\xFF')), "");
    EXPECT_EQ(protocolMessage(p, ":" + std::string(line, '\xFF')), "SSE line exceeds limit");
  }
  {
    // Counted lines of one frame: exactly the limit passes; comments do not count.
    TurnSseParser p;
    // The sum for the frame: this line has line units, the second "id:" has line - 7 and "data:{}"
    // has 7, which is exactly twice the line limit. Ignored fields count as well; the comment
    // between them does not.
    const std::string full = "id:" + std::string(line - 3, 'x');
    EXPECT_EQ(protocolMessage(p, full), "");
    EXPECT_EQ(protocolMessage(p, ": " + std::string(1000, 'c')), "");
    EXPECT_EQ(protocolMessage(p, "id:" + std::string(line - 10, 'x')), "");
    EXPECT_EQ(protocolMessage(p, "data:{}"), "");
    EXPECT_EQ(p.frameLength(), TurnSseParser::kMaxFrameLength);
    // A single unit more is over the limit, even from a field name without a meaning.
    EXPECT_EQ(protocolMessage(p, "x"), "SSE frame exceeds limit");
  }
  {
    // Data of the whole stream, with the joining line feeds, across frames.
    TurnSseParser p;
    const std::size_t value = line - 5;  // "data:" + value fills a line
    for (int frame = 0; frame < 8; ++frame) {
      EXPECT_EQ(protocolMessage(p, "data:" + std::string(value, '1')), "");
      // Dispatching clears the frame's length, so only the total for the stream keeps growing over
      // the eight frames.
      p.dispatch();
    }
    // Eight values of line - 5 leave 40 units. The next value takes 37 and two empty data lines
    // take one each for their joining line feeds, which leaves one.
    const std::size_t left = TurnSseParser::kMaxStreamDataLength - 8 * value;  // 40
    EXPECT_EQ(protocolMessage(p, "data:" + std::string(left - 3, '2')), "");
    EXPECT_EQ(protocolMessage(p, "data:"), "");  // an empty value still joins: +1
    EXPECT_EQ(protocolMessage(p, "data:"), "");
    EXPECT_EQ(p.streamDataLength(), TurnSseParser::kMaxStreamDataLength - 1);
    // The third empty line uses the last unit and is accepted: the limit itself is still allowed.
    EXPECT_EQ(protocolMessage(p, "data:"), "");
    EXPECT_EQ(protocolMessage(p, "data:"), "SSE stream exceeds data limit");
  }
}

TEST(TurnEventStream, LimitFailuresEndTheStream) {
  const std::size_t line = TurnSseParser::kMaxLineLength;
  // One unit too long. The complete turn after it would succeed by itself, so the failure shows
  // that nothing past the limit is read on.
  const std::string longLine = ":" + std::string(line, 'x') + "\n";
  forEveryCut(
      longLine + scene() + done(), [](const Outcome& o) { expectInterrupted(o, "SSE line exceeds limit"); }, true);
  // Beyond the line reader's byte cap the reader refuses first, with the same message.
  const std::string hugeLine = ":" + std::string(kTurnStreamMaxLineBytes + 10, 'x') + "\n";
  forEveryCut(
      hugeLine + scene() + done(), [](const Outcome& o) { expectInterrupted(o, "SSE line exceeds limit"); }, true);
  // Again exactly the limit: line, then line - 7, then 7 units. The frame has no event name, so
  // its data is ignored and the turn succeeds.
  const std::string frameOk =
      "id:" + std::string(line - 3, 'x') + "\nid:" + std::string(line - 10, 'x') + "\ndata:{}\n\n";
  forEveryCut(
      frameOk + scene() + done(), [](const Outcome& o) { EXPECT_TRUE(o.turn.has_value()) << o.message; }, true);
  // One x more than above, and so one unit over the limit.
  const std::string frameOver =
      "id:" + std::string(line - 3, 'x') + "\nid:" + std::string(line - 9, 'x') + "\ndata:{}\n\n";
  forEveryCut(
      frameOver + scene() + done(), [](const Outcome& o) { expectInterrupted(o, "SSE frame exceeds limit"); }, true);
  // Each line is full and holds a value of line - 6 units. Eight of them stay 48 units below the
  // limit of the stream and the ninth goes over, although each frame is small enough by itself.
  std::string data;
  for (int i = 0; i < 9; ++i) data += "data: \"" + std::string(line - 8, 'd') + "\"\n\n";
  forEveryCut(
      data + scene() + done(), [](const Outcome& o) { expectInterrupted(o, "SSE stream exceeds data limit"); }, true);
}

TEST(TurnEventStream, OtherFailuresBecomeAnInterruptedStream) {
  const std::string body = delta("one") + delta("two") + scene() + done();
  auto broken = std::make_exception_ptr(platform::http::BrokenTransferError("connection reset"));
  // The failure comes after both deltas, in place of a verdict. The text of the transport error
  // becomes the message.
  const Outcome cut = consume(testing::cutBody(delta("one") + delta("two"), Cut::SmallRandom), broken);
  expectInterrupted(cut, "BROKEN_TRANSFER: connection reset");
  EXPECT_EQ(cut.deltas.size(), 2u);

  // Keeps the exception as a pointer, so the callback can be copied into a std::function and still
  // throws the original type.
  auto throwing = [](auto e) {
    return [ex = std::make_exception_ptr(e)](const TurnStreamDelta&) { std::rethrow_exception(ex); };
  };
  expectInterrupted(consume(testing::cutBody(body, Cut::Whole), nullptr, throwing(std::runtime_error("full"))), "full");
  // An exception without text gets a general message, so the error is never blank.
  expectInterrupted(consume(testing::cutBody(body, Cut::Whole), nullptr, throwing(std::runtime_error(""))),
                    "Turn stream was interrupted");
  expectInterrupted(consume(testing::cutBody(body, Cut::Whole), nullptr, throwing(std::logic_error("state"))), "state");
  // The backend's own exception from a callback passes as it is.
  const Outcome api = consume(testing::cutBody(body, Cut::Whole), nullptr,
                              [](const TurnStreamDelta&) { throw ApiException("OWN", "own", 418); });
  EXPECT_EQ(api.code, "OWN");
  EXPECT_EQ(api.status, 418);
}

// Running out of memory, exceptions outside std::exception and cancellation are not failures of
// the stream, so they must not be reported as something to retry.
TEST(TurnEventStream, FatalFailuresAndCancellationPassUnchanged) {
  const std::string body = delta("one") + scene() + done();
  EXPECT_THROW(
      consume(testing::cutBody(body, Cut::Whole), nullptr, [](const TurnStreamDelta&) { throw std::bad_alloc(); }),
      std::bad_alloc);
  EXPECT_THROW(consume(testing::cutBody(body, Cut::Whole), nullptr, [](const TurnStreamDelta&) { throw 7; }), int);

  // Cancelled while waiting for the next chunk.
  VirtualTimeLoop loop;
  // The first chunk is there at once and the second only after 60000 ms, so the reader is surely
  // waiting when the job is cancelled.
  auto body2 = std::make_shared<ScriptedBody>(std::vector<BodyChunk>{{delta("one")}, {scene() + done(), 60000}});
  std::exception_ptr failure;
  int deltas = 0;
  auto task = [&]() -> platform::async::Task<void> {
    auto response = testing::streamedResponse(body2);
    TurnDeltaCallback onDelta = [&](const TurnStreamDelta&) { ++deltas; };
    // Caught inside the task, because the test looks at the exception that consumeTurnEventStream
    // itself throws.
    try {
      co_await consumeTurnEventStream(response, onDelta, {});
    } catch (...) {
      failure = std::current_exception();
    }
  };
  auto job = platform::async::launch(loop.executor(), task());
  // Runs only what is due now: the first delta arrives, and the clock does not move on to the
  // second chunk.
  loop.runCurrent();
  EXPECT_EQ(deltas, 1);
  job.cancel();
  // Lets the cancelled task unwind to its end, after which the failure can be read.
  loop.advanceUntilIdle();
  ASSERT_TRUE(failure);
  EXPECT_TRUE(platform::async::isCancellation(failure));
}

TEST(TurnEventStream, EachDeltaArrivesBeforeTheServerSendsTheVerdict) {
  VirtualTimeLoop loop;
  // Each delay counts from the chunk before, so the chunks arrive at 100, 1100, 6100 and 6110.
  auto body = std::make_shared<ScriptedBody>(
      std::vector<BodyChunk>{{delta("first"), 100}, {delta("second"), 1000}, {scene(), 5000}, {done(), 10}});
  std::vector<std::int64_t> seenAt;
  std::vector<std::size_t> deliveredWhenSeen;
  auto run = [&]() -> platform::async::Task<model::TurnResultDto> {
    auto response = testing::streamedResponse(body);
    TurnDeltaCallback onDelta = [&](const TurnStreamDelta&) {
      // Time and number of delivered chunks are taken inside the callback; read after the run they
      // would show only the final state.
      seenAt.push_back(loop.now());
      deliveredWhenSeen.push_back(body->delivered());
    };
    co_return co_await consumeTurnEventStream(response, onDelta, {});
  };
  const model::TurnResultDto turn = loop.run(run());
  EXPECT_EQ(turn.turnHead, "head-1");
  EXPECT_EQ(seenAt, (std::vector<std::int64_t>{100, 1100}));
  // A reader that collected the stream before handing it on would show 4 chunks both times.
  EXPECT_EQ(deliveredWhenSeen, (std::vector<std::size_t>{1, 2}));  // the verdict was not yet sent
  EXPECT_EQ(loop.now(), 6110);
}

// The server may keep the connection open after done, so the reader must return without waiting
// for more.
TEST(TurnEventStream, StopsReadingAtDone) {
  VirtualTimeLoop loop;
  auto body = std::make_shared<ScriptedBody>(
      std::vector<BodyChunk>{{scene() + done()}, {"garbage that is never read\n\n", 60000}});
  auto run = [&]() -> platform::async::Task<model::TurnResultDto> {
    auto response = testing::streamedResponse(body);
    // Both callbacks may be empty if the caller wants only the verdict.
    co_return co_await consumeTurnEventStream(response, {}, {});
  };
  loop.run(run());
  EXPECT_EQ(body->delivered(), 1u);
  // The clock has not moved, so the chunk due after 60000 ms was not waited for.
  EXPECT_EQ(loop.now(), 0);
}

}  // namespace
}  // namespace talvora::core::network
