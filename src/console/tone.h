// The speaker: tones of a frequency for a number of clock ticks.
#pragma once

#include <vector>

#include "base/clock.h"

namespace tallimar {

// Where a tone goes: a terminal bell, a recorder in tests.
class ToneSink {
 public:
  virtual ~ToneSink() = default;
  // A tone starts now and lasts `ticks` clock ticks; `hz` is 0 for silence.
  virtual void Start(double hz, int ticks) = 0;
};

// Plays a tone by the speaker's rules: it first waits for the next clock tick, then sounds for
// the duration in ticks with its fraction dropped, at least one tick (0.1 and 1 both give one).
// A frequency below 20 Hz is silence for the same time.
void PlayTone(Clock& clock, ToneSink& sink, double hz, double duration);

}  // namespace tallimar
