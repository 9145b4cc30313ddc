// A clock for tests: it never waits, and Sleep moves it forward.
#pragma once

#include "platform/clock.h"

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
  void set_today(Date today) { today_ = today; }

 private:
  Date today_;
  double seconds_;
};

}  // namespace tallimar
