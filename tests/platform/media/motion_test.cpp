/*
 * Checks how the reduced-motion answer is chosen from the TALVORA_REDUCE_MOTION override and the
 * desktop's enable-animations setting, and how it reaches composed UI. The tests share the process
 * environment and the in-memory settings, so they clear the override when done with it.
 */
#include "platform/media/motion.hpp"

#include <gio/gio.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/ui/runtime/animation.hpp"
#include "platform/ui/runtime/state.hpp"
#include "platform/ui/testing/ui_test.hpp"

namespace talvora::platform::media {
namespace {

// The desktop's settings as this process's own, in memory, chosen before anything reads them.
[[maybe_unused]] const bool inMemorySettings = ::setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

void setDesktopAnimations(bool enabled) {
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  ASSERT_TRUE(g_settings_set_boolean(settings, "enable-animations", enabled));
  g_object_unref(settings);
}

// g_settings_new aborts the process when its schema is missing, so this is asked first. After the
// unref the pointer is only compared with null, not followed.
bool desktopSchemaInstalled() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  if (schema) g_settings_schema_unref(schema);
  return schema != nullptr;
}

TEST(PlatformMotionEnabled, AnEarlyReadingAnswersOnceAndLaterCallsAskTheDesktopAnew) {
  if (!desktopSchemaInstalled()) GTEST_SKIP() << "no desktop interface settings";
  ::unsetenv("TALVORA_REDUCE_MOTION");
  setDesktopAnimations(false);
  startReadingDesktopMotion();
  startReadingDesktopMotion();  // one reading at a time
  // The override still decides while it is set, and leaves the early answer for later.
  ::setenv("TALVORA_REDUCE_MOTION", "0", 1);
  EXPECT_TRUE(platformMotionEnabled());
  ::unsetenv("TALVORA_REDUCE_MOTION");
  // The early reading was made while animations were off and has not been used up by the
  // overridden call, so it answers here.
  EXPECT_FALSE(platformMotionEnabled());
  setDesktopAnimations(true);
  EXPECT_TRUE(platformMotionEnabled());
  setDesktopAnimations(false);
  EXPECT_FALSE(platformMotionEnabled());
  // Leaves animations on for whatever runs next in this process.
  setDesktopAnimations(true);
}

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
  // Reading tick subscribes the content, so tick.setValue(1) composes it again under the changed
  // override: first reduced (true), then not (false).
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
