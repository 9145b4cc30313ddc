// A platform with no terminal: scripted keys, a fake clock and recorded tones.
#pragma once

#include <string_view>

#include "support/headless/scripted_keys.h"
#include "support/headless/tone_recorder.h"
#include "platform/platform.h"

namespace tallimar {

class HeadlessPlatform {
 public:
  explicit HeadlessPlatform(Date today = Date::FromYmd(1992, 3, 5))
      : clock_(today), keys_(clock_), tones_(clock_), platform_(keys_, clock_, tones_) {}

  Platform& platform() { return platform_; }
  Screen& screen() { return platform_.screen(); }
  Keyboard& keyboard() { return platform_.keyboard(); }
  FakeClock& clock() { return clock_; }
  ScriptedKeys& keys() { return keys_; }
  ToneRecorder& tones() { return tones_; }

  // Adds keys in the script notation (see scripted_keys.h).
  void Type(std::string_view script) { keys_.Add(script); }

 private:
  FakeClock clock_;
  ScriptedKeys keys_;
  ToneRecorder tones_;
  Platform platform_;
};

}  // namespace tallimar
