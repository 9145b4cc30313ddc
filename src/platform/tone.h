// The speaker: tones of a frequency for a number of clock ticks.
#pragma once

#include <vector>

#include "platform/clock.h"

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

// Keeps every tone played, with the tick it started on.
class ToneRecorder : public ToneSink {
 public:
  struct Tone {
    double hz;
    int ticks;
    int64_t start_tick;
  };
  explicit ToneRecorder(const Clock& clock) : clock_(clock) {}
  void Start(double hz, int ticks) override { tones_.push_back({hz, ticks, clock_.Ticks()}); }
  const std::vector<Tone>& tones() const { return tones_; }
  // The frequencies played, in order (silences as 0).
  std::vector<double> Frequencies() const;
  void Clear() { tones_.clear(); }

 private:
  const Clock& clock_;
  std::vector<Tone> tones_;
};

}  // namespace tallimar
