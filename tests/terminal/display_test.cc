/*
 * Runs TerminalDisplay on a PipeTerminal and checks when it draws frames, rings the bell and lets
 * keys through. The display draws on a thread of its own while the test writes to the Screen, so
 * the tests poll the frame counter with Eventually and read curses' cells only after Stop has
 * ended that thread. The timing rule, FrameDue, is checked with made-up time points and needs
 * neither thread nor terminal. Size and SizeFrom supply a screen size of the test's choosing.
 */
#include "terminal/display.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "terminal/terminal_fixture.h"

namespace tallimar {
namespace {

using testing::PipeTerminal;
using namespace std::chrono_literals;
using TimePoint = TerminalDisplay::TimePoint;

// What curses holds for a stretch of a row; read only while no display thread runs.
std::string RowText(int row, int col, int length) {
  std::string out;
  for (int c = col; c < col + length; ++c) {
    cchar_t cell;
    mvwin_wch(stdscr, row, c, &cell);
    wchar_t text[CCHARW_MAX + 1] = {};
    attr_t attrs = 0;
    short pair = 0;
    getcchar(&cell, text, &attrs, &pair, nullptr);
    // A character outside ASCII becomes '?', so each cell gives exactly one byte and the result
    // can be compared with plain text.
    out += static_cast<char>(text[0] < 128 ? text[0] : '?');
  }
  return out;
}

// Waits (at most two seconds) until `done` holds.
template <typename Done>
bool Eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TerminalDisplay::Options SizeFrom(std::function<std::pair<int, int>()> size) {
  TerminalDisplay::Options options;
  // The callable is copied into the option, but whatever it captured by reference must outlive the
  // display that goes on asking it.
  options.size = [size] { return std::make_optional(size()); };
  return options;
}

TerminalDisplay::Options Size(int rows, int cols) {
  return SizeFrom([rows, cols] { return std::make_pair(rows, cols); });
}

TEST(TerminalDisplay, FramesAreDueAfterTheGatheringTimeAndNotTooOften) {
  const TimePoint t{std::chrono::seconds(100)};
  const TimePoint long_ago{};
  struct Case {
    const char* what;
    TimePoint first_change, last_frame;
    bool wanted_now;
    TimePoint due;
  };
  // The cases expect the later of two times: the change plus kGather (plus nothing when
  // wanted_now) and the last frame plus the interval. A frame at t - 5 ms puts the next at t + 25
  // ms, an interval of 30 ms; after one at t - 28 ms the interval ends at t + 2 ms, so the
  // gathering time decides.
  const Case cases[] = {
      {"a change after a quiet time waits for the drawing that follows it", t, long_ago, false,
       t + TerminalDisplay::kGather},
      {"a flush or a bell does not wait", t, long_ago, true, t},
      {"a change soon after a frame waits for the frame interval", t, t - 5ms, false, t + 25ms},
      {"so does a flush", t, t - 5ms, true, t + 25ms},
      {"the gathering time counts from the change", t, t - 28ms, false,
       t + TerminalDisplay::kGather},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalDisplay::FrameDue(c.first_change, c.last_frame, c.wanted_now), c.due)
        << c.what;
  }
  // No change waits longer than one frame interval.
  EXPECT_LE(TerminalDisplay::kGather, TerminalDisplay::kFrameInterval);
}

TEST(TerminalDisplay, WhatIsDrawnIsShownWithoutBeingAskedFor) {
  PipeTerminal terminal("xterm-256color");
  Screen screen;
  TerminalDisplay display(screen, terminal.session().depth(), Size(25, 80));
  const int before = display.frames_drawn();
  screen.Write(3, 10, "REINDEXING");
  EXPECT_TRUE(Eventually([&] { return display.frames_drawn() > before; }));
  display.Stop();
  EXPECT_EQ(RowText(3, 10, 10), "REINDEXING");
}

TEST(TerminalDisplay, ABurstOfChangesIsOneFrame) {
  PipeTerminal terminal("xterm-256color");
  Screen screen;
  TerminalDisplay display(screen, terminal.session().depth(), Size(25, 80));
  ASSERT_TRUE(Eventually([&] { return display.frames_drawn() == 1; }));  // the first frame
  for (int i = 0; i < 500; ++i) screen.Write(i % 25, 0, std::to_string(i));
  ASSERT_TRUE(Eventually([&] { return display.frames_drawn() >= 2; }));
  // Gives a second frame of the burst time to appear before the count: the first frame plus two
  // for the burst make the 3 allowed below.
  std::this_thread::sleep_for(2 * TerminalDisplay::kFrameInterval);
  // 500 writes within microseconds; a frame interval allows a second frame at the most when the
  // first one caught the burst halfway.
  EXPECT_LE(display.frames_drawn(), 3);
  // Nothing more changes: no more frames.
  const int settled = display.frames_drawn();
  std::this_thread::sleep_for(3 * TerminalDisplay::kFrameInterval);
  EXPECT_EQ(display.frames_drawn(), settled);
}

TEST(TerminalDisplay, StopDrawsTheLastChange) {
  PipeTerminal terminal("xterm-256color");
  Screen screen;
  TerminalDisplay display(screen, terminal.session().depth(), Size(25, 80));
  screen.Write(0, 0, "menu");
  ASSERT_TRUE(Eventually([&] { return display.frames_drawn() >= 1; }));
  screen.Clear();  // the final clear, at once followed by the end
  // Stop follows without a wait, so the clear may still be undrawn when it is called.
  display.Stop();
  EXPECT_EQ(RowText(0, 0, 4), "    ");
  display.Stop();  // a second Stop does nothing
}

TEST(TerminalDisplay, ABellRingsAfterTheFrameThatShowsWhatCameBeforeIt) {
  PipeTerminal terminal("xterm-256color");
  Screen screen;
  std::atomic<int> frames_at_ring{-1};
  // The ring callback needs the display, which does not exist yet when the options are built, so
  // it goes through this pointer. The pointer must be set before the first Bell, or the callback
  // would dereference null.
  std::atomic<TerminalDisplay*> shown{nullptr};
  TerminalDisplay::Options options = Size(25, 80);
  options.ring = [&] { frames_at_ring = shown.load()->frames_drawn(); };
  TerminalDisplay display(screen, terminal.session().depth(), options);
  shown = &display;
  ASSERT_TRUE(Eventually([&] { return display.frames_drawn() == 1; }));
  const int before = display.frames_drawn();
  screen.Write(0, 0, "Proc TALLIMAR line 1, open error FLDWN.DBF (2)");
  display.Bell();
  ASSERT_TRUE(Eventually([&] { return frames_at_ring.load() >= 0; }));
  EXPECT_GT(frames_at_ring.load(), before);
  display.Stop();
  EXPECT_EQ(RowText(0, 0, 4), "Proc");
}

TEST(TerminalDisplay, KeysWaitWhileTheTerminalIsTooSmall) {
  PipeTerminal terminal("xterm-256color");
  Screen screen;
  // Atomic because the display may ask for the size on its own thread. Each change is stored first
  // and announced with Resized afterwards, so that the display finds the new value.
  std::atomic<int> rows{20}, cols{60};
  TerminalDisplay display(screen, terminal.session().depth(),
                          SizeFrom([&] { return std::make_pair(rows.load(), cols.load()); }));
  const auto soon = [] { return std::chrono::steady_clock::now() + 30ms; };
  EXPECT_FALSE(display.WaitUntilOpen(soon()));
  rows = 25;
  cols = 80;
  display.Resized();
  EXPECT_TRUE(display.WaitUntilOpen(std::chrono::steady_clock::now() + 2s));
  // A resize closes the gate until the display has seen the new size.
  rows = 24;
  display.Resized();
  EXPECT_FALSE(display.WaitUntilOpen(soon()));
  // A wait without end ends when the terminal is large enough again.
  std::thread grow([&] {
    std::this_thread::sleep_for(20ms);
    rows = 30;
    display.Resized();
  });
  EXPECT_TRUE(display.WaitUntilOpen(std::nullopt));
  grow.join();
  display.Stop();
  // Once the display has stopped, a wait without a deadline must return at once, since no later
  // resize could end it.
  EXPECT_TRUE(display.WaitUntilOpen(std::nullopt));
  // curses has taken over the 30 rows that the size option reported last.
  EXPECT_EQ(LINES, 30);
}

TEST(TerminalDisplay, TheVideoModeFollowsTheColours) {
  PipeTerminal terminal("xterm-mono");
  Screen screen;
  TerminalDisplay display(screen, terminal.session().depth(), Size(25, 80));
  // Mode 7 is the PC's monochrome text mode, expected here because the terminal type has no
  // colours.
  EXPECT_EQ(screen.QueryVideoMode().mode, 7);
}

}  // namespace
}  // namespace tallimar
