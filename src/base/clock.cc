/*
 * Answers time queries from the system's clocks: local wall time for date and time of day, a
 * steady clock for measuring durations.
 */
#include "base/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace tallimar {

Date SystemClock::Today() const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 95 and 0 give January 1995.
  return Date::FromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

double SystemClock::Seconds() const {
  using namespace std::chrono;
  // One reading supplies both the whole second and its fraction, so the two cannot come from
  // different moments.
  const auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const double frac = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000 / 1e6;
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + frac;
}

double SystemClock::Elapsed() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::Sleep(double seconds) {
  // Zero or a negative wait returns at once.
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace tallimar
