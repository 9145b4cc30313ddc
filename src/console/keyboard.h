// The keyboard: key codes from a source (a terminal, a test script), with typeahead.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "base/clock.h"

namespace tallimar {

// Where keys come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key. `timeout_ms` 0: only a key already pending; > 0: wait at most that long;
  // < 0: wait without end. nullopt when no key came in time.
  virtual std::optional<int> NextKey(int timeout_ms) = 0;
};

class Keyboard {
 public:
  Keyboard(KeySource& source, Clock& clock) : source_(source), clock_(clock) {}

  // Reads a key without waiting: 0 when none is pending, otherwise the key, which becomes the
  // last key.
  int Inkey();
  // Waits for a key at most `seconds` (0 waits without end); 0 when the time runs out.
  int Wait(double seconds = 0);

  int last_key() const { return last_key_; }
  void set_last_key(int code) { last_key_ = code; }

  // Puts keys in the typeahead buffer ahead of the source (keys typed while the program was busy).
  void Stuff(int code) { typeahead_.push_back(code); }
  // Takes every key the source already holds into the typeahead buffer without waiting.
  void Drain();
  bool HasTypeahead() const { return !typeahead_.empty(); }

  // Called before every wait for a key, so a terminal can show the screen first.
  void SetBeforeWait(std::function<void()> hook) { before_wait_ = std::move(hook); }

  Clock& clock() { return clock_; }

 private:
  KeySource& source_;
  Clock& clock_;
  std::deque<int> typeahead_;
  int last_key_ = 0;
  std::function<void()> before_wait_;
};

}  // namespace tallimar
