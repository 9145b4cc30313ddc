// A tone sink for tests: it keeps every tone instead of sounding it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/clock.h"
#include "console/tone.h"

namespace tallimar {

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
