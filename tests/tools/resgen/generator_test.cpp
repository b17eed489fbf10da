/*
 * Checks the resource generator on small resource trees written to a temporary directory. The
 * fixture lays down a default and a German string table, each test adds or overwrites files, and
 * readBundle then either returns a bundle, which emit turns into header and source text, or throws
 * a GeneratorError whose message is searched for a fragment. The tests with tables of cases call
 * SetUp again for each case, so that no file of one case reaches the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tools/resgen/bundle.hpp"
#include "tools/resgen/cpp_emitter.hpp"

namespace talvora::tools::resgen {
namespace {

namespace fs = std::filesystem;

class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests running side by side do not share a tree.
    // Clearing it first removes what an aborted run left and lets a test call SetUp again for a
    // fresh start.
    root_ = fs::temp_directory_path() /
            ("talvora-resgen-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    table("values", {{"greeting", "Hello, %1$s!"}, {"plain", "Plain &amp; simple"}});
    // The German rows stand in the opposite order to the default's, so a reader that kept file
    // order would fail the comparison of record k with key k.
    table("values-de", {{"plain", "Schlicht"}, {"greeting", "Hallo, %1$s!"}});
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / "res" / path).parent_path());
    std::ofstream(root_ / "res" / path, std::ios::binary) << text;
  }
  void table(const std::string& folder, std::vector<std::pair<std::string, std::string>> rows) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n";
    for (const auto& [key, value] : rows) text += "    <string name=\"" + key + "\">" + value + "</string>\n";
    write(folder + "/strings.xml", text + "</resources>\n");
  }
  // Reads without giving a density. Only GeneratorError becomes text; another exception escapes
  // and fails the test.
  std::string failure() {
    try {
      readBundle(root_, "res");
    } catch (const GeneratorError& e) {
      return e.what();
    }
    return "no failure";
  }
  fs::path root_;
};

TEST_F(Generator, TablesInDefaultOrderWithOffsetsIntoTheirFiles) {
  write("font/talvora_face.ttf", "font");
  // The licence lies among the fonts but must not become a key: fontKeys below holds the face
  // alone.
  write("font/OFL.txt", "licence");
  write("drawable/talvora_bg.png", "png");
  const Bundle bundle = readBundle(root_, "res");
  EXPECT_EQ(bundle.stringKeys, (std::vector<std::string>{"greeting", "plain"}));
  ASSERT_EQ(bundle.tables.size(), 2u);
  EXPECT_EQ(bundle.tables[0].language, "de");
  EXPECT_EQ(bundle.tables[0].path, "res/values-de/strings.xml");
  // The table without a language is the default, and it comes after the German one.
  EXPECT_FALSE(bundle.tables[1].language);
  for (const Table& table : bundle.tables) {
    std::ifstream in(root_ / table.path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t k = 0; k < bundle.stringKeys.size(); ++k) {
      const auto& r = table.records[k];
      EXPECT_EQ(r.key, bundle.stringKeys[k]);
      // An rfind from position 0 is a prefix test: the offset must point at the opening tag
      // itself, past the four spaces of indentation. The file is read in binary so that positions
      // count its bytes as stored.
      EXPECT_EQ(file.substr(r.offset, r.length).rfind("<string name=\"" + r.key + "\">", 0), 0u);
    }
  }
  EXPECT_EQ(bundle.fontKeys, std::vector<std::string>{"talvora_face"});
  EXPECT_EQ(bundle.imageKeys, std::vector<std::string>{"talvora_bg"});

  const EmittedFiles files = emit(bundle, {"demo::res", "demo", "res.hpp", {"plain"}});
  EXPECT_NE(files.header.find("static const ::talvora::ui::StringResource& greeting();"), std::string::npos);
  EXPECT_NE(files.header.find("static const ::talvora::ui::FontResource& talvora_face();"), std::string::npos);
  EXPECT_NE(files.header.find("const ::talvora::ui::StringResource& plain();"), std::string::npos);
  EXPECT_NE(files.source.find("{\"de\", \"res/values-de/strings.xml\"}"), std::string::npos);
  // The last field may only name keys the bundle has; plain passed above, absent is refused.
  EXPECT_THROW(emit(bundle, {"demo::res", "demo", "res.hpp", {"absent"}}), GeneratorError);
}

TEST_F(Generator, FaultsPointAtTheTableAndLine) {
  const struct {
    const char* folder;
    std::vector<std::pair<std::string, std::string>> rows;
    const char* message;
  } cases[] = {
      {"values-de", {{"greeting", "Hallo, %1$s!"}}, "values-de/strings.xml: plain is missing"},
      {"values-de",
       {{"greeting", "Hallo!"}, {"plain", "x"}},
       "strings.xml:3: greeting uses none where the default uses %1$s"},
      {"values-de", {{"greeting", "Hallo %2$s"}, {"plain", "x"}}, "greeting uses %2$s where the default uses %1$s"},
      {"values-de",
       {{"greeting", "Hallo %1$s"}, {"plain", "x"}, {"extra", "y"}},
       "strings.xml:5: extra is not in the default table"},
      {"values-de", {{"greeting", "Hallo %1$s"}, {"plain", "100%"}}, "strings.xml:4: plain: a percent sign"},
      {"values-de", {{"greeting", "Hallo %1$s"}, {"greeting", "x"}}, "strings.xml:4: key greeting appears twice"},
      {"values-DE", {{"greeting", "Hallo %1$s"}, {"plain", "x"}}, "lower-case language code"},
      {"values-pt-BR", {{"greeting", "Hallo %1$s"}, {"plain", "x"}}, "lower-case language code"},
      {"values", {{"class", "x"}}, "class cannot name an accessor"},
  };
  for (const auto& c : cases) {
    SetUp();
    table(c.folder, c.rows);
    EXPECT_NE(failure().find(c.message), std::string::npos) << c.message << " <- " << failure();
  }
  SetUp();
  write("font/Bad-Name.ttf", "x");
  EXPECT_NE(failure().find("no resource key"), std::string::npos);
  // The badly named font is still there, yet the missing default table is what gets reported.
  fs::remove_all(root_ / "res" / "values");
  EXPECT_NE(failure().find("values/strings.xml: cannot read"), std::string::npos);
}

// The header of a PNG of that size: all the generator reads of a picture.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
  std::string head = "\x89PNG\r\n\x1a\n";
  // The length is given because the literal starts with zero bytes, which would otherwise end it
  // at once. The 13 bytes announced are two sizes of four bytes and the five added at the end.
  head += std::string("\0\0\0\x0dIHDR", 8);
  // Big-endian, highest byte first: 390 is 0x186 and becomes 00 00 01 86.
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) head += static_cast<char>((v >> shift) & 0xFF);
  return head + std::string(5, '\0');
}

TEST_F(Generator, DensityVariantsAreExtraEntriesAfterTheDefaultFile) {
  write("drawable/talvora_bg.png", pngHeader(1170, 2532));
  write("drawable/talvora_logo.png", pngHeader(30, 30));
  write("drawable-mdpi/talvora_bg.png", pngHeader(390, 844));
  write("drawable-xhdpi/talvora_bg.png", pngHeader(780, 1688));
  write("drawable-xxxhdpi/talvora_bg.png", pngHeader(1560, 3376));
  // The 3.0 says what density the pictures in drawable are made for. The sizes agree with it: 1170
  // / 3 = 390 for mdpi, twice that is 780 for xhdpi and four times is 1560 for xxxhdpi.
  const Bundle bundle = readBundle(root_, "res", 3.0f);
  EXPECT_EQ(bundle.imageKeys, (std::vector<std::string>{"talvora_bg", "talvora_logo"}));
  ASSERT_EQ(bundle.imageVariants.count("talvora_bg"), 1u);
  // Ordered by density, not by folder name, with the default taking its place at 3 between xhdpi
  // and xxxhdpi.
  EXPECT_EQ(bundle.imageVariants.at("talvora_bg"),
            (std::vector<ImageVariant>{
                {"drawable-mdpi", 1}, {"drawable-xhdpi", 2}, {"drawable", 3}, {"drawable-xxxhdpi", 4}}));
  EXPECT_EQ(bundle.imageVariants.count("talvora_logo"), 0u);  // one density only
  EXPECT_EQ(std::count(bundle.inputs.begin(), bundle.inputs.end(), root_ / "res/drawable-xhdpi/talvora_bg.png"), 1);

  const std::string source = emit(bundle, {"demo::res", "demo", "res.hpp", {}}).source;
  EXPECT_NE(source.find("static constexpr Variant kVariants[] = {{\"drawable-mdpi\", 1.0f}, {\"drawable-xhdpi\", "
                        "2.0f}, {\"drawable\", 3.0f}, {\"drawable-xxxhdpi\", 4.0f}};\n"
                        "  static const auto r = makeImage(\"talvora_bg\", kVariants);"),
            std::string::npos)
      << source;
  // A picture with a single density keeps the plain form, even beside one that has variants.
  EXPECT_NE(source.find("makeFile<ui::ImageResource>(\"drawable\", \"talvora_logo\", \".png\")"), std::string::npos);
  // Without variants the emitted source has no helper for them (it would go unused).
  fs::remove_all(root_ / "res/drawable-mdpi");
  fs::remove_all(root_ / "res/drawable-xhdpi");
  fs::remove_all(root_ / "res/drawable-xxxhdpi");
  // With the variant folders gone, the density can be left out again.
  EXPECT_EQ(emit(readBundle(root_, "res"), {"demo::res", "demo", "res.hpp", {}}).source.find("makeImage"),
            std::string::npos);
}

TEST_F(Generator, AVariantMustMatchItsDefaultAndItsFolderNameADensity) {
  // A variant must measure the default's size times its density over 3. For hdpi, 1.5, that is
  // 1170 * 1.5 / 3 = 585 by 2532 * 1.5 / 3 = 1266, the one case accepted; mdpi needs 390, so 391
  // is refused. At xxhdpi the size fits, but the density is already drawable's own.
  const struct {
    const char* file;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"drawable-mdpi/talvora_bg.png", pngHeader(391, 844), "391x844 where the 1170x2532 default makes 390x844"},
      {"drawable-hdpi/talvora_bg.png", pngHeader(585, 1266), "no failure"},
      {"drawable-mdpi/talvora_bg.png", "not a png", "drawable-mdpi/talvora_bg.png: not a PNG"},
      {"drawable-mdpi/talvora_other.png", pngHeader(390, 844), "no default picture"},
      {"drawable-xxhdpi/talvora_bg.png", pngHeader(1170, 2532), "the density of drawable itself"},
      {"drawable-retina/talvora_bg.png", pngHeader(390, 844), "no density qualifier"},
      {"drawable-mdpi/Bad.png", pngHeader(390, 844), "no resource key"},
  };
  for (const auto& c : cases) {
    SetUp();
    write("drawable/talvora_bg.png", pngHeader(1170, 2532));
    write(c.file, c.bytes);
    // Stays as it is when nothing is thrown, so the accepted case is matched like the others.
    std::string got = "no failure";
    try {
      readBundle(root_, "res", 3.0f);
    } catch (const GeneratorError& e) {
      got = e.what();
    }
    EXPECT_NE(got.find(c.message), std::string::npos) << c.message << " <- " << got;
  }
  // Variants need to know what the default is made for.
  SetUp();
  write("drawable/talvora_bg.png", pngHeader(1170, 2532));
  write("drawable-mdpi/talvora_bg.png", pngHeader(390, 844));
  EXPECT_NE(failure().find("need the density of the pictures in drawable"), std::string::npos) << failure();
}

}  // namespace
}  // namespace talvora::tools::resgen
