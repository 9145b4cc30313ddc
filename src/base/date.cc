#include "base/date.h"

namespace tallimar {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

Date Date::FromYmd(int year, int month, int day) {
  if (year < 100 || year > 2999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return Date();
  }
  return Date(year * 10000 + month * 100 + day);
}

Date Date::FromDtos(std::string_view text) {
  if (text.size() != 8) return Date();
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return Date();
    value = value * 10 + (c - '0');
  }
  return FromYmd(value / 10000, value / 100 % 100, value % 100);
}

namespace {

// Two decimal digits of 0 to 99 at `out` (digits by hand: an Update forms these texts for every
// transfer it stores).
void PutTwo(char* out, int n) {
  out[0] = static_cast<char>('0' + n / 10);
  out[1] = static_cast<char>('0' + n % 10);
}

}  // namespace

std::string Date::Dtos() const {
  if (blank()) return std::string(8, ' ');
  std::string text(8, '0');
  const int y = year();
  PutTwo(&text[0], y / 100 % 100);
  PutTwo(&text[2], y % 100);
  PutTwo(&text[4], month());
  PutTwo(&text[6], day());
  return text;
}

std::string Date::Display() const {
  if (blank()) return "  /  /  ";
  std::string text = "00/00/00";
  PutTwo(&text[0], month());
  PutTwo(&text[3], day());
  PutTwo(&text[6], year() % 100);
  return text;
}

// Civil-from-days and days-from-civil after the well-known era algorithm.
int64_t Date::DayNumber() const {
  if (blank()) return 0;
  int64_t y = year(), m = month(), d = day();
  y -= m <= 2;
  const int64_t era = y / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 306;  // 1 January of year 1 is day 1
}

Date Date::FromDayNumber(int64_t days) {
  const int64_t z = days + 306;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
  return FromYmd(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

Date DateFromText(std::string_view text) {
  size_t pos = 0;
  auto next_number = [&]() -> long {
    while (pos < text.size() && (text[pos] < '0' || text[pos] > '9')) ++pos;
    long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (value < 100000000) value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    return value;
  };
  const long month = next_number();
  const long day = next_number();
  long year = next_number();
  if (month == 0 && day == 0 && year == 0) return Date();
  // A two-digit year lies in a fixed window: 80 to 99 are 1980 to 1999 and 00 to 79 are 2000 to
  // 2079. No log this program reads was written before 1980, so no old date changes meaning, and
  // a log written (or a date typed) after 1999 gets its own century.
  if (year < 100) year += year >= kTwoDigitWindowStart ? 1900 : 2000;
  if (month > 12 || day > 31 || year > 2999) return Date();
  return Date::FromYmd(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

}  // namespace tallimar
