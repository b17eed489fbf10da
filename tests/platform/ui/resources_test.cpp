/*
 * Follows a resource from the bytes of a table to what the screen gets. String tables are parsed
 * into records with their positions, an item is chosen by language or by pixel density, and its
 * text, font or image is read from under the resource root. A descriptor carries the position of
 * its record, so a string can be read from that slice of the file alone. Strings and images whose
 * item cannot be read fall back to the default one. The readers share one root, so the tests with
 * files point it at their own directory and reset it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ui/resources/resources.hpp"
#include "platform/ui/resources/table/string_table.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using resources::formatText;
using resources::parseStringRecord;
using resources::parseStringTable;
using resources::placeholdersOf;
using resources::StringTableError;

TEST(StringTable, RecordsWithTheirOffsetsAndUnescapedTexts) {
  // The byte order mark, the declaration and the comments stand before or between the records, and
  // the offsets have to count them, because a record is later cut out of the raw file.
  const std::string file =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<!-- a comment -->\n"
      "<resources>\n"
      "    <string name=\"a_key\">Tom &amp; Jerry &lt;3 &quot;x&quot; &apos;y&apos; &#233;&#x1F600;</string>\n"
      "  <!-- between -->\n"
      "    <string name=\"empty\"></string>\n"
      "</resources>\n";
  const auto records = parseStringTable(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].key, "a_key");
  // The result is UTF-8: the decimal reference 233 becomes C3 A9, and the hexadecimal 1F600
  // becomes the four bytes F0 9F 98 80.
  EXPECT_EQ(records[0].text, "Tom & Jerry <3 \"x\" 'y' \xC3\xA9\xF0\x9F\x98\x80");
  // Lines count from 1; the declaration, the comment and the root element take the first three.
  EXPECT_EQ(records[0].line, 4);
  EXPECT_EQ(records[1].text, "");
  for (const auto& r : records) {
    // A slice must parse on its own to the same key and text, so the offset has to start at the
    // opening tag and the length has to reach through the closing one.
    const auto again = parseStringRecord(std::string_view(file).substr(r.offset, r.length));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->key, r.key);
    EXPECT_EQ(again->text, r.text);
  }
}

TEST(StringTable, FaultsNameTheirLine) {
  const struct {
    const char* file;
    int line;
  } cases[] = {
      {"<resources>\n<string name=\"a\">x</string>\n<string name=\"a\">y</string>\n</resources>", 3},
      {"<resources>\n\n<string name=\"a\">x &nbsp; y</string>\n</resources>", 3},
      {"<resources>\n<string name=\"a\">x < y</string>\n</resources>", 2},
      {"<resources>\n<string name=\"Upper\">x</string>\n</resources>", 2},
      {"<resources>\n<string name=\"a\">x</string>\n", 3},
      {"<resources>\n<string name=\"a\">x</string></resources>\nmore", 3},
      {"<strings></strings>", 1},
      {"<resources><string name=\"a\">&#xD800;</string></resources>", 1},
  };
  for (const auto& c : cases) {
    try {
      parseStringTable(c.file);
      ADD_FAILURE() << c.file;
    } catch (const StringTableError& e) {
      EXPECT_EQ(e.line(), c.line) << c.file << ": " << e.what();
    }
  }
  // A single record is refused with an empty result, not with an exception as a table is. The
  // slice must be one record to its last byte: a space too many or a cut closing tag is enough to
  // refuse it.
  EXPECT_FALSE(parseStringRecord("<string name=\"a\">x</string> "));
  EXPECT_FALSE(parseStringRecord("<string name=\"a\">x</strin"));
}

TEST(StringTable, PlaceholdersAndFormatting) {
  // The numbers 2, 1 and 1 come back sorted and without the repeat, and the doubled percent sign
  // adds none.
  EXPECT_EQ(placeholdersOf("%2$s of %1$s, %1$d again, 100%%"), (std::vector<int>{1, 2}));
  EXPECT_EQ(placeholdersOf("none"), std::vector<int>{});
  // Refused are a lone percent sign, a placeholder without a number, one without the dollar sign,
  // the number 0, an unknown conversion and a number of three digits.
  for (const char* bad : {"50%", "%s", "%1s", "%0$s", "%1$x", "%123$s"})
    EXPECT_THROW(placeholdersOf(bad), std::invalid_argument) << bad;

  EXPECT_EQ(formatText("%1$s: %2$s", {"Worlds", "Name"}), "Worlds: Name");
  EXPECT_EQ(formatText("%2$s %1$s", {"a", "b"}), "b a");
  // Read from the left, the first two percent signs give one, and the placeholder after them gives
  // 70.
  EXPECT_EQ(formatText("%%%1$s", {"70"}), "%70");
  EXPECT_EQ(formatText("%1$s%%", {"%2$s"}), "%2$s%");  // arguments are not formatted again
  // A placeholder with no argument stays as written instead of failing or becoming empty.
  EXPECT_EQ(formatText("%1$s and %2$s", {"one"}), "one and %2$s");
  // Formatting lets a stray percent sign stand, where placeholdersOf throws on one.
  EXPECT_EQ(formatText("50% off", {}), "50% off");
}

TEST(ResourceLocale, LanguageCodeOnly) {
  // The code ends at the first hyphen or underscore and is put in lower case, so script, region
  // and encoding play no part: zh_Hant_TW gives zh, PCM gives pcm.
  const struct {
    const char* tag;
    const char* language;
  } cases[] = {{"pt_BR", "pt"},      {"pt-PT", "pt"},       {"zh-Hant", "zh"},
               {"zh_Hant_TW", "zh"}, {"sr-Latn-RS", "sr"},  {"PCM", "pcm"},
               {"en", "en"},         {"de_DE.UTF-8", "de"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(languageCodeOf(c.tag), c.language) << c.tag;

  for (const char* tag : {"ar", "ar-EG", "ur_PK", "he", "fa-IR"})
    EXPECT_EQ(layoutDirectionOf(tag), LayoutDirection::Rtl) << tag;
  // The tag arn begins like ar but is another language, so the whole code must be compared, not
  // its first letters.
  for (const char* tag : {"en", "pt_BR", "zh-Hant", "arn", ""})
    EXPECT_EQ(layoutDirectionOf(tag), LayoutDirection::Ltr) << tag;

  StringResource r;
  r.key = "k";
  r.items = {{"ar", "values-ar/t", 0, 1}, {"pt", "values-pt/t", 0, 1}, {std::nullopt, "values/t", 0, 1}};
  EXPECT_EQ(chooseItem(r, "pt_BR")->path, "values-pt/t");
  EXPECT_EQ(chooseItem(r, "ar-EG")->path, "values-ar/t");
  // None of these has an item of its own. The tag p is only the start of pt and must not match it.
  for (const char* tag : {"en_US", "", "C", "fr", "p"}) EXPECT_EQ(chooseItem(r, tag)->path, "values/t") << tag;
  // Without the default item nothing is left to fall back on, so a caller has to expect a null
  // pointer.
  r.items.pop_back();
  EXPECT_EQ(chooseItem(r, "fr"), nullptr);
}

// Gives a test a small resource tree in which greeting exists in the default and the German table,
// and only in the default table alone.
class ResourceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("talvora-resources-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The directory's name can repeat between runs, so what a run that ended early left behind is
    // removed first.
    std::filesystem::remove_all(root_);
    write("values/strings.xml",
          "<resources>\n<string name=\"greeting\">Hello, %1$s!</string>\n<string name=\"only\">Only "
          "default</string>\n</resources>\n");
    write("values-de/strings.xml", "<resources>\n<string name=\"greeting\">Hallo, %1$s!</string>\n</resources>\n");
    setResourceRoot(root_);
  }
  void TearDown() override {
    // The root is reset before its files go, so that no later test reads through a directory that
    // was deleted.
    setResourceRoot({});
    std::filesystem::remove_all(root_);
  }
  // Takes a path relative to the root and makes its directories. Binary mode keeps the bytes as
  // given, which the record offsets and the font bytes depend on.
  void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << text;
  }
  // A descriptor as the generator makes it, from the tables' own offsets.
  StringResource descriptor(const std::string& key) {
    StringResource r;
    r.key = key;
    // German comes first and the default last, so items[0] and items[1] mean these two wherever a
    // test changes them. A table without the key adds no item.
    for (const auto& [language, path] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"de", "values-de/strings.xml"}, {std::nullopt, "values/strings.xml"}}) {
      std::ifstream in(root_ / path, std::ios::binary);
      const std::string file((std::istreambuf_iterator<char>(in)), {});
      for (const auto& record : parseStringTable(file))
        if (record.key == key)
          r.items.push_back(
              {language, path, static_cast<std::int64_t>(record.offset), static_cast<std::int64_t>(record.length)});
    }
    return r;
  }
  std::filesystem::path root_;
};

TEST_F(ResourceFiles, TextInTheLocaleWithArguments) {
  const auto greeting = descriptor("greeting");
  EXPECT_EQ(getString(greeting, "de_AT", {"Welt"}), "Hallo, Welt!");
  EXPECT_EQ(getString(greeting, "en", {"world"}), "Hello, world!");
  // With no arguments the placeholder is left in the text.
  EXPECT_EQ(getString(greeting, "fr"), "Hello, %1$s!");
  EXPECT_EQ(getString(descriptor("only"), "de"), "Only default");
}

TEST_F(ResourceFiles, AStaleRecordFallsBackToTheDefaultThenToTheKey) {
  auto greeting = descriptor("greeting");
  greeting.items[0].offset += 1;  // no longer at a record
  // The German slice now starts one byte late and no longer parses, so the default item is read,
  // and its text still gets the argument.
  EXPECT_EQ(getString(greeting, "de", {"x"}), "Hello, x!");
  greeting.items[1].size = 100000;  // beyond the file
  // The German item is still shifted and the default one now too long, so both fail and the key
  // itself is shown.
  EXPECT_EQ(getString(greeting, "de"), "greeting");
  StringResource other = descriptor("greeting");
  other.key = "another_key";  // the record names a different key
  EXPECT_EQ(getString(other, "en"), "another_key");
}

TEST_F(ResourceFiles, WholeFilesAndImages) {
  // The length is given because the bytes contain zeros, at which a plain C string would end: four
  // bytes and the five letters make 9.
  write("font/face.ttf", std::string("\0\1\0\0bytes", 9));
  FontResource font;
  font.key = "face";
  // A size of -1 stands for the whole file.
  font.items = {{std::nullopt, "font/face.ttf", 0, -1}};
  EXPECT_EQ(*fontResource(font), std::string("\0\1\0\0bytes", 9));
  EXPECT_EQ(fontResourcePath(font), root_ / "font/face.ttf");

  const std::vector<std::uint32_t> pixels = {0xFF102030, 0x80FFFFFF};
  ASSERT_TRUE(ImageBitmap::fromArgb(2, 1, pixels).savePng((root_ / "picture.png").string()));
  ImageResource image;
  image.key = "picture";
  image.items = {{std::nullopt, "picture.png", 0, -1}};
  const ImageBitmap decoded = imageResource(image);
  ASSERT_EQ(decoded.width(), 2);
  EXPECT_EQ(decoded.pixel(0, 0), 0xFF102030u);
  EXPECT_EQ(imageResource(image), decoded);  // decoded once

  // A missing image gives an empty bitmap, so a screen can still be drawn, while a missing font
  // below throws.
  ImageResource missing;
  missing.key = "missing";
  missing.items = {{std::nullopt, "missing.png", 0, -1}};
  EXPECT_TRUE(imageResource(missing).empty());
  FontResource missingFont;
  missingFont.key = "missing";
  missingFont.items = {{std::nullopt, "font/missing.ttf", 0, -1}};
  EXPECT_THROW(fontResource(missingFont), std::runtime_error);
}

// An image painted at 1, 2 and 3 pixels per dp, the last being the default file.
ImageResource pictureAtThreeDensities() {
  ImageResource image;
  image.key = "picture";
  // The first item has no density and is the default entry. The density 3 item names the same
  // file, so that file can be reached in two ways.
  image.items = {{std::nullopt, "drawable/picture.png"},
                 {std::nullopt, "drawable-mdpi/picture.png", 0, -1, 1.0f},
                 {std::nullopt, "drawable-xhdpi/picture.png", 0, -1, 2.0f},
                 {std::nullopt, "drawable/picture.png", 0, -1, 3.0f}};
  return image;
}

TEST(ImageVariants, TheSmallestMadeForAtLeastTheDensityElseTheLargest) {
  const ImageResource image = pictureAtThreeDensities();
  // At 1.25 the variants for 2 and 3 are large enough and the smaller one wins; at 4 none is, so
  // the one for 3 is taken.
  const struct {
    float density;
    const char* path;
  } cases[] = {
      {1, "drawable-mdpi/picture.png"},
      {2, "drawable-xhdpi/picture.png"},  // exact
      {3, "drawable/picture.png"},
      {1.25f, "drawable-xhdpi/picture.png"},
      {2.01f, "drawable/picture.png"},  // between
      {4, "drawable/picture.png"},
      {8, "drawable/picture.png"},  // above the largest
      {0.5f, "drawable-mdpi/picture.png"},
      {0.75f, "drawable-mdpi/picture.png"},  // below the smallest
      {0, "drawable/picture.png"},
      {-1, "drawable/picture.png"},  // no density: the default
      {std::nanf(""), "drawable/picture.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.density);
    const ResourceItem* chosen = chooseImageItem(image, c.density);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->path, c.path);
  }
  // Out of order, and the largest not the default's.
  ImageResource shuffled;
  shuffled.items = {
      {std::nullopt, "d/p.png"}, {std::nullopt, "x/p.png", 0, -1, 2.0f}, {std::nullopt, "m/p.png", 0, -1, 1.0f}};
  EXPECT_EQ(chooseImageItem(shuffled, 1)->path, "m/p.png");
  // Both variants are too small for 3. The larger one is still preferred to the default entry,
  // d/p.png.
  EXPECT_EQ(chooseImageItem(shuffled, 3)->path, "x/p.png");
  // Without variants every density reads the default entry; without entries there is none.
  ImageResource plain;
  plain.items = {{std::nullopt, "d/p.png"}};
  for (float density : {0.5f, 1.0f, 3.0f}) EXPECT_EQ(chooseImageItem(plain, density)->path, "d/p.png");
  EXPECT_EQ(chooseImageItem(ImageResource{}, 1), nullptr);
  // The default entry of a font or string stays the one without a density.
  EXPECT_EQ(chooseItem(image, "")->path, "drawable/picture.png");
}

TEST_F(ResourceFiles, AVariantIsDecodedOncePerFileAndAMissingOneFallsBackToTheDefault) {
  // The width and the colour differ between the two files, so a decoded bitmap tells which file it
  // came from.
  auto picture = [](std::uint32_t argb, int width) {
    return ImageBitmap::fromArgb(width, 1, std::vector<std::uint32_t>(static_cast<std::size_t>(width), argb));
  };
  // savePng is given a full path and does not go through write, so the directories are made here.
  std::filesystem::create_directories(root_ / "drawable");
  std::filesystem::create_directories(root_ / "drawable-mdpi");
  ASSERT_TRUE(picture(0xFF000003, 3).savePng((root_ / "drawable/picture.png").string()));
  ASSERT_TRUE(picture(0xFF000001, 1).savePng((root_ / "drawable-mdpi/picture.png").string()));
  const ImageResource image = pictureAtThreeDensities();  // the density-2 file is missing

  const ImageBitmap small = imageResource(image, 1);
  EXPECT_EQ(small.width(), 1);
  EXPECT_EQ(imageResource(image, 0.5f), small);  // the same file, decoded once
  const ImageBitmap full = imageResource(image, 3);
  EXPECT_EQ(full.width(), 3);
  EXPECT_EQ(imageResource(image), full);  // the default entry names the same file
  // Density 2 chooses the missing file, and the fallback hands out the default bitmap already
  // decoded.
  EXPECT_EQ(imageResource(image, 2), full);
  EXPECT_EQ(imageResource(image, 1.5f).pixel(0, 0), 0xFF000003u);

  // A variant that is no PNG falls back as well; with no default either, nothing is drawn.
  write("drawable-xhdpi/picture.png", "not a picture");
  // The density 2 file was looked up as missing above and exists only now, so the root is set
  // again before the next read.
  setResourceRoot(root_);
  EXPECT_EQ(imageResource(image, 2).width(), 3);
  ImageResource onlyVariants;
  // This image has no default entry and its one file does not exist, so both with and without a
  // density the result is empty.
  onlyVariants.items = {{std::nullopt, "drawable-xxhdpi/picture.png", 0, -1, 3.0f}};
  EXPECT_TRUE(imageResource(onlyVariants, 3).empty());
  EXPECT_TRUE(imageResource(onlyVariants).empty());
}

TEST_F(ResourceFiles, UiFunctionsReadTheProvidedLocale) {
  const auto greeting = descriptor("greeting");
  testing::UiTest test;
  auto locale = mutableStateOf(Locale{"de-CH"});
  test.setContent([&] {
    // The locale is read during composition, so setting it later composes the text again with the
    // other table.
    CompositionLocalProvider({LocalLocale.provides(locale.value())}, [&] { Text(stringResource(greeting, "Welt")); });
  });
  test.onNodeWithText("Hallo, Welt!").assertExists();
  locale.setValue(Locale{"en-GB"});
  test.waitForIdle();
  test.onNodeWithText("Hello, Welt!").assertExists();
}

TEST_F(ResourceFiles, ConcurrentReadersShareOneCachedFile) {
  const auto greeting = descriptor("greeting");
  std::vector<std::thread> threads;
  // The strings exist before the first thread starts and each thread writes only its own, so the
  // vector never moves and needs no lock.
  std::vector<std::string> texts(8);
  for (std::size_t i = 0; i < texts.size(); ++i)
    threads.emplace_back([&, i] { texts[i] = getString(greeting, i % 2 ? "de" : "en", {"n"}); });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], i % 2 ? "Hallo, n!" : "Hello, n!");
}

}  // namespace
}  // namespace talvora::ui
