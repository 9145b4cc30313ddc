/*
 * Runs small Telemate logs through the reader and compares what reaches the store step. Most cases
 * go through Read, which collects the stored transfers, their echo lines and the variables left at
 * the end. The reader works by column: time in 1-8, date in 10-17, the event word from 20 and the
 * board name from 31, so the blanks in a test line matter as much as its words. The board carries
 * over from line to line, so the order of lines in a log decides whose transfer it is.
 */
#include "import/telemate_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_harness.h"

namespace tallimar {
namespace {

using testing::Board;
using testing::LogLines;
using testing::Read;
using testing::Stored;

const std::string kUnknown(kUnknownBoard);

// What the Telemate reader stores from a log of tests/fixtures/.
testing::ReadResult ReadFixture(const char* name) {
  // The qualifier is needed: a plain ReadFixture would find this one-argument function and look no
  // further.
  return testing::ReadFixture(LogProgram::kTelemate, name);
}

// A Telemate line from column 20 on, after a fixed time and date.
std::string Line(const std::string& from_column_20) {
  //      1234567890123456789
  return "19:04:05 07/04/91  " + from_column_20;
}

// Both transfers take their board from the one Connect line. The board has to be checked in the
// stored rows, because by the end of the log the variable is back at the unknown board.
TEST(TelemateReader, ConnectLineNamesTheBoardOfTheTransfersAfterIt) {
  const auto result = ReadFixture("telemate_connect_then_send.use");
  const std::vector<Stored> expected = {
      {Board("Harbor Lights BBS"), "MYPROG.ZIP", "U", "19910704", "19:04:05", "Uploaded"},
      {Board("Harbor Lights BBS"), "PKZ110.EXE", "D", "19910704", "19:09:12", "Downloaded"},
  };
  EXPECT_EQ(result.stored, expected);
  EXPECT_EQ(result.echoes, (std::vector<std::string>{
                               "Harbor Lights BBS              07/04/91 19:04:05 Uploaded "
                               "MYPROG.ZIP",
                               "Harbor Lights BBS              07/04/91 19:09:12 Downloaded "
                               "PKZ110.EXE",
                           }));
  EXPECT_EQ(result.vars.MBBS, kUnknown);  // the closing Online line
  EXPECT_TRUE(result.ended_at_eof);
}

// Covers both ways to be outside a connection: EARLY.ZIP is stored while the board still has its
// starting value, LATE.ARJ after it has been put back to that value.
TEST(TelemateReader, TransfersOutsideAConnectionBelongToTheUnknownBoard) {
  const auto result = ReadFixture("telemate_unknown_board.use");
  const std::vector<Stored> expected = {
      {kUnknown, "EARLY.ZIP", "U", "19910704", "08:15:00", "Uploaded"},
      {Board("Cedar Hollow RBBS"), "NEWS0704.TXT", "D", "19910704", "08:25:00", "Downloaded"},
      {kUnknown, "LATE.ARJ", "U", "19910704", "08:31:00", "Uploaded"},
  };
  EXPECT_EQ(result.stored, expected);
}

// The record after a Connect line meets only the Send and Receive tests.
TEST(TelemateReader, LineAfterAConnectLineIsNotSeenAsConnectOrOnline) {
  // The second Connect line directly follows the first and is passed over, so GAME.ZIP still goes
  // to First Board.
  EXPECT_EQ(ReadFixture("telemate_two_connects.use").stored,
            (std::vector<Stored>{
                {Board("First Board"), "GAME.ZIP", "D", "19910704", "21:05:00", "Downloaded"}}));
  // An Online line in that same place does not reset the board, so KEEP.ZIP keeps Northern Star
  // BBS.
  EXPECT_EQ(ReadFixture("telemate_online_after_connect.use").stored,
            (std::vector<Stored>{{Board("Northern Star BBS"), "KEEP.ZIP", "U", "19910704",
                                  "22:03:00", "Uploaded"}}));
}

// With no record after the Connect line there is nothing to test for a transfer, yet the board
// name has already been taken and stays in the variables.
TEST(TelemateReader, ConnectLineAsLastRecordStoresNothing) {
  const auto result = ReadFixture("telemate_connect_last.use");
  EXPECT_EQ(
      result.stored,
      (std::vector<Stored>{{kUnknown, "FIRST.ZIP", "D", "19910704", "23:00:00", "Downloaded"}}));
  EXPECT_EQ(result.vars.MBBS, Board("Last Line BBS"));
  EXPECT_TRUE(result.ended_at_eof);
}

// "Connect to" fills columns 20-29 and column 30 is skipped. The second blank, in column 31,
// therefore becomes the first character of the name, which is cut after 30 characters.
TEST(TelemateReader, BoardNameIsColumns31To60AsTheyStand) {
  //                           1234567890123456789012345678901234567890123456789012345678901234
  const auto result = Read(
      LogProgram::kTelemate,
      {"19:00:00 07/04/91  Connect to  A very long board name that runs on", Line("Send   X.ZIP")});
  ASSERT_EQ(result.stored.size(), 1u);
  EXPECT_EQ(result.stored[0].MBBS, " A very long board name that r");
}

struct WordCase {
  std::string line;
  const char* MUPDWN;  // "" when the line is no transfer
};

// The match is on case and on the leading letters from column 20: four for Send, seven for
// Receive. Hence "Sending" and "Receiver" count, while "Receiv " or a word moved one column to
// either side does not.
TEST(TelemateReader, RecognisesSendAndReceiveOnTheirOwnColumnsOnly) {
  const WordCase cases[] = {
      {Line("Send   X.ZIP"), "U"},
      {Line("Sending X.ZIP"), "U"},
      {Line("Receive   X.ZIP"), "D"},
      {Line("Receiver  X.ZIP"), "D"},
      {Line("SEND   X.ZIP"), ""},
      {Line("send   X.ZIP"), ""},
      {Line("RECEIVE   X.ZIP"), ""},
      {Line("Receiv    X.ZIP"), ""},
      {Line(" Send  X.ZIP"), ""},
      {"19:04:05 07/04/91 Send    X.ZIP", ""},
      {Line("Sen"), ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto result = Read(LogProgram::kTelemate, {c.line});
    const std::string direction = result.stored.empty() ? "" : result.stored[0].MUPDWN;
    EXPECT_EQ(direction, c.MUPDWN) << "line: '" << c.line << "'";
    EXPECT_LE(result.stored.size(), 1u);
  }
}

struct FileNameCase {
  std::string line;
  const char* MFLE;
};

// The name starts in column 27 for Send and column 30 for Receive, and the first "." is searched
// from column 1 of the whole line. In "Receive.. X.ZIP" that is column 27, before the start, so
// the name part is empty and the result is "." plus columns 28-30, giving ".. X".
TEST(TelemateReader, FileNameRunsToTheFirstDotAndTakesThreeCharactersAfterIt) {
  const FileNameCase cases[] = {
      {Line("Send   MYPROG.ZIP   12,045 bytes  228 cps"), "MYPROG.ZIP"},
      {Line("Receive   PKZ110.EXE  155,632 bytes"), "PKZ110.EXE"},
      {Line(R"(Send   C:\UP\MYPROG.ZIP)"), R"(C:\UP\MYPROG.ZIP)"},
      {Line("Sending MYPROG.ZIP"), " MYPROG.ZIP"},  // the name starts in column 27 regardless
      {Line("Received: A.ZIP"), "A.ZIP"},
      // A short extension brings what follows it, the blank fill included.
      {Line("Send   README.1   42 bytes"), "README.1  "},
      {Line("Send   READ.ME, 1,234 bytes"), "READ.ME,"},
      {Line("Receive   NAME."), "NAME.   "},
      {Line("Send   MY.PROG.ZIP"), "MY.PRO"},
      // A "." at or before the start column leaves the name part empty.
      {Line("Send   .PROFILE"), ".PRO"},
      {Line("Receive.. X.ZIP"), ".. X"},
      {"19.04.05 07/04/91  Send   MYPROG.ZIP", ".04."},
      // No "." at all: the extension is columns 1-3.
      {Line("Send   NOEXT"), ".19:"},
  };
  for (const auto& c : cases) {
    const auto result = Read(LogProgram::kTelemate, {c.line});
    ASSERT_EQ(result.stored.size(), 1u) << "line: '" << c.line << "'";
    EXPECT_EQ(result.stored[0].MFLE, c.MFLE) << "line: '" << c.line << "'";
  }
}

struct DateCase {
  const char* time;  // columns 1-8
  const char* date;  // columns 10-17
  // The date text after any zero was added; TDATE is the converted date as YYYYMMDD, or eight
  // blanks when it does not convert.
  const char* MDATE;
  const char* TDATE;
};

// Trailing blanks are dropped before the length is judged, and anything under eight characters
// gets a single "0". So "7/4/91  " becomes "07/4/91", and an all-blank date becomes just "0".
TEST(TelemateReader, ShortDateGetsOneZeroInFrontAndTimeIsTakenUnchanged) {
  const DateCase cases[] = {
      {"19:04:05", "07/04/91", "07/04/91", "19910704"},
      {"19:04:05", "7/04/91 ", "07/04/91", "19910704"},
      {"19:04:05", "7/4/91  ", "07/4/91", "19910704"},
      {"19:04:05", "7-4-91  ", "07-4-91", "19910704"},
      {"19:04:05", " 7/04/91", " 7/04/91", "19910704"},  // eight characters: unchanged
      {"19:04:05", " 7/4/91 ", "0 7/4/91", "        "},  // the "0" is read as the month
      {"19:04:05", "        ", "0", "        "},
      {"19:04:05", "13/01/91", "13/01/91", "        "},
      {"19:04:05", "02/29/92", "02/29/92", "19920229"},
      {"19:04:05", "2/29/91 ", "02/29/91", "        "},
      {" 9:05:03", "12/31/99", "12/31/99", "19991231"},
      {"9:05pm  ", "12/31/99", "12/31/99", "19991231"},
  };
  for (const auto& c : cases) {
    // Time and date must be exactly eight characters in each case: 8 + 1 + 8 + 2 puts "Send" in
    // column 20, and a shorter entry would shift it so that no transfer is found.
    const std::string line = std::string(c.time) + " " + c.date + "  Send   X.ZIP";
    const auto result = Read(LogProgram::kTelemate, {line});
    ASSERT_EQ(result.stored.size(), 1u) << "line: '" << line << "'";
    EXPECT_EQ(result.vars.MDATE, c.MDATE) << "line: '" << line << "'";
    EXPECT_EQ(result.stored[0].TDATE, c.TDATE) << "line: '" << line << "'";
    EXPECT_EQ(result.stored[0].MTIME, c.time) << "line: '" << line << "'";
  }
}

TEST(TelemateReader, UnconvertibleDateIsStoredBlankAndEchoedBlank) {
  const auto result = Read(LogProgram::kTelemate, {"19:04:05 13/45/91  Receive   BAD.ZIP"});
  ASSERT_EQ(result.stored.size(), 1u);
  EXPECT_EQ(result.stored[0].TDATE, "        ");
  // Of the three blanks before the first slash, one is the joiner and two belong to the blank
  // date.
  EXPECT_EQ(result.echoes[0], kUnknown + "   /  /   19:04:05 Downloaded BAD.ZIP");
}

// "Send" ends in column 23, so a width of 22 leaves "Sen" and no transfer. At 23 the word matches
// but the file name is gone, and the missing "." gives the extension from columns 1-3.
TEST(TelemateReader, LinesAreReadAtTheFieldWidth) {
  const std::string line = Line("Send   X.ZIP");
  EXPECT_TRUE(Read(LogProgram::kTelemate, {line}, 22).stored.empty());  // cut inside "Send"
  const auto cut = Read(LogProgram::kTelemate, {line}, 23);  // cut after "Send": no "." left
  ASSERT_EQ(cut.stored.size(), 1u);
  EXPECT_EQ(cut.stored[0].MFLE, ".19:");
}

// Positions count from 0: the Send line is at 1 and the Receive line at 2, yet the store step sees
// 2 and 3. A store step that read the cursor's current line would get the line after the transfer.
TEST(TelemateReader, StoresAfterMovingPastTheTransferLine) {
  LinesCursor cursor({"", Line("Send   A.ZIP"), Line("Receive   B.ZIP"), ""});
  ReaderVars vars;
  std::vector<std::size_t> positions;
  ReadTelemateLog(cursor, vars, [&](const ReaderVars&) { positions.push_back(cursor.position()); });
  EXPECT_EQ(positions, (std::vector<std::size_t>{2, 3}));
  EXPECT_TRUE(cursor.Eof());
  EXPECT_FALSE(vars.FLE);
}

// The echo lines check board, date, time, direction and file name in one comparison, in log order.
// A change to data/TM.USE has to be matched here and in the transfer count of log_reader_test.cc.
TEST(TelemateReader, DemoLog) {
  const auto result = Read(LogProgram::kTelemate, LogLines("data/TM.USE"));
  const std::vector<std::string> expected = {
      "Harbor Lights BBS              09/02/91 19:03:48 Downloaded PKZ110.EXE",
      "Harbor Lights BBS              09/02/91 19:14:20 Downloaded LHA213.EXE",
      "Harbor Lights BBS              09/02/91 19:20:05 Uploaded TMCFG.ZIP",
      "Cedar Hollow RBBS              09/02/91 19:31:02 Downloaded NEWS0902.TXT",
      "Cedar Hollow RBBS              09/02/91 19:36:44 Uploaded QUOTES.ARC",
      "Northern Star BBS              09/03/91 21:15:47 Downloaded ARJ230.EXE",
      "Northern Star BBS              09/03/91 21:29:13 Downloaded TDRAW461.ZIP",
      "Harbor Lights BBS              09/03/91 21:50:31 Uploaded BBSLIST.ZIP",
      "Harbor Lights BBS              09/03/91 21:55:00 Downloaded DSZ0920.ZIP",
      "The Lighthouse                 10/11/91 20:04:40 Downloaded COMMO63.ZIP",
      "The Lighthouse                 10/11/91 20:07:12 Uploaded MYSTUFF.LZH",
      "The Lighthouse                 10/11/91 20:09:59 Downloaded VPIC46.ZIP",
  };
  EXPECT_EQ(result.echoes, expected);
  EXPECT_EQ(result.vars.MDATE, "10/11/91");
}

}  // namespace
}  // namespace tallimar
