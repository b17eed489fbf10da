/*
 * Drives the Loadable widget through loading, content, error, retry, reload, key change and
 * cancellation on virtual time. A test scripts the outcomes in script_->steps, calls show(),
 * advances the clock and compares screen() with the expected state. The steps must be in place
 * before a load starts, because the loader takes the first one at once and throws when none is
 * left. The composition reads key_, locale_ and visible_, so setting one of them is how a test
 * changes what is composed, while the script's counters tell how many loads ran or were cancelled.
 */
#include <gtest/gtest.h>

#include "loader_script.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios {
namespace {

using testing::fails;
using testing::LoaderScript;
using testing::succeeds;
using testing::throws;
using ui::testing::UiTest;

constexpr const char* kGeneric = "Something went wrong. Please try again.";

class LoadableTest : public ::testing::Test {
 protected:
  // The texts of the widget come from the bundle's resources, so the root must be set before
  // anything is composed. TearDown clears it again because it outlives the fixture.
  void SetUp() override { ui::setResourceRoot(resources::bundleDirectory()); }
  void TearDown() override { ui::setResourceRoot({}); }

  // A Loadable on a key the test changes, showing the value and a button that reloads.
  void show(std::string key = "a") {
    // A new state object, made before setContent so that the composition reads this one. Later
    // changes go through key_.setValue.
    key_ = ui::mutableStateOf(std::move(key));
    test_.setContent([this] {
      ui::CompositionLocalProvider({ui::LocalLocale.provides(locale_.value())}, [&] {
        // Composing nothing removes Loadable from the screen, which drops its state and cancels a
        // running load.
        if (!visible_.value()) return;
        Loadable(key_.value(), LoaderScript::loaderOf(script_),
                 [this](const std::string& value, const std::function<void()>& reload) {
                   // Kept for reload(). It stays empty until a value has been shown once, so a
                   // test must reach the content before it calls reload().
                   reload_ = reload;
                   ui::Text("value " + value);
                 });
      });
    });
  }
  bool spinner() { return test_.onNodeWithRole(ui::Role::ProgressIndicator).exists(); }
  bool shows(const std::string& text) { return test_.onNodeWithText(text).exists(); }
  // What is on screen: the content's value, the error text, or "loading".
  std::string screen() {
    // The order matters: the spinner wins, then any text that is neither the content nor the retry
    // label counts as an error, and the content comes last. A result of "value old" therefore also
    // proves that no spinner or error is showing.
    if (spinner()) return "loading";
    for (const auto& node : test_.allNodes([](const ui::SemanticsNode& n) { return !n.config.text.empty(); })) {
      const std::string& t = node.config.text.front();
      if (t.rfind("value ", 0) == 0 || t == "Retry" || t == "Erneut versuchen") continue;
      return "error " + t;
    }
    for (const auto& node : test_.allNodes([](const ui::SemanticsNode& n) { return !n.config.text.empty(); }))
      if (node.config.text.front().rfind("value ", 0) == 0) return node.config.text.front();
    return "nothing";
  }
  // Only German has its own label here; under other locales the button is looked up as "Retry".
  void retry() { test_.onNodeWithText(locale_.value().tag == "de" ? "Erneut versuchen" : "Retry").performClick(); }
  void reload() {
    reload_();
    // Lets the new load start and a replaced one finish its cancellation, without advancing the
    // clock by any amount of its own.
    test_.waitForIdle();
  }

  UiTest test_;
  std::shared_ptr<LoaderScript> script_ = std::make_shared<LoaderScript>();
  ui::MutableState<std::string> key_ = ui::mutableStateOf(std::string("a"));
  ui::MutableState<ui::Locale> locale_ = ui::mutableStateOf(ui::Locale{"en"});
  ui::MutableState<bool> visible_ = ui::mutableStateOf(true);
  std::function<void()> reload_;
};

TEST_F(LoadableTest, LoadingUntilTheFirstLoadEndsThenTheContent) {
  script_->steps = {succeeds("one")};
  show();
  EXPECT_EQ(screen(), "loading");
  // The default step takes 100 ms, so 99 must still show loading and one more must end it.
  test_.advanceTimeBy(99);
  EXPECT_EQ(screen(), "loading");
  test_.advanceTimeBy(1);
  EXPECT_EQ(screen(), "value one");
  // Redraws never load again.
  for (int i = 0; i < 3; ++i) {
    // The locale goes fr, en, fr, so each round is a real change that composes the content again.
    locale_.setValue(ui::Locale{i % 2 ? "en" : "fr"});
    test_.advanceTimeBy(500);
  }
  EXPECT_EQ(script_->calls, 1);
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
}

TEST_F(LoadableTest, TheFailuresOwnMessageOrTheGenericTextAboveRetry) {
  // A message of blanks counts as empty, including the no-break space and the ideographic space,
  // and gives way to the generic text. The German row shows that this text is translated. The
  // exception's type makes no difference: a logic_error shows its message just as a runtime_error
  // does.
  const struct {
    testing::LoadStep step;
    const char* locale;
    std::string shown;
  } cases[] = {
      {fails("The story is gone"), "en", "error The story is gone"},
      {fails(""), "en", std::string("error ") + kGeneric},
      {fails(" \t\n\u00a0\u3000"), "en", std::string("error ") + kGeneric},
      {throws(std::logic_error("Broken")), "en", "error Broken"},
      {fails("  "), "de", "error Etwas ist schiefgelaufen. Bitte versuche es erneut."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    script_->steps = {c.step};
    locale_.setValue(ui::Locale{c.locale});
    visible_.setValue(true);
    show();
    test_.advanceTimeBy(100);
    EXPECT_EQ(screen(), c.shown);
    test_.onNodeWithText(c.locale == std::string("de") ? "Erneut versuchen" : "Retry").assertExists();
    // Leave, so that the next case starts afresh.
    visible_.setValue(false);
    test_.waitForIdle();
  }
}

TEST_F(LoadableTest, TheErrorTextIsInTheErrorColour) {
  script_->steps = {fails("Red")};
  show();
  test_.advanceTimeBy(100);
  const auto node = test_.onNodeWithText("Red").node();
  const ui::ImageBitmap frame = test_.render();
  // Some pixel of the text's box carries the scheme's error colour.
  const ui::Color error = ui::ColorScheme::baselineLight().error;
  // One exact match is enough, since smoothed glyph edges blend the colour with the background.
  bool found = false;
  for (int y = static_cast<int>(node.bounds.top); y < static_cast<int>(node.bounds.bottom) && !found; ++y)
    for (int x = static_cast<int>(node.bounds.left); x < static_cast<int>(node.bounds.right) && !found; ++x)
      found = frame.pixel(x, y) == error.argb;
  EXPECT_TRUE(found);
}

TEST_F(LoadableTest, RetryAfterAFailedFirstLoadShowsLoadingThenTheOutcome) {
  script_->steps = {fails("First"), fails("Second"), succeeds("third")};
  show();
  test_.advanceTimeBy(100);
  EXPECT_EQ(screen(), "error First");
  // There is no earlier value to fall back on, so a retry returns to the spinner, unlike the retry
  // after a failed reload in the next test.
  retry();
  EXPECT_EQ(screen(), "loading");
  test_.advanceTimeBy(100);
  EXPECT_EQ(screen(), "error Second");
  retry();
  EXPECT_EQ(screen(), "loading");
  test_.advanceTimeBy(100);
  EXPECT_EQ(screen(), "value third");
}

TEST_F(LoadableTest, AReloadKeepsTheContentWithoutASpinner) {
  script_->steps = {succeeds("old"), fails("Reload failed"), succeeds("new", 300)};
  show();
  test_.advanceTimeBy(100);
  EXPECT_EQ(screen(), "value old");
  reload();
  EXPECT_EQ(screen(), "value old");
  test_.advanceTimeBy(50);
  EXPECT_EQ(screen(), "value old");
  test_.advanceTimeBy(50);
  EXPECT_EQ(screen(), "error Reload failed");
  // Retry shows the old content again while loading.
  retry();
  EXPECT_EQ(screen(), "value old");
  // The third step takes 300 ms: 299 leave the old content in place and the last one brings the
  // new.
  test_.advanceTimeBy(299);
  EXPECT_EQ(screen(), "value old");
  test_.advanceTimeBy(1);
  EXPECT_EQ(screen(), "value new");
  EXPECT_EQ(script_->calls, 3);
}

TEST_F(LoadableTest, OnlyTheLatestLoadsOutcomeIsShown) {
  // The first reload's loader ignores its cancellation and ends later than the second.
  script_->steps = {succeeds("first"), succeeds("stale", 500, true), succeeds("latest", 100)};
  show();
  test_.advanceTimeBy(100);
  reload();
  // Cancels the load that has just begun. Being stubborn, that one swallows the cancellation,
  // skips the rest of its 500 ms and still returns "stale".
  reload();
  // The replaced load has ended by now, with a value that must not show.
  EXPECT_EQ(script_->cancelled, 1);
  EXPECT_EQ(screen(), "value first");
  test_.advanceTimeBy(100);
  EXPECT_EQ(screen(), "value latest");
  // Goes well past the 500 ms the stale load was scripted to take, so a late arrival would show.
  test_.advanceTimeBy(1000);
  EXPECT_EQ(screen(), "value latest");
  EXPECT_EQ(script_->cancelled, 1);
}

TEST_F(LoadableTest, AKeyChangeShowsLoadingAndNeverTheAbandonedOutcome) {
  script_->steps = {succeeds("a1"), succeeds("a2-stale", 500, true), fails("b failed", 200), succeeds("b2")};
  show("a");
  test_.advanceTimeBy(100);
  EXPECT_EQ(screen(), "value a1");
  reload();
  // The reload for "a" is still running here. It is cancelled and returns its stale value anyway,
  // which must not appear under "b".
  key_.setValue("b");
  test_.waitForIdle();
  EXPECT_EQ(screen(), "loading");  // the old key's value is not kept
  test_.advanceTimeBy(200);
  EXPECT_EQ(screen(), "error b failed");
  test_.advanceTimeBy(1000);
  EXPECT_EQ(screen(), "error b failed");
  retry();
  EXPECT_EQ(screen(), "loading");
  test_.advanceTimeBy(100);
  EXPECT_EQ(screen(), "value b2");
  // The same key again keeps the state.
  key_.setValue("b");
  test_.advanceTimeBy(1000);
  // The four are a1, its replaced reload, the failed load of b and the retry. Setting an equal key
  // added none.
  EXPECT_EQ(script_->calls, 4);
}

TEST_F(LoadableTest, ACancellationIsNeverStoredAsAnError) {
  // The loader's own work is cancelled: nothing is stored, the content stays.
  script_->steps = {succeeds("kept"), throws(async::Cancelled())};
  show();
  test_.advanceTimeBy(100);
  // This Cancelled comes from the loader after its delay, not from the widget, so the script's
  // cancelled count stays at 0.
  reload();
  test_.advanceTimeBy(100);
  EXPECT_EQ(screen(), "value kept");
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();

  // Leaving the screen cancels the running load; its end changes nothing and reports nothing.
  script_->steps = {succeeds("never", 500)};
  reload();
  visible_.setValue(false);
  test_.waitForIdle();
  test_.advanceTimeBy(1000);
  // Counts just the load cut off by leaving the screen.
  EXPECT_EQ(script_->cancelled, 1);
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
  visible_.setValue(true);
  script_->steps = {succeeds("fresh")};
  // The content is composed again here and the new load starts, by which time the fresh step is in
  // place.
  test_.waitForIdle();
  EXPECT_EQ(screen(), "loading");  // the state went with the screen
  test_.advanceTimeBy(100);
  EXPECT_EQ(screen(), "value fresh");
}

}  // namespace
}  // namespace talvora::shared::ios
