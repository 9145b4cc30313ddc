/*
 * Exercises Screen as an 80 by 25 text display whose memory holds a character byte and an
 * attribute byte per cell. Positioned writes and frames clip at the edges, while console output
 * moves a cursor, wraps, scrolls and is echoed to tees. A byte-at-a-time model fed the same random
 * bytes is compared with the screen after each call. The last tests take the display's side:
 * change notices, frames, and a second thread that reads while the screen is redrawn.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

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
  // x and y fall left of column 0, so only z lands, in column 0.
  s.Write(0, -2, "xyz");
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
  // The border string runs clockwise from the top left: corner, top, corner, right side, corner,
  // bottom, corner, left side. With eight characters the inside keeps its x's; a ninth fills it.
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
  // Backspace steps onto c without erasing, X replaces it, and after the carriage return Z and
  // 0x01 replace a and b.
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

// Console output one byte at a time, as the screen documents it: the model the screen's console
// output must match, however the bytes are split into calls.
struct ConsoleModel {
  Screen::Image mem{};
  int row = 0, col = 0, bells = 0;

  // The column is left alone: a line feed only moves down, and a carriage return is what goes back
  // to column 0. On the last row the picture moves up instead and the row stays 24.
  void NewRow() {
    if (row < Screen::kRows - 1) {
      ++row;
      return;
    }
    std::copy(mem.begin() + Screen::kRowBytes, mem.end(), mem.begin());
    for (int c = 0; c < Screen::kCols; ++c) {
      mem[(Screen::kRows - 1) * Screen::kRowBytes + c * 2] = ' ';
      mem[(Screen::kRows - 1) * Screen::kRowBytes + c * 2 + 1] = attr;
    }
  }
  void Byte(unsigned char b) {
    switch (b) {
      case '\r':
        col = 0;
        break;
      case '\n':
        NewRow();
        break;
      case 7:
        ++bells;
        break;
      case 8:
        col -= col > 0;
        break;
      default:
        mem[row * Screen::kRowBytes + col * 2] = b;
        mem[row * Screen::kRowBytes + col * 2 + 1] = attr;
        // Wrapping is immediate: filling column 79 of row 24 scrolls at once, so col stays within
        // 0 to 79.
        if (++col == Screen::kCols) {
          col = 0;
          NewRow();
        }
    }
  }
  // Must be set before Byte is called; it colours both the characters and the row a scroll opens.
  uint8_t attr = 0;
};

TEST(Screen, ConsoleOutputMatchesByteAtATimeOutputHoweverSplit) {
  const char* colours[] = {"W/N", "GR+/B", "N/W", "W+/R*"};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Every choice comes from this seed, so a failing seed named by the trace can be replayed.
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    struct Collect : ConsoleTee {
      std::string bytes;
      void ConsoleBytes(std::string_view b, SourceLocation) override { bytes += b; }
    } tee;
    Screen s;
    s.AddTee(&tee);
    ConsoleModel m;
    s.SetBell([&m] { --m.bells; });  // every bell the screen rings cancels one of the model's
    s.SetCursor(pick(Screen::kRows), pick(Screen::kCols));
    m.mem = s.memory();
    m.row = s.cursor_row();
    m.col = s.cursor_col();
    std::string sent;
    for (int call = 0; call < 40; ++call) {
      s.SetColour(colours[pick(4)]);
      m.attr = s.standard();
      std::string bytes;
      // One call in five may reach 399 bytes, enough to cross several rows; the others stop at 89.
      // Zero length can occur too.
      const int length = pick(5) == 0 ? pick(400) : pick(90);
      for (int i = 0; i < length; ++i) {
        const int kind = pick(100);
        // About 80 draws in 100 give letters, 9 give any byte at all, which may again be a control
        // byte, and the rest give the four control codes.
        bytes += kind < 4    ? '\r'
                 : kind < 8  ? '\n'
                 : kind < 10 ? '\b'
                 : kind < 11 ? '\a'
                 : kind < 20 ? static_cast<char>(pick(256))
                             : static_cast<char>('a' + pick(26));
      }
      const bool line = pick(2) == 0;
      if (line) {
        s.ConsoleLine(bytes);
        bytes = "\r\n" + bytes;
      } else {
        s.ConsoleText(bytes);
      }
      for (char b : bytes) m.Byte(static_cast<unsigned char>(b));
      sent += bytes;
      // Stops at the first difference, since the two could stay apart in later calls.
      ASSERT_EQ(s.memory(), m.mem) << "after call " << call;
      ASSERT_EQ(s.cursor_row(), m.row);
      ASSERT_EQ(s.cursor_col(), m.col);
    }
    EXPECT_EQ(m.bells, 0);
    EXPECT_EQ(tee.bytes, sent);
  }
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
  EXPECT_TRUE(s.EditTextMemory(0, [](uint8_t* page) { page[4 * 160 + 4 * 2 + 1] = 0x1E; }));
  EXPECT_EQ(s.AttrAt(4, 4), 0x1E);
  EXPECT_FALSE(s.EditTextMemory(1, [](uint8_t*) { ADD_FAILURE() << "page 1 does not exist"; }));
}

// A display is told of the first change after each frame it takes, and nothing more.
TEST(Screen, TellsADisplayOfTheFirstChangeAfterEachFrame) {
  Screen s;
  int told = 0;
  s.SetChangeHook([&told] { ++told; });
  s.Write(0, 0, "a");
  s.Write(0, 1, "b");
  EXPECT_EQ(told, 1);
  Screen::Frame frame;
  s.TakeFrame(frame);
  EXPECT_EQ(frame.cells[0], 'a');
  EXPECT_EQ(frame.cells[2], 'b');
  EXPECT_EQ(frame.cursor_col, 2);
  // The cursor is part of what a display shows.
  s.SetCursor(5, 6);
  s.HideCursor();
  EXPECT_EQ(told, 2);
  s.TakeFrame(frame);
  EXPECT_EQ(frame.cursor_row, 5);
  EXPECT_EQ(frame.cursor_col, 6);
  EXPECT_FALSE(frame.cursor_visible);
  s.EditTextMemory(0, [](uint8_t* page) { page[1] = 0x70; });
  EXPECT_EQ(told, 3);
  s.TakeFrame(frame);
  EXPECT_EQ(frame.cells[1], 0x70);
  // A copy is no displayed screen.
  Screen copy = s;
  // s has had its frame taken, so a write to it would be told; the copy carries the cells but not
  // the hook.
  copy.Write(1, 0, "c");
  EXPECT_EQ(told, 3);
  EXPECT_EQ(copy.CharAt(0, 0), 'a');
}

TEST(Screen, ABellRingsOnceTheTextBeforeItIsOnTheScreen) {
  Screen s;
  std::string row_at_bell;
  // The handler runs inside ConsoleText and calls back into the screen, so TakeFrame must be
  // usable at that point.
  s.SetBell([&] {
    Screen::Frame frame;
    s.TakeFrame(frame);
    row_at_bell.assign(frame.cells.begin(), frame.cells.begin() + 6);
  });
  s.ConsoleText("ab\acd");
  EXPECT_EQ(row_at_bell, std::string("a\x07"
                                     "b\x07"
                                     "c\x07",
                                     6));
}

// Frames taken on another thread while the screen is drawn never show half of a drawing call.
TEST(Screen, AFrameNeverShowsHalfACall) {
  Screen s;
  // Each image has one letter throughout, so a frame holding both letters mixes two Restore calls.
  Screen::Image all_a, all_b;
  for (int i = 0; i < Screen::kBytes; i += 2) {
    all_a[i] = 'A';
    all_b[i] = 'B';
    all_a[i + 1] = all_b[i + 1] = 0x07;
  }
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, frames{0};
  std::thread display([&] {
    Screen::Frame frame;
    while (!done.load()) {
      s.TakeFrame(frame);
      const uint8_t first = frame.cells[0];
      for (int i = 0; i < Screen::kBytes; i += 2) {
        if (frame.cells[i] != first) {
          ++torn;
          break;
        }
      }
      ++frames;
    }
  });
  // Goes past 20000 rounds if need be, until 100 frames are taken, so a display thread that starts
  // late still reads during the redraws.
  for (int i = 0; i < 20000 || frames.load() < 100; ++i) s.Restore(i % 2 == 0 ? all_a : all_b);
  done = true;
  display.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace tallimar
