/*
 * Checks text by two routes: layoutText run directly on a hand-built TextLayoutInput, and Text
 * composables shown in a UiTest screen, then measured or rendered to a bitmap. The direct route
 * gives widths, line counts and glyph coverage in pixels; the screen route gives node bounds in
 * dp, with rendered ink in pixels, so the tests multiply dp by the density of 3 before comparing
 * the two. inkSpan and inkColumns reduce a drawing to its leftmost and rightmost inked columns,
 * which is how alignment and stray marks are detected. Layout results leave a composition through
 * onTextLayout, into a variable declared outside it.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/text/utf16.hpp"
#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/text/text_layout.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;

// The directory macro has to be defined at compile time and expand to something a std::string can
// be built from.
std::string interFont() { return std::string(TALVORA_UI_TEST_FONT_DIR) + "/inter_variable.ttf"; }

// All four weights name the same file, so a difference between them can come only from the weight
// applied to the variable font, not from separate font files.
FontFamily inter() {
  return FontFamily({variableFont(interFont(), FontWeight{400}), variableFont(interFont(), FontWeight{500}),
                     variableFont(interFont(), FontWeight{600}), variableFont(interFont(), FontWeight{700})});
}

// Both maxWidth and the resulting sizes are in pixels: at density 3 the 16 sp text is 48 pixels to
// the em. The default infinite width leaves the text on one line unless it holds a break of its
// own.
TextLayoutResult layoutWith(const std::string& s, FontFamily family, int weight, float maxWidth = kInfinity) {
  TextLayoutInput in;
  in.text = s;
  in.style.fontFamily = std::move(family);
  in.style.fontSize = Sp(16);
  in.style.fontWeight = FontWeight{weight};
  in.density = Density{3, 1};
  in.maxWidth = maxWidth;
  return layoutText(in);
}

// Strict order is the point: if 600 were rounded to the regular or the bold instance, two of the
// widths would be equal and one comparison would fail. Registration is asserted first because the
// widths mean nothing if the text is laid out in another font.
TEST(Text, OneVariableFileGivesDifferentWeightsWithDifferentAdvances) {
  ASSERT_EQ(registerFontFile(interFont()), "Inter");
  const auto regular = layoutWith("Weights of one file", inter(), 400);
  const auto bold = layoutWith("Weights of one file", inter(), 700);
  const auto semi = layoutWith("Weights of one file", inter(), 600);
  EXPECT_GT(bold.size().width, semi.size().width);
  EXPECT_GT(semi.size().width, regular.size().width);
  EXPECT_EQ(bold.unknownGlyphs(), 0);
}

// Passed as a function and also called directly by the test below, so the text prepared ahead and
// the text laid out later have equal inputs.
std::vector<TextLayoutInput> firstFrameTexts() {
  TextLayoutInput in;
  in.text = "Laid out ahead";
  in.style.fontFamily = inter();
  in.style.fontSize = Sp(20);
  in.style.fontWeight = FontWeight{600};
  return {in};
}

// The order matters: the text is declared, then prepared, and the count of font maps is read only
// after that. Registering the font again and laying out the same input must leave the count
// unchanged; a new map here would mean the work done ahead was not reused.
TEST(Text, TheFirstFramesDeclaredTextsAreLaidOutAheadInTheFontMapTheFrameThenUses) {
  const FirstTextLayouts declared(&firstFrameTexts);
  prepareTextLayout();
  const std::uint64_t maps = fontMapsMade();
  EXPECT_EQ(registerFontFile(interFont()), "Inter");
  const TextLayoutResult r = layoutText(firstFrameTexts().front());
  EXPECT_EQ(fontMapsMade(), maps);
  EXPECT_GT(r.size().width, 0);
  EXPECT_EQ(r.unknownGlyphs(), 0);
}

// An unknown glyph is one that no font could supply, so zero means each symbol was found
// somewhere, even though the requested family is Inter at weight 700.
TEST(Text, SymbolsAndEmojiTheBundledFontLacksComeFromFallbackFonts) {
  const auto r = layoutWith("\u2039 \u25B6 \u2161 \u203A \u2630 \u2026 \U0001F50A \U0001F507 \u2192", inter(), 700);
  EXPECT_EQ(r.unknownGlyphs(), 0);
  EXPECT_GT(r.size().width, 0);
}

// 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence that the end of the string
// cuts short. Each bad byte becomes one U+FFFD, so the result's text differs from the input that
// was passed in.
TEST(Text, MalformedUtf8IsShownWithReplacementCharacters) {
  const auto r = layoutWith(std::string("ok\xFF\xC3"), inter(), 400);
  EXPECT_EQ(r.text(), "ok\uFFFD\uFFFD");
}

// A maxLines of 0 means no limit. In lines, 5 is a marker for "several", not an exact count; the
// other values are compared exactly.
struct LineCase {
  const char* name;
  int maxLines;
  TextOverflow overflow;
  bool softWrap;
  int lines;
  bool cut;
};

TEST(Text, LineLimitsEllipsisAndSoftWrap) {
  const std::string longText = "A story that goes on far longer than one narrow line of the screen can hold at all";
  const std::vector<LineCase> cases = {
      {"free", 0, TextOverflow::Clip, true, 5, false},
      {"one line ellipsis", 1, TextOverflow::Ellipsis, true, 1, true},
      {"two lines ellipsis", 2, TextOverflow::Ellipsis, true, 2, true},
      {"two lines clipped", 2, TextOverflow::Clip, true, 2, true},
      {"no soft wrap", 0, TextOverflow::Clip, false, 1, false},
      {"enough lines", 10, TextOverflow::Ellipsis, true, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiTest t;
    // Filled by the onTextLayout callback, so it is declared outside the content and read after
    // setContent has returned.
    TextLayoutResult seen;
    t.setContent([&] {
      Column(Modifier().width(120_dp), [&] {
        Text(longText, {.fontSize = Sp(16),
                        .fontFamily = inter(),
                        .maxLines = c.maxLines,
                        .overflow = c.overflow,
                        .softWrap = c.softWrap,
                        .onTextLayout = [&](const TextLayoutResult& r) { seen = r; }});
      });
    });
    // Cut means that lines were dropped, with or without an ellipsis: two clipped lines count as
    // cut, while the unwrapped line does not, although it is wider than the 120 dp column.
    EXPECT_EQ(seen.isCut(), c.cut);
    // The free and the ten-line cases need only more than two lines, so a small change in glyph
    // widths that moves a break does not fail them.
    if (c.lines == 5) {
      EXPECT_GT(seen.lineCount(), 2);
    } else {
      EXPECT_EQ(seen.lineCount(), c.lines);
    }
  }
}

// Ten words at 100 dp need more than three lines, so the limit of three is reached and the height
// is 3 × 30 = 90 dp. The 14 sp font's own line height would give far less.
TEST(Text, LineHeightSetsTheHeightOfEachLine) {
  UiTest t;
  t.setContent([&] {
    Column(Modifier().width(100_dp), [&] {
      Text("one two three four five six seven eight nine ten", {.modifier = Modifier().testTag("p"),
                                                                .fontSize = Sp(14),
                                                                .fontFamily = inter(),
                                                                .lineHeight = Sp(30),
                                                                .maxLines = 3});
    });
  });
  EXPECT_NEAR(t.onNodeWithTag("p").boundsDp().height(), 90, 1);
}

TEST(Text, SpSizesFollowTheFontScaleAndDpSizesDoNot) {
  // Returns the text's height in dp at a given font scale. Its 20 sp line height becomes 20 × 1.5
  // = 30 dp at scale 1.5, while the 20 dp box in the same column is checked to stay at 20 on each
  // call.
  auto heightAt = [](float fontScale) {
    testing::UiTestOptions o;
    o.fontScale = fontScale;
    UiTest t(o);
    t.setContent([&] {
      Column([&] {
        Text("Aa",
             {.modifier = Modifier().testTag("t"), .fontSize = Sp(16), .fontFamily = inter(), .lineHeight = Sp(20)});
        Box(Modifier().size(20_dp).testTag("box"));
      });
    });
    EXPECT_NEAR(t.onNodeWithTag("box").boundsDp().height(), 20, 0.01);
    return t.onNodeWithTag("t").boundsDp().height();
  };
  EXPECT_NEAR(heightAt(1), 20, 0.5);
  EXPECT_NEAR(heightAt(1.5f), 30, 0.5);
}

// Where the ink of a frame's first 90 px rows starts and ends.
std::pair<int, int> inkSpan(const ImageBitmap& frame) {
  // The bounds start inverted so that the first inked pixel sets both; with no ink the result
  // stays {width, 0}. Ink is judged by alpha, so this suits frames drawn without an opaque
  // background.
  int minX = frame.width(), maxX = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < frame.width(); ++x)
      if ((frame.pixel(x, y) >> 24) > 128) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  return {minX, maxX};
}

TEST(Text, CentredTextSitsInTheMiddleOfAWideBox) {
  UiTest t;
  t.setContent([&] {
    Text("Mid", {.modifier = Modifier().fillMaxWidth(),
                 .color = Color::black(),
                 .fontSize = Sp(20),
                 .fontFamily = inter(),
                 .textAlign = TextAlign::Center});
  });
  const ImageBitmap frame = t.render();
  // Ink only around the horizontal centre of the 390 dp line.
  const auto [minX, maxX] = inkSpan(frame);
  // The 390 dp line is 1170 pixels wide, so the middle of the ink must lie between 573 and 597.
  EXPECT_NEAR((minX + maxX) / 2.0, frame.width() / 2.0, 12);
}

TEST(Text, AParagraphTakesItsDirectionFromItsFirstStrongCharacterUnlessFixed) {
  // With fixed empty, the text's first strong character decides and layout is the fallback. The
  // Arabic sample ends in Latin letters, so a rule that looked at the last strong character would
  // fail.
  struct Case {
    std::string text;
    LayoutDirection layout;
    std::optional<TextDirection> fixed;
    bool rightAligned;
  };
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 OK";
  const std::vector<Case> cases = {
      {arabic, LayoutDirection::Ltr, std::nullopt, true},          // mostly Arabic in a left-to-right screen
      {"12 " + arabic, LayoutDirection::Ltr, std::nullopt, true},  // digits are not strong
      {"Hello \u0645\u0631\u062D\u0628\u0627", LayoutDirection::Rtl, std::nullopt, false},
      {"123 456", LayoutDirection::Rtl, std::nullopt, true},      // no strong character: the layout's
      {arabic, LayoutDirection::Ltr, TextDirection::Ltr, false},  // the caller fixes it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UiTest t({.layoutDirection = c.layout});
    t.setContent([&] {
      TextStyle style;
      style.textDirection = c.fixed;
      Text(c.text,
           {.modifier = Modifier().fillMaxWidth(), .color = Color::black(), .fontSize = Sp(20), .style = style});
    });
    const auto [minX, maxX] = inkSpan(t.render());
    // 1170 pixels. Right-aligned ink must start past 585 and end past 1140; left-aligned ink must
    // start before 30 and end before 585. Checking both ends also rules out text that spans the
    // line.
    const int width = static_cast<int>(390 * 3);
    if (c.rightAligned) {
      EXPECT_GT(minX, width / 2);
      EXPECT_GT(maxX, width - 30);
    } else {
      EXPECT_LT(minX, 30);
      EXPECT_LT(maxX, width / 2);
    }
  }
}

// A paragraph that breaks fills its width, so its lines start at the edge of the box and
// not inside it; one that fits keeps its own width and sits where its parent puts it.
TEST(Text, AParagraphThatBreaksFillsItsWidthInEitherLayoutDirection) {
  const std::string wrapped = "A port city built on the roofs of the one below it";
  for (const LayoutDirection layout : {LayoutDirection::Ltr, LayoutDirection::Rtl}) {
    SCOPED_TRACE(layout == LayoutDirection::Rtl ? "rtl" : "ltr");
    UiTest t({.layoutDirection = layout});
    t.setContent([&] {
      // As the root, this column spans 0 to 200 dp in both directions, so the same bounds are
      // expected for each. Inside the full-size box further down, the right-to-left layout moves
      // it to 190 dp.
      Column(Modifier().width(200_dp), [&] {
        Text(wrapped, {.modifier = Modifier().testTag("wrapped"), .fontSize = Sp(16), .fontFamily = inter()});
        Text(wrapped, {.modifier = Modifier().testTag("cut"),
                       .fontSize = Sp(16),
                       .fontFamily = inter(),
                       .maxLines = 1,
                       .overflow = TextOverflow::Ellipsis});
        Text("Short", {.modifier = Modifier().testTag("short"), .fontSize = Sp(16), .fontFamily = inter()});
      });
    });
    for (const char* tag : {"wrapped", "cut"}) {
      const Rect box = t.onNodeWithTag(tag).boundsDp();
      EXPECT_NEAR(box.left, 0, 0.5) << tag;
      EXPECT_NEAR(box.right, 200, 0.5) << tag;
    }
    const Rect fits = t.onNodeWithTag("short").boundsDp();
    EXPECT_LT(fits.width(), 100);
    // The short text hugs the start side of the column: its right edge is at 200 dp in
    // right-to-left, its left edge at 0 otherwise.
    EXPECT_NEAR(layout == LayoutDirection::Rtl ? fits.right : fits.left, layout == LayoutDirection::Rtl ? 200 : 0, 0.5);
  }
  // Drawn in a right-to-left screen, in a column at the right (its start) from 190 to 390 dp:
  // the left-to-right lines start at the column's left edge.
  UiTest t({.layoutDirection = LayoutDirection::Rtl});
  t.setContent([&] {
    Box(Modifier().fillMaxSize().background(Color::white()), [&] {
      Column(Modifier().width(200_dp),
             [&] { Text(wrapped, {.color = Color::black(), .fontSize = Sp(16), .fontFamily = inter()}); });
    });
  });
  const ImageBitmap frame = t.render();
  int minX = frame.width();
  // The white background makes the frame opaque, so dark pixels are found by a colour channel here
  // and not by alpha.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < frame.width(); ++x)
      if ((frame.pixel(x, y) & 0xFF) < 128) minX = std::min(minX, x);
  // The column starts at pixel 570, and the ink must start within the 3 dp (9 pixels) after it.
  // Lines set inside the box and not at its edge would start further right.
  EXPECT_GT(minX, 190 * 3);
  EXPECT_LT(minX, 193 * 3);
}

// The leftmost and rightmost inked columns of a paragraph's rows from top to bottom (pixels),
// drawn with room on either side.
std::pair<int, int> inkColumns(const TextLayoutResult& r, int top, int bottom) {
  // The margin keeps glyph parts that reach past the layout's width from being clipped. Returned
  // columns include this offset, so compare differences between them rather than absolute
  // positions. Without ink the result is {w, -1}.
  constexpr int kRoom = 100;
  const int w = static_cast<int>(std::ceil(r.size().width)) + 2 * kRoom;
  const int h = static_cast<int>(std::ceil(r.size().height));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  Canvas canvas(cr);
  r.draw(canvas, {kRoom, 0}, Color::black());
  // The context is released before the surface is read, and the surface only after the bitmap has
  // been made from it. The scan below then uses the bitmap alone.
  cairo_destroy(cr);
  const ImageBitmap drawn = ImageBitmap::fromSurface(surface);
  cairo_surface_destroy(surface);
  int minX = w, maxX = -1;
  for (int y = std::max(0, top); y < std::min(h, bottom); ++y)
    for (int x = 0; x < w; ++x)
      if ((drawn.pixel(x, y) >> 24) > 96) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  return {minX, maxX};
}

// A word too long for its line breaks where it must, and nothing is added at the break: an
// added hyphen reads as part of the word (in Arabic, whose letters join, as a letter of it).
// The first line shows only its own letters: as wide in ink as they are laid out alone.
TEST(Text, AWordTooLongForItsLineBreaksWithoutAnAddedHyphen) {
  for (const std::string word : {"Unputdownableness", "\u0627\u0644\u0645\u0634\u062A\u0631\u0643\u0648\u0646"}) {
    SCOPED_TRACE(word);
    TextLayoutInput in;
    in.text = word;
    in.style.fontSize = Sp(16);
    in.style.fontFamily = inter();
    in.density = Density{3, 1};
    const float natural = layoutText(in).naturalWidth();
    // 60% of the single word's unbroken width: the word cannot fit, and as it has no spaces, the
    // break has to fall between its letters.
    in.maxWidth = std::floor(natural * 0.6f);
    const TextLayoutResult broken = layoutText(in);
    ASSERT_GE(broken.lineCount(), 2);
    // Line edges are UTF-16 offsets, so the end is compared with the word's UTF-16 length and not
    // its byte count, which is larger for the Arabic word. An end strictly inside the word shows
    // that the break split it.
    const auto [start, end] = broken.lineEdges(0);
    ASSERT_EQ(start, 0);
    ASSERT_GT(end, 0);
    ASSERT_LT(end, static_cast<int>(platform::text::utf16Length(word)));
    // A joiner after them keeps the last letter in the form it takes inside the word.
    in.text = platform::text::substringUtf16(word, 0, static_cast<std::size_t>(end)) + "\u200D";
    in.maxWidth = kInfinity;
    const TextLayoutResult alone = layoutText(in);
    // The caret at offset 0 stands on the first line, so its bottom limits the ink scan to that
    // line and keeps the rest of the broken word out.
    const int lineBottom = static_cast<int>(broken.caretRect(0).bottom);
    const auto [brokenLeft, brokenRight] = inkColumns(broken, 0, lineBottom);
    const auto [aloneLeft, aloneRight] = inkColumns(alone, 0, lineBottom);
    ASSERT_GE(aloneRight, aloneLeft);
    // Widths are compared, not positions, because the two layouts have different widths and may
    // place their ink differently. A hyphen at the break would widen the first line's ink well
    // beyond 3 pixels.
    EXPECT_NEAR(brokenRight - brokenLeft, aloneRight - aloneLeft, 3);
  }
}

// Letter-spaced text laid out again at its own width (a right-aligned or centred line, a
// parent that measures twice) keeps its lines, in either direction.
TEST(Text, LetterSpacedTextFitsItsOwnWidth) {
  for (const std::string s : {"Refresh", "Sign in to pick up your stories", "تحديث", "البريد الإلكتروني"}) {
    for (const float spacing : {0.1f, 0.5f, 2.0f}) {
      TextLayoutInput in;
      in.text = s;
      in.style.fontSize = Sp(16);
      in.style.letterSpacing = Sp(spacing);
      in.density = Density{3, 1};
      const TextLayoutResult free = layoutText(in);
      // The exact natural width, with no rounding up: if it left out any spacing that line
      // breaking counts, the text would wrap to a second line.
      in.maxWidth = free.naturalWidth();
      EXPECT_EQ(layoutText(in).lineCount(), 1) << s << " spaced " << spacing;
    }
  }
  // Drawn: the right-aligned word stays on its line.
  UiTest t({.layoutDirection = LayoutDirection::Rtl});
  t.setContent([&] {
    Box(Modifier().fillMaxSize().background(Color::white()), [&] {
      Text("تحديث",
           {.modifier = Modifier().testTag("t"), .color = Color::black(), .fontSize = Sp(16), .letterSpacing = Sp(2)});
    });
  });
  const Rect box = t.onNodeWithTag("t").boundsDp();
  const ImageBitmap frame = t.render();
  int inkBelow = 0;
  // Scans the 59 pixel rows just below the text's box. A line is about 48 pixels of text, so a
  // word that wrapped when drawn, though not when measured, would leave ink here.
  for (int y = static_cast<int>(box.bottom * 3) + 1; y < static_cast<int>(box.bottom * 3) + 60; ++y)
    for (int x = 0; x < frame.width(); ++x) inkBelow += (frame.pixel(x, y) & 0xFF) < 128;
  EXPECT_EQ(inkBelow, 0);
}

// A row whose first child grows leaves a later text less width: while its words still fit,
// the text keeps its layout; once they do not, it breaks, cuts or clips anew. Each frame
// matches a text laid out afresh at that width.
TEST(Text, ATextGivenAnotherWidthKeepsItsLayoutOnlyWhileItsWordsFit) {
  struct Case {
    const char* name;
    std::string text;
    LayoutDirection layout;
    std::optional<TextAlign> align;
    int maxLines;
    TextOverflow overflow;
    bool softWrap;
  };
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645";
  const std::vector<Case> cases = {
      {"wraps", "Harbour lights", LayoutDirection::Ltr, std::nullopt, 0, TextOverflow::Clip, true},
      {"ellipsis", "Harbour lights", LayoutDirection::Ltr, std::nullopt, 1, TextOverflow::Ellipsis, true},
      {"no soft wrap", "Harbour lights", LayoutDirection::Ltr, std::nullopt, 0, TextOverflow::Clip, false},
      {"centred", "Harbour lights", LayoutDirection::Ltr, TextAlign::Center, 0, TextOverflow::Clip, true},
      {"right to left", arabic, LayoutDirection::Rtl, std::nullopt, 1, TextOverflow::Ellipsis, true},
  };
  // The lead's width in dp: the text fits, still fits, must break or be cut, fits again.
  const std::vector<float> leads = {20, 50, 150, 185, 30};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text gets what the lead leaves of 200 dp: 180, 150, 50, 15 and 170 for the widths in
    // leads. An aligned text also takes a weight so that it fills that space; at its own width,
    // centring would not show.
    auto screen = [&c](MutableState<float> lead, TextLayoutResult* seen) {
      Row(Modifier().width(200_dp), [&] {
        Box(Modifier().width(Dp(lead.value())).height(10_dp));
        Text(c.text, {.modifier = c.align ? Modifier().weight(1) : Modifier(),
                      .color = Color::black(),
                      .fontSize = Sp(16),
                      .fontFamily = inter(),
                      .textAlign = c.align,
                      .maxLines = c.maxLines,
                      .overflow = c.overflow,
                      .softWrap = c.softWrap,
                      .onTextLayout = [seen](const TextLayoutResult& r) {
                        if (seen) *seen = r;
                      }});
      });
    };
    // This screen lives through all the widths and so can reuse its layout, while a new one is
    // built for each width as the reference. Both run the same content, so a pixel difference
    // points to a stale layout.
    UiTest kept({.layoutDirection = c.layout});
    MutableState<float> lead(leads[0]);
    TextLayoutResult seen;
    kept.setContent([&] { screen(lead, &seen); });
    kept.render();
    // Taken at the first lead, 20 dp, to recognise that layout later. At 50 dp the words still
    // fit, and an unchanged key shows that the layout was kept, which equal pixels alone could not
    // prove.
    const std::uint64_t first = seen.drawKey();
    for (const float width : leads) {
      SCOPED_TRACE(width);
      lead.setValue(width);
      const ImageBitmap frame = kept.render();
      UiTest fresh({.layoutDirection = c.layout});
      MutableState<float> same(width);
      fresh.setContent([&] { screen(same, nullptr); });
      EXPECT_EQ(testing::pixelDifference(frame, fresh.render()), "");
      if (std::string(c.name) == "wraps" && width == 50) {
        EXPECT_EQ(seen.drawKey(), first) << "laid out again";
      }
      // Only 50 dp remain, too little for the words, so the text must be cut or take more lines.
      // Without soft wrap it stays on one line and is not reported as cut, hence the exemption.
      if (width == 150) {
        EXPECT_TRUE(seen.isCut() || seen.lineCount() > 1 || !c.softWrap);
      }
    }
  }
}

}  // namespace
}  // namespace talvora::ui
