/*
 * Checks key scripts, the keyboard's waits and polls, and tone timing, all on a FakeClock so that
 * seconds and ticks come from the test's own clock. ScriptedKeys feeds Keyboard, which serves its
 * own typeahead before asking that source. PlayTone uses the same kind of clock, and ToneRecorder
 * notes frequency, start tick and length.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "support/headless/scripted_keys.h"
#include "support/headless/tone_recorder.h"
#include "base/keys.h"

namespace tallimar {
namespace {

TEST(KeyScript, NamesAndCharacters) {
  const auto keys = ParseKeyScript(
      "aZ{Enter}{Esc}{Up}{Ctrl-E}{F1}{F10}{Shift-F1}{Alt-F10}"
      "{Ctrl-Home}{Ctrl-PgDn}{Home}{Key:300}{LBrace}");
  std::vector<int> codes;
  for (auto k : keys) codes.push_back(k.code);
  // {Up} and {Ctrl-E} share code 5, and {Key:300} passes its number through.
  EXPECT_EQ(codes,
            (std::vector<int>{'a', 'Z', 13, 27, 5, 5, 28, -9, -10, -39, 29, 30, 1, 300, '{'}));
  EXPECT_THROW(ParseKeyScript("{Nope}"), std::invalid_argument);
  EXPECT_THROW(ParseKeyScript("{Enter"), std::invalid_argument);
}

TEST(Keyboard, WaitsPollsTimeoutsAndTheEndOfTheScript) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  Keyboard kb(keys, clock);
  keys.Add("x{Polls:2}{Esc}{Typed}y");
  EXPECT_EQ(kb.Inkey(), 0);  // 'x' waits for a wait
  EXPECT_EQ(kb.Wait(), 'x');
  EXPECT_EQ(kb.last_key(), 'x');
  // {Polls:2} makes two polls come back empty before Esc; y, marked {Typed}, needs no wait.
  EXPECT_EQ(kb.Inkey(), 0);
  EXPECT_EQ(kb.Inkey(), 0);
  EXPECT_EQ(kb.Inkey(), key::kEsc);
  EXPECT_EQ(kb.Inkey(), 'y');
  const double before = clock.Seconds();
  EXPECT_EQ(kb.Wait(3), 0);
  EXPECT_NEAR(clock.Seconds() - before, 3.0, 0.01);
  EXPECT_EQ(kb.last_key(), 'y');
  EXPECT_THROW(kb.Wait(), ProgramQuit);
}

TEST(Keyboard, TypeaheadComesBeforeTheSource) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  Keyboard kb(keys, clock);
  keys.Add("{Typed}a{Typed}b");
  kb.Drain();
  EXPECT_TRUE(kb.HasTypeahead());
  // Drain has already moved a and b into the typeahead, so c queues behind them.
  kb.Stuff('c');
  EXPECT_EQ(kb.Wait(), 'a');
  EXPECT_EQ(kb.Inkey(), 'b');
  EXPECT_EQ(kb.Wait(1), 'c');
}

TEST(Tone, WaitsForTheNextTickAndLastsWholeTicks) {
  FakeClock clock(Date::FromYmd(1992, 3, 5), 100.0);
  ToneRecorder rec(clock);
  const int64_t t0 = clock.Ticks();
  PlayTone(clock, rec, 800, 0.1);
  PlayTone(clock, rec, 700, 1);
  PlayTone(clock, rec, 10, 2.9);
  PlayTone(clock, rec, 1000, 0);
  ASSERT_EQ(rec.tones().size(), 4u);
  EXPECT_EQ(rec.Frequencies(), (std::vector<double>{800, 700, 0, 1000}));
  EXPECT_EQ(rec.tones()[0].ticks, 1);
  EXPECT_EQ(rec.tones()[1].ticks, 1);
  EXPECT_EQ(rec.tones()[2].ticks, 2);
  // The first tone runs from t0 + 1 to t0 + 2, and the second waits for the next tick, t0 + 3.
  EXPECT_EQ(rec.tones()[0].start_tick, t0 + 1);
  EXPECT_EQ(rec.tones()[1].start_tick, t0 + 3);
  EXPECT_EQ(rec.tones()[2].start_tick, t0 + 5);
  EXPECT_EQ(rec.tones()[3].start_tick, t0 + 8);
}

}  // namespace
}  // namespace tallimar
