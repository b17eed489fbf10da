/*
 * Checks the path from a picked image to an attached screenshot. screenshotFromJpeg and
 * screenshotFromImage turn bytes into a base64 JPEG within a size limit, and ScreenshotPickerRow
 * reports the result or its loss. The conversion tests plant metadata in the sources and walk the
 * segments of the output to see that none survives. The row tests drive a scripted picker and feed
 * each report back into the row's state, as a real screen would.
 */
#include "platform/media/screenshot_picker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/image/image_decoder.hpp"
#include "platform/media/testing/scripted_image_picker.hpp"
#include "platform/text/base64.hpp"
#include "platform/ui/runtime/state.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "tests/platform/image/image_fixtures.hpp"

namespace talvora::platform::media {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedImagePickers;
namespace fx = image::testing;

// The marker bytes of every segment before the image data.
std::vector<int> markersBeforeScan(const std::string& jpeg) {
  // Starts at 2, past the start-of-image marker, which has no length field.
  std::vector<int> out;
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
    const int marker = static_cast<unsigned char>(jpeg[i + 1]);
    out.push_back(marker);
    // Compressed data follows the scan header, so the walk by segment lengths ends here.
    if (marker == 0xDA) break;
    const std::size_t len = (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
    // A segment's length counts its own two bytes but not the marker's. FF E0 00 10 at offset 2
    // has length 16, so the next marker is at 2 + 2 + 16 = 20.
    i += 2 + len;
  }
  return out;
}

std::string withExifChunk(const std::string& png, const std::string& payload) {
  std::string chunk = "eXIf" + payload;
  // The CRC covers the chunk type and payload, not the length in front of them. It has to be
  // right, or a decoder could refuse the file for a reason the test is not about.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string full =
      be32(static_cast<std::uint32_t>(payload.size())) + chunk + be32(static_cast<std::uint32_t>(crc));
  std::string out = png;
  // The signature takes 8 bytes and IHDR 25 (length 4, type 4, data 13, CRC 4), hence 33.
  out.insert(33, full);  // after the signature and IHDR
  return out;
}

std::string withExifSegment(const std::string& jpeg, const std::string& payload) {
  // The explicit 6 keeps both NUL bytes; without it the string would end at "Exif".
  const std::string body = std::string("Exif\0\0", 6) + payload;
  // The length includes its own two bytes: a 21-byte payload gives 6 + 21 + 2 = 29, written as 00
  // 1D.
  const std::size_t len = body.size() + 2;
  std::string seg = "\xFF\xE1";
  seg += static_cast<char>(len >> 8);
  seg += static_cast<char>(len & 0xFF);
  return jpeg.substr(0, 2) + seg + body + jpeg.substr(2);
}

fx::GifLayout twoColourGif() {
  fx::GifLayout g{.screenWidth = 2, .screenHeight = 2, .palette = {{255, 0, 0}, {0, 0, 255}}};
  g.frames.push_back({.width = 2, .height = 2, .indices = {0, 1, 1, 0}});
  return g;
}

TEST(ScreenshotFromJpeg, ByteBoundaryAndBase64) {
  const auto exact = screenshotFromJpeg(std::string(kMaxScreenshotJpegBytes, '\x7F'));
  ASSERT_TRUE(exact);
  // Base64 writes four characters for every three bytes begun, so 3,333,336 characters are 833,334
  // groups, which puts the limit between 2,500,000 and 2,500,002 bytes. The filler is no JPEG:
  // only presence and size are checked here.
  EXPECT_EQ(exact->dataBase64.size(), 3'333'336u);
  EXPECT_EQ(exact->dataBase64.find('\n'), std::string::npos);
  EXPECT_FALSE(screenshotFromJpeg(std::string(kMaxScreenshotJpegBytes + 1, '\x7F')));
  EXPECT_FALSE(screenshotFromJpeg(std::nullopt));
  EXPECT_FALSE(screenshotFromJpeg(std::string()));
  EXPECT_EQ(screenshotFromJpeg(std::string("\xFF\xD8\xFF", 3)),
            (PickedScreenshot{"image/jpeg", "/9j/", "screenshot.jpg"}));
  EXPECT_EQ(screenshotFromJpeg(std::string("\xFF\xD8", 2))->dataBase64, "/9g=");
}

TEST(ScreenshotFromImage, EveryFormatBecomesAJpegWithoutTheSourceMetadata) {
  const auto img = fx::patternImage(40, 30, true);
  const std::string secret = "GPS 59.3293N 18.0686E";
  // Only the PNG and the JPEG carry the planted text; the WebP and the GIF are there for their
  // formats.
  for (const std::string& source :
       {withExifChunk(fx::encodePng(img), secret), withExifSegment(fx::encodeJpeg(img), secret), fx::encodeWebP(img),
        fx::encodeGif(twoColourGif())}) {
    const auto shot = screenshotFromImage(source);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->mimeType, "image/jpeg");
    EXPECT_EQ(shot->filename, "screenshot.jpg");
    EXPECT_EQ(shot->dataBase64.size() % 4, 0u);
    const std::string jpeg = *text::base64Decode(shot->dataBase64);
    EXPECT_THAT(jpeg, Not(HasSubstr("Exif")));
    EXPECT_THAT(jpeg, Not(HasSubstr(secret)));
    // Only the JFIF header and the coding tables: no APP1 to APP15, no comment.
    for (int m : markersBeforeScan(jpeg)) {
      // These are APP0, the quantisation tables, a baseline frame, the Huffman tables and the
      // start of the scan. A progressive frame (0xC2) would fail as well.
      EXPECT_TRUE(m == 0xE0 || m == 0xDB || m == 0xC0 || m == 0xC4 || m == 0xDA) << std::hex << m;
    }
    const auto back = image::decodeImage(jpeg);
    EXPECT_GT(back.width(), 0);
  }
  const auto png = screenshotFromImage(fx::encodePng(img));
  const auto back = image::decodeImage(*text::base64Decode(png->dataBase64));
  EXPECT_EQ(back.width(), 40);  // whole, uncropped
  EXPECT_EQ(back.height(), 30);
  EXPECT_FALSE(screenshotFromImage("not an image"));
}

class PickerRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.setContent([this] {
      ui::CompositionLocalProvider({LocalImagePickerFactory.provides(pickers.factory())}, [&] {
        // The callback below captures v by value, so the " v1" suffix in a report tells which
        // composition's callback was called.
        const int v = version.value();
        ScreenshotPickerRow(current.value(), {"Choose", "Change", "Remove", "Attached", "Failed"},
                            [this, v](std::optional<PickedScreenshot> s) {
                              reports.push_back((s ? s->filename : std::string("none")) + " v" + std::to_string(v));
                              // The row reads current, so storing the report composes it again
                              // with the new labels.
                              current.setValue(s);
                            });
      });
    });
    t.waitForIdle();
  }
  ui::testing::UiTest t;
  ScriptedImagePickers pickers;
  ui::MutableState<std::optional<PickedScreenshot>> current = ui::mutableStateOf(std::optional<PickedScreenshot>());
  ui::MutableState<int> version = ui::mutableStateOf(0);
  std::vector<std::string> reports;
};

TEST_F(PickerRowTest, PickAttachesAndRemoveDrops) {
  t.onNodeWithText("Choose").assertExists();
  t.onNodeWithText("Remove").assertDoesNotExist();
  version.setValue(1);  // the newest callback hears the pick
  t.waitForIdle();
  t.onNodeWithText("Choose").performClick();
  ASSERT_TRUE(pickers.showing());
  pickers.choose({fx::encodePng(fx::sampleImage())});
  t.waitForIdle();
  EXPECT_THAT(pickers.log, ElementsAre("present", "dismiss"));
  EXPECT_THAT(reports, ElementsAre("screenshot.jpg v1"));
  t.onNodeWithText("Change").assertExists();
  t.onNodeWithText("Attached \u00B7 screenshot.jpg").assertExists();

  // Cancel keeps it; a failed pick drops it.
  t.onNodeWithText("Change").performClick();
  pickers.cancel();
  t.waitForIdle();
  EXPECT_THAT(reports, ElementsAre("screenshot.jpg v1"));
  t.onNodeWithText("Change").performClick();
  // Bytes that do not decode report "none", which clears current; that is why the next click finds
  // "Choose" and not "Change".
  pickers.choose({std::string("not an image")});
  t.waitForIdle();
  EXPECT_THAT(reports, ElementsAre("screenshot.jpg v1", "none v1"));
  t.onNodeWithText("Choose").performClick();
  pickers.choose({std::nullopt});
  t.waitForIdle();
  EXPECT_THAT(pickers.log,
              ElementsAre("present", "dismiss", "present", "dismiss", "present", "dismiss", "present", "dismiss"));
  EXPECT_THAT(reports, ElementsAre("screenshot.jpg v1", "none v1", "none v1"));

  // Attached by state alone, without a picker, so the checks below concern Remove only.
  current.setValue(PickedScreenshot{"image/jpeg", "AAAA", "screenshot.jpg"});
  t.waitForIdle();
  t.onNodeWithText("Remove").performClick();
  t.waitForIdle();
  EXPECT_FALSE(pickers.showing());
  EXPECT_EQ(reports.back(), "none v1");
  t.onNodeWithText("Choose").assertExists();
}

TEST_F(PickerRowTest, WithoutAWindowATapDoesNothing) {
  // With no window to present from, the tap must leave no trace: no picker, no log entry and no
  // "none" report, which would drop an attached picture.
  pickers.hasWindow = false;
  t.onNodeWithText("Choose").performClick();
  t.waitForIdle();
  EXPECT_FALSE(pickers.showing());
  EXPECT_TRUE(pickers.log.empty());
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace talvora::platform::media
