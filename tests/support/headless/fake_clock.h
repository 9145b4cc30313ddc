// A clock for tests: it never waits, and Sleep moves it forward.
#pragma once

#include "base/clock.h"

namespace tallimar {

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
  // The time of day, moved on by the elapsed step at every reading: work that measures how long
  // it has run sees each step of it take that long (0: no time at all). The step is a second
  // unless set, so every such span is long: an Update commits each transfer on its own, as if
  // the machine were slow. With real elapsed time on, the machine's monotonic clock instead,
  // for benchmarks.
  double Elapsed() const override {
    if (real_elapsed_) return SystemClock().Elapsed();
    elapsed_ += elapsed_step_;
    return seconds_ + elapsed_;
  }
  void set_today(Date today) { today_ = today; }
  void set_elapsed_step(double seconds) { elapsed_step_ = seconds; }
  void set_real_elapsed(bool on) { real_elapsed_ = on; }

 private:
  Date today_;
  double seconds_;
  double elapsed_step_ = 1.0;
  bool real_elapsed_ = false;
  mutable double elapsed_ = 0;
};

}  // namespace tallimar
