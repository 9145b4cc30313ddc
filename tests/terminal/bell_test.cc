/*
 * Checks which settings silence the bell, and, with a counting callback and a FakeClock, that a
 * tone rings it while a silence only takes up time.
 */
#include "terminal/bell.h"

#include <gtest/gtest.h>

#include "support/headless/fake_clock.h"

namespace tallimar {
namespace {

TEST(TerminalBell, OnlyOffSilencesIt) {
  EXPECT_TRUE(BellAllowed(nullptr));
  EXPECT_TRUE(BellAllowed(""));
  EXPECT_TRUE(BellAllowed("on"));
  EXPECT_FALSE(BellAllowed("off"));
  EXPECT_FALSE(BellAllowed("OFF"));
}

TEST(TerminalBell, RingsForTonesNotForSilenceAndTheToneTakesItsTime) {
  FakeClock clock;
  int rings = 0;
  TerminalBell bell(true, [&rings] { ++rings; });
  const double start = clock.Seconds();
  PlayTone(clock, bell, 880, 3);
  PlayTone(clock, bell, 19, 3);  // below 20 Hz: silence
  PlayTone(clock, bell, 0, 1);
  EXPECT_EQ(rings, 1);
  // The three calls last 3 + 3 + 1 = 7 ticks, so the two silent ones must take their time as well.
  EXPECT_GE(clock.Seconds() - start, 7 / Clock::kTicksPerSecond);
  bell.Ring();
  EXPECT_EQ(rings, 2);

  TerminalBell silent(false, [&rings] { ++rings; });
  PlayTone(clock, silent, 880, 1);
  silent.Ring();
  EXPECT_EQ(rings, 2);
}

}  // namespace
}  // namespace tallimar
