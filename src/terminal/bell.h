// The speaker on a terminal: the terminal bell.
#pragma once

#include <functional>

#include "console/tone.h"

namespace tallimar {

// The environment variable that silences the bell: TALLIMAR_BELL=off.
inline constexpr const char* kBellVariable = "TALLIMAR_BELL";

// Whether the bell may ring, given the variable's value (nullptr when unset): every value but
// "off" (any letter case) lets it ring.
bool BellAllowed(const char* setting);

class TerminalBell : public ToneSink {
 public:
  // `ring` sounds the bell once; it is not called at all when `enabled` is false.
  TerminalBell(bool enabled, std::function<void()> ring)
      : enabled_(enabled), ring_(std::move(ring)) {}

  // A tone rings the bell once at its start; silence (0 Hz) does not. The tone's time passes in
  // PlayTone, which waits on the clock.
  void Start(double hz, int ticks) override;
  // A BEL in console output.
  void Ring();

 private:
  bool enabled_;
  std::function<void()> ring_;
};

}  // namespace tallimar
