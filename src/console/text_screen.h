// The 80 x 25 PC text screen, kept exactly as PC text memory.
//
// Every cell is two bytes, the character (a code page 437 byte) and its attribute, 160 bytes a
// row, 4,000 bytes in all. The program draws only here; a terminal backend renders these bytes,
// a headless test reads them. Nothing is ever written outside the 25 x 80 cells, whatever the
// coordinates a caller passes.
//
// One thread draws (the program's). A display may look at the screen from another thread, as a
// video adapter reads its memory: TakeFrame copies the cells and the cursor under the screen's
// lock, which every drawing call holds while it changes them, so a frame never shows half of a
// call. The change hook tells the display that there is something new to show.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console/colour.h"
#include "base/failure.h"

namespace tallimar {

// Receives every byte of console output while printer or report-file output is on, with the
// line of the console output call, for the failure the bytes may cause.
class ConsoleTee {
 public:
  virtual ~ConsoleTee() = default;
  virtual void ConsoleBytes(std::string_view bytes, SourceLocation where) = 0;
};

struct VideoMode {
  int mode = 3;  // 3 colour text, 7 monochrome adapter
  int page = 0;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kRowBytes = kCols * 2;
  static constexpr int kBytes = kRows * kRowBytes;

  using Image = std::array<uint8_t, kBytes>;
  // What a display shows: the cells and the cursor at one moment, and the change count then.
  struct Frame {
    Image cells{};
    int cursor_row = 0, cursor_col = 0;
    bool cursor_visible = true;
    uint64_t generation = 0;
  };
  // Everything a box drawn over the screen changes, to be put back when the box goes: the
  // cells, the colour in force and the cursor.
  struct Look {
    Image cells{};
    std::string colour;
    int cursor_row = 0, cursor_col = 0;
    bool cursor_visible = true;
  };
  // A saved rectangle: its corners and its cells, row by row, two bytes a cell.
  struct Region {
    int top = 0, left = 0, bottom = -1, right = -1;
    std::vector<uint8_t> cells;
  };

  Screen();
  // A copy holds the same cells, cursor, colour and hooks, but no change hook: a display shows
  // only the screen it was given.
  Screen(const Screen& other);
  Screen& operator=(const Screen& other);

  // The current colour string; setting it returns the previous one.
  std::string SetColour(std::string colour);
  const std::string& colour() const { return colour_; }
  uint8_t attr(ColourEntry entry) const { return attrs_[static_cast<int>(entry)]; }
  uint8_t standard() const { return attrs_[0]; }
  uint8_t enhanced() const { return attrs_[1]; }
  uint8_t unselected() const { return attrs_[4]; }

  // Positioned output in the standard colour (never echoed to the printer or a report file).
  // The cursor moves to the cell after the text.
  void Write(int row, int col, std::string_view text);
  void Write(int row, int col, std::string_view text, uint8_t attr);

  // Console output: CR LF, then `text` at the cursor (one line of console output).
  void ConsoleLine(std::string_view text, SourceLocation where = SourceLocation::current());
  // Console output of raw bytes at the cursor: CR, LF, BEL and Backspace act; every other byte
  // shows as its glyph. The screen scrolls up when the cursor passes the last row.
  void ConsoleText(std::string_view bytes, SourceLocation where = SourceLocation::current());

  // Blanks the whole screen in the standard colour and puts the cursor at (0, 0).
  void Clear();
  // Blanks a rectangle (inclusive corners) in the standard colour.
  void Blank(int top, int left, int bottom, int right);
  // Draws a frame string: eight characters draw the border clockwise from the top-left corner;
  // a ninth fills the inside. In the standard colour.
  void DrawFrame(int top, int left, int bottom, int right, std::string_view frame);

  Image Save() const { return mem_; }
  void Restore(const Image& image);
  Look SaveLook() const { return {mem_, colour_, cursor_row_, cursor_col_, cursor_visible_}; }
  void RestoreLook(const Look& look);
  Region SaveRegion(int top, int left, int bottom, int right) const;
  void RestoreRegion(const Region& region);

  void SetCursor(int row, int col);
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  void HideCursor();
  void ShowCursor();
  bool cursor_visible() const { return cursor_visible_; }

  // Sets one cell's attribute without touching its character; off-screen cells are ignored.
  void SetCellAttr(int row, int col, uint8_t attr);

  // The video BIOS query: mode 3 (colour) or 7 (monochrome), and the active page.
  VideoMode QueryVideoMode() const { return video_mode_; }
  void SetVideoMode(VideoMode mode) { video_mode_ = mode; }
  // Runs `edit` on the text memory of a display page (4,000 bytes, as above) and counts that as
  // one change; false, and `edit` is not run, for a page that does not exist.
  template <typename Edit>
  bool EditTextMemory(int page, Edit&& edit) {
    if (page != video_mode_.page) return false;
    Change change(*this);
    edit(mem_.data());
    return true;
  }

  unsigned char CharAt(int row, int col) const;
  uint8_t AttrAt(int row, int col) const;
  const Image& memory() const { return mem_; }

  // `length` cells from (row, col) as UTF-8 glyphs; a whole row when length < 0.
  std::string TextAt(int row, int col, int length = -1) const;
  // The whole screen as 25 lines of UTF-8 text.
  std::string Dump() const;
  // The whole screen's attributes as 25 lines of 80 two-digit hex values.
  std::string DumpAttributes() const;

  // Console output also goes here while set (printer, report file).
  void AddTee(ConsoleTee* tee);
  void RemoveTee(ConsoleTee* tee);
  // Rings when console output holds a BEL, after the bytes before the BEL are on the screen.
  void SetBell(std::function<void()> bell) { bell_ = std::move(bell); }

  // Counts every change of a cell or of the cursor.
  uint64_t generation() const { return generation_; }

  // A copy of the cells and the cursor as they stand between two drawing calls; safe from any
  // thread.
  void TakeFrame(Frame& frame);
  // Runs on the drawing thread, outside the lock, after the first change that follows a
  // TakeFrame (and after the first change of all): the display's signal that a new frame is
  // there. It must not draw. Set it while no other thread takes frames.
  void SetChangeHook(std::function<void()> hook) { change_hook_ = std::move(hook); }

 private:
  // Holds the lock for one drawing call and counts the call as a change when it ends.
  class Change {
   public:
    explicit Change(Screen& screen) : screen_(screen), lock_(screen.mutex_) {}
    ~Change();
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

   private:
    Screen& screen_;
    std::unique_lock<std::mutex> lock_;
  };

  // The parts of the drawing calls, with the lock held.
  void PutCell(int row, int col, unsigned char ch, uint8_t attr);
  void MoveCursor(int row, int col);
  void BlankCells(int top, int left, int bottom, int right);
  void ScrollUp();
  // The cursor to the next row, scrolling the screen up from the last one.
  void NextConsoleRow();
  // CR, LF or Backspace in console output (a BEL is counted by the caller).
  void ConsoleControl(unsigned char b);
  // Console output's bytes into the cells; `bells` counts the BELs among them.
  void ConsoleBytes(std::string_view bytes, int& bells);

  Image mem_{};
  std::string colour_;
  ColourAttrs attrs_{};
  int cursor_row_ = 0, cursor_col_ = 0;
  bool cursor_visible_ = true;
  VideoMode video_mode_;
  std::vector<ConsoleTee*> tees_;
  std::function<void()> bell_;
  uint64_t generation_ = 0;
  std::mutex mutex_;               // held while cells or the cursor change, and by TakeFrame
  bool change_signalled_ = false;  // the hook ran since the last TakeFrame
  std::function<void()> change_hook_;
  std::string console_line_;  // ConsoleLine's buffer
};

}  // namespace tallimar
