/*
 * Checks that small regular files are read whole and that everything else is refused without
 * blocking. Each test gets a fresh temporary directory, fills it through write(), and reads
 * through readPromptly(), which puts a time limit on the call.
 */
#include "platform/host/private_directory.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace talvora::platform::host {
namespace {

class ReadSmallFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string; afterwards it
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "talvora-host-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  // The read, which must come back at once: one that blocks or reads without end ends the
  // whole run (its thread cannot be stopped).
  static std::optional<std::string> readPromptly(const std::filesystem::path& file) {
    // The path is captured by value because the detached thread may outlive this call's arguments.
    std::packaged_task<std::optional<std::string>()> task([file] { return readSmallFile(file); });
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      std::fprintf(stderr, "reading %s did not come back\n", file.c_str());
      std::_Exit(1);
    }
    return result.get();
  }

  std::filesystem::path dir_;
};

TEST_F(ReadSmallFile, ReadsRegularFilesUpToTheLimitAndNothingLarger) {
  EXPECT_EQ(readPromptly(write("empty", "")), "");
  // The explicit length keeps the zero byte and the "b" after it, which a plain C string would
  // lose.
  EXPECT_EQ(readPromptly(write("small", std::string("a\0b", 3))), std::string("a\0b", 3));
  const std::string limit(kSmallFileLimit, 'x');
  EXPECT_EQ(readPromptly(write("limit", limit)), limit);
  EXPECT_EQ(readPromptly(write("over", limit + "x")), std::nullopt);
  std::filesystem::create_symlink(dir_ / "small", dir_ / "link");
  EXPECT_EQ(readPromptly(dir_ / "link"), std::string("a\0b", 3));
  EXPECT_EQ(readPromptly(dir_ / "missing"), std::nullopt);
}

TEST_F(ReadSmallFile, RefusesFifosDevicesAndDirectoriesWithoutWaitingOnThem) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(readPromptly(dir_ / "fifo"), std::nullopt);
  std::filesystem::create_symlink("/dev/zero", dir_ / "zero");
  EXPECT_EQ(readPromptly(dir_ / "zero"), std::nullopt);
  // Reading /dev/null would give an empty text, so nullopt shows that the kind of file decides,
  // not its content.
  EXPECT_EQ(readPromptly("/dev/null"), std::nullopt);
  EXPECT_EQ(readPromptly(dir_), std::nullopt);
}

}  // namespace
}  // namespace talvora::platform::host
