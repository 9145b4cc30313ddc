/*
 * Plays one tone in step with the clock and keeps the caller until its ticks have passed.
 */
#include "console/tone.h"

#include <cmath>

namespace tallimar {

void PlayTone(Clock& clock, ToneSink& sink, double hz, double duration) {
  int ticks = duration >= 1 ? static_cast<int>(std::floor(duration)) : 1;
  if (ticks > 65535) ticks = 65535;
  // Wait for the start of the next tick.
  const int64_t now = clock.Ticks();
  const double next_tick_at = static_cast<double>(now + 1) / Clock::kTicksPerSecond;
  // The extra nanosecond keeps rounding from ending the wait just before the tick.
  clock.Sleep(next_tick_at - clock.Seconds() + 1e-9);
  sink.Start(hz < 20 ? 0.0 : hz, ticks);
  clock.Sleep(ticks / Clock::kTicksPerSecond);
}

}  // namespace tallimar
