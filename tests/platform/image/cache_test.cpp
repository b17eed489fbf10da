#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/disk_cache.hpp"
#include "platform/image/memory_cache.hpp"
#include "tests/platform/image/temp_directory.hpp"

namespace talvora::platform::image {
namespace {

namespace fs = std::filesystem;

// A bitmap of `words` pixels (4 bytes each).
Bitmap bitmapOf(int words, std::uint32_t fill = 0xff000000u) {
  return Bitmap(words, 1, std::vector<std::uint32_t>(static_cast<std::size_t>(words), fill));
}

TEST(MemoryCache, EvictsLeastRecentlyUsedByBytes) {
  MemoryCache cache(100);
  cache.put("a", bitmapOf(10));  // 40 bytes
  cache.put("b", bitmapOf(10));
  ASSERT_TRUE(cache.get("a"));  // b is now the oldest
  cache.put("c", bitmapOf(10));
  EXPECT_TRUE(cache.get("a"));
  EXPECT_FALSE(cache.get("b"));
  EXPECT_TRUE(cache.get("c"));
  EXPECT_EQ(cache.sizeBytes(), 80u);

  // Replacing an entry counts only its new size.
  cache.put("a", bitmapOf(5));
  EXPECT_EQ(cache.sizeBytes(), 60u);
  EXPECT_EQ(cache.count(), 2u);
}

TEST(MemoryCache, PictureLargerThanTheCacheIsNotKeptAndDropsItsOldEntry) {
  MemoryCache cache(100);
  cache.put("a", bitmapOf(10));
  cache.put("big", bitmapOf(5));
  cache.put("big", bitmapOf(26));  // 104 bytes
  EXPECT_FALSE(cache.get("big"));
  EXPECT_TRUE(cache.get("a"));
  EXPECT_EQ(cache.sizeBytes(), 40u);
  cache.put("empty", Bitmap());
  EXPECT_FALSE(cache.get("empty"));
}

TEST(MemoryCache, StaysWithinItsBoundUnderConcurrentUse) {
  MemoryCache cache(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      for (int i = 0; i < 2000; ++i) {
        const std::string key = std::to_string(random() % 50);
        if (random() % 2) {
          cache.put(key, bitmapOf(static_cast<int>(random() % 60) + 1));
        } else if (auto hit = cache.get(key)) {
          EXPECT_FALSE(hit->empty());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache.sizeBytes(), 1000u);
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DiskCache, FileNameIsTheHexSha256OfTheUrl) {
  EXPECT_EQ(DiskCache::fileNameFor("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(DiskCache::fileNameFor(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DiskCache, StoresPrivateFilesNamedByHashOnly) {
  testing::TempDirectory temp;
  const fs::path dir = temp.path() / "cache" / "images";
  DiskCache cache(dir, 1000);
  const std::string url = "https://cdn.example/../../etc/passwd?x=/y";
  ASSERT_TRUE(cache.write(url, "bytes of a picture"));
  EXPECT_EQ(cache.read(url), "bytes of a picture");
  EXPECT_FALSE(cache.read("https://cdn.example/other"));

  // One file, inside the directory, named by the hash; no temporary file is left.
  EXPECT_THAT(filesIn(dir), ::testing::ElementsAre(DiskCache::fileNameFor(url)));
  EXPECT_EQ(modeOf(temp.path() / "cache"), 0700u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir / DiskCache::fileNameFor(url)), 0600u);

  ASSERT_TRUE(cache.write(url, "new"));
  EXPECT_EQ(cache.read(url), "new");
  EXPECT_EQ(cache.sizeBytes(), 3u);
  cache.remove(url);
  EXPECT_FALSE(cache.read(url));
  EXPECT_EQ(cache.sizeBytes(), 0u);
}

TEST(DiskCache, EvictsLeastRecentlyUsedWhenOverItsSize) {
  testing::TempDirectory temp;
  DiskCache cache(temp.path(), 250);
  const std::string hundred(100, 'x');
  ASSERT_TRUE(cache.write("a", hundred));
  ASSERT_TRUE(cache.write("b", hundred));
  ASSERT_TRUE(cache.read("a"));  // b is now the oldest
  ASSERT_TRUE(cache.write("c", hundred));
  EXPECT_TRUE(cache.read("a"));
  EXPECT_FALSE(cache.read("b"));
  EXPECT_TRUE(cache.read("c"));
  EXPECT_EQ(cache.sizeBytes(), 200u);
  EXPECT_EQ(filesIn(temp.path()).size(), 2u);

  // Larger than the whole cache: not stored, and nothing else is pushed out for it.
  EXPECT_FALSE(cache.write("huge", std::string(251, 'y')));
  EXPECT_TRUE(cache.read("a"));
  EXPECT_TRUE(cache.read("c"));
}

TEST(DiskCache, NextRunFindsEntriesInTheirOrderOfUseAndDropsLeftovers) {
  testing::TempDirectory temp;
  {
    DiskCache cache(temp.path(), 1000);
    ASSERT_TRUE(cache.write("old", std::string(100, 'o')));
    ASSERT_TRUE(cache.write("new", std::string(100, 'n')));
  }
  // "old" was used long ago; a write that never finished and a stranger lie beside them.
  const timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (temp.path() / DiskCache::fileNameFor("old")).c_str(), times, 0), 0);
  std::ofstream(temp.path() / ".tmp-leftover") << "partial";
  std::ofstream(temp.path() / "notes.txt") << "not ours";

  DiskCache cache(temp.path(), 250);
  EXPECT_EQ(cache.sizeBytes(), 200u);
  ASSERT_TRUE(cache.write("third", std::string(100, 't')));
  EXPECT_FALSE(cache.read("old"));
  EXPECT_EQ(cache.read("new"), std::string(100, 'n'));
  EXPECT_FALSE(fs::exists(temp.path() / ".tmp-leftover"));
  EXPECT_TRUE(fs::exists(temp.path() / "notes.txt"));
}

TEST(DiskCache, RecreatesItsDirectoryWhenSomeoneClearsIt) {
  testing::TempDirectory temp;
  const fs::path dir = temp.path() / "images";
  DiskCache cache(dir, 1000);
  ASSERT_TRUE(cache.write("a", "one"));
  fs::remove_all(dir);
  EXPECT_FALSE(cache.read("a"));
  EXPECT_EQ(cache.sizeBytes(), 0u);
  ASSERT_TRUE(cache.write("b", "two"));
  EXPECT_EQ(cache.read("b"), "two");
}

TEST(DiskCache, UnusableDirectoryFindsAndStoresNothing) {
  testing::TempDirectory temp;
  std::ofstream(temp.path() / "file") << "x";
  fs::create_directory(temp.path() / "open");
  fs::permissions(temp.path() / "open", fs::perms(0755));
  fs::create_directory(temp.path() / "private");
  fs::permissions(temp.path() / "private", fs::perms(0700));
  fs::create_directory_symlink(temp.path() / "private", temp.path() / "link");
  for (const char* unusable : {"file/images", "open", "link"}) {
    SCOPED_TRACE(unusable);
    DiskCache cache(temp.path() / unusable, 1000);
    EXPECT_FALSE(cache.write("a", "one"));
    EXPECT_FALSE(cache.read("a"));
  }
  EXPECT_TRUE(filesIn(temp.path() / "private").empty());
}

TEST(DiskCache, AnEntryThatIsNoRegularFileIsNeverRead) {
  testing::TempDirectory temp;
  ASSERT_EQ(::mkfifo((temp.path() / DiskCache::fileNameFor("fifo")).c_str(), 0600), 0);
  std::ofstream(temp.path() / "target") << "planted";
  fs::create_symlink(temp.path() / "target", temp.path() / DiskCache::fileNameFor("link"));
  DiskCache cache(temp.path(), 1000);
  // A blocking open of the FIFO would never return: read where a stuck read can be freed.
  auto fifo = std::async(std::launch::async, [&] { return cache.read("fifo"); });
  if (fifo.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ::close(::open((temp.path() / DiskCache::fileNameFor("fifo")).c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "the read of a FIFO blocked";
  }
  EXPECT_FALSE(fifo.get());
  EXPECT_FALSE(cache.read("link"));
  EXPECT_EQ(cache.sizeBytes(), 0u);
}

TEST(ImageCacheDirectory, FollowsTheUsersCacheHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"/xdg", "/home/u", fs::path("/xdg/talvora/images")},
      {nullptr, "/home/u", fs::path("/home/u/.cache/talvora/images")},
      {"", "/home/u", fs::path("/home/u/.cache/talvora/images")},
      {"relative/cache", "/home/u", fs::path("/home/u/.cache/talvora/images")},
      {nullptr, "relative", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(imageCacheDirectoryFor(c.xdg, c.home), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
}

}  // namespace
}  // namespace talvora::platform::image
