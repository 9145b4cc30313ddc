/*
 * Pins the values ReaderVars holds before a log line is read and the text EchoLine builds from
 * them. The echo joins board, date, time, UPD and file name with one blank each and trims none of
 * them.
 */
#include "import/reader_vars.h"

#include <gtest/gtest.h>

namespace tallimar {
namespace {

TEST(ReaderVars, StartWithTheUnknownBoard) {
  EXPECT_EQ(ReaderVars().MBBS, "UNKNOWN                       ");
  EXPECT_EQ(kUnknownBoard.size(), 30u);
  EXPECT_FALSE(ReaderVars().FLE);
}

TEST(EchoLine, JoinsTheVariablesWithOneBlank) {
  ReaderVars vars;
  vars.MBBS = "Harbor Lights BBS             ";
  vars.TDATE = Date::FromYmd(1991, 7, 4);
  vars.MTIME = "19:04:05";
  vars.UPD = "Uploaded";
  vars.MFLE = "MYPROG.ZIP";
  EXPECT_EQ(EchoLine(vars), "Harbor Lights BBS              07/04/91 19:04:05 Uploaded MYPROG.ZIP");
}

// A blank date still prints as eight characters, its two slashes among blanks, so the time stays
// in its column. MUPDWN is set but does not show in the echo.
TEST(EchoLine, ShowsTheBlankDateAndTheUncutFileName) {
  ReaderVars vars;  // the unknown board
  vars.MUPDWN = "D";
  vars.MTIME = " 9:05pm ";
  vars.UPD = "DownLoaded";
  vars.MFLE = R"(C:\A\VERY\LONG\PATH\TO\THE\FILE.ZIP  )";  // longer than any field; blanks stay
  EXPECT_EQ(EchoLine(vars),
            "UNKNOWN                          /  /    9:05pm  DownLoaded "
            R"(C:\A\VERY\LONG\PATH\TO\THE\FILE.ZIP  )");
}

TEST(EchoLine, AnEmptyFileNameLeavesTheTrailingBlank) {
  ReaderVars vars;
  vars.TDATE = Date::FromYmd(1992, 2, 29);
  vars.MTIME = "10:00:00";
  vars.UPD = "Uploaded";
  EXPECT_EQ(EchoLine(vars), "UNKNOWN                        02/29/92 10:00:00 Uploaded ");
}

}  // namespace
}  // namespace tallimar
