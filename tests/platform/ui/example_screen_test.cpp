// The screen of the toolkit's README, kept compiling and working.
#include <gtest/gtest.h>

#include <string>

#include "platform/async/time.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

// Takes the name by value, so the coroutine holds its own copy across the delay.
async::Task<std::string> loadGreeting(std::string name) {
  co_await async::delayMillis(300);
  co_return "Hello " + name;
}

void Greeting(const std::string& name, std::function<void()> onClose) {
  // Remembered under name: another name gets a fresh empty string, which brings the progress
  // indicator back until its own greeting has loaded.
  auto& greeting = remember(name, [] { return mutableStateOf(std::string()); });
  auto& taps = remember([] { return mutableStateOf(0); });
  // The same key restarts the load for a new name. The lambda holds a copy of the state handle,
  // and setting the value through it updates the text shown below.
  LaunchedEffect(name,
                 [greeting, name]() mutable -> async::Task<void> { greeting.setValue(co_await loadGreeting(name)); });
  Column({.modifier = Modifier().fillMaxSize().safeDrawingPadding().padding(16_dp),
          .verticalArrangement = Arrangement::spacedBy(8_dp)},
         [&] {
           // An empty greeting stands for "still loading"; there is no separate flag.
           if (greeting.value().empty()) {
             CircularProgressIndicator();
           } else {
             Text(greeting.value(), {.fontWeight = FontWeight::Bold(), .style = theme::typography().headlineSmall});
           }
           Text("Taps: " + std::to_string(taps.value()), {.color = theme::colorScheme().onSurfaceVariant});
           Row({.modifier = Modifier().fillMaxWidth(), .horizontalArrangement = Arrangement::spacedBy(8_dp)}, [&] {
             Button([taps]() mutable { taps.update([](int n) { return n + 1; }); }, {.modifier = Modifier().weight(1)},
                    [] { Text("Tap"); });
             OutlinedButton(onClose, {.modifier = Modifier().weight(1)}, [] { Text("Close"); });
           });
         });
}

TEST(ExampleScreen, LoadsTapsAndCloses) {
  testing::UiTest t;
  bool closed = false;
  t.setContent([&] {
    MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
      Surface({.modifier = Modifier().fillMaxSize()}, [&] { Greeting("Ann", [&closed] { closed = true; }); });
    });
  });
  t.onNodeWithRole(Role::ProgressIndicator).assertExists();
  // Exactly the delay in loadGreeting, so the greeting must be on screen without any further step
  // of the clock.
  t.advanceTimeBy(300);
  t.onNodeWithText("Hello Ann").assertExists();
  t.onNodeWithText("Tap").performClick();
  t.onNodeWithText("Taps: 1").assertExists();
  t.onNodeWithText("Close").performClick();
  EXPECT_TRUE(closed);
  // Both buttons have weight 1 and share what the 8 dp gap leaves of the row; half a dp allows for
  // rounding to pixels.
  EXPECT_NEAR(t.onNodeWithText("Tap").boundsDp().width(), t.onNodeWithText("Close").boundsDp().width(), 0.5);
}

}  // namespace
}  // namespace talvora::ui
