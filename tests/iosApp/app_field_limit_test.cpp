// The reader's fields at their length limits, in a real window under synthetic input over the
// devserver: the bug report's description keeps 12,000 units and any other field 16,384,
// whether the text is pasted or typed, and a pasted text past the limit is cut to it, a
// character that does not fit whole left out. The window keeps drawing its frames meanwhile,
// a single-line field's too.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/utf16.hpp"
#include "platform/ui/ui.hpp"
#include "tests/iosApp/reader_window.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::ios {
namespace {

using testing::fieldText;
using ui::testing::runFor;
using ui::testing::runUntil;

std::size_t units(const std::optional<std::string>& text) {
  return text ? platform::text::utf16Length(*text) : std::size_t{0};
}

TEST(AppFieldLimit, PastedAndTypedTextStopsAtTheFieldsLimit) {
  testing::Person ann;
  if (auto why = ann.open()) GTEST_SKIP() << *why;
  auto& loop = ann.app.loop;
  auto& host = ann.app.host;

  ASSERT_TRUE(ann.atLanding());
  ASSERT_TRUE(ann.signIn());
  ASSERT_TRUE(ann.click("Report a problem"));
  ASSERT_TRUE(ann.waitFor("Description")) << "no bug report";

  auto& root = host->composition().rootNode();
  // Pastes text into the field labelled label with the keyboard's Ctrl+V, and waits until the
  // field shows more than it did; the frames go on while it is taken.
  auto paste = [&](const std::string& label, const std::string& text) {
    ASSERT_TRUE(ann.pointer->clickInto(label, std::chrono::seconds(20))) << label;
    const std::size_t before = units(fieldText(root, label));
    ASSERT_EQ(SDL_SetClipboardText(text.c_str()), 0);
    ann.x.key("Control_L", true);
    ann.x.key("v", true);
    ann.x.key("v", false);
    ann.x.key("Control_L", false);
    ASSERT_TRUE(runUntil(
        loop, [&] { return units(fieldText(root, label)) > before; }, std::chrono::seconds(30)))
        << label << " took nothing of the paste";
    const std::uint64_t frames = host->framesDrawn();
    host->requestFrame();
    EXPECT_TRUE(runUntil(
        loop, [&] { return host->framesDrawn() > frames; }, std::chrono::seconds(10)))
        << "no frame after the paste";
  };
  // Types text at the field's end; the field then shows expected (a key it refuses has had
  // its time to arrive).
  auto typeMore = [&](const std::string& label, const std::string& text, const std::string& expected) {
    ASSERT_EQ(ann.x.type(text), text.size());
    runFor(loop, std::chrono::milliseconds(600));
    EXPECT_TRUE(runUntil(
        loop, [&] { return fieldText(root, label) == expected; }, std::chrono::seconds(10)))
        << label << ": " << units(fieldText(root, label)) << " units";
  };

  // The description: 11,999 units, an emoji that would end at 12,001, then more. The field
  // keeps the units before the emoji; typing then adds one character and no more.
  const std::string head(11999, 'a');
  paste("Description", head + "\U0001F642" + std::string(500, 'b'));
  EXPECT_EQ(fieldText(root, "Description"), head);
  typeMore("Description", "xyz", head + "x");
  EXPECT_TRUE(host->saveScreenshot((ui::testing::snapshotDir() / "app_field_limit_description.png").string()));

  // The summary, a field without a limit of its own: 16,384 units of a 20,000-unit paste.
  paste("Summary", std::string(20000, 'c'));
  EXPECT_EQ(fieldText(root, "Summary"), std::string(16384, 'c'));
  typeMore("Summary", "d", std::string(16384, 'c'));
  EXPECT_TRUE(host->saveScreenshot((ui::testing::snapshotDir() / "app_field_limit_summary.png").string()));

  // Discover's search, a single-line field: the same limit, and its frames keep coming
  // while it holds a text far wider than it shows.
  ASSERT_TRUE(ann.click("Back"));
  ASSERT_TRUE(ann.waitFor("Search stories"));
  paste("Search stories", std::string(20000, 'e'));
  EXPECT_EQ(fieldText(root, "Search stories"), std::string(16384, 'e'));
  typeMore("Search stories", "f", std::string(16384, 'e'));
  EXPECT_TRUE(host->saveScreenshot((ui::testing::snapshotDir() / "app_field_limit_search.png").string()));

  ann.x.restoreKeyboard();
}

}  // namespace
}  // namespace talvora::ios
