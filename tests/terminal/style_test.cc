#include "terminal/style.h"

#include <gtest/gtest.h>

#include "console/colour.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <set>

namespace tallimar {
namespace {

TEST(TerminalStyle, PcColoursBecomeCursesColours) {
  EXPECT_EQ(CursesColour(0), COLOR_BLACK);
  EXPECT_EQ(CursesColour(1), COLOR_BLUE);
  EXPECT_EQ(CursesColour(2), COLOR_GREEN);
  EXPECT_EQ(CursesColour(3), COLOR_CYAN);
  EXPECT_EQ(CursesColour(4), COLOR_RED);
  EXPECT_EQ(CursesColour(5), COLOR_MAGENTA);
  EXPECT_EQ(CursesColour(6), COLOR_YELLOW);  // brown
  EXPECT_EQ(CursesColour(7), COLOR_WHITE);
  EXPECT_EQ(CursesColour(9), 8 + COLOR_BLUE);
  EXPECT_EQ(CursesColour(14), 8 + COLOR_YELLOW);
  EXPECT_EQ(CursesColour(15), 8 + COLOR_WHITE);
}

struct Case {
  uint8_t attr;
  ColourDepth depth;
  PairColours colours;  // ignored on a monochrome terminal
  CellStyle style;      // its pair is checked through `colours`
};

TEST(TerminalStyle, AttributeBytes) {
  using D = ColourDepth;
  const int bright = 8;
  const Case cases[] = {
      // "W+/N": bright white on black.
      {0x0F, D::kSixteen, {bright + COLOR_WHITE, COLOR_BLACK}, {}},
      {0x0F, D::kEight, {COLOR_WHITE, COLOR_BLACK}, {.bold = true}},
      {0x0F, D::kMonochrome, {}, {.bold = true}},
      // "N/W": black on light grey.
      {0x70, D::kSixteen, {COLOR_BLACK, COLOR_WHITE}, {}},
      {0x70, D::kEight, {COLOR_BLACK, COLOR_WHITE}, {}},
      {0x70, D::kMonochrome, {}, {.reverse = true}},
      // "GR+/B": yellow on blue.
      {0x1E, D::kSixteen, {bright + COLOR_YELLOW, COLOR_BLUE}, {}},
      {0x1E, D::kEight, {COLOR_YELLOW, COLOR_BLUE}, {.bold = true}},
      {0x1E, D::kMonochrome, {}, {}},  // lighter than its background: plain
      // "R*/W": blinking red on light grey.
      {0xF4, D::kSixteen, {COLOR_RED, COLOR_WHITE}, {.blink = true}},
      {0xF4, D::kMonochrome, {}, {.blink = true, .reverse = true}},
      // "W/N": the plain attribute; on eight colours it is pair 0.
      {0x07, D::kSixteen, {COLOR_WHITE, COLOR_BLACK}, {}},
      {0x07, D::kEight, {COLOR_WHITE, COLOR_BLACK}, {}},
      {0x07, D::kMonochrome, {}, {}},
      // "B/GB": blue on cyan, darker than its background: reverse; "W+/B" plain.
      {0x31, D::kMonochrome, {}, {.reverse = true}},
      {0x1F, D::kMonochrome, {}, {}},
      // "N/G": black on green.
      {0x20, D::kMonochrome, {}, {.reverse = true}},
      // "N/N": the border entry, black on black.
      {0x00, D::kSixteen, {COLOR_BLACK, COLOR_BLACK}, {}},
      {0x00, D::kMonochrome, {}, {.invisible = true}},
      // "B/N": the monochrome adapter's underline.
      {0x01, D::kSixteen, {COLOR_BLUE, COLOR_BLACK}, {}},
      {0x09, D::kMonochrome, {}, {.bold = true, .underline = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attribute " << std::hex << int{c.attr} << " depth "
                                      << static_cast<int>(c.depth));
    CellStyle style = StyleForAttribute(c.attr, c.depth);
    if (c.depth == D::kMonochrome) {
      EXPECT_EQ(style.pair, 0);
    } else {
      EXPECT_EQ(ColoursOfPair(style.pair, c.depth), c.colours);
    }
    style.pair = 0;
    EXPECT_EQ(style, c.style);
  }
  EXPECT_EQ(StyleForAttribute(0x07, D::kEight).pair, 0);
}

// Without colours, the entries that the program's colour strings highlight with look different
// from the entries beside them: the highlighted bar menu entry, the field being edited.
TEST(TerminalStyle, HighlightsStayVisibleWithoutColour) {
  struct Case {
    const char* what;
    const char* colour;
    ColourEntry a, b;
  };
  using E = ColourEntry;
  const Case cases[] = {
      {"bar menus, colour set (SELCOLOR)", "B/GB,W+/B,B+,,GR+/N", E::kStandard, E::kEnhanced},
      {"question box, colour set (MSGCOLOR)", "N/G,W+/B,B+", E::kStandard, E::kEnhanced},
      {"entry boxes, colour set (EDITCOLOR)", "W+/B,GR+/N,B+,,N/GB", E::kStandard, E::kEnhanced},
      {"fields not edited, colour set (EDITCOLOR)", "W+/B,GR+/N,B+,,N/GB", E::kUnselected,
       E::kEnhanced},
      {"background, colour set (MENUCOLOR)", "GB+/B,GR+/N", E::kStandard, E::kEnhanced},
      {"bar menus, monochrome set", "N/W,W+/N,N,,W/N", E::kStandard, E::kEnhanced},
      {"entry boxes, monochrome set", "W/N,N/W,N,,W+/N", E::kStandard, E::kEnhanced},
      {"fields not edited, monochrome set", "W/N,N/W,N,,W+/N", E::kUnselected, E::kEnhanced},
  };
  for (const Case& c : cases) {
    const ColourAttrs attrs = ParseColourString(c.colour);
    EXPECT_NE(StyleForAttribute(attrs[static_cast<int>(c.a)], ColourDepth::kMonochrome),
              StyleForAttribute(attrs[static_cast<int>(c.b)], ColourDepth::kMonochrome))
        << c.what;
  }
}

TEST(TerminalStyle, EveryAttributeHasAPairOfItsOwnWithinTheCount) {
  for (ColourDepth depth : {ColourDepth::kSixteen, ColourDepth::kEight}) {
    std::set<int> pairs;
    for (int a = 0; a < 256; ++a) {
      const int pair = StyleForAttribute(static_cast<uint8_t>(a), depth).pair;
      ASSERT_GE(pair, depth == ColourDepth::kSixteen ? 1 : 0);
      ASSERT_LT(pair, PairCount(depth));
      // The pair shows the attribute's colours: blink does not change the pair, and on eight
      // colours neither does the bright bit.
      const int fg = depth == ColourDepth::kSixteen ? a & 0x0F : a & 0x07;
      const PairColours colours = ColoursOfPair(pair, depth);
      ASSERT_EQ(colours.foreground, CursesColour(fg)) << a;
      ASSERT_EQ(colours.background, CursesColour((a >> 4) & 7)) << a;
      pairs.insert(pair);
    }
    EXPECT_EQ(static_cast<int>(pairs.size()), depth == ColourDepth::kSixteen ? 128 : 64);
  }
}

TEST(TerminalStyle, DepthFromTheTerminalsColours) {
  EXPECT_EQ(DepthFor(false, 0, 0), ColourDepth::kMonochrome);
  EXPECT_EQ(DepthFor(true, 8, 64), ColourDepth::kEight);      // xterm, linux console
  EXPECT_EQ(DepthFor(true, 16, 256), ColourDepth::kSixteen);  // xterm-16color
  EXPECT_EQ(DepthFor(true, 256, 65536), ColourDepth::kSixteen);
  EXPECT_EQ(DepthFor(true, 16, 64), ColourDepth::kEight);      // too few pairs for sixteen
  EXPECT_EQ(DepthFor(true, 8, 16), ColourDepth::kMonochrome);  // too few pairs for eight
}

}  // namespace
}  // namespace tallimar
