#include "widgets/progress.h"

#include <gtest/gtest.h>

#include "support/headless/fake_clock.h"

namespace tallimar {
namespace {

TEST(ProgressDisplay, TextIsThePercentageRoundedDownInSixCells) {
  const struct {
    uint64_t done, total;
    const char* text;
  } cases[] = {
      {0, 0, "   0% "},    {0, 7, "   0% "}, {1, 3, "  33% "}, {2, 3, "  66% "},
      {99, 100, "  99% "}, {3, 3, " 100% "}, {9, 3, " 100% "}, {1, 10000000000, "   0% "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressDisplay::Text(c.done, c.total), c.text) << c.done << " of " << c.total;
  }
}

// A screen with something on every cell of row 24, each cell in a colour of its own.
Screen PaintedScreen() {
  Screen screen;
  for (int col = 0; col < Screen::kCols; ++col) {
    screen.Write(24, col, std::string(1, static_cast<char>('A' + col % 26)),
                 static_cast<uint8_t>(0x10 + col));
  }
  screen.Write(12, 30, " REINDEXING DATABASE ");
  return screen;
}

// Nothing shows in the first second; then the percentage stands in the last six cells of row
// 24 in the colours that were there, and changes at most every quarter of a second; when the
// display goes the screen is exactly as before.
TEST(ProgressDisplay, ShowsAfterASecondAtMostFourTimesASecondAndLeavesNoTrace) {
  FakeClock clock;
  clock.set_elapsed_step(0);  // time passes only where the test sleeps
  Screen screen = PaintedScreen();
  const Screen before = screen;
  {
    ProgressDisplay progress(screen, clock);
    clock.Sleep(0.9);
    progress.Report(10, 100);
    EXPECT_EQ(screen.memory(), before.memory()) << "shown within the first second";
    clock.Sleep(0.1);
    progress.Report(12, 100);
    EXPECT_TRUE(progress.shown());
    EXPECT_EQ(screen.TextAt(24, 74), "  12% ");
    EXPECT_EQ(screen.TextAt(24, 0, 74), before.TextAt(24, 0, 74));
    EXPECT_EQ(screen.DumpAttributes(), before.DumpAttributes());
    clock.Sleep(0.2);
    progress.Report(20, 100);
    EXPECT_EQ(screen.TextAt(24, 74), "  12% ") << "written again within a quarter second";
    clock.Sleep(0.05);
    progress.Report(25, 100);
    EXPECT_EQ(screen.TextAt(24, 74), "  25% ");
    clock.Sleep(0.25);
    progress.Report(100, 100);
    EXPECT_EQ(screen.TextAt(24, 74), " 100% ");
    EXPECT_EQ(screen.DumpAttributes(), before.DumpAttributes());
    EXPECT_EQ(screen.TextAt(12, 30, 21), " REINDEXING DATABASE ");
  }
  EXPECT_EQ(screen.memory(), before.memory());
}

// Work that ends within the first second shows nothing, however often it reports.
TEST(ProgressDisplay, ShortWorkShowsNothing) {
  FakeClock clock;
  clock.set_elapsed_step(0.001);
  Screen screen = PaintedScreen();
  const Screen before = screen;
  {
    ProgressDisplay progress(screen, clock);
    for (int i = 0; i < 990; ++i) progress.Report(i, 990);
    EXPECT_FALSE(progress.shown());
  }
  EXPECT_EQ(screen.memory(), before.memory());
}

// What others write over the text stays when the display goes: a cell written over keeps the
// new character, and after a change anywhere on the screen a blank of the text may be someone
// else's (a cleared screen), so only its digits and "%" are taken back.
TEST(ProgressDisplay, PutsBackOnlyCellsThatStillShowItsText) {
  FakeClock clock;
  clock.set_elapsed_step(0);  // time passes only where the test sleeps
  {
    Screen screen = PaintedScreen();
    const Screen before = screen;
    {
      ProgressDisplay progress(screen, clock);
      clock.Sleep(1.5);
      progress.Report(42, 100);
      ASSERT_EQ(screen.TextAt(24, 74), "  42% ");
      screen.Write(24, 77, "X");
    }
    // The write changed the screen, so the text's blanks stay; its digit and "%" go.
    EXPECT_EQ(screen.TextAt(24, 74),
              "  " + before.TextAt(24, 76, 1) + "X" + before.TextAt(24, 78, 1) + " ");
  }
  {
    Screen screen = PaintedScreen();
    {
      ProgressDisplay progress(screen, clock);
      clock.Sleep(1.5);
      progress.Report(42, 100);
      screen.Clear();
    }
    EXPECT_EQ(screen.TextAt(24, 0), std::string(80, ' '));
  }
  {
    // Hidden while the work writes elsewhere, shown again by the next report that is due.
    Screen screen = PaintedScreen();
    const Screen before = screen;
    ProgressDisplay progress(screen, clock);
    clock.Sleep(1.5);
    progress.Report(42, 100);
    progress.Hide();
    EXPECT_EQ(screen.memory(), before.memory());
    screen.Write(5, 5, "elsewhere");
    clock.Sleep(0.3);
    progress.Report(43, 100);
    EXPECT_EQ(screen.TextAt(24, 74), "  43% ");
  }
}

}  // namespace
}  // namespace tallimar
