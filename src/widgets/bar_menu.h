// The bar menu: entries defined one by one, then one run that returns the chosen entry.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

namespace tallimar {

class BarMenu {
 public:
  static constexpr int kMaxEntries = 32;

  explicit BarMenu(Console& console) : platform_(console) {}

  // Defines the next entry at (row, col). `message` is written on the platform's message row
  // while the entry is highlighted; an entry without one leaves that row alone. Entries past the
  // 32nd are dropped.
  void Prompt(int row, int col, std::string text, std::string message = {});

  // Runs the menu in the current colour string: entries in its standard colour, the highlight in
  // its enhanced colour. `current` is the result variable's value: the highlight starts on that
  // entry (capped at the last one), on the first when it is 0 or less (the variable does not
  // exist, is not a number or holds 0).
  //
  // Keys: Up, Left (Ctrl-E, Ctrl-S) the previous entry; Down, Right (Ctrl-X, Ctrl-D), Ctrl-J the
  // next, wrapping at either end when the platform's wrap setting is on; Home, End the first and
  // last; Enter, PgUp, PgDn, Ctrl-W (Ctrl-R, Ctrl-C) choose the highlighted entry; a printable
  // key chooses the first entry whose first non-blank character equals it (a-z without regard to
  // case) and is ignored when no entry starts with it; Esc ends with 0; every other key is
  // ignored.
  //
  // While the menu runs the cursor stands, shown, on the first non-blank character of the
  // highlighted entry after every change of the screen, so that a screen reader or a braille
  // display follows the highlight; when the menu ends the cursor is hidden.
  //
  // Returns the chosen entry's number (1 = first defined) or 0 after Esc, and 0 at once when no
  // entry is defined. The keyboard's last key is the key that ended the menu. The entry list is
  // empty afterwards.
  int Run(int current);

  int size() const { return static_cast<int>(entries_.size()); }

 private:
  struct Entry {
    int row, col;
    std::string text, message;
  };

  void Draw(int index, bool highlighted);
  void ShowMessage(const std::string& message);
  // The cursor on entry `index`, shown.
  void PlaceCursor(int index);
  // The entry a printable key chooses, or -1.
  int EntryForKey(int code) const;

  Console& platform_;
  std::vector<Entry> entries_;
};

}  // namespace tallimar
