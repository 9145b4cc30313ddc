// Draws frames of the 80 x 25 Screen on an open terminal session, at the top-left corner.
//
// Each character byte shows as its code page 437 glyph, each attribute byte as the session's
// colour depth allows (terminal/style.h). Only cells that changed since the last drawing
// are handed to ncurses, and nothing at all when neither the cells nor the cursor changed. A
// terminal smaller than 80 x 25 shows a plain notice instead; the screen comes back once the
// terminal is large enough again. Only the thread that owns the terminal's output calls it.
#pragma once

#include <cstdint>

#include "terminal/style.h"
#include "console/text_screen.h"

namespace tallimar {

class TerminalRenderer {
 public:
  static constexpr const char* kTooSmallNotice =
      "Tallimar needs a terminal of at least 80 x 25 characters.";

  explicit TerminalRenderer(ColourDepth depth) : depth_(depth) {}

  // The video mode a screen drawn at `depth` reports: 7 (monochrome) without colour, else 3.
  static VideoMode VideoModeFor(ColourDepth depth);
  // True while the terminal has fewer than 25 rows or 80 columns: the notice stands instead of
  // the screen.
  static bool TooSmall();

  // Brings the terminal up to date with `frame`, or shows the notice while the terminal is too
  // small for it.
  void Draw(const Screen::Frame& frame);
  // Forgets what the terminal shows, so the next Draw draws every cell (after a resize).
  void Invalidate() { invalid_ = true; }

  // Whether the terminal showed the too-small notice at the last Draw.
  bool notice_shown() const { return notice_shown_; }
  // How many cells the last Draw handed to ncurses (0 when nothing changed).
  int cells_drawn() const { return cells_drawn_; }

 private:
  void DrawNotice();
  void DrawCells(const Screen::Frame& frame);
  void PlaceCursor(const Screen::Frame& frame);

  ColourDepth depth_;
  Screen::Image drawn_{};  // what the terminal shows, valid when !invalid_
  bool invalid_ = true;
  bool notice_shown_ = false;
  int notice_lines_ = 0, notice_cols_ = 0;
  uint64_t drawn_generation_ = 0;
  int cursor_row_ = -1, cursor_col_ = -1;
  int cursor_state_ = -1;  // what curs_set was last given
  int cells_drawn_ = 0;
};

}  // namespace tallimar
