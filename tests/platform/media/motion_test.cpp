#include "platform/media/motion.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace talvora::platform::media {
namespace {

TEST(PlatformMotionEnabled, TheOverrideFlipsTheNextAnswer) {
  ::setenv("TALVORA_REDUCE_MOTION", "1", 1);
  EXPECT_FALSE(platformMotionEnabled());
  ::setenv("TALVORA_REDUCE_MOTION", "0", 1);
  EXPECT_TRUE(platformMotionEnabled());
  ::setenv("TALVORA_REDUCE_MOTION", "1", 1);
  EXPECT_FALSE(platformMotionEnabled());
  ::unsetenv("TALVORA_REDUCE_MOTION");
}

}  // namespace
}  // namespace talvora::platform::media
