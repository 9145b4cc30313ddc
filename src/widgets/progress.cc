#include "widgets/progress.h"

#include <algorithm>

namespace tallimar {

ProgressDisplay::ProgressDisplay(Screen& screen, const Clock& clock, int row)
    : screen_(screen),
      clock_(clock),
      row_(row),
      col_(Screen::kCols - kWidth),
      started_(clock.Elapsed()) {}

ProgressDisplay::~ProgressDisplay() { Hide(); }

std::string ProgressDisplay::Text(uint64_t done, uint64_t total) {
  const uint64_t percent = total == 0 ? 0 : std::min<uint64_t>(done, total) * 100 / total;
  std::string text = " " + std::to_string(percent) + "% ";
  return std::string(kWidth - text.size(), ' ') + text;
}

void ProgressDisplay::Report(uint64_t done, uint64_t total) {
  const double now = clock_.Elapsed();
  if (now - started_ < kQuietSeconds) return;
  if (shown_ && now - written_ < kIntervalSeconds) return;
  const std::string text = Text(done, total);
  written_ = now;
  // A positioned write moves the cursor; console output that follows goes on where it was.
  const int cursor_row = screen_.cursor_row(), cursor_col = screen_.cursor_col();
  for (int i = 0; i < kWidth; ++i) {
    const int col = col_ + i;
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (!shown_) {
      under_[i] = screen_.CharAt(row_, col);
    } else if (screen_.CharAt(row_, col) != static_cast<unsigned char>(text_[i])) {
      // Something else wrote here meanwhile: what it wrote is what lies under the text now.
      under_[i] = screen_.CharAt(row_, col);
    }
    if (screen_.CharAt(row_, col) != ch) {
      screen_.Write(row_, col, std::string(1, static_cast<char>(ch)), screen_.AttrAt(row_, col));
    }
  }
  screen_.SetCursor(cursor_row, cursor_col);
  text_ = text;
  shown_ = true;
  generation_ = screen_.generation();
}

void ProgressDisplay::Hide() {
  if (!shown_) return;
  // When the screen changed since the text was written, a blank there may be someone else's
  // (a cleared screen): then only the cells that still show a digit or "%" are the display's.
  const bool untouched = screen_.generation() == generation_;
  const int cursor_row = screen_.cursor_row(), cursor_col = screen_.cursor_col();
  for (int i = 0; i < kWidth; ++i) {
    const int col = col_ + i;
    const unsigned char ours = static_cast<unsigned char>(text_[i]);
    if (screen_.CharAt(row_, col) == ours && under_[i] != ours && (untouched || ours != ' ')) {
      screen_.Write(row_, col, std::string(1, static_cast<char>(under_[i])),
                    screen_.AttrAt(row_, col));
    }
  }
  screen_.SetCursor(cursor_row, cursor_col);
  shown_ = false;
}

}  // namespace tallimar
