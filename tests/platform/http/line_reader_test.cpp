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

}  // namespace
}  // namespace talvora::platform::http
