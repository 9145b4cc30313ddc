/*
 * Checks the shadow routines against a screen filled with one character in one attribute, so that
 * a recoloured or overwritten cell stands out. SHADOW is given argument lists, good and bad, and
 * the whole screen is compared with the rectangles it should paint; a list it refuses must leave
 * the screen as it was. SHADEBOX and SHADBOX are then checked for frame, shadow and the colour
 * string they leave: the first recolours the cells under its shadow, the second overwrites them.
 */
#include "screen/shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "support/headless/headless_platform.h"
#include "screen/scheme.h"
#include "screen/session.h"
#include "support/screen_expect.h"

namespace tallimar {
namespace {

using testing::TextAt;

constexpr uint8_t kBackground = 0x1E;

// A screen of 'x' in attribute 1Eh, so that every recoloured cell shows.
void Fill(Screen& s) {
  s.SetColour("GR+/B");
  s.DrawFrame(0, 0, 24, 79, "xxxxxxxxx");
}

struct Rect {
  int top, left, bottom, right;
};

// When painted is empty no cell is compared with attr, so the 0 in those rows of the table is only
// a filler.
struct ShadowCase {
  const char* name;
  std::vector<ShadowArg> args;
  uint8_t attr;
  std::vector<Rect> painted;
  VideoMode video = {};
};
void PrintTo(const ShadowCase& c, std::ostream* os) { *os << c.name; }

// 27 cells: rows 6 to 8 at columns 31 and 32, row 9 at columns 12 to 32.
const std::vector<Rect> kBox5_10_8_30 = {{6, 31, 8, 32}, {9, 12, 9, 32}};

class ShadowCells : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(ShadowCells, PaintsExactlyTheShadowCells) {
  const ShadowCase& c = GetParam();
  HeadlessPlatform hp;
  Screen& s = hp.screen();
  Fill(s);
  s.SetVideoMode(c.video);
  SHADOW(s, c.args);
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int col = 0; col < Screen::kCols; ++col) {
      bool in = false;
      for (const Rect& p : c.painted) {
        in = in || (r >= p.top && r <= p.bottom && col >= p.left && col <= p.right);
      }
      // The character is compared inside the shadow too, since SHADOW may change attributes only.
      // ASSERT stops at the first wrong cell, so a misplaced shadow does not report hundreds of
      // them.
      ASSERT_EQ(s.CharAt(r, col), 'x') << r << "," << col;
      ASSERT_EQ(s.AttrAt(r, col), in ? c.attr : kBackground) << r << "," << col;
    }
  }
}

std::vector<ShadowArg> Args(std::initializer_list<double> n) { return {n.begin(), n.end()}; }

// The attribute is background * 16 + foreground: 15 and 7 give 7Fh. If either colour is out of
// range (foreground 0 to 15, background 0 to 7) both are replaced, giving 08h; 15.5 is refused
// although it would truncate to 15. Coordinates are truncated first, so -0.5 is row 0 while -1 is
// off the screen, and they wrap at 16 bits: 65541 - 65536 = 5. A wrong count or type, or a
// rectangle without height or width, paints nothing. A shadow running over the edge is cut: right
// column 78 leaves only column 79.
INSTANTIATE_TEST_SUITE_P(
    Table, ShadowCells,
    ::testing::Values(
        ShadowCase{"LightGreyOnBlack", Args({5, 10, 8, 30, 7, 0}), 0x07, kBox5_10_8_30},
        ShadowCase{"FourArgumentsDarkGrey", Args({5, 10, 8, 30}), 0x08, kBox5_10_8_30},
        ShadowCase{"ColoursOutOfRange", Args({5, 10, 8, 30, 0, 9}), 0x08, kBox5_10_8_30},
        ShadowCase{"BrightWhiteOnGrey", Args({5, 10, 8, 30, 15, 7}), 0x7F, kBox5_10_8_30},
        ShadowCase{"ColourFractionsDropped", Args({5, 10, 8, 30, 7.9, 1.2}), 0x17, kBox5_10_8_30},
        ShadowCase{"ColourRangeTestedBeforeTheFraction", Args({5, 10, 8, 30, 15.5, 0.9}), 0x08,
                   kBox5_10_8_30},
        ShadowCase{"CoordinateFractionsDropped", Args({5.7, 10.2, 8.9, 30.5}), 0x08, kBox5_10_8_30},
        ShadowCase{"NegativeFractionGivesZero",
                   Args({-0.5, 10, 8, 30}),
                   0x08,
                   {{1, 31, 8, 32}, {9, 12, 9, 32}}},
        ShadowCase{"SixteenBitIntegers", Args({65541, 10, 8, 30}), 0x08, kBox5_10_8_30},
        ShadowCase{"FiveArguments", Args({5, 10, 8, 30, 7}), 0, {}},
        ShadowCase{"ThreeArguments", Args({5, 10, 8}), 0, {}},
        ShadowCase{"ATextArgument", {5.0, 10.0, 8.0, 30.0, std::string("7"), 0.0}, 0, {}},
        ShadowCase{"ALogicalArgument", {5.0, true, 8.0, 30.0}, 0, {}},
        ShadowCase{"ADateArgument", {5.0, 10.0, 8.0, 30.0, 7.0, Date()}, 0, {}},
        ShadowCase{"OneRowHigh", Args({5, 10, 5, 30}), 0, {}},
        ShadowCase{"OneColumnWide", Args({5, 10, 8, 10}), 0, {}},
        ShadowCase{"UpsideDown", Args({8, 10, 5, 30}), 0, {}},
        ShadowCase{"TopOffTheScreen", Args({-1, 10, 8, 30}), 0, {}},
        ShadowCase{"BottomOffTheScreen", Args({5, 10, 25, 30}), 0, {}},
        ShadowCase{"RightOffTheScreen", Args({5, 10, 8, 80}), 0, {}},
        ShadowCase{"NotANumber", Args({5, 10, 8, std::nan("")}), 0, {}},
        ShadowCase{"ClippedAtTheScreenEdges", Args({20, 70, 24, 78}), 0x08, {{21, 79, 24, 79}}},
        ShadowCase{"MonochromeAdapter", Args({5, 10, 8, 30}), 0x08, kBox5_10_8_30, {7, 0}},
        ShadowCase{"ActivePageOfAColourMode", Args({5, 10, 8, 30}), 0x08, kBox5_10_8_30, {3, 1}},
        ShadowCase{"MonochromeHasNoPageOne", Args({5, 10, 8, 30}), 0, {}, {7, 1}}),
    [](const ::testing::TestParamInfo<ShadowCase>& info) { return std::string(info.param.name); });

TEST(Shadow, TypedOverloadsMatchTheArgumentList) {
  HeadlessPlatform a, b;
  Fill(a.screen());
  Fill(b.screen());
  SHADOW(a.screen(), 3, 4, 9, 60, 7, 0);
  SHADOW(b.screen(), Args({3, 4, 9, 60, 7, 0}));
  EXPECT_EQ(a.screen().memory(), b.screen().memory());
  EXPECT_EQ(a.screen().AttrAt(10, 62), 0x07);
  EXPECT_EQ(a.screen().AttrAt(4, 62), 0x07);  // a tall strip: walked column by column
}

// Type 0 draws a blank frame and 1 a single one; the other values tried, -1 included, draw the
// double one.
struct FrameCase {
  int tt;
  const char* top;  // the top row of the 5-wide box, as shown
  const char* middle;
};

TEST(Shadebox, FrameTypesColourAndShadow) {
  for (const FrameCase& c : {FrameCase{0, "     ", "     "}, FrameCase{1, "┌───┐", "│   │"},
                             FrameCase{2, "╔═══╗", "║   ║"}, FrameCase{3, "╔═══╗", "║   ║"},
                             FrameCase{-1, "╔═══╗", "║   ║"}}) {
    HeadlessPlatform hp;
    Session session(hp.platform());
    Screen& s = hp.screen();
    Fill(s);
    // Blue on cyan, the pair before the comma, is attribute 31h, which the frame and its inside
    // must show.
    const std::string clr = "B/GB,W+/B";
    EXPECT_TRUE(SHADEBOX(session, 3, 10, 5, 14, c.tt, clr));
    SCOPED_TRACE(c.tt);
    EXPECT_EQ(s.colour(), clr);  // left in force
    EXPECT_TRUE(TextAt(s, 3, 10, c.top, 0x31));
    EXPECT_TRUE(TextAt(s, 4, 10, c.middle, 0x31));
    EXPECT_TRUE(TextAt(s, 6, 12, "xxxxx", 0x07));  // bottom strip, characters kept
    EXPECT_TRUE(TextAt(s, 4, 15, "xx", 0x07));     // right strip
    EXPECT_TRUE(TextAt(s, 3, 15, "xx", kBackground));
  }
}

TEST(Shadbox, SolidOffsetFrameInBlkcolorAndTheCallersColour) {
  for (bool colour : {false, true}) {
    HeadlessPlatform hp;
    Session session(hp.platform());
    session.colours = colour ? ColourScheme::Colour() : ColourScheme::Monochrome();
    Screen& s = hp.screen();
    Fill(s);
    // Differs from the fill colour and from both shadow colours, so the frame's 70h can only come
    // from the caller's string, which must also be back in force after the call.
    s.SetColour("N/W,W+/N");
    EXPECT_TRUE(SHADBOX(session, 3, 10, 5, 14, 1));
    SCOPED_TRACE(colour);
    EXPECT_EQ(s.colour(), "N/W,W+/N");
    const uint8_t blk = colour ? 0x00 : 0x07;
    EXPECT_TRUE(TextAt(s, 3, 10, "┌───┐", 0x70));
    EXPECT_TRUE(TextAt(s, 3, 15, "x", kBackground));
    // The shadow is the box moved down one row and right two columns, (4, 12)-(6, 16). Its visible
    // part is columns 15 and 16 beside the box and row 6 below it; the cells checked around it
    // must keep the fill.
    EXPECT_TRUE(TextAt(s, 4, 15, "  ", blk));  // characters replaced, unlike SHADOW
    EXPECT_TRUE(TextAt(s, 6, 12, "     ", blk));
    EXPECT_TRUE(TextAt(s, 6, 11, "x", kBackground));
    EXPECT_TRUE(TextAt(s, 7, 12, "x", kBackground));
  }
}

}  // namespace
}  // namespace tallimar
