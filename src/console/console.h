// The console: what the interactive services use of the platform. The screen and the keyboard,
// the clock and the speaker, the start-up settings that shape the bar menu and the field editor,
// the message row, and the failure dispatch. The bar menu, the field entry, the screen kit and
// the failure handlers take a Console, so none of them depends on the record store.
#pragma once

#include "base/clock.h"
#include "base/failure.h"
#include "console/keyboard.h"
#include "console/text_screen.h"
#include "console/tone.h"

namespace tallimar {

// The start-up settings of the screen and record services, fixed once at start.
struct StartupSettings {
  bool wrap = true;          // bar menus wrap from the last entry to the first and back
  bool hide_deleted = true;  // deleted records are skipped by every movement
  bool exclusive = true;     // every table is opened for exclusive use
  bool status_line = false;  // the field editor writes nothing on row 0
  bool bell = false;         // the field editor never beeps
  bool confirm = true;       // a full field keeps the cursor on its last position
};

// Where bar menus write the highlighted entry's message; row < 0 means no message row.
struct MessageRow {
  int row = -1;
  bool centre = false;
  // The message a bar menu last wrote (its row, column and length), so that the next, shorter
  // message on the same row blanks it first, in this menu or a later one.
  int shown_row = -1;
  int shown_col = 0;
  int shown_length = 0;
};

class Console {
 public:
  Console(KeySource& keys, Clock& clock, ToneSink& tone)
      : clock_(clock), tone_(tone), keyboard_(keys, clock) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  Clock& clock() { return clock_; }
  FailureDispatch& failures() { return failures_; }
  StartupSettings& settings() { return settings_; }
  MessageRow& message_row() { return message_row_; }

  // A tone of `hz` for `duration` clock ticks, by the speaker's rules.
  void Tone(double hz, double duration) { PlayTone(clock_, tone_, hz, duration); }

 protected:
  ~Console() = default;

 private:
  Clock& clock_;
  ToneSink& tone_;
  Screen screen_;
  FailureDispatch failures_;
  Keyboard keyboard_;
  StartupSettings settings_;
  MessageRow message_row_;
};

}  // namespace tallimar
