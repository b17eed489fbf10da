// The portal picker against a stand-in portal on the test's session bus.
#include "platform/media/portal_image_picker.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <boost/asio/io_context.hpp>

#include "platform/async/external_work.hpp"
#include "platform/image/decode_limits.hpp"
#include "platform/image/image_decoder.hpp"
#include "platform/text/base64.hpp"
#include "tests/platform/image/image_fixtures.hpp"
#include "tests/platform/media/stand_in_portal.hpp"

namespace talvora::platform::media {
namespace {

using testing::PortalAnswer;
using testing::StandInPortal;
namespace fs = std::filesystem;

// Logs each delegate call as "picked" or "none" and keeps the last result. A cancel makes no call,
// so it shows as an empty log. The callback captures this, so a Recorder must stay where it was
// built for as long as its delegate may be called.
struct Recorder {
  std::vector<std::string> log;
  std::shared_ptr<ProductReportImagePickerDelegate> delegate = std::make_shared<ProductReportImagePickerDelegate>();
  std::optional<PickedScreenshot> last;
  Recorder() {
    delegate->onResult = [this](std::optional<PickedScreenshot> s) {
      log.push_back(s ? "picked" : "none");
      last = std::move(s);
    };
  }
};

// The top-left pixel of a picked screenshot, decoded.
std::uint32_t firstPixelOf(const PickedScreenshot& shot) {
  return image::decodeImage(*text::base64Decode(shot.dataBase64)).pixel(0, 0);
}

std::string pngOf(std::array<std::uint8_t, 4> colour) {
  image::testing::RgbaImage img{2, 2, {colour, colour, colour, colour}};
  return image::testing::encodePng(img);
}

// A whole, valid black PNG of width x height at one bit a pixel: a few kilobytes for
// millions of pixels.
std::string blackPng(std::uint32_t width, std::uint32_t height) {
  // PNG integers are big-endian: the shifts run 24, 16, 8, 0, so the highest byte goes out first.
  const auto bigEndian = [](std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (24 - 8 * i)));
  };
  const auto chunk = [&](std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the CRC below covers the type and the data.
    bigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    bigEndian(out, static_cast<std::uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string header;
  bigEndian(header, width);
  bigEndian(header, height);
  header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, no interlace
  // Each row is one filter byte followed by its pixels packed eight to a byte, so a width of 10
  // takes 1 + 2 = 3 bytes. Zero means no filter and black pixels.
  const std::string rows(static_cast<std::size_t>(height) * (1 + (width + 7) / 8), '\0');
  uLongf size = compressBound(rows.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), rows.size(),
            9);
  // compress2 has put the real length in size; the buffer was made for the worst case.
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

class PortalImagePicker : public ::testing::Test {
 protected:
  void SetUp() override {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A skip in SetUp keeps the test body from running, so the tests below can count on a session
    // bus.
    if (!bus) GTEST_SKIP() << "no session bus (run under scripts/with-session)";
    g_object_unref(bus);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // Presents one picker and runs the loop until it is done with.
  void pickOnce(Recorder& r, PortalImagePickerOptions options = {}) {
    auto picker = portalImagePickers(io.get_executor(), std::move(options))();
    // Once the test's own reference is dropped, only the pick in progress keeps the picker alive,
    // so an expired weak pointer means that it has finished and let go of itself.
    std::weak_ptr<ImagePicker> weak = picker;
    ASSERT_TRUE(picker->present(r.delegate));
    picker.reset();
    EXPECT_TRUE(runUntil([&] { return weak.expired(); })) << "the picker was never dismissed";
  }
  // Runs the loop in 10 ms slices until pred holds or ten seconds have passed, then asks pred once
  // more for the result.
  template <class Pred>
  bool runUntil(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred() && std::chrono::steady_clock::now() < end) {
      // An io_context that has run out of work stays stopped, and run_for would then return at
      // once without running later handlers.
      io.restart();
      io.run_for(std::chrono::milliseconds(10));
    }
    return pred();
  }
  const fs::path dir = fs::path(::testing::TempDir()) / "talvora-portal-picks";
  boost::asio::io_context io;
};

TEST_F(PortalImagePicker, AChosenPngArrivesAsJpeg) {
  StandInPortal portal({.response = 0, .uri = "file://" + write("pick.png", pngOf({0, 0, 255, 255}))});
  ASSERT_TRUE(portal.ready());
  Recorder r;
  pickOnce(r);
  EXPECT_EQ(r.log, std::vector<std::string>{"picked"});
  ASSERT_TRUE(r.last);
  // FF D8 opens every JPEG, so the PNG was encoded anew and not passed through.
  EXPECT_EQ(text::base64Decode(r.last->dataBase64)->substr(0, 2), "\xFF\xD8");
  EXPECT_NE(portal.filters().find("*.webp"), std::string::npos);
}

TEST_F(PortalImagePicker, CancelReportsNothingAndAnUnreadablePickReportsNone) {
  {
    // Response 1 is the portal's cancel. The delegate must not be called at all, unlike the
    // unreadable file below, which reports "none".
    StandInPortal portal({.response = 1});
    ASSERT_TRUE(portal.ready());
    Recorder r;
    pickOnce(r);
    EXPECT_TRUE(r.log.empty());
  }
  {
    StandInPortal portal({.response = 0, .uri = "file:///nonexistent/talvora.png"});
    ASSERT_TRUE(portal.ready());
    Recorder r;
    pickOnce(r);
    EXPECT_EQ(r.log, std::vector<std::string>{"none"});
  }
}

TEST_F(PortalImagePicker, NoPortalOnTheBusIsACancel) {
  Recorder r;
  pickOnce(r);
  EXPECT_TRUE(r.log.empty());
}

TEST_F(PortalImagePicker, OnlyThePortalsOwnAnswerCounts) {
  const std::string rogue = "file://" + write("rogue.png", pngOf({255, 0, 0, 255}));
  const std::string chosen = "file://" + write("chosen.png", pngOf({0, 0, 255, 255}));
  {
    // Another program answers first with its picture; the person then cancels.
    StandInPortal portal({.response = 1, .rogueUri = rogue});
    ASSERT_TRUE(portal.ready());
    Recorder r;
    pickOnce(r);
    EXPECT_TRUE(r.log.empty());
  }
  {
    StandInPortal portal({.response = 0, .uri = chosen, .rogueUri = rogue});
    ASSERT_TRUE(portal.ready());
    Recorder r;
    pickOnce(r);
    ASSERT_EQ(r.log, std::vector<std::string>{"picked"});
    // Blue, not the rogue's red.
    const std::uint32_t pixel = firstPixelOf(*r.last);
    // Blue is the low byte and red is bits 16 to 23. JPEG is lossy, so the colours are tested
    // against bounds (above 192, below 64) and not for exact values.
    EXPECT_GT(pixel & 0xFFu, 0xC0u) << std::hex << pixel;
    EXPECT_LT((pixel >> 16) & 0xFFu, 0x40u) << std::hex << pixel;
  }
  {
    // A portal that answers on a path of its own is followed there.
    StandInPortal portal({.response = 0, .uri = chosen, .ownHandle = true});
    ASSERT_TRUE(portal.ready());
    Recorder r;
    pickOnce(r);
    EXPECT_EQ(r.log, std::vector<std::string>{"picked"});
  }
}

TEST_F(PortalImagePicker, APickThatIsNoRegularFileWithinTheLimitIsNothingAttached) {
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
  // /dev/zero, direct or through the symlink, never reaches an end. Neither may hang the picker or
  // fill its memory.
  const std::string fifo = (dir / "fifo.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path toZero = dir / "zero.png";
  fs::create_symlink("/dev/zero", toZero);
  const std::string png = pngOf({0, 0, 255, 255});
  const std::string exact = write("exact.png", png);
  // One byte past the limit set below, with the valid picture still in front, so that size alone
  // is the reason to refuse it. exact.png sits right on the limit and must pass.
  const std::string larger = write("larger.png", png + "x");
  struct Case {
    std::string path;
    const char* outcome;
  };
  for (const Case& c : {Case{fifo, "none"}, Case{"/dev/zero", "none"}, Case{toZero.string(), "none"},
                        Case{dir.string(), "none"}, Case{larger, "none"}, Case{exact, "picked"}}) {
    SCOPED_TRACE(c.path);
    StandInPortal portal({.response = 0, .uri = "file://" + c.path});
    ASSERT_TRUE(portal.ready());
    Recorder r;
    pickOnce(r, {.maxFileBytes = png.size()});
    EXPECT_EQ(r.log, std::vector<std::string>{c.outcome});
  }
}

TEST_F(PortalImagePicker, APictureOverTheLoadersPixelLimitIsRefused) {
  const image::DecodeLimits limits{};
  const std::uint32_t side = limits.maxDimension / 2;
  // Half the maximum dimension keeps each side within its own limit, so only the pixel count can
  // refuse this picture. The assertion guards that premise should the limits change.
  ASSERT_GT(std::uint64_t{side} * side, limits.maxPixels);
  StandInPortal portal({.response = 0, .uri = "file://" + write("large.png", blackPng(side, side))});
  ASSERT_TRUE(portal.ready());
  Recorder r;
  pickOnce(r);
  EXPECT_EQ(r.log, std::vector<std::string>{"none"});
}

TEST_F(PortalImagePicker, ThePickIsReadAndDecodedOnTheWorkersWhileTheLoopRuns) {
  StandInPortal portal({.response = 0, .uri = "file://" + write("pick.png", pngOf({0, 0, 255, 255}))});
  ASSERT_TRUE(portal.ready());
  async::WorkerPool workers(1);
  // Declared after the pool, so it is destroyed first: if an assertion leaves the test early, the
  // abandoned promise wakes the waiting job and the pool's only thread is not held up.
  std::promise<void> release;
  boost::asio::post(workers.executor(), [done = release.get_future()] { done.wait(); });
  Recorder r;
  auto picker = portalImagePickers(io.get_executor(), {.workers = &workers})();
  ASSERT_TRUE(picker->present(r.delegate));
  picker.reset();
  // The picture waits for the busy worker; the loop meanwhile runs what it is given.
  ASSERT_TRUE(runUntil([&] { return async::hasPendingExternalWork(io); }));
  bool ran = false;
  boost::asio::post(io, [&] { ran = true; });
  EXPECT_TRUE(runUntil([&] { return ran; }));
  // The loop has just run a posted handler, yet nothing is reported, since the only worker is
  // still held.
  EXPECT_TRUE(r.log.empty());
  release.set_value();
  EXPECT_TRUE(runUntil([&] { return !r.log.empty(); }));
  EXPECT_EQ(r.log, std::vector<std::string>{"picked"});
}

}  // namespace
}  // namespace talvora::platform::media
