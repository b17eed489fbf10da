// A database file that cannot be opened or migrated gives the offer to set it aside, not a
// crash; the file is moved, never deleted.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"

namespace talvora::shared::ios {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opened as the graph is made, or ahead on a thread of its own and taken by the graph: the
// same offer either way.
TEST(LocalStore, AnUnreadableFileGivesTheOfferAndSettingItAsideStartsAfresh) {
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "opened ahead" : "opened by the graph");
    testing::AppGraphFixture f;
    std::filesystem::create_directories(f.databaseFile().parent_path());
    const std::string garbage(8192, '\x5a');
    std::ofstream(f.databaseFile(), std::ios::binary) << garbage;
    auto start = [&] {
      AppHost host = f.host();
      if (ahead) host.localStore = std::make_shared<LocalStoreOpening>(f.dir.path());
      return IosAppSession(f.server.baseUrl(), "com.talvora.creator", std::move(host));
    };

    AppStart first = start();
    ASSERT_TRUE(std::holds_alternative<LocalStoreUnavailable>(first));
    const auto& offer = std::get<LocalStoreUnavailable>(first);
    EXPECT_EQ(offer.file, f.databaseFile());
    EXPECT_FALSE(offer.reason.empty());
    // Asking again changes nothing: the file is only moved on request.
    EXPECT_TRUE(std::holds_alternative<LocalStoreUnavailable>(start()));
    EXPECT_EQ(contents(f.databaseFile()), garbage);

    const auto aside = setLocalStoreAside(offer);
    EXPECT_NE(aside, f.databaseFile());
    EXPECT_EQ(aside.parent_path(), f.databaseFile().parent_path());
    EXPECT_EQ(contents(aside), garbage);
    EXPECT_FALSE(std::filesystem::exists(f.databaseFile()));

    AppStart second = start();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TalvoraAppGraph>>(second));
    EXPECT_TRUE(std::filesystem::exists(f.databaseFile()));
  }
}

// The graph takes a store opened ahead only for its own directory, and only once; after
// that (and for another directory) it opens its own.
TEST(LocalStore, AStoreOpenedAheadServesTheGraphOfItsDirectoryOnce) {
  testing::AppGraphFixture f;
  talvora::testing::TempDir elsewhere;
  AppHost host = f.host();
  host.localStore = std::make_shared<LocalStoreOpening>(elsewhere.path());
  auto first = testing::AppGraphFixture::graphOf(IosAppSession(f.server.baseUrl(), "com.talvora.creator", host));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(std::filesystem::exists(f.databaseFile()));
  EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "databases" / "talvora.db"));
  first.reset();

  auto opening = std::make_shared<LocalStoreOpening>(f.dir.path());
  LocalStore taken = opening->take();
  ASSERT_NE(taken.database, nullptr);
  // The opening was taken: the graph gets a store of its own over the same file.
  host.localStore = opening;
  auto graph = testing::AppGraphFixture::graphOf(IosAppSession(f.server.baseUrl(), "com.talvora.creator", host));
  EXPECT_NE(graph, nullptr);
}

TEST(LocalStore, AFileOfANewerSchemaIsOfferedAsideUntouched) {
  testing::AppGraphFixture f;
  std::filesystem::create_directories(f.databaseFile().parent_path());
  {
    talvora::testing::RawDatabase raw(f.databaseFile());
    raw.exec("CREATE TABLE kept(x); INSERT INTO kept VALUES (1); PRAGMA user_version = 99");
  }
  AppStart start = f.start();
  ASSERT_TRUE(std::holds_alternative<LocalStoreUnavailable>(start));
  talvora::testing::RawDatabase raw(f.databaseFile());
  EXPECT_EQ(raw.userVersion(), 99);
  EXPECT_EQ(raw.rows("SELECT x FROM kept"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace talvora::shared::ios
