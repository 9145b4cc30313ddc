// The headless backend: scripted keys and a fake clock, for testing dialogs without a terminal.
//
// Key notation: plain characters stand for themselves; names in braces stand for keys:
// {Enter} {Esc} {Tab} {Bksp} {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del}
// {Ctrl-Left} {Ctrl-Right} {Ctrl-Home} {Ctrl-End} {Ctrl-PgUp} {Ctrl-PgDn} {F1}..{F10}
// {Shift-F1} {Ctrl-F1} {Alt-F1} ... {Ctrl-A}..{Ctrl-Z} {Space} {LBrace} {Key:n} (any code n).
// Scripted keys are given to waits only: a read without waiting sees a key only once the script
// marks it as typed while the program is busy: {Typed} before a key makes it pending at once,
// {Polls:n} makes it pending after n reads without waiting have found nothing.
// When the script is used up, a wait without a time limit ends the run (ProgramQuit).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/headless/fake_clock.h"
#include "console/keyboard.h"

namespace tallimar {

struct ScriptedKey {
  int code = 0;
  int polls = -1;  // -1: only a wait takes it; n >= 0: pending after n empty polls
};

// Parses the key notation; throws std::invalid_argument for an unknown name.
std::vector<ScriptedKey> ParseKeyScript(std::string_view script);

class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(FakeClock& clock) : clock_(clock) {}
  void Add(std::string_view script);
  void AddCode(int code);
  std::optional<int> NextKey(int timeout_ms) override;
  size_t remaining() const { return keys_.size() - next_; }
  // How many waits found the script used up.
  int exhausted_waits() const { return exhausted_waits_; }

 private:
  FakeClock& clock_;
  std::vector<ScriptedKey> keys_;
  size_t next_ = 0;
  int exhausted_waits_ = 0;
};

}  // namespace tallimar
