// Time: today's date, the time of day, clock ticks at 18.2 a second, and waiting.
#pragma once

#include <cstdint>

#include "platform/date.h"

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
};

// The machine's clock, in local time.
class SystemClock : public Clock {
 public:
  Date Today() const override;
  double Seconds() const override;
  void Sleep(double seconds) override;
};

// A clock that never waits: Sleep moves it forward. Tests start it where they like.
class FakeClock : public Clock {
 public:
  explicit FakeClock(Date today = Date::FromYmd(1992, 3, 5), double seconds = 36000.0)
      : today_(today), seconds_(seconds) {}
  Date Today() const override { return today_; }
  double Seconds() const override { return seconds_; }
  void Sleep(double seconds) override {
    if (seconds > 0) seconds_ += seconds;
  }
  void set_today(Date today) { today_ = today; }

 private:
  Date today_;
  double seconds_;
};

}  // namespace tallimar
