/*
 * Checks how dates are read from typed text, shown, ordered and turned into day numbers. Dtos()
 * gives the expected values as YYYYMMDD, with eight spaces for the blank date that invalid text
 * yields.
 */
#include "base/date.h"

#include <gtest/gtest.h>

namespace tallimar {
namespace {

struct TextCase {
  const char* text;
  const char* dtos;
};

TEST(DateFromText, ConvertsMonthDayYearAndBlanksInvalidDates) {
  // A missing year counts as 0 and so gives 2000, while a space inside a number or a five-digit
  // year blanks the whole date. 1900 is no leap year, 2000 is.
  const TextCase cases[] = {
      {"07/04/91", "19910704"},   {"7-4-91", "19910704"},     {"02/29/92", "19920229"},
      {"02/29/91", "        "},   {"13/01/91", "        "},   {"00/00/00", "        "},
      {"", "        "},           {"12/31/1999", "19991231"}, {"01/01/2000", "20000101"},
      {"02/29/1900", "        "}, {"02/29/2000", "20000229"}, {"0 3/12/93", "        "},
      {"03/12", "20000312"},      {"1/1/99999", "        "},  {"04/31/91", "        "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateFromText(c.text).Dtos(), c.dtos) << "text: '" << c.text << "'";
  }
}

// A two-digit year lies in 1980-2079: a log written after 1999, or a date typed as the display
// form shows it, keeps its century. Four-digit years stay as written.
TEST(DateFromText, ReadsTwoDigitYearsInTheWindowFrom1980To2079) {
  // The window goes by the year's value, not its digit count: 79 and 0079 both give 2079, and 80
  // gives 1980.
  const TextCase cases[] = {
      {"01/01/80", "19800101"},   {"12/31/99", "19991231"},   {"01/01/00", "20000101"},
      {"06/15/03", "20030615"},   {"12/19/26", "20261219"},   {"12/31/79", "20791231"},
      {"02/29/00", "20000229"},   {"7-4-5", "20050704"},      {"12/19/1926", "19261219"},
      {"01/01/2080", "20800101"}, {"03/04/0079", "20790304"}, {"00/00/00", "        "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateFromText(c.text).Dtos(), c.dtos) << "text: '" << c.text << "'";
  }
  // The display form reads back as the same date across the whole window.
  for (const Date d :
       {Date::FromYmd(1980, 1, 1), Date::FromYmd(1999, 12, 31), Date::FromYmd(2000, 1, 1),
        Date::FromYmd(2026, 12, 19), Date::FromYmd(2079, 12, 31)}) {
    EXPECT_EQ(DateFromText(d.Display()), d) << d.Dtos();
  }
}

TEST(Date, DisplayFormAndOrder) {
  EXPECT_EQ(Date::FromYmd(1992, 3, 5).Display(), "03/05/92");
  EXPECT_EQ(Date().Display(), "  /  /  ");
  EXPECT_EQ(Date::FromYmd(2026, 12, 20).Display(), "12/20/26");
  // A blank date sorts before a real one, even one as early as the year 100.
  EXPECT_LT(Date(), Date::FromYmd(100, 1, 1));
  EXPECT_LT(Date::FromYmd(1991, 12, 31), Date::FromYmd(1992, 1, 1));
  EXPECT_EQ(Date::FromDtos("19920229"), Date::FromYmd(1992, 2, 29));
  EXPECT_TRUE(Date::FromDtos("        ").blank());
}

TEST(Date, DayNumbersRoundTrip) {
  // Steps of 13 days sample the range, which takes in 1900 and 2100, two century years without a
  // February 29.
  for (int64_t n = Date::FromYmd(1899, 12, 25).DayNumber();
       n < Date::FromYmd(2101, 1, 5).DayNumber(); n += 13) {
    EXPECT_EQ(Date::FromDayNumber(n).DayNumber(), n);
  }
  // The round trip would still pass if both directions shared a leap-year error; this fixed
  // distance, 2 because of February 29, would not.
  EXPECT_EQ(Date::FromYmd(1992, 3, 1).DayNumber() - Date::FromYmd(1992, 2, 28).DayNumber(), 2);
}

}  // namespace
}  // namespace tallimar
