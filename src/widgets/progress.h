// How far a long piece of work has come, shown in a few cells of the screen while it runs.
//
// A command that starts work which may take long (building an index, a pack, loading a log)
// makes a ProgressDisplay and reports to it, as often as it likes, how much of the work is done
// out of how much. Work that ends within kQuietSeconds shows nothing. After that the display
// writes the share done as a percentage, " 45% ", into the last kWidth cells of its row (the
// message row, 24, unless told otherwise), at most once every kIntervalSeconds, keeping each
// cell's colour. When the display goes it puts back every cell it wrote that still shows what
// it wrote, so the screen is as the work left it, as if the display had never been there.
//
// It writes only into the screen memory; the terminal shows the change by itself. Time comes
// from the clock's elapsed-time reading, so a test with a fake clock decides when it shows.
//
// The record store's long work reports through StoreProgress (commands/store_progress.h); other long loops (the Update
// run's store step, for instance) call Report themselves. Console output that scrolls through
// the display's row moves its text with the rest: such a loop calls Hide() before it writes a
// console line (the next Report due writes the text again), or gives the display a row the
// console does not reach.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "console/text_screen.h"

namespace tallimar {

class ProgressDisplay {
 public:
  static constexpr double kQuietSeconds = 1.0;
  static constexpr double kIntervalSeconds = 0.25;
  static constexpr int kWidth = 6;  // " 100% " at most

  // The work starts now, by `clock`.
  ProgressDisplay(Screen& screen, const Clock& clock, int row = 24);
  ~ProgressDisplay();  // Hide()
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // `done` of `total` units of the work are done (total 0: nothing known yet). Writes the text
  // when it is due; cheap otherwise (one reading of the clock).
  void Report(uint64_t done, uint64_t total);
  // Puts back the cells written that still show the display's text.
  void Hide();

  // The text for a share: the percentage, rounded down, right-aligned in kWidth cells.
  static std::string Text(uint64_t done, uint64_t total);
  bool shown() const { return shown_; }

 private:
  Screen& screen_;
  const Clock& clock_;
  int row_;
  int col_;  // the first of the kWidth cells
  double started_;
  double written_ = 0;  // when the text was last written
  bool shown_ = false;
  std::string text_;                  // what the cells show while shown_
  unsigned char under_[kWidth] = {};  // the characters the text covers
  uint64_t generation_ = 0;           // the screen's generation right after the last write
};

}  // namespace tallimar
