/*
 * Carries out the screen's drawing calls in two layers. A public call opens a Change, which holds
 * the mutex to the end of its scope, and then works through private helpers such as PutCell,
 * MoveCursor and BlankCells, which take no lock themselves. The mutex is not recursive, so code
 * running under a Change must not make another call that opens one. The end of a Change may signal
 * the display, whose TakeFrame then arms the next signal. Console output has its own path through
 * ConsoleText and ConsoleBytes, and reaches the bell and the tees only after the lock is released.
 */
#include "console/text_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/cp437.h"

namespace tallimar {

Screen::Screen() {
  SetColour("W/N,N/W");
  for (int i = 0; i < kBytes; i += 2) {
    mem_[i] = ' ';
    mem_[i + 1] = 0x07;
  }
}

Screen::Screen(const Screen& other) { *this = other; }

// The target keeps its own mutex, change count and change hook; the copied cells count as one
// change of the target. The tees are copied as plain pointers, so both screens then feed the same
// ones.
Screen& Screen::operator=(const Screen& other) {
  if (this == &other) return *this;
  Change change(*this);
  mem_ = other.mem_;
  colour_ = other.colour_;
  attrs_ = other.attrs_;
  cursor_row_ = other.cursor_row_;
  cursor_col_ = other.cursor_col_;
  cursor_visible_ = other.cursor_visible_;
  video_mode_ = other.video_mode_;
  tees_ = other.tees_;
  bell_ = other.bell_;
  return *this;
}

// Opens no Change, since a new colour alters no cell or cursor, only what is drawn later. The
// attribute bytes are parsed here once, so they match the string whenever a drawing call reads
// them.
std::string Screen::SetColour(std::string colour) {
  std::string previous = std::move(colour_);
  colour_ = std::move(colour);
  attrs_ = ParseColourString(colour_);
  return previous;
}

void Screen::PutCell(int row, int col, unsigned char ch, uint8_t attr) {
  // This test is what clips the calls that draw through PutCell, so they may pass coordinates off
  // the screen. Row 2, column 5 lands at 2 * 160 + 5 * 2 = 330.
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  const int at = row * kRowBytes + col * 2;
  mem_[at] = ch;
  mem_[at + 1] = attr;
}

// The flag is read and set under the lock, but the hook runs after the unlock, so that it may lead
// to a TakeFrame without blocking on this mutex. Three drawing calls with no TakeFrame between
// them raise the generation by three and run the hook at most once.
Screen::Change::~Change() {
  ++screen_.generation_;
  const bool first = !screen_.change_signalled_;
  screen_.change_signalled_ = true;
  lock_.unlock();
  if (first && screen_.change_hook_) screen_.change_hook_();
}

void Screen::TakeFrame(Frame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  frame.cells = mem_;
  frame.cursor_row = cursor_row_;
  frame.cursor_col = cursor_col_;
  frame.cursor_visible = cursor_visible_;
  frame.generation = generation_;
  // Cleared under the same lock as the copy, so a change made after this frame signals again and
  // is not missed.
  change_signalled_ = false;
}

void Screen::Write(int row, int col, std::string_view text) { Write(row, col, text, standard()); }

void Screen::Write(int row, int col, std::string_view text, uint8_t attr) {
  Change change(*this);
  for (size_t i = 0; i < text.size(); ++i) {
    PutCell(row, col + static_cast<int>(i), static_cast<unsigned char>(text[i]), attr);
  }
  // Text is cut at the right edge, not wrapped, and the cursor is clamped: five characters written
  // at column 78 fill columns 78 and 79 and leave the cursor at 79.
  MoveCursor(row, col + static_cast<int>(text.size()));
}

void Screen::SetCursor(int row, int col) {
  Change change(*this);
  MoveCursor(row, col);
}

void Screen::MoveCursor(int row, int col) {
  cursor_row_ = std::clamp(row, 0, kRows - 1);
  cursor_col_ = std::clamp(col, 0, kCols - 1);
}

void Screen::HideCursor() {
  Change change(*this);
  cursor_visible_ = false;
}

void Screen::ShowCursor() {
  Change change(*this);
  cursor_visible_ = true;
}

void Screen::ScrollUp() {
  // Source and destination overlap, which memmove allows and memcpy does not. The cursor stays on
  // the last row, now blank in the colour in force.
  std::memmove(mem_.data(), mem_.data() + kRowBytes, (kRows - 1) * kRowBytes);
  const uint8_t a = standard();
  uint8_t* row = mem_.data() + (kRows - 1) * kRowBytes;
  for (int c = 0; c < kCols; ++c) {
    row[c * 2] = ' ';
    row[c * 2 + 1] = a;
  }
}

namespace {

// The bytes console output acts on instead of showing them: CR, LF, BEL and Backspace.
bool IsConsoleControl(unsigned char b) { return b == '\r' || b == '\n' || b == 7 || b == 8; }

}  // namespace

void Screen::NextConsoleRow() {
  if (cursor_row_ == kRows - 1) {
    ScrollUp();
  } else {
    ++cursor_row_;
  }
}

void Screen::ConsoleControl(unsigned char b) {
  switch (b) {
    case '\r':
      cursor_col_ = 0;
      return;
    case '\n':
      NextConsoleRow();
      return;
    case 8:
      if (cursor_col_ > 0) --cursor_col_;
      return;
  }
}

void Screen::ConsoleText(std::string_view bytes, SourceLocation where) {
  int bells = 0;
  // The bells ring once the text is drawn: a display shows what came before a BEL first.
  {
    Change change(*this);
    ConsoleBytes(bytes, bells);
  }
  for (; bells > 0; --bells) {
    if (bell_) bell_();
  }
  // The tees get the raw bytes, control bytes included. They run without the lock because a tee
  // may write to the console itself, which locks again.
  for (ConsoleTee* tee : tees_) tee->ConsoleBytes(bytes, where);
}

// Glyphs are written a run at a time, straight into the cursor's row: a run ends at a control
// byte or at the row's end, where the cursor goes to the start of the next row (scrolling at the
// bottom), exactly as one byte after another would.
void Screen::ConsoleBytes(std::string_view bytes, int& bells) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char first = static_cast<unsigned char>(bytes[i]);
    if (first == 7) {
      ++bells;
      ++i;
      continue;
    }
    if (IsConsoleControl(first)) {
      ConsoleControl(first);
      ++i;
      continue;
    }
    const uint8_t attr = standard();
    uint8_t* cell = mem_.data() + cursor_row_ * kRowBytes + cursor_col_ * 2;
    // The run stops at the row's end: at column 78 with five glyphs left, two are drawn, the
    // cursor wraps and the next round draws three. The column is below 80 here and the first byte
    // is a glyph, so each round moves forward.
    const size_t end = std::min(n, i + static_cast<size_t>(kCols - cursor_col_));
    size_t at = i;
    for (; at < end; ++at, cell += 2) {
      const unsigned char b = static_cast<unsigned char>(bytes[at]);
      if (IsConsoleControl(b)) break;
      cell[0] = b;
      cell[1] = attr;
    }
    cursor_col_ += static_cast<int>(at - i);
    i = at;
    if (cursor_col_ == kCols) {
      cursor_col_ = 0;
      NextConsoleRow();
    }
  }
}

void Screen::ConsoleLine(std::string_view text, SourceLocation where) {
  // One buffer for every line, so that a long listing does not allocate a string per line. It is
  // taken out while in use, so a tee that writes a console line gets a buffer of its own.
  std::string line = std::move(console_line_);
  line.assign("\r\n");
  line.append(text);
  ConsoleText(line, where);
  console_line_ = std::move(line);
}

void Screen::Clear() {
  Change change(*this);
  BlankCells(0, 0, kRows - 1, kCols - 1);
  MoveCursor(0, 0);
}

void Screen::Blank(int top, int left, int bottom, int right) {
  Change change(*this);
  BlankCells(top, left, bottom, right);
}

// The corners are clipped before the loops, so a huge rectangle costs no more than the screen, and
// a reversed one blanks nothing.
void Screen::BlankCells(int top, int left, int bottom, int right) {
  const uint8_t a = standard();
  for (int r = std::max(top, 0); r <= std::min(bottom, kRows - 1); ++r) {
    for (int c = std::max(left, 0); c <= std::min(right, kCols - 1); ++c) PutCell(r, c, ' ', a);
  }
}

void Screen::DrawFrame(int top, int left, int bottom, int right, std::string_view frame) {
  // Leaves before the Change, so a reversed box or a string under eight characters neither counts
  // as a change nor signals the display.
  if (bottom < top || right < left || frame.size() < 8) return;
  Change change(*this);
  const uint8_t a = standard();
  auto ch = [&](int i) { return static_cast<unsigned char>(frame[i]); };
  if (frame.size() >= 9) {
    for (int r = top + 1; r < bottom; ++r) {
      for (int c = left + 1; c < right; ++c) PutCell(r, c, ch(8), a);
    }
  }
  for (int c = left + 1; c < right; ++c) {
    PutCell(top, c, ch(1), a);
    PutCell(bottom, c, ch(5), a);
  }
  for (int r = top + 1; r < bottom; ++r) {
    PutCell(r, right, ch(3), a);
    PutCell(r, left, ch(7), a);
  }
  // The corners go last and win over the edges where a box is thin: with top equal to bottom, the
  // bottom edge and the two bottom corners are what remains.
  PutCell(top, left, ch(0), a);
  PutCell(top, right, ch(2), a);
  PutCell(bottom, right, ch(4), a);
  PutCell(bottom, left, ch(6), a);
}

void Screen::Restore(const Image& image) {
  Change change(*this);
  mem_ = image;
}

void Screen::RestoreLook(const Look& look) {
  // Kept outside the Change below, which it does not need because it touches no cell or cursor.
  SetColour(look.colour);
  // One change, so that no frame shows the cells put back with the box's cursor.
  Change change(*this);
  mem_ = look.cells;
  MoveCursor(look.cursor_row, look.cursor_col);
  cursor_visible_ = look.cursor_visible;
}

Screen::Region Screen::SaveRegion(int top, int left, int bottom, int right) const {
  Region region;
  // Clipped corners are stored, not the ones asked for, so that RestoreRegion walks the same cells
  // in the same order. A rectangle wholly off the screen saves no cells.
  region.top = std::max(top, 0);
  region.left = std::max(left, 0);
  region.bottom = std::min(bottom, kRows - 1);
  region.right = std::min(right, kCols - 1);
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c) {
      region.cells.push_back(mem_[r * kRowBytes + c * 2]);
      region.cells.push_back(mem_[r * kRowBytes + c * 2 + 1]);
    }
  }
  return region;
}

void Screen::RestoreRegion(const Region& region) {
  Change change(*this);
  size_t i = 0;
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c) {
      // Stops when the cells run out before the corners do, so a short buffer is not read past its
      // end.
      if (i + 1 >= region.cells.size()) return;
      PutCell(r, c, region.cells[i], region.cells[i + 1]);
      i += 2;
    }
  }
}

void Screen::SetCellAttr(int row, int col, uint8_t attr) {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  Change change(*this);
  mem_[row * kRowBytes + col * 2 + 1] = attr;
}

unsigned char Screen::CharAt(int row, int col) const {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return ' ';
  return mem_[row * kRowBytes + col * 2];
}

uint8_t Screen::AttrAt(int row, int col) const {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return 0;
  return mem_[row * kRowBytes + col * 2 + 1];
}

std::string Screen::TextAt(int row, int col, int length) const {
  // A negative length means up to the row's end, so from column 70 it is 10 cells. The length
  // counts cells, while the result may hold more bytes, as one glyph can take several in UTF-8.
  if (length < 0) length = kCols - col;
  std::string out;
  for (int c = col; c < col + length && c < kCols; ++c) {
    AppendUtf8(out, Cp437ToUnicode(CharAt(row, c)));
  }
  return out;
}

std::string Screen::Dump() const {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    out += TextAt(r, 0);
    out += '\n';
  }
  return out;
}

std::string Screen::DumpAttributes() const {
  std::string out;
  // Room for two hex digits and the closing null.
  char buf[4];
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      std::snprintf(buf, sizeof buf, "%02X", AttrAt(r, c));
      out += buf;
    }
    out += '\n';
  }
  return out;
}

void Screen::AddTee(ConsoleTee* tee) {
  // A tee is held once however often it is added, so it gets the bytes once and one RemoveTee ends
  // it. The screen does not own it: it must live until removed.
  if (std::find(tees_.begin(), tees_.end(), tee) == tees_.end()) tees_.push_back(tee);
}

void Screen::RemoveTee(ConsoleTee* tee) {
  tees_.erase(std::remove(tees_.begin(), tees_.end(), tee), tees_.end());
}

}  // namespace tallimar
