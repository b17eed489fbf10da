#include <gtest/gtest.h>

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
    root_ = fs::temp_directory_path() /
            ("talvora-resgen-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    table("values", {{"greeting", "Hello, %1$s!"}, {"plain", "Plain &amp; simple"}});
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
  write("font/OFL.txt", "licence");
  write("drawable/talvora_bg.png", "png");
  const Bundle bundle = readBundle(root_, "res");
  EXPECT_EQ(bundle.stringKeys, (std::vector<std::string>{"greeting", "plain"}));
  ASSERT_EQ(bundle.tables.size(), 2u);
  EXPECT_EQ(bundle.tables[0].language, "de");
  EXPECT_EQ(bundle.tables[0].path, "res/values-de/strings.xml");
  EXPECT_FALSE(bundle.tables[1].language);
  for (const Table& table : bundle.tables) {
    std::ifstream in(root_ / table.path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t k = 0; k < bundle.stringKeys.size(); ++k) {
      const auto& r = table.records[k];
      EXPECT_EQ(r.key, bundle.stringKeys[k]);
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
  fs::remove_all(root_ / "res" / "values");
  EXPECT_NE(failure().find("values/strings.xml: cannot read"), std::string::npos);
}

}  // namespace
}  // namespace talvora::tools::resgen
