/*
 * Covers the property list parser and the bundle that reads its Info.plist through it. Parser
 * tests wrap a body in the XML header and plist root, then compare the parsed values or expect a
 * PlistError. Bundle tests write files into a fresh directory and open a bundle on it. Info.plist
 * is parsed when the bundle is opened, so a test has to write it first, and a broken one throws at
 * that point.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bundle/bundle.hpp"
#include "platform/bundle/property_list.hpp"

namespace talvora::platform::bundle {
namespace {

// The body goes in unescaped, so tests can also pass broken markup through it.
std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>";
}

TEST(PropertyList, ReadsEveryKindOfValueKeepingKeyOrder) {
  const PlistValue v = parsePropertyList(plist(R"(
    <dict>
      <key>Name</key><string>  Talvora &amp; friends </string>
      <key>Count</key><integer>-42</integer>
      <key>Hex</key><integer>0x1F</integer>
      <key>Ratio</key><real>2.5</real>
      <key>On</key><true/>
      <key>Off</key><false/>
      <key>When</key><date>2026-12-16T07:00:00Z</date>
      <key>Bytes</key><data>
        SGVs
        bG8=
      </data>
      <key>List</key><array><string>a</string><integer>1</integer><dict/></array>
      <key>Empty</key><string/>
    </dict>)"));
  const PlistDict* d = v.asDict();
  ASSERT_NE(d, nullptr);
  std::vector<std::string> keys;
  // The expected order is that of the document, which is not alphabetical, so a sorted container
  // would fail here.
  for (const auto& [k, _] : *d) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Name", "Count", "Hex", "Ratio", "On", "Off", "When", "Bytes", "List", "Empty"}));
  EXPECT_EQ(*find(*d, "Name")->asString(), "  Talvora & friends ");  // untrimmed
  // Comparing the variants checks the kind as well as the number: -42 held as a real would not be
  // equal.
  EXPECT_EQ(find(*d, "Count")->value, (PlistValue{std::int64_t{-42}}.value));
  // The 0x prefix selects base 16: 1 * 16 + 15 = 31.
  EXPECT_EQ(find(*d, "Hex")->value, (PlistValue{std::int64_t{31}}.value));
  EXPECT_EQ(find(*d, "Ratio")->value, (PlistValue{2.5}.value));
  EXPECT_EQ(find(*d, "On")->value, (PlistValue{true}.value));
  EXPECT_EQ(find(*d, "Off")->value, (PlistValue{false}.value));
  // A date keeps its source text and is not turned into a point in time.
  EXPECT_EQ(find(*d, "When")->value, (PlistValue{PlistDate{"2026-12-16T07:00:00Z"}}.value));
  // The line breaks and indentation inside the element are dropped, joining the two pieces, while
  // the base64 text itself stays encoded.
  EXPECT_EQ(find(*d, "Bytes")->value, (PlistValue{PlistData{"SGVsbG8="}}.value));
  const auto& list = std::get<PlistArray>(find(*d, "List")->value);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(*list[0].asString(), "a");
  EXPECT_NE(list[2].asDict(), nullptr);
  EXPECT_EQ(*find(*d, "Empty")->asString(), "");
  EXPECT_EQ(find(*d, "Missing"), nullptr);
}

TEST(PropertyList, ARepeatedKeyKeepsItsLastValueInItsFirstPlace) {
  const PlistValue v =
      parsePropertyList(plist("<dict><key>a</key><string>1</string><key>b</key><string>2</string>"
                              "<key>a</key><string>3</string></dict>"));
  const PlistDict& d = *v.asDict();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].key, "a");
  // The second "a" replaces the value in the existing entry, so the size stays 2 and "a" stays
  // ahead of "b".
  EXPECT_EQ(*d[0].value.asString(), "3");
}

TEST(PropertyList, RefusesWhatDoesNotRead) {
  // Seventy balanced levels are well-formed XML, so depth is the one reason to refuse them.
  std::string nested;
  for (int i = 0; i < 70; ++i) nested += "<array>";
  for (int i = 0; i < 70; ++i) nested += "</array>";
  // Each entry breaks one rule. The overflowing integer is one above the largest 64-bit value,
  // 9223372036854775807, and the last entry is well-formed but declares and uses an entity of its
  // own.
  const std::vector<std::string> bad = {
      "",
      "<dict/>",                                              // not a plist root
      plist(""),                                              // no value
      plist("<string>a</string><string>b</string>"),          // two values
      plist("<dict><string>no key</string></dict>"),          // value without key
      plist("<dict><key>k</key></dict>"),                     // key without value
      plist("<dict><key>k</key><key>j</key><true/></dict>"),  // two keys in a row
      plist("<integer>12x</integer>"),                        // not a number
      plist("<integer>9223372036854775808</integer>"),        // overflow
      plist("<real>abc</real>"),                              //
      plist("<true>yes</true>"),                              //
      plist("<string><string>x</string></string>"),           // element inside a scalar
      plist("<dict>text</dict>"),                             // text inside a container
      plist("<map/>"),                                        // unknown element
      plist("<string>unclosed"),                              // malformed XML
      plist(nested),                                          // too deep
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>",
  };
  for (const auto& xml : bad) EXPECT_THROW(parsePropertyList(xml), PlistError) << xml;
  // The lowest 64-bit value must still read. Parsing the digits first and negating afterwards
  // would overflow, because 9223372036854775808 has no positive counterpart in the type.
  EXPECT_EQ(parsePropertyList(plist("<integer>-9223372036854775808</integer>")).value, (PlistValue{INT64_MIN}.value));
}

// Gives each test its own directory, so files written by one test cannot be found by another.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/talvora-bundle-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::filesystem::path& rel, const std::string& text) {
    // A relative path may name a subdirectory such as Resources, which must exist before the
    // stream can create the file.
    std::filesystem::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel) << text;
  }
  std::filesystem::path dir_;
};

TEST_F(BundleTest, ReadsItsKeysAndFindsOnlyItsOwnResources) {
  write("Info.plist", plist("<dict><key>CFBundleIdentifier</key><string>com.talvora.reader</string>"
                            "<key>API_BASE_URL</key><string>https://api.example/ </string>"
                            "<key>TALVORA_ENV</key><integer>3</integer></dict>"));
  write("Resources/GoogleService-Info.plist", plist("<dict/>"));
  write("outside.plist", plist("<dict/>"));
  const Bundle b = Bundle::at(dir_);
  EXPECT_EQ(b.bundleIdentifier(), "com.talvora.reader");
  EXPECT_EQ(b.stringForInfoDictionaryKey("API_BASE_URL"), "https://api.example/ ");
  // The key exists but holds an integer. The text lookup answers nullopt instead of converting it,
  // while the object lookup below still finds it.
  EXPECT_EQ(b.stringForInfoDictionaryKey("TALVORA_ENV"), std::nullopt);  // not a text
  EXPECT_NE(b.objectForInfoDictionaryKey("TALVORA_ENV"), nullptr);
  EXPECT_EQ(b.pathForResource("GoogleService-Info", "plist"), dir_ / "Resources/GoogleService-Info.plist");
  EXPECT_EQ(b.pathForResource("GoogleService-Info", "json"), std::nullopt);
  // The file does exist one level above Resources, so nullopt here means that a name leading out
  // of the directory is refused, not that nothing was found.
  EXPECT_EQ(b.pathForResource("../outside", "plist"), std::nullopt);
  EXPECT_EQ(b.pathForResource("..", ""), std::nullopt);
}

TEST_F(BundleTest, AMissingInfoPlistIsEmptyAndABrokenOneThrows) {
  const Bundle empty = Bundle::at(dir_);
  EXPECT_TRUE(empty.infoDictionary().empty());
  EXPECT_EQ(empty.bundleIdentifier(), std::nullopt);
  // This parses as a property list, but its root is an array, and a bundle needs a dictionary
  // there. The next case fails earlier, as XML.
  write("Info.plist", plist("<array/>"));
  EXPECT_THROW(Bundle::at(dir_), PlistError);
  write("Info.plist", "<plist><dict>");
  EXPECT_THROW(Bundle::at(dir_), PlistError);
}

}  // namespace
}  // namespace talvora::platform::bundle
