// The dashboard tab and the creator widgets it draws, on scripted models.

#include <gtest/gtest.h>

#include <cstdio>

#include "core/designsystem/color_tokens.hpp"
#include "mobile/shared-ios/screens/creator/ios_creator_feature.hpp"
#include "tests/mobile/shared-ios/screens/creator/creator_test_support.hpp"
#include "tests/platform/ui/contrast.hpp"

namespace talvora::shared::ios {
namespace {

using testing::creatorStory;
using testing::dpBounds;
using testing::textNodes;
using ui::testing::UiTest;

class CreatorHome : public testing::CreatorScreenTest {
 protected:
  void show(UiTest& test) {
    testing::showScreen(test, [this] { CreatorHomeScreen(session, [this] { ++opened; }); });
    test.advanceTimeBy(200);
  }
  static UiCreatorHome homeWith(std::vector<UiCreatorStory> stories) {
    return UiCreatorHome{.storyCount = 0,
                         .worldCount = 12345,
                         .subscriberCount = 7,
                         .earningsThisMonth = "412.37",
                         .stories = std::move(stories)};
  }
  // The clickable card that shows a title.
  static std::vector<ui::SemanticsNode> cardsWith(UiTest& test, const std::string& title) {
    return test.allNodes([&](const ui::SemanticsNode& n) {
      return n.config.onClick && !n.config.role && !n.config.text.empty() && n.config.text.front() == title;
    });
  }

  int opened = 0;
};

TEST_F(CreatorHome, HeroCountsEarningsAndTheFirstSixStoriesInOrder) {
  std::vector<UiCreatorStory> stories;
  for (int i = 1; i <= 8; ++i) {
    stories.push_back(
        creatorStory("s" + std::to_string(i), "Story " + std::to_string(i), "Tagline " + std::to_string(i)));
  }
  session.home.succeed(homeWith(stories));
  UiTest test(ui::testing::UiTestOptions{.width = ui::Dp(1280), .height = ui::Dp(1400), .density = 1});
  show(test);
  EXPECT_EQ(session.home.calls, 1);

  // The hero features the first story under the upper-cased studio label.
  test.onNodeWithText("STUDIO").assertExists();
  EXPECT_EQ(textNodes(test, "Story 1").size(), 2u);  // the hero and its card
  // Hero of exactly 326, then 18 to the title row, whose refresh button is its tallest child.
  const auto refresh = test.onNodeWithText("Refresh").boundsDp();
  EXPECT_NEAR(refresh.top, 326 + 18, 0.5);
  EXPECT_NEAR(test.onNodeWithText("Dashboard").boundsDp().left, 16, 0.5);
  EXPECT_NEAR(refresh.right, 1280 - 16, 0.5);

  // Three cards of equal width, 10 apart, inside 16 at each side: their captions sit 14 in.
  const float card = (1280 - 2 * 16 - 2 * 10) / 3.0f;
  const char* captions[] = {"Stories", "Worlds", "Subscribers"};
  const char* values[] = {"0", "12345", "7"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(captions[i]);
    const auto caption = test.onNodeWithText(captions[i]).boundsDp();
    EXPECT_NEAR(caption.left, 16 + i * (card + 10) + 14, 1);  // whole pixels at density 1
    const auto value = test.onNodeWithText(values[i]).boundsDp();
    EXPECT_NEAR(value.left, caption.left, 0.5);
    EXPECT_NEAR(value.top, caption.bottom, 0.5);  // no spacing between the lines
  }
  const auto earnings = test.onNodeWithText("Earnings this month").boundsDp();
  EXPECT_NEAR(earnings.left, 16 + 14, 0.5);
  test.onNodeWithText("412.37").assertExists();
  EXPECT_GT(test.onNodeWithText("Your projects").boundsDp().top, earnings.bottom);

  // Six cards of 220, 12 apart from 16 in, at least 132 high, in list order.
  for (int i = 1; i <= 8; ++i) {
    SCOPED_TRACE(i);
    const auto cards = cardsWith(test, "Story " + std::to_string(i));
    if (i > 6) {
      EXPECT_TRUE(cards.empty());
      EXPECT_TRUE(textNodes(test, "Tagline " + std::to_string(i)).empty());
      continue;
    }
    ASSERT_EQ(cards.size(), 1u);
    const auto box = dpBounds(cards.front(), 1);
    EXPECT_NEAR(box.width(), 220, 0.5);
    EXPECT_GE(box.height(), 132 - 0.5);
    EXPECT_NEAR(box.left, 16 + (i - 1) * (220 + 12), 0.5);
    EXPECT_EQ(cards.front().config.text,
              (std::vector<std::string>{"Story " + std::to_string(i), "50% complete", "Tagline " + std::to_string(i)}));
  }
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(CreatorHome, WithoutStoriesTheListEndsWithTheEarningsCard) {
  session.home.succeed(homeWith({}));
  UiTest test;
  show(test);
  // The hero falls back to the dashboard title; no heading, no strip, no empty text.
  EXPECT_EQ(textNodes(test, "Dashboard").size(), 2u);
  test.onNodeWithText("Continue writing").assertExists();
  test.onNodeWithText("Earnings this month").assertExists();
  test.onNodeWithText("Your projects").assertDoesNotExist();
  EXPECT_TRUE(test.allNodes([](const ui::SemanticsNode& n) { return n.config.onClick && !n.config.role; }).empty());
}

TEST_F(CreatorHome, BlankTitlesTaglinesAndOddCompleteness) {
  session.home.succeed(homeWith(
      {creatorStory("a", " \t ", "", "draft", {}, {}, 140), creatorStory("b", "Second", "  ", "draft", {}, {}, -5)}));
  UiTest test;
  show(test);
  // A blank first title: the hero shows the dashboard title, the card the untitled text.
  EXPECT_EQ(textNodes(test, "Dashboard").size(), 2u);
  const auto untitled = cardsWith(test, "Untitled story");
  ASSERT_EQ(untitled.size(), 1u);
  // A blank tagline leaves two lines; the completeness goes to the text unchanged.
  EXPECT_EQ(untitled.front().config.text, (std::vector<std::string>{"Untitled story", "140% complete"}));
  const auto second = cardsWith(test, "Second");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.front().config.text, (std::vector<std::string>{"Second", "-5% complete"}));
}

TEST_F(CreatorHome, LongTitlesStopAfterTwoLines) {
  const std::string longTitle =
      "A title long enough to need three lines or more in the hero and in the card of the strip below it, "
      "whatever the width of the window";
  session.home.succeed(homeWith({creatorStory("a", longTitle, longTitle)}));
  UiTest test;
  show(test);
  const auto nodes = textNodes(test, longTitle);
  ASSERT_EQ(nodes.size(), 3u);  // hero title, card title, card tagline
  session.home.succeed(homeWith({creatorStory("a", "Short", "Short")}));
  test.onNodeWithText("Refresh").performClick();
  test.advanceTimeBy(200);
  const auto shortNodes = textNodes(test, "Short");
  ASSERT_EQ(shortNodes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Cut to two lines of the same style: twice the height of one.
    EXPECT_NEAR(nodes[i].bounds.height(), 2 * shortNodes[i].bounds.height(), 1.5);
  }
}

TEST_F(CreatorHome, TheHeroButtonAndEveryCardOpenTheStories) {
  session.home.succeed(homeWith({creatorStory("a", "First"), creatorStory("b", "Second")}));
  UiTest test;
  show(test);
  test.onNodeWithText("Continue writing").performClick();
  EXPECT_EQ(opened, 1);
  const auto card = cardsWith(test, "Second");
  ASSERT_EQ(card.size(), 1u);
  const auto box = dpBounds(card.front(), test.options().density);
  test.click({(box.left + box.right) / 2, (box.top + box.bottom) / 2});
  EXPECT_EQ(opened, 2);
  // The hero outside its button does nothing.
  test.click({195, 40});
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(session.home.calls, 1);
}

TEST_F(CreatorHome, ARefreshKeepsTheContentUntilItFailsAndRetryLoadsAgain) {
  session.home.succeed(homeWith({creatorStory("a", "First")}));
  UiTest test;
  show(test);
  session.home.fail("Studio offline");
  test.onNodeWithText("Refresh").performClick();
  test.advanceTimeBy(50);
  test.onNodeWithText("Your projects").assertExists();  // still the old content
  test.advanceTimeBy(100);
  test.onNodeWithText("Studio offline").assertExists();
  test.onNodeWithText("Your projects").assertDoesNotExist();
  session.home.succeed(homeWith({creatorStory("b", "Again")}));
  test.onNodeWithText("Retry").performClick();
  test.advanceTimeBy(200);
  EXPECT_EQ(textNodes(test, "Again").size(), 2u);
  EXPECT_EQ(session.home.calls, 3);
}

// The hero's overline and title over the darkened picture, as drawn: at least 4.5:1 for
// the overline and 3:1 for the large title behind every column of their text, in both
// schemes and both directions.
TEST_F(CreatorHome, TheHerosTextIsReadableOverThePictureInBothSchemes) {
  const std::string title = "The Lantern Keep";
  session.home.succeed(homeWith({creatorStory("a", title, "Tagline")}));
  for (const bool dark : {false, true}) {
    for (const auto direction : {ui::LayoutDirection::Ltr, ui::LayoutDirection::Rtl}) {
      const bool rtl = direction == ui::LayoutDirection::Rtl;
      const std::string name = std::string("creator_hero_") + (dark ? "dark" : "light") + (rtl ? "_rtl" : "");
      SCOPED_TRACE(name);
      UiTest test(
          ui::testing::UiTestOptions{.width = ui::Dp(700), .height = ui::Dp(600), .density = 2, .darkTheme = dark});
      test.setContent([&] {
        TalvoraTheme([&] {
          ui::CompositionLocalProvider(
              {ui::LocalLocale.provides(ui::Locale{"en"}), ui::LocalLayoutDirection.provides(direction)}, [&] {
                ui::Surface({.modifier = ui::Modifier().fillMaxSize()}, [&] { CreatorHomeScreen(session, [] {}); });
              });
        });
      });
      test.advanceTimeBy(200);
      const ui::ImageBitmap shot = test.render();
      test.saveSnapshot(name);
      const ui::ColorScheme& scheme = dark ? core::designsystem::tokens::TalvoraDarkColorScheme()
                                           : core::designsystem::tokens::TalvoraLightColorScheme();
      const auto heroTitle = textNodes(test, title);
      ASSERT_FALSE(heroTitle.empty());
      const struct {
        ui::Rect box;
        std::uint32_t colour;
        double least;
      } texts[] = {
          {test.onNodeWithText("STUDIO").node().bounds, scheme.primary.argb & 0xFFFFFFu, 4.5},
          {heroTitle.front().bounds, scheme.onSurface.argb & 0xFFFFFFu, 3.0},
      };
      for (const auto& t : texts) {
        const std::vector<double> c = ui::testing::textContrasts(shot, t.box, t.colour);
        ASSERT_FALSE(c.empty());
        std::printf("%s %06X: lowest %.2f:1, median %.2f:1\n", name.c_str(), t.colour, c.front(), c[c.size() / 2]);
        EXPECT_GE(c.front(), t.least) << std::hex << t.colour;
      }
    }
  }
}

}  // namespace
}  // namespace talvora::shared::ios
