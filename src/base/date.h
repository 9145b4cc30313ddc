// Calendar dates as the program stores and shows them.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallimar {

// A calendar date in the years 100 to 2999, or the blank date. The blank date compares before
// every other date, as the transfer table and the purge range need.
class Date {
 public:
  Date() = default;  // the blank date

  // A date from its parts, or the blank date when they name no valid day.
  static Date FromYmd(int year, int month, int day);
  // A date from eight digits YYYYMMDD as a DBF date field holds it; blank for anything else.
  static Date FromDtos(std::string_view text);

  bool blank() const { return packed_ == 0; }
  int year() const { return packed_ / 10000; }
  int month() const { return packed_ / 100 % 100; }
  int day() const { return packed_ % 100; }

  // Eight digits YYYYMMDD, or eight blanks for the blank date.
  std::string Dtos() const;
  // The display form MM/DD/YY; the blank date shows as "  /  /  ".
  std::string Display() const;
  // Days since 1 January of year 1 (proleptic Gregorian); 0 for the blank date.
  int64_t DayNumber() const;
  static Date FromDayNumber(int64_t days);

  auto operator<=>(const Date&) const = default;

 private:
  explicit Date(int32_t packed) : packed_(packed) {}
  int32_t packed_ = 0;  // year * 10000 + month * 100 + day; 0 = blank
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The first year of the two-digit window: a year below 100 from 80 on is 19YY, below 80 20YY.
inline constexpr int kTwoDigitWindowStart = 80;

// The date text conversion: three numbers read in the order month, day, year, each after
// skipping every non-digit; a number the text has no digits left for is 0. All three 0 give
// the blank date; a year below 100 is a two-digit year, 80 to 99 meaning 1980 to 1999 and 0 to
// 79 meaning 2000 to 2079 (a four-digit year stays as written); an invalid date gives the blank
// date.
Date DateFromText(std::string_view text);

}  // namespace tallimar
