// A clock for tests: it never waits, and Sleep moves it forward.
#pragma once

#include "platform/clock.h"

namespace tallimar {

// A clock that never waits: Sleep moves it forward. Tests start it where they like.
//
// Monotonic() reads the same time as Seconds(). A test of work that looks at the clock while it
// runs (a listing's key checks, a progress display) can make time pass with the work: after
// AdvanceOnEachReading(step), every reading of Monotonic() first moves the clock on by `step`.
class FakeClock : public Clock {
 public:
  explicit FakeClock(Date today = Date::FromYmd(1992, 3, 5), double seconds = 36000.0)
      : today_(today), seconds_(seconds) {}
  Date Today() const override { return today_; }
  double Seconds() const override { return seconds_; }
  double Monotonic() const override {
    seconds_ += step_;
    return seconds_;
  }
  void Sleep(double seconds) override {
    if (seconds > 0) seconds_ += seconds;
  }
  void set_today(Date today) { today_ = today; }
  void AdvanceOnEachReading(double step) { step_ = step; }

 private:
  Date today_;
  mutable double seconds_;
  double step_ = 0;
};

}  // namespace tallimar
