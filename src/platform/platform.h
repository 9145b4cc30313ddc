// The services the program stands on, gathered in one object that start-up builds and every
// procedure receives.
#pragma once

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memvars.h"
#include "platform/records/record_store.h"
#include "platform/text_screen.h"
#include "platform/tone.h"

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

class Platform {
 public:
  Platform(KeySource& keys, Clock& clock, ToneSink& tone)
      : clock_(clock),
        tone_(tone),
        keyboard_(keys, clock),
        vars_(failures_),
        store_(files_, failures_) {}
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  Clock& clock() { return clock_; }
  FailureDispatch& failures() { return failures_; }
  StartupSettings& settings() { return settings_; }
  MessageRow& message_row() { return message_row_; }
  FileSystem& files() { return files_; }
  Memvars& vars() { return vars_; }
  RecordStore& store() { return store_; }

  // A tone of `hz` for `duration` clock ticks, by the speaker's rules.
  void Tone(double hz, double duration) { PlayTone(clock_, tone_, hz, duration); }

 private:
  Clock& clock_;
  ToneSink& tone_;
  Screen screen_;
  FailureDispatch failures_;
  Keyboard keyboard_;
  StartupSettings settings_;
  MessageRow message_row_;
  FileSystem files_;
  Memvars vars_;
  RecordStore store_;  // last: its tables close before the services they use go
};

}  // namespace tallimar
