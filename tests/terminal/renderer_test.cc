/*
 * Writes text into a Screen, passes its frames through TerminalRenderer and reads the result back
 * from the cells ncurses holds in stdscr. Draw takes a frame and renders it; At and RowText then
 * inspect cells, while cells_drawn tells how much the latest draw changed. Each PipeTerminal sets
 * the colour depth through its terminfo entry, and resize_term sets the size, as output to
 * /dev/null has none of its own.
 */
#include "terminal/renderer.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <string>

#include "terminal/terminal_fixture.h"

namespace tallimar {
namespace {

using testing::PipeTerminal;

// What ncurses holds for one cell of its screen.
struct Shown {
  wchar_t ch;
  attr_t attrs;
  int pair;
};

// Reading a cell moves the cursor of stdscr to it, so a cursor check must come after a Draw with
// no At or RowText in between.
Shown At(int row, int col) {
  cchar_t cell;
  mvwin_wch(stdscr, row, col, &cell);
  wchar_t text[CCHARW_MAX + 1] = {};
  attr_t attrs = 0;
  short pair = 0;
  getcchar(&cell, text, &attrs, &pair, nullptr);
  // The colour bits are masked out because the pair is reported separately; attrs can then be
  // compared directly with A_BOLD or A_NORMAL.
  return {text[0], attrs & ~A_COLOR, pair};
}

std::wstring RowText(int row, int col, int length) {
  std::wstring out;
  for (int c = col; c < col + length; ++c) out += At(row, c).ch;
  return out;
}

// Draws the screen as it stands.
void Draw(TerminalRenderer& renderer, Screen& screen) {
  Screen::Frame frame;
  screen.TakeFrame(frame);
  renderer.Draw(frame);
}

TEST(TerminalRenderer, DrawsGlyphsAndSixteenColours) {
  PipeTerminal terminal("xterm-256color");
  resize_term(25, 80);
  ASSERT_EQ(terminal.session().depth(), ColourDepth::kSixteen);
  Screen screen;
  TerminalRenderer renderer(terminal.session().depth());
  EXPECT_EQ(TerminalRenderer::VideoModeFor(terminal.session().depth()).mode, 3);
  screen.SetColour("W+/N,N/W");
  for (int r = 0; r < 25; ++r) screen.Write(r, 0, std::string(80, '\xB0'));
  screen.SetColour("GR+/B*");
  // Four characters from column 76 end in column 79, the bottom right cell, where curses cannot
  // advance the cursor any further.
  screen.Write(24, 76, "\xC9\xCD\xBB\x01");
  Draw(renderer, screen);
  EXPECT_EQ(renderer.cells_drawn(), 2000);

  EXPECT_EQ(RowText(0, 0, 3), L"\u2591\u2591\u2591");
  // Pairs count from 1 as 1 + background * 16 + foreground, so bright white on black is 1 + 0 + 15
  // = 16.
  EXPECT_EQ(At(0, 0).pair, 1 + 0 * 16 + 15);
  EXPECT_EQ(At(0, 0).attrs, A_NORMAL);
  EXPECT_EQ(RowText(24, 75, 5), L"\u2591\u2554\u2550\u2557\u263A");
  const Shown corner = At(24, 79);
  EXPECT_EQ(corner.pair, 1 + 1 * 16 + 14);
  // Blink travels as an attribute and not in the pair: yellow on blue stays 1 + 16 + 14 = 31.
  EXPECT_EQ(corner.attrs, A_BLINK);
  short fg = 0, bg = 0;
  pair_content(static_cast<short>(corner.pair), &fg, &bg);
  // PC and curses number colours differently: PC 14 becomes 8 + 3 = 11, and PC blue, 1, becomes
  // curses 4.
  EXPECT_EQ(fg, 8 + COLOR_YELLOW);
  EXPECT_EQ(bg, COLOR_BLUE);
}

TEST(TerminalRenderer, BrightAsBoldOnEightColoursAndReverseWithoutColour) {
  {
    // Each terminal has its own block, so the first session is gone before the next one sets up
    // curses.
    PipeTerminal terminal("xterm");
    resize_term(25, 80);
    ASSERT_EQ(terminal.session().depth(), ColourDepth::kEight);
    Screen screen;
    TerminalRenderer renderer(terminal.session().depth());
    screen.Write(0, 0, "A", 0x0F);
    screen.Write(0, 1, "B", 0x07);
    Draw(renderer, screen);
    EXPECT_EQ(At(0, 0).attrs, A_BOLD);
    EXPECT_EQ(At(0, 1).attrs, A_NORMAL);
    EXPECT_EQ(At(0, 1).pair, 0);
  }
  {
    PipeTerminal terminal("xterm-mono");
    resize_term(25, 80);
    ASSERT_EQ(terminal.session().depth(), ColourDepth::kMonochrome);
    Screen screen;
    TerminalRenderer renderer(terminal.session().depth());
    EXPECT_EQ(TerminalRenderer::VideoModeFor(terminal.session().depth()).mode, 7);
    screen.Write(0, 0, "NW", 0x70);
    screen.Write(0, 2, "hidden", 0x00);
    screen.Write(0, 8, "W+", 0x0F);
    Draw(renderer, screen);
    EXPECT_EQ(At(0, 0).attrs, A_REVERSE);
    EXPECT_EQ(At(0, 0).pair, 0);
    // The renderer puts spaces in place of black on black text, so the letters do not reach the
    // curses cells at all.
    EXPECT_EQ(RowText(0, 2, 6), L"      ");
    EXPECT_EQ(At(0, 8).attrs, A_BOLD);
  }
}

TEST(TerminalRenderer, DrawsOnlyWhatChanged) {
  PipeTerminal terminal("xterm-256color");
  resize_term(25, 80);
  Screen screen;
  TerminalRenderer renderer(terminal.session().depth());
  Draw(renderer, screen);
  // The first draw covers all 25 * 80 cells, even though the screen is still blank.
  EXPECT_EQ(renderer.cells_drawn(), 2000);
  Draw(renderer, screen);
  EXPECT_EQ(renderer.cells_drawn(), 0);
  screen.Write(3, 10, "abc");
  screen.Write(7, 0, "  x");  // two of its cells are blank already
  Draw(renderer, screen);
  // Three cells for abc and one for the x; the count starts again with each draw.
  EXPECT_EQ(renderer.cells_drawn(), 4);
  EXPECT_EQ(RowText(3, 9, 5), L" abc ");
  // The cursor alone moves: no cell is drawn, the cursor goes where the screen has it.
  screen.SetCursor(12, 34);
  Draw(renderer, screen);
  EXPECT_EQ(renderer.cells_drawn(), 0);
  EXPECT_EQ(getcury(stdscr), 12);
  EXPECT_EQ(getcurx(stdscr), 34);
}

TEST(TerminalRenderer, ASmallTerminalShowsANoticeUntilItGrows) {
  PipeTerminal terminal("xterm-256color");
  resize_term(20, 40);
  Screen screen;
  TerminalRenderer renderer(terminal.session().depth());
  screen.Write(0, 0, "menu");
  Draw(renderer, screen);
  // The notice wraps at the terminal's width: its first 40 characters end with the 80.
  EXPECT_EQ(RowText(0, 0, 40), L"Tallimar needs a terminal of at least 80");
  EXPECT_EQ(RowText(1, 0, 18), L"x 25 characters.  ");
  EXPECT_TRUE(renderer.notice_shown());
  resize_term(25, 80);
  Draw(renderer, screen);
  EXPECT_FALSE(renderer.notice_shown());
  // Once the terminal is large enough everything is drawn again, which also wipes what the notice
  // left in row 1.
  EXPECT_EQ(renderer.cells_drawn(), 2000);
  EXPECT_EQ(RowText(0, 0, 6), L"menu  ");
  EXPECT_EQ(RowText(1, 0, 6), L"      ");
}

}  // namespace
}  // namespace tallimar
