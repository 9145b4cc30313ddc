/*
 * Keeps a copy of the last drawn cells and compares each new frame with it, so that ncurses gets
 * only the runs that differ. Draw chooses between notice and screen; for the screen it goes
 * through DrawCells and PlaceCursor to a single wrefresh. Setting invalid_ overrides the
 * comparison when the terminal no longer shows what the copy holds, and DrawCells clears it after
 * the full redraw.
 */
#include "terminal/renderer.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <array>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "base/cp437.h"

namespace tallimar {
namespace {

// The wide character to draw for each byte: its glyph, or '?' where the terminal's locale cannot
// show the glyph in one cell.
const std::array<wchar_t, 256>& Glyphs() {
  static const std::array<wchar_t, 256> glyphs = [] {
    std::array<wchar_t, 256> g{};
    for (int b = 0; b < 256; ++b) {
      const auto wc = static_cast<wchar_t>(Cp437ToUnicode(static_cast<unsigned char>(b)));
      g[b] = wcwidth(wc) == 1 ? wc : L'?';
    }
    return g;
  }();
  return glyphs;
}

cchar_t Cell(unsigned char ch, uint8_t attr, ColourDepth depth) {
  const CellStyle style = StyleForAttribute(attr, depth);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.blink) attrs |= A_BLINK;
  if (style.reverse) attrs |= A_REVERSE;
  if (style.underline) attrs |= A_UNDERLINE;
  const wchar_t text[2] = {style.invisible ? L' ' : Glyphs()[ch], L'\0'};
  cchar_t cell;
  setcchar(&cell, text, attrs, static_cast<short>(style.pair), nullptr);
  return cell;
}

}  // namespace

VideoMode TerminalRenderer::VideoModeFor(ColourDepth depth) {
  return {depth == ColourDepth::kMonochrome ? 7 : 3, 0};
}

bool TerminalRenderer::TooSmall() { return LINES < Screen::kRows || COLS < Screen::kCols; }

void TerminalRenderer::Draw(const Screen::Frame& frame) {
  cells_drawn_ = 0;
  if (TooSmall()) {
    // The notice is laid out again only when the size has changed, since its line breaks depend on
    // the width.
    if (!notice_shown_ || notice_lines_ != LINES || notice_cols_ != COLS) DrawNotice();
    return;
  }
  if (notice_shown_) {
    notice_shown_ = false;
    invalid_ = true;
  }
  const bool cursor_moved = frame.cursor_row != cursor_row_ || frame.cursor_col != cursor_col_ ||
                            (frame.cursor_visible ? 1 : 0) != cursor_state_;
  const bool cells_changed = invalid_ || frame.generation != drawn_generation_;
  if (!cells_changed && !cursor_moved) return;
  if (invalid_) {
    werase(stdscr);
    // Makes the wrefresh below repaint the whole terminal instead of relying on what curses
    // believes is there.
    clearok(curscr, TRUE);
  }
  if (cells_changed) DrawCells(frame);
  PlaceCursor(frame);
  wrefresh(stdscr);
}

void TerminalRenderer::DrawCells(const Screen::Frame& frame) {
  const Screen::Image& mem = frame.cells;
  std::array<cchar_t, Screen::kCols> run;
  for (int row = 0; row < Screen::kRows; ++row) {
    const int base = row * Screen::kRowBytes;
    int col = 0;
    while (col < Screen::kCols) {
      auto same = [&](int c) {
        return !invalid_ && mem[base + c * 2] == drawn_[base + c * 2] &&
               mem[base + c * 2 + 1] == drawn_[base + c * 2 + 1];
      };
      if (same(col)) {
        ++col;
        continue;
      }
      const int start = col;
      int n = 0;
      // Gathers neighbouring changed cells into one call: if only columns 3, 4 and 5 differ, start
      // is 3 and n is 3. While invalid_ is set, same() is false throughout and the run is the full
      // row.
      while (col < Screen::kCols && !same(col)) {
        run[n++] = Cell(mem[base + col * 2], mem[base + col * 2 + 1], depth_);
        ++col;
      }
      // wadd_wchnstr neither wraps nor moves the cursor, so the bottom-right cell is safe too.
      mvwadd_wchnstr(stdscr, row, start, run.data(), n);
      cells_drawn_ += n;
    }
  }
  // Updated only after the loop, because same() reads drawn_ and invalid_ for every row.
  drawn_ = mem;
  drawn_generation_ = frame.generation;
  invalid_ = false;
}

void TerminalRenderer::PlaceCursor(const Screen::Frame& frame) {
  cursor_row_ = frame.cursor_row;
  cursor_col_ = frame.cursor_col;
  const int state = frame.cursor_visible ? 1 : 0;
  if (state != cursor_state_) {
    curs_set(state);
    cursor_state_ = state;
  }
  wmove(stdscr, cursor_row_, cursor_col_);
}

void TerminalRenderer::DrawNotice() {
  notice_shown_ = true;
  notice_lines_ = LINES;
  notice_cols_ = COLS;
  invalid_ = true;
  werase(stdscr);
  // The notice, broken at blanks to fit the width it has.
  std::string_view rest = kTooSmallNotice;
  int row = 0;
  while (!rest.empty() && row < LINES && COLS > 0) {
    size_t take = rest.size();
    if (take > static_cast<size_t>(COLS)) {
      take = static_cast<size_t>(COLS);
      // Looks one character past the width, so a word that ends exactly at the edge stays whole:
      // at 16 columns the blank at index 16 gives "Tallimar needs a". Without a usable blank the
      // text is cut at the width.
      const size_t blank = rest.substr(0, take + 1).rfind(' ');
      if (blank != std::string_view::npos && blank > 0) take = blank;
    }
    mvwaddnstr(stdscr, row++, 0, rest.data(), static_cast<int>(take));
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  curs_set(0);
  // Recorded so that PlaceCursor sees a change and shows the cursor again when the screen returns
  // with a visible one.
  cursor_state_ = 0;
  wrefresh(stdscr);
}

}  // namespace tallimar
