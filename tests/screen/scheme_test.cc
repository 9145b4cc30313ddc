#include "screen/scheme.h"

#include <gtest/gtest.h>

#include "base/cp437.h"
#include "support/headless/headless_platform.h"
#include "support/screen_expect.h"

namespace tallimar {
namespace {

using testing::TextAt;

// The frame strings are code page 437 bytes; drawn, they show these glyphs.
TEST(FrameStrings, DrawAsTheirGlyphs) {
  struct Case {
    std::string_view frame;
    const char* top;
    const char* middle;
    const char* bottom;
  };
  for (const Case& c : {Case{DBL, "╔═╗", "║ ║", "╚═╝"}, Case{SNGL, "┌─┐", "│ │", "└─┘"},
                        Case{SHAD, "░░░", "░░░", "░░░"}}) {
    HeadlessPlatform hp;
    Screen& s = hp.screen();
    ASSERT_EQ(c.frame.size(), 9u);
    s.DrawFrame(2, 5, 4, 7, c.frame);
    EXPECT_TRUE(TextAt(s, 2, 5, c.top));
    EXPECT_TRUE(TextAt(s, 3, 5, c.middle));
    EXPECT_TRUE(TextAt(s, 4, 5, c.bottom));
  }
}

// "The same as MENUCOLOR" is taken at assignment, in each scheme.
TEST(ColourScheme, MessageColourOfTheMonochromeSchemeIsItsMenuColour) {
  EXPECT_EQ(ColourScheme::Monochrome().MSGCOLOR, ColourScheme::Monochrome().MENUCOLOR);
  EXPECT_NE(ColourScheme::Colour().MSGCOLOR, ColourScheme::Colour().MENUCOLOR);
}

}  // namespace
}  // namespace tallimar
