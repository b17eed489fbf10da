/*
 * Checks how a legal document's markdown is split into typed lines, and how the screen loads and
 * shows them. Each load is one "legal(slug)" call on the fake session: the progress text stands
 * until the clock passes the delay, then come the lines or a retry button. A new slug starts
 * another load.
 */
#include "mobile/shared-ios/screens/account/legal_document_screen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace talvora::shared::ios {
namespace {

using ::testing::ElementsAre;
using K = LegalLine::Kind;

// Lines end at \r\n, \n or a lone \r, are trimmed, and are dropped when blank. A marker needs its
// space, so "-two" and "#Tag" stay plain; "Last updated:" must match in case.
TEST(LegalDocumentLines, ASmallMarkdownSubset) {
  EXPECT_THAT(legalDocumentLines("# Terms\r\n  ## Your account  \n- one\r-two\n\n   \n"
                                 "Last updated: 1 May\nlast updated: never\n#Tag\n### Deep\n**bold** and [link](x)"),
              ElementsAre(LegalLine{K::Heading1, "Terms"}, LegalLine{K::Heading2, "Your account"},
                          LegalLine{K::Bullet, "\u2022  one"}, LegalLine{K::Plain, "-two"},
                          LegalLine{K::Updated, "Last updated: 1 May"}, LegalLine{K::Plain, "last updated: never"},
                          LegalLine{K::Plain, "#Tag"}, LegalLine{K::Plain, "### Deep"},
                          LegalLine{K::Plain, "**bold** and [link](x)"}));
  EXPECT_TRUE(legalDocumentLines("").empty());
  EXPECT_TRUE(legalDocumentLines("\n\r\n \t \r").empty());
}

struct Legal : testing::ScreenFixture {
  using ScreenFixture::ScreenFixture;
  // Kept out of the constructor so that a test can queue failures and documents before the first
  // load begins.
  void start() {
    show([this] { IosLegalDocumentScreen(slug.value(), "Terms of Service", session, [this] { ++closed; }); });
  }
  ui::MutableState<std::string> slug = ui::mutableStateOf(std::string("terms"));
  int closed = 0;
};

TEST(LegalDocumentScreen, LoadsShowsTheLinesInTheirStylesAndRetriesAfterAFailure) {
  Legal s;
  s.session.failures.push_back(std::make_exception_ptr(std::runtime_error("offline")));
  s.session.documents["terms"] = {.title = "Ignored title", .markdown = "# Heading\n## Section\n- item\nPlain words"};
  s.start();
  EXPECT_TRUE(s.t.onNodeWithText("Restoring your session…").exists());
  s.t.advanceTimeBy(200);
  // Only the heading row and the retry button; the failure's own text stays hidden.
  EXPECT_FALSE(s.t.onNodeWithText("offline").exists());
  // The error text is itself the retry button. The one queued failure is used up, so this load
  // succeeds.
  s.click("Something went wrong. Please try again.");
  EXPECT_TRUE(s.t.onNodeWithText("Restoring your session…").exists());
  s.t.advanceTimeBy(200);
  EXPECT_FALSE(s.t.onNodeWithText("Ignored title").exists());
  EXPECT_TRUE(s.t.onNodeWithText("\u2022  item").exists());
  const auto heading = s.t.onNodeWithText("Heading").boundsDp();
  const auto section = s.t.onNodeWithText("Section").boundsDp();
  const auto plain = s.t.onNodeWithText("Plain words").boundsDp();
  EXPECT_GT(heading.height(), section.height());  // headline small over title medium
  // The section starts 6 dp below the heading, within half a dp for rounding.
  EXPECT_NEAR(section.top - heading.bottom, 6, 0.5);
  EXPECT_GT(plain.top, section.bottom);
  EXPECT_THAT(s.session.calls, ElementsAre("legal(terms)", "legal(terms)"));

  s.session.documents["privacy"] = {.markdown = "We keep little."};
  // The content reads slug, so this change alone makes the screen load again.
  s.slug.setValue("privacy");
  s.t.waitForIdle();
  EXPECT_TRUE(s.t.onNodeWithText("Restoring your session…").exists());
  s.t.advanceTimeBy(200);
  EXPECT_TRUE(s.t.onNodeWithText("We keep little.").exists());
}

TEST(LegalDocumentScreen, BackDuringTheLoadClosesAtOnce) {
  Legal s;
  s.start();
  // The clock has not moved, so the load is still pending.
  s.click("Back");
  EXPECT_EQ(s.closed, 1);
}

}  // namespace
}  // namespace talvora::shared::ios
