/*
 * Draws on a Screen and compares its cells, through TextAt or the raw memory, with what should be
 * there. Positioned writes, frames, restored regions and console lines act on the same 25 by 80
 * grid of character and attribute bytes. Console output is also passed to attached tees.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include "support/screen_expect.h"

namespace tallimar {
namespace {

using testing::TextAt;

TEST(Screen, WritesInTheStandardColourAndClipsAtTheEdges) {
  Screen s;
  s.SetColour("W+/B,GR+/N");
  s.Write(3, 78, "abc");
  s.Write(-1, 0, "x");
  s.Write(25, 0, "x");
  // Two characters fall off the left edge, so "z" lands in column 0.
  s.Write(0, -2, "xyz");
  // W+/B is bright white (15) on blue (1): 1 * 16 + 15 = 0x1F.
  EXPECT_TRUE(TextAt(s, 3, 78, "ab", 0x1F));
  EXPECT_TRUE(TextAt(s, 0, 0, "z", 0x1F));
  EXPECT_EQ(s.memory()[3 * 160 + 78 * 2], 'a');
  EXPECT_EQ(s.memory()[3 * 160 + 78 * 2 + 1], 0x1F);
  EXPECT_EQ(s.SetColour("N/W"), "W+/B,GR+/N");
}

TEST(Screen, FramesOfEightAndNineCharacters) {
  Screen s;
  s.SetColour("W/N");
  for (int r = 0; r < 25; ++r) s.Write(r, 0, std::string(80, 'x'));
  // The characters run clockwise from the top left corner. Eight leave the inside alone; a ninth
  // fills it.
  s.DrawFrame(2, 3, 5, 8, "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3");
  EXPECT_TRUE(TextAt(s, 2, 3, "┌────┐"));
  EXPECT_TRUE(TextAt(s, 3, 3, "│xxxx│"));
  EXPECT_TRUE(TextAt(s, 5, 3, "└────┘"));
  s.DrawFrame(10, 0, 12, 3, "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA ");
  EXPECT_TRUE(TextAt(s, 10, 0, "╔══╗x"));
  EXPECT_TRUE(TextAt(s, 11, 0, "║  ║x"));
  EXPECT_TRUE(TextAt(s, 12, 0, "╚══╝x"));
  s.DrawFrame(23, 77, 26, 82, "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0");  // runs off the screen
  EXPECT_TRUE(TextAt(s, 24, 77, "░░░"));
}

TEST(Screen, SavesAndRestoresRegionsAndTheWholeScreen) {
  Screen s;
  s.SetColour("GR+/R");
  s.Write(10, 20, "hello");
  const auto region = s.SaveRegion(10, 19, 11, 25);
  const auto whole = s.Save();
  s.SetColour("W/N");
  s.Clear();
  s.RestoreRegion(region);
  EXPECT_TRUE(TextAt(s, 10, 20, "hello", 0x4E));
  // Column 26 lies just past the saved region, so it keeps the attribute of the clear.
  EXPECT_EQ(s.AttrAt(10, 26), 0x07);
  s.Clear();
  s.Restore(whole);
  EXPECT_EQ(s.memory(), whole);
}

TEST(Screen, ConsoleOutputScrollsAndActsOnControlBytes) {
  Screen s;
  s.Clear();
  for (int i = 1; i <= 30; ++i) s.ConsoleLine("line " + std::to_string(i));
  EXPECT_TRUE(TextAt(s, 24, 0, "line 30 "));
  EXPECT_TRUE(TextAt(s, 0, 0, "line 6 "));
  // The backspace puts X over c, the return puts Z over a, and byte 1 then replaces b.
  s.ConsoleLine("abc\bX\rZ\x01");
  EXPECT_TRUE(TextAt(s, 24, 0, "Z☺X "));
  int bells = 0;
  s.SetBell([&] { ++bells; });
  s.ConsoleText("\a");
  EXPECT_EQ(bells, 1);
  s.Clear();
  s.ConsoleLine("first");
  EXPECT_TRUE(TextAt(s, 1, 0, "first"));  // CR LF first, so the first line is row 1
}

TEST(Screen, ConsoleOutputReachesTeesButPositionedWritesDoNot) {
  struct Collect : ConsoleTee {
    std::string bytes;
    void ConsoleBytes(std::string_view b, SourceLocation) override { bytes += b; }
  } tee;
  Screen s;
  s.AddTee(&tee);
  s.ConsoleLine("one");
  s.Write(5, 5, "not echoed");
  s.RemoveTee(&tee);
  s.ConsoleLine("two");
  EXPECT_EQ(tee.bytes, "\r\none");
}

TEST(Screen, CellAttributesAndVideoMode) {
  Screen s;
  s.Write(4, 4, "Q");
  s.SetCellAttr(4, 4, 0x7F);
  s.SetCellAttr(30, 90, 0x7F);
  EXPECT_EQ(s.CharAt(4, 4), 'Q');
  EXPECT_EQ(s.AttrAt(4, 4), 0x7F);
  EXPECT_EQ(s.QueryVideoMode().mode, 3);
  EXPECT_NE(s.TextMemory(0), nullptr);
  EXPECT_EQ(s.TextMemory(1), nullptr);
}

}  // namespace
}  // namespace tallimar
