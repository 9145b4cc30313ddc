/*
 * Runs the Telix and Qmodem log readers over fixture files, hand-built lines and the demo logs,
 * and checks what they store, echo and leave in the reader variables. Read and ReadFixture do the
 * reading and return the stored transfers, the echo lines, the final variables and whether the
 * input was used up. The Telix and Qmodem helpers put 20 fixed characters of date and time in
 * front of a text, so that a test can spell out just the part from column 21 on. One test drives
 * ReadQmodemLog with its own cursor, to see where the cursor stands at the moment of a store.
 */
#include "import/telix_qmodem_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_harness.h"

namespace tallimar {
namespace {

using testing::Board;
using testing::LogLines;
using testing::Read;
using testing::ReadFixture;
using testing::Stored;

// Held as a std::string so that the empty-name test can join the rest of an echo line to it with
// +.
const std::string kUnknown(kUnknownBoard);

// A Telix line from column 21 on, after a fixed date (year first) and time.
std::string Telix(const std::string& from_column_21) {
  //      12345678901234567890
  return "91-07-04  19:09:12  " + from_column_21;
}

// A Qmodem line from column 21 on, after a fixed time and date (month first).
std::string Qmodem(const std::string& from_column_21) {
  //      12345678901234567890
  return "19:09:12  07-04-91  " + from_column_21;
}

TEST(TelixReader, DetailRunStoresEveryFileLineAndEndsAtTheFirstLineWithoutPlusPlus) {
  const auto result = ReadFixture(LogProgram::kTelix, "telix_detail_run.use");
  const std::vector<Stored> expected = {
      {Board("Harbor Lights BBS"), "PKZ110.EXE", "D", "19910704", "19:09:12", "Downloaded"},
      {Board("Harbor Lights BBS"), "ARJ230.EXE", "D", "19910704", "19:12:30", "Downloaded"},
      // The connection line that ended the run is recognised by the main loop.
      {Board("Cedar Hollow RBBS"), "MINE.ZIP", "U", "19910704", "20:45:10", "Uploaded"},
  };
  EXPECT_EQ(result.stored, expected);
  // The board is filled to 30 columns and one blank follows, so the date starts in column 32. The
  // log's year-first date appears here month first.
  EXPECT_EQ(result.echoes[0],
            "Harbor Lights BBS              07/04/91 19:09:12 Downloaded PKZ110.EXE");
  EXPECT_TRUE(result.ended_at_eof);
}

TEST(TelixReader, HeaderWithoutDetailLinesStoresNothingAndLeavesTheNextLineToTheMainLoop) {
  const auto result = ReadFixture(LogProgram::kTelix, "telix_header_without_details.use");
  const std::vector<Stored> expected = {
      {Board("Harbor Lights BBS"), "ONLY.ZIP", "D", "19910704", "10:02:00", "Downloaded"},
  };
  EXPECT_EQ(result.stored, expected);
  EXPECT_EQ(result.vars.MUPDWN, "U");  // the header in the last record still sets the direction
  EXPECT_TRUE(result.ended_at_eof);
}

// The transfer stays with First Board: a connection line directly behind another does not replace
// the board. A header in that same place is still recognised, as the last case of
// HeaderAndDetailWordsOnTheirOwnColumns shows.
TEST(TelixReader, SecondOfTwoConnectionLinesIsPassedOver) {
  EXPECT_EQ(ReadFixture(LogProgram::kTelix, "telix_two_connections.use").stored,
            (std::vector<Stored>{
                {Board("First Board"), "GAME.ZIP", "D", "19910704", "11:05:00", "Downloaded"}}));
}

// A "++ File" line counts only inside a run opened by an Upload or Download header. Once a run has
// ended, file lines are ignored until the next header.
TEST(TelixReader, PlusPlusLinesOutsideARunArePassedOver) {
  // STRAY1 follows a connection line, STRAY2 a blank line that ended a run, and SHIFTED has its
  // "++" one column late.
  EXPECT_EQ(ReadFixture(LogProgram::kTelix, "telix_stray_detail_lines.use").stored,
            (std::vector<Stored>{{Board("Harbor Lights BBS"), "GOOD.ZIP", "D", "19910704",
                                  "12:01:00", "Downloaded"}}));
}

// Qmodem has the time in columns 1-8 and the date in 11-18, the reverse of Telix. Its echo word is
// "DownLoaded" with a capital L, where Telix has "Downloaded"; "Uploaded" is the same for both.
TEST(QmodemReader, TakesItsOwnColumnsAndEchoesDownLoaded) {
  const auto result = ReadFixture(LogProgram::kQmodem, "qmodem_download_upload.log");
  const std::vector<Stored> expected = {
      {Board("Harbor Lights BBS"), "PKZ110.EXE", "D", "19910704", "19:09:12", "DownLoaded"},
      {Board("Harbor Lights BBS"), "QMLOG.ZIP", "U", "19910704", "19:15:01", "Uploaded"},
  };
  EXPECT_EQ(result.stored, expected);
  EXPECT_EQ(result.echoes, (std::vector<std::string>{
                               "Harbor Lights BBS              07/04/91 19:09:12 DownLoaded "
                               "PKZ110.EXE",
                               "Harbor Lights BBS              07/04/91 19:15:01 Uploaded "
                               "QMLOG.ZIP",
                           }));
}

// The digits are chosen so that either reading gives a valid date. Telix takes columns 1-8 as
// year, month, day: 03-04-05 is 5 April 2003. Qmodem takes columns 11-18 as month, day, year:
// 06-07-08 is 7 June 2008. What one reader stores as the time is the other's date.
TEST(TelixQmodemReaders, SameLinesGiveDifferentBoardsDatesAndTimes) {
  const std::vector<std::string> lines = {
      //        1         2         3         4
      // 234567890123456789012345678901234567890
      "03-04-05  06-07-08  Connected  2400  Harbor Lights BBS",
      "03-04-05  06-07-08  Download",
      R"(03-04-05  06-07-08  ++ File  C:\DL\SAME.ZIP)",
  };
  const auto telix = Read(LogProgram::kTelix, lines);
  const auto qmodem = Read(LogProgram::kQmodem, lines);
  // The board name starts in column 38 for Telix.
  EXPECT_EQ(telix.stored, (std::vector<Stored>{{Board("Harbor Lights BBS"), "SAME.ZIP", "D",
                                                "20030405", "06-07-08", "Downloaded"}}));
  EXPECT_EQ(telix.vars.MDATE, "04/05/03");
  // Qmodem reads the board from column 39, so on this line the "H" is lost.
  EXPECT_EQ(qmodem.stored, (std::vector<Stored>{{Board("arbor Lights BBS"), "SAME.ZIP", "D",
                                                 "20080607", "03-04-05", "DownLoaded"}}));
  EXPECT_EQ(qmodem.vars.MDATE, "06-07-08");
}

TEST(TelixQmodemReaders, TransferBeforeAnyConnectionBelongsToTheUnknownBoard) {
  for (auto program : {LogProgram::kTelix, LogProgram::kQmodem}) {
    // Telix lines serve both readers here. Qmodem finds date and time exchanged in them, but the
    // header word and the file name sit in the same columns, and the board does not depend on the
    // date.
    const auto result = Read(program, {Telix("Upload"), Telix(R"(++ File  C:\UP\A.ZIP)")});
    ASSERT_EQ(result.stored.size(), 1u);
    EXPECT_EQ(result.stored[0].MBBS, kUnknown);
  }
}

// One input and its result in short form: "UA.ZIP" is direction "U" followed by the name "A.ZIP".
struct HeaderCase {
  std::vector<std::string> lines;
  std::vector<std::string> stored;  // MUPDWN + MFLE of each stored transfer
};

// The header word must start exactly in column 21 and match in letter case, but text may follow
// it: "Uploading files" opens a run, " Upload" and "UPLOAD" do not. In the "+ + File" case the
// broken line ends the run, so the file line behind it is lost and one DA.ZIP is stored instead of
// two.
TEST(TelixReader, HeaderAndDetailWordsOnTheirOwnColumns) {
  const std::string file = Telix(R"(++ File  C:\DL\A.ZIP)");
  const HeaderCase cases[] = {
      {{Telix("Upload"), file}, {"UA.ZIP"}},
      {{Telix("Uploading files"), file}, {"UA.ZIP"}},
      {{Telix("Download"), file}, {"DA.ZIP"}},
      {{Telix("Downloads"), file}, {"DA.ZIP"}},
      {{Telix("UPLOAD"), file}, {}},
      {{Telix("download"), file}, {}},
      {{Telix(" Upload"), file}, {}},
      {{Telix("Downloa"), file}, {}},
      {{Telix("Upload")}, {}},  // a header as the last record
      // Detail lines that are not file lines neither store nor end the run.
      {{Telix("Download"), Telix("++ FILE  B.ZIP"), Telix("++File  C.ZIP"), Telix("++"), file},
       {"DA.ZIP"}},
      {{Telix("Download"), file, Telix("+ + File  C:\\DL\\B.ZIP"), file}, {"DA.ZIP"}},
      {{Telix("Download"), file, Telix("Upload"), Telix(R"(++ File  C:\UP\B.ZIP)")},
       {"DA.ZIP", "UB.ZIP"}},
      // A connection line directly before a header: the header is still recognised.
      {{Telix("Connected  2400  Board"), Telix("Upload"), file}, {"UA.ZIP"}},
  };
  for (const auto& c : cases) {
    const auto result = Read(LogProgram::kTelix, c.lines);
    std::vector<std::string> stored;
    for (const auto& s : result.stored) stored.push_back(s.MUPDWN + s.MFLE);
    EXPECT_EQ(stored, c.stored) << "first line: '" << c.lines[0] << "', " << c.lines.size()
                                << " lines";
    EXPECT_TRUE(result.ended_at_eof);
  }
}

struct FileNameCase {
  std::string line;
  const char* MFLE;
};

// Trailing blanks go first, then the last 12 characters are kept and cut behind a "\" and a ":".
// For PKZ110.EXE the 12 are "L\PKZ110.EXE". The bare "++ File" shows that the 12 are counted from
// the whole line: they are ":12  ++ File", reaching back into the time, and the cut at ":" leaves
// "12  ++ File".
TEST(TelixQmodemReaders, FileNameIsCutFromTheLastTwelveCharacters) {
  const FileNameCase cases[] = {
      {R"(++ File  C:\TELIX\DL\PKZ110.EXE)", "PKZ110.EXE"},
      {R"(++ File  C:\TELIX\DL\NEWS0902.TXT)", "NEWS0902.TXT"},
      {R"(++ File  C:\DL\VERYLONGNAME.ZIP)", "LONGNAME.ZIP"},
      {R"(++ File  C:\TELIX\DL\)", ""},  // ends in "\": an empty name
      // The last "\" first, then the first ":" of what is left.
      {R"(++ File  C:\X\AB:C.ZIP)", "C.ZIP"},
      {R"(++ File  C:\DL\A:B:C.ZIP)", "B:C.ZIP"},
      {R"(++ File  A:SHORT.ZIP)", "SHORT.ZIP"},
      // With neither, whatever stands in front of a short name within the 12 stays.
      {"++ File  A.ZIP", " File  A.ZIP"},
      {"++ File       TINY.ZIP", "    TINY.ZIP"},
      {"++ File", "12  ++ File"},
      // Only blanks are trimmed.
      {"++ File  C:\\DL\\PKZ110.EXE\t", "PKZ110.EXE\t"},
  };
  for (const auto& c : cases) {
    for (auto program : {LogProgram::kTelix, LogProgram::kQmodem}) {
      const auto result = Read(program, {Telix("Download"), Telix(c.line)});
      // Must be an ASSERT: the next line indexes the first stored transfer, which does not exist
      // if nothing was stored.
      ASSERT_EQ(result.stored.size(), 1u) << "line: '" << c.line << "'";
      EXPECT_EQ(result.stored[0].MFLE, c.MFLE) << "line: '" << c.line << "'";
    }
  }
}

// A path ending in "\" leaves no name, yet the transfer is kept and its echo ends with the blank
// after "Uploaded". The echo shows the date with slashes although the line has hyphens.
TEST(TelixQmodemReaders, EmptyFileNameIsStoredAndEchoed) {
  const auto result = Read(LogProgram::kQmodem, {Qmodem("Upload"), Qmodem(R"(++ File  C:\UP\)")});
  ASSERT_EQ(result.stored.size(), 1u);
  EXPECT_EQ(result.echoes[0], kUnknown + " 07/04/91 19:09:12 Uploaded ");
}

// A log line and what must come of it: MDATE is the date text left in the variables, TDATE the
// stored date as year, month and day, or eight blanks when the text is no real date.
struct DateCase {
  std::string line;
  const char* MDATE;
  const char* TDATE;
  const char* MTIME;
};

// The digit pairs are moved and joined with "/" whatever separated them, so 92.02.29 becomes
// 02/29/92. An impossible date such as 29 February 1991 keeps its text in MDATE but is stored
// blank, and the transfer is not dropped. The time is copied unchecked, as " 9:05pm " shows.
TEST(TelixReader, DateIsRearrangedFromYearFirst) {
  const DateCase cases[] = {
      {"91-07-04  19:09:12  ++ File  A.ZIP", "07/04/91", "19910704", "19:09:12"},
      {"92.02.29  07:00:00  ++ File  A.ZIP", "02/29/92", "19920229", "07:00:00"},
      {"91-02-29  07:00:00  ++ File  A.ZIP", "02/29/91", "        ", "07:00:00"},
      {"91-13-04  07:00:00  ++ File  A.ZIP", "13/04/91", "        ", "07:00:00"},
      {"           9:05pm   ++ File  A.ZIP", "  /  /  ", "        ", " 9:05pm "},
  };
  for (const auto& c : cases) {
    // The header carries 91-07-04 and 19:09:12, so the cases with other values also prove that
    // date and time come from the file line, not from the header.
    const auto result = Read(LogProgram::kTelix, {Telix("Upload"), c.line});
    ASSERT_EQ(result.stored.size(), 1u) << "line: '" << c.line << "'";
    EXPECT_EQ(result.vars.MDATE, c.MDATE) << "line: '" << c.line << "'";
    EXPECT_EQ(result.stored[0].TDATE, c.TDATE) << "line: '" << c.line << "'";
    EXPECT_EQ(result.stored[0].MTIME, c.MTIME) << "line: '" << c.line << "'";
  }
}

// MDATE keeps the eight columns with their separators and blanks. The conversion to TDATE copes
// with one-digit months and days and with a blank in front: "7-4-91  " and " 7/4/91 " both give
// 19910704, while 30 February gives blanks.
TEST(QmodemReader, DateIsTakenAsItStands) {
  const DateCase cases[] = {
      {"19:09:12  07-04-91  ++ File  A.ZIP", "07-04-91", "19910704", "19:09:12"},
      {"19:09:12  7-4-91    ++ File  A.ZIP", "7-4-91  ", "19910704", "19:09:12"},
      {"19:09:12   7/4/91   ++ File  A.ZIP", " 7/4/91 ", "19910704", "19:09:12"},
      {"19:09:12  02-30-92  ++ File  A.ZIP", "02-30-92", "        ", "19:09:12"},
  };
  for (const auto& c : cases) {
    const auto result = Read(LogProgram::kQmodem, {Qmodem("Download"), c.line});
    ASSERT_EQ(result.stored.size(), 1u) << "line: '" << c.line << "'";
    EXPECT_EQ(result.vars.MDATE, c.MDATE) << "line: '" << c.line << "'";
    EXPECT_EQ(result.stored[0].TDATE, c.TDATE) << "line: '" << c.line << "'";
    EXPECT_EQ(result.stored[0].MTIME, c.MTIME) << "line: '" << c.line << "'";
  }
}

// The store callback must run before the cursor moves on, so a caller can tell which record a
// transfer came from. Positions count from 0: the header is 0, the file lines are 1 and 3, and "++
// Zmodem" at 2 stores nothing but keeps the run open.
TEST(TelixQmodemReaders, StoreWithTheCursorOnTheFileLine) {
  LinesCursor cursor(
      {Telix("Download"), Telix("++ File  A.ZIP"), Telix("++ Zmodem"), Telix("++ File  B.ZIP")});
  ReaderVars vars;
  std::vector<std::size_t> positions;
  ReadQmodemLog(cursor, vars, [&](const ReaderVars&) { positions.push_back(cursor.position()); });
  EXPECT_EQ(positions, (std::vector<std::size_t>{1, 3}));
  EXPECT_TRUE(cursor.Eof());
}

// Comparing the whole list of echoes makes a missing, extra or reordered transfer fail, and checks
// board, date, time, direction and name together.
TEST(TelixReader, DemoLog) {
  const auto result = Read(LogProgram::kTelix, LogLines("data/TELIX.USE"));
  const std::vector<std::string> expected = {
      "Harbor Lights BBS              09/02/91 19:03:48 Downloaded PKZ110.EXE",
      "Harbor Lights BBS              09/02/91 19:03:48 Downloaded LHA213.EXE",
      "Harbor Lights BBS              09/02/91 19:20:05 Uploaded TLXCFG.ZIP",
      "Cedar Hollow RBBS              09/02/91 19:31:02 Downloaded NEWS0902.TXT",
      "Northern Star BBS              09/03/91 21:15:47 Downloaded ARJ230.EXE",
      "Northern Star BBS              09/03/91 21:15:47 Downloaded TDRAW461.ZIP",
      "Northern Star BBS              09/03/91 21:40:31 Uploaded BBSLIST.ZIP",
      "Northern Star BBS              09/03/91 21:40:31 Uploaded QUOTES.ARC",
      "The Lighthouse                 10/11/91 20:04:40 Downloaded COMMO63.ZIP",
  };
  EXPECT_EQ(result.echoes, expected);
}

// The Qmodem counterpart, with the echo word "DownLoaded". Files that follow each other may share
// one time, as NEWS0902.TXT and LHA213.EXE do, so a repeated time does not mean a transfer was
// stored twice.
TEST(QmodemReader, DemoLog) {
  const auto result = Read(LogProgram::kQmodem, LogLines("data/QMODEM.LOG"));
  const std::vector<std::string> expected = {
      "Harbor Lights BBS              09/02/91 19:03:48 DownLoaded PKZ110.EXE",
      "Harbor Lights BBS              09/02/91 19:20:05 Uploaded QMCFG.ZIP",
      "Cedar Hollow RBBS              09/02/91 19:31:02 DownLoaded NEWS0902.TXT",
      "Cedar Hollow RBBS              09/02/91 19:31:02 DownLoaded LHA213.EXE",
      "Northern Star BBS              09/03/91 21:15:47 DownLoaded ARJ230.EXE",
      "Northern Star BBS              09/03/91 21:15:47 DownLoaded TDRAW461.ZIP",
      "Northern Star BBS              09/03/91 21:40:31 Uploaded BBSLIST.ZIP",
      "The Lighthouse                 10/11/91 20:04:40 DownLoaded COMMO63.ZIP",
      "The Lighthouse                 10/11/91 20:04:40 DownLoaded VPIC46.ZIP",
  };
  EXPECT_EQ(result.echoes, expected);
}

}  // namespace
}  // namespace tallimar
