#include "platform/media/motion.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/ui/runtime/animation.hpp"
#include "platform/ui/runtime/state.hpp"
#include "platform/ui/testing/ui_test.hpp"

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

TEST(ProvideDesktopMotion, FeedsTheToolkitSwitchAtEveryComposition) {
  ui::testing::UiTest t;
  auto tick = ui::mutableStateOf(0);
  std::vector<bool> seen;
  ::setenv("TALVORA_REDUCE_MOTION", "1", 1);
  t.setContent([&] {
    (void)tick.value();
    ProvideDesktopMotion([&] { seen.push_back(ui::LocalReduceMotion.current()); });
  });
  ::setenv("TALVORA_REDUCE_MOTION", "0", 1);
  tick.setValue(1);
  t.waitForIdle();
  ::unsetenv("TALVORA_REDUCE_MOTION");
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace talvora::platform::media
