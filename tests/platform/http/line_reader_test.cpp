#include "platform/http/line_reader.hpp"

#include <gtest/gtest.h>

#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {
namespace {

class Chunks final : public BodySource {
 public:
  explicit Chunks(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  async::Task<std::optional<std::string>> next() override {
    if (index_ >= chunks_.size()) co_return std::nullopt;
    co_return chunks_[index_++];
  }
  void release() noexcept override {}

 private:
  std::vector<std::string> chunks_;
  std::size_t index_ = 0;
};

std::vector<std::string> readAll(std::vector<std::string> chunks, std::size_t maxLine = 1024) {
  async::testing::VirtualTimeLoop loop;
  LineReader reader(std::make_shared<Chunks>(std::move(chunks)), maxLine);
  auto task = [&]() -> async::Task<std::vector<std::string>> {
    std::vector<std::string> lines;
    while (auto line = co_await reader.readLine()) lines.push_back(*line);
    // The end stays the end.
    if (co_await reader.readLine()) throw std::logic_error("line after the end");
    co_return lines;
  };
  return loop.run(task());
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsAtLfCrAndCrLfAcrossChunks) {
  const std::pair<std::vector<std::string>, Lines> cases[] = {
      {{"a\nb\rc\r\nd"}, {"a", "b", "c", "d"}},
      {{"a\r", "\nb\n"}, {"a", "b"}},        // CR LF split across chunks is one terminator
      {{"a\r", "b"}, {"a", "b"}},            // a lone CR at a chunk's end
      {{"a\r", "", "\n", "b"}, {"a", "b"}},  // empty chunk between CR and LF
      {{"\n\n"}, {"", ""}},
      {{"\r\n\r\n"}, {"", ""}},
      {{"\n\r"}, {"", ""}},
      {{"data: x", "yz\n", "\n"}, {"data: xyz", ""}},
      {{"last"}, {"last"}},
      {{"a\nb\rc", "d\ne\r\n"}, {"a", "b", "cd", "e"}},  // a terminator found ahead outlives the refill
      {{"x\ny", "\rz", "\n"}, {"x", "y", "z"}},
      {{}, {}},
      {{"", ""}, {}},
  };
  for (const auto& [chunks, lines] : cases) EXPECT_EQ(readAll(chunks), lines);
}

TEST(LineReader, RefusesLinesLongerThanTheLimit) {
  EXPECT_EQ(readAll({"1234\n"}, 4), Lines({"1234"}));
  EXPECT_THROW(readAll({"12345\n"}, 4), LineTooLongError);
  // An unterminated line is refused as soon as it outgrows the limit, across chunks.
  EXPECT_THROW(readAll({"12", "34", "5"}, 4), LineTooLongError);
}

std::optional<std::size_t> units(const LineReader& reader) {
  if (reader.lineUtf16Length() == LineReader::kUnchecked) return std::nullopt;
  return reader.lineUtf16Length();
}

// Each line with its UTF-16 length as the reader hands it over: the count of a line checked
// with its chunk, nothing for lines of a malformed chunk and for an unterminated last line.
std::vector<std::pair<std::string, std::optional<std::size_t>>> countedLines(const std::vector<std::string>& chunks) {
  LineReader reader;
  std::vector<std::pair<std::string, std::optional<std::size_t>>> out;
  const auto drain = [&] {
    while (auto line = reader.nextLine()) out.emplace_back(std::string(*line), units(reader));
  };
  for (const std::string& chunk : chunks) {
    reader.push(chunk);
    drain();
  }
  reader.finish();
  drain();
  return out;
}

TEST(LineReader, HandsOverTheUtf16LengthOfEachCheckedLine) {
  using Counted = std::vector<std::pair<std::string, std::optional<std::size_t>>>;
  // A sequence cut between two chunks is counted once whole; a CR LF between chunks makes
  // no extra line.
  EXPECT_EQ(countedLines({"caf\xC3\xA9\n\xF0\x9F", "\x91\x8D x\r", "\n\xE9\x9B\xA8\n"}),
            (Counted{{"caf\xC3\xA9", 4}, {"\xF0\x9F\x91\x8D x", 4}, {"\xE9\x9B\xA8", 1}}));
  // A malformed chunk leaves its lines to be checked by their reader; the next is checked.
  EXPECT_EQ(countedLines({"ok\n\xC0\x80\n", "fine\nlast \xC3"}),
            (Counted{{"ok", std::nullopt}, {"\xC0\x80", std::nullopt}, {"fine", 4}, {"last \xC3", std::nullopt}}));
  // Long lines over many chunks, every chunk boundary inside a sequence.
  std::string line;
  for (int k = 0; k < 3000; ++k)
    line +=
        "\xE9\x9B\xA8"
        "a"
        "\xF0\x9F\x91\x8D";
  const std::string body = line + "\n" + line + "\r\n";
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < body.size(); at += 1001) chunks.push_back(body.substr(at, 1001));
  EXPECT_EQ(countedLines(chunks), (Counted{{line, 12000}, {line, 12000}}));
}

TEST(LineReader, ChunksPushedBeforeTheLinesAreTakenJoinThem) {
  LineReader reader;
  reader.push("one\ntw");
  EXPECT_EQ(reader.nextLine(), "one");
  reader.push("o\nthr");  // "tw" was carried over and is joined: nothing is pending
  reader.push("ee\r");    // "two" not taken yet
  reader.push("\nfour\xC3");
  reader.push("\xA9\n");
  reader.finish();
  std::vector<std::pair<std::string, std::optional<std::size_t>>> lines;
  while (auto line = reader.nextLine()) lines.emplace_back(std::string(*line), units(reader));
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::optional<std::size_t>>>{
                       {"two", 3}, {"three", 5}, {"four\xC3\xA9", 5}}));
}

// A chunk's lines are held as views and read only once the next chunk is due: the joined
// first line, the unterminated last one and CR LF across chunks included.
TEST(LineReader, LinesStayValidUntilTheNextChunk) {
  LineReader reader;
  Lines seen;
  const auto drain = [&] {
    std::vector<std::string_view> views;
    while (auto line = reader.nextLine()) views.push_back(*line);
    for (std::string_view view : views) seen.emplace_back(view);
  };
  for (const char* chunk : {"event: a\ndata: {\"x\"", ":1}\ndata: 2\nda", "ta: 3\r", "\nda"}) {
    reader.push(chunk);
    drain();
  }
  reader.push("ta: 4\nlast");  // with the end before its lines are taken
  reader.finish();
  drain();
  EXPECT_EQ(seen, Lines({"event: a", "data: {\"x\":1}", "data: 2", "data: 3", "data: 4", "last"}));
}

}  // namespace
}  // namespace talvora::platform::http
