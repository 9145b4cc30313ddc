// Time: today's date, the time of day, clock ticks at 18.2 a second, and waiting.
#pragma once

#include <cstdint>

#include "base/date.h"

namespace tallimar {

class Clock {
 public:
  static constexpr double kTicksPerSecond = 1193182.0 / 65536.0;  // 18.2065

  virtual ~Clock() = default;
  virtual Date Today() const = 0;
  // Seconds since midnight, with a fraction.
  virtual double Seconds() const = 0;
  // Clock ticks since midnight.
  int64_t Ticks() const { return static_cast<int64_t>(Seconds() * kTicksPerSecond); }
  // Waits; a fake clock advances instead.
  virtual void Sleep(double seconds) = 0;
  // Seconds on a clock that only goes forward, from a start of its own: for measuring how long
  // work has run, not for telling the time.
  virtual double Elapsed() const = 0;
};

// The machine's clock, in local time.
class SystemClock : public Clock {
 public:
  Date Today() const override;
  double Seconds() const override;
  void Sleep(double seconds) override;
  double Elapsed() const override;
};

}  // namespace tallimar
