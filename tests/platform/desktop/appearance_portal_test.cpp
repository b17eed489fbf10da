// The desktop's colour scheme read from a settings portal of the test's own on the test
// run's session bus, and followed as it changes.

#include "platform/desktop/appearance_portal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/desktop/session_bus.hpp"
#include "tests/platform/desktop/settings_portal_stand_in.hpp"

namespace talvora::platform::desktop {
namespace {

using testing::SettingsPortalStandIn;

bool haveBus() { return connectSessionBus() != nullptr; }

// What the portal's listener heard, in order.
struct Heard {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<ColorSchemePreference> changes;

  AppearancePortal::Listener listener() {
    return [this](ColorSchemePreference p) {
      const std::lock_guard lock(mutex);
      changes.push_back(p);
      cv.notify_all();
    };
  }
  bool waitFor(std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return changes.size() >= n; });
  }
};

TEST(AppearancePortal, WithoutAPortalThereIsNoPreferenceAndNoWait) {
  if (!haveBus()) GTEST_SKIP() << "no session bus";
  const auto start = std::chrono::steady_clock::now();
  AppearancePortal portal({});
  EXPECT_EQ(portal.initial(), ColorSchemePreference::None);
  // The bus says at once that nobody has the name: the start does not wait its deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kBusDeadline);
}

TEST(AppearancePortal, TheFirstReadGivesThePortalsValue) {
  if (!haveBus()) GTEST_SKIP() << "no session bus";
  const struct {
    std::uint32_t value;
    ColorSchemePreference expected;
  } cases[] = {
      {0, ColorSchemePreference::None},
      {1, ColorSchemePreference::Dark},
      {2, ColorSchemePreference::Light},
      {7, ColorSchemePreference::None},
  };
  for (const auto& c : cases) {
    SettingsPortalStandIn stand(c.value);
    ASSERT_TRUE(stand.owned()) << "this session has a portal of its own";
    AppearancePortal portal({});
    EXPECT_EQ(portal.initial(), c.expected) << c.value;
  }
}

// Each change the portal announces is heard; the same signal from another peer, or of
// another setting, is not.
TEST(AppearancePortal, ChangesAreHeardFromThePortalOnly) {
  if (!haveBus()) GTEST_SKIP() << "no session bus";
  SettingsPortalStandIn stand(2);
  ASSERT_TRUE(stand.owned()) << "this session has a portal of its own";
  Heard heard;
  AppearancePortal portal(heard.listener());
  ASSERT_EQ(portal.initial(), ColorSchemePreference::Light);

  BusConnection other = connectSessionBus();
  ASSERT_NE(other, nullptr);
  SettingsPortalStandIn::announce(other.get(), "color-scheme", 1);
  stand.set(1, "contrast");
  stand.set(1);
  ASSERT_TRUE(heard.waitFor(1));
  stand.set(0);
  ASSERT_TRUE(heard.waitFor(2));
  const std::lock_guard lock(heard.mutex);
  EXPECT_EQ(heard.changes,
            (std::vector<ColorSchemePreference>{ColorSchemePreference::Dark, ColorSchemePreference::None}));
}

}  // namespace
}  // namespace talvora::platform::desktop
