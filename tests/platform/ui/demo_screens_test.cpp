// The demo screens in both themes and both directions, saved for review by eye (under the
// build tree's ui-snapshots); what is checked here is what a reviewer would see first:
// nothing cut off at the window's sides, the covers drawn where the cards are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/testing/demo_screens.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;

// Builds the sign-in form and the story list once for each pairing of theme and direction, each in
// its own UiTest. Content is set first, then text bounds from the semantics tree are held against
// the window's width in pixels, and the failures the harness gathered are read last. The list is
// also scrolled and rendered, so that bounds from the semantics can be matched with pixels in the
// frame. A failed assertion in the helper ends only the helper, so the snapshot is still saved.
void expectTextsInside(UiTest& t, const std::string& what) {
  const float width = t.options().width.value * t.options().density;
  const auto texts = t.allNodes([](const SemanticsNode& n) { return !n.config.text.empty(); }, false);
  ASSERT_FALSE(texts.empty());
  for (const auto& n : texts) {
    EXPECT_GE(n.bounds.left, 0) << what << ": " << n.config.text.front();
    EXPECT_LE(n.bounds.right, width) << what << ": " << n.config.text.front();
  }
}

TEST(DemoScreens, SignInAndListInBothThemesAndDirections) {
  const std::vector<ImageBitmap> pictures = testing::demoPictures(4, 400, 225);
  for (const bool dark : {false, true}) {
    for (const bool rtl : {false, true}) {
      const std::string suffix = std::string(dark ? "_dark" : "_light") + (rtl ? "_rtl" : "_ltr");
      {
        UiTest t({.layoutDirection = rtl ? LayoutDirection::Rtl : LayoutDirection::Ltr, .darkTheme = dark});
        t.setContent([&] { testing::DemoTheme(dark, [&] { testing::SignInDemo(rtl); }); });
        expectTextsInside(t, "sign-in" + suffix);
        t.saveSnapshot("demo_sign_in" + suffix);
        EXPECT_TRUE(t.failures().empty()) << t.failureMessages();
      }
      {
        UiTest t({.layoutDirection = rtl ? LayoutDirection::Rtl : LayoutDirection::Ltr, .darkTheme = dark});
        const auto stories = testing::demoStories(1000, rtl);
        t.setContent([&] {
          auto& state = rememberLazyListState();
          testing::DemoTheme(dark, [&] { testing::StoryListDemo(stories, pictures, state, rtl); });
        });
        t.onNodeWithTag("stories").performScrollBy({0, 500});
        expectTextsInside(t, "list" + suffix);
        // Each cover on screen shows the middle of its picture in its middle.
        const ImageBitmap frame = t.render();
        const float height = t.options().height.value * t.options().density;
        int checked = 0;
        for (const auto& n :
             t.allNodes([](const SemanticsNode& n) { return !n.config.contentDescription.empty(); }, false)) {
          // A cover cut by the top or bottom edge is skipped, since its middle may lie outside the
          // frame.
          if (n.bounds.top < 0 || n.bounds.bottom > height) continue;
          const std::string& d = n.config.contentDescription.front();
          // The description ends in a number counted from 1: a last word of 6 gives id 5, and with
          // four pictures 5 % 4 picks pictures[1].
          const int id = std::stoi(d.substr(d.find_last_of(' ') + 1)) - 1;
          const ImageBitmap& pic = pictures[static_cast<std::size_t>(id) % pictures.size()];
          // The middle of a 400 x 225 picture.
          const std::uint32_t want = pic.pixel(200, 112),
                              got = frame.pixel(static_cast<int>((n.bounds.left + n.bounds.right) / 2),
                                                static_cast<int>((n.bounds.top + n.bounds.bottom) / 2));
          // Shifts 0, 8 and 16 compare blue, green and red; alpha is left out. Scaling may move a
          // channel by up to 8.
          for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 8) << d;
          ++checked;
        }
        // Without this, a list whose covers were all skipped would pass unchecked.
        EXPECT_GE(checked, 1);
        t.saveSnapshot("demo_list" + suffix);
        EXPECT_TRUE(t.failures().empty()) << t.failureMessages();
      }
    }
  }
}

}  // namespace
}  // namespace talvora::ui
