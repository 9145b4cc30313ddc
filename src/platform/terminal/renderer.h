// Draws the 80 x 25 Screen on an open terminal session, at the top-left corner.
//
// Each character byte shows as its code page 437 glyph, each attribute byte as the session's
// colour depth allows (terminal/style.h). Only cells that changed since the last drawing
// are handed to ncurses, and nothing at all when neither the screen nor its cursor changed. A
// terminal smaller than 80 x 25 shows a plain notice instead; the screen comes back once the
// terminal is large enough again.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/terminal/style.h"
#include "platform/text_screen.h"

namespace tallimar {

class TerminalRenderer {
 public:
  static constexpr const char* kTooSmallNotice =
      "Tallimar needs a terminal of at least 80 x 25 characters.";
  // At most this often while console output runs.
  static constexpr std::chrono::milliseconds kConsoleInterval{30};

  // Sets the screen's video mode from the depth: 7 (monochrome) without colour, else 3.
  TerminalRenderer(Screen& screen, ColourDepth depth);

  // Brings the terminal up to date with the screen.
  void Render();
  // Renders unless the last rendering is less than kConsoleInterval ago.
  void RenderThrottled();
  // Forgets what the terminal shows, so the next Render draws every cell (after a resize).
  void Invalidate();

  // How many cells the last Render handed to ncurses (0 when nothing changed).
  int cells_drawn() const { return cells_drawn_; }

 private:
  void DrawNotice();
  void DrawCells();
  void PlaceCursor();

  Screen& screen_;
  ColourDepth depth_;
  Screen::Image drawn_{};  // what the terminal shows, valid when !invalid_
  bool invalid_ = true;
  bool notice_shown_ = false;
  int notice_lines_ = 0, notice_cols_ = 0;
  uint64_t drawn_generation_ = 0;
  int cursor_row_ = -1, cursor_col_ = -1;
  int cursor_state_ = -1;  // what curs_set was last given
  int cells_drawn_ = 0;
  std::chrono::steady_clock::time_point last_render_{};
};

}  // namespace tallimar
