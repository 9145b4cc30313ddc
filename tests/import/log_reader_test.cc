#include "import/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "reader_harness.h"

namespace tallimar {
namespace {

using testing::LogLines;
using testing::Read;

struct DemoLog {
  LogProgram program;
  const char* path;
  std::size_t transfers;
};

const DemoLog kDemoLogs[] = {
    {LogProgram::kTelemate, "data/TM.USE", 12},
    {LogProgram::kTelix, "data/TELIX.USE", 9},
    {LogProgram::kQmodem, "data/QMODEM.LOG", 9},
};

// A log cut after any line stores the transfers of the lines before the cut, in the same order,
// and the reader always ends at the end of the table.
TEST(LogReaders, EveryCutOfADemoLogStoresAPrefixOfItsTransfers) {
  for (const auto& demo : kDemoLogs) {
    const std::vector<std::string> lines = LogLines(demo.path);
    const auto whole = Read(demo.program, lines);
    ASSERT_EQ(whole.stored.size(), demo.transfers) << demo.path;
    std::size_t previous = 0;
    for (std::size_t cut = 0; cut <= lines.size(); ++cut) {
      const auto part =
          Read(demo.program, std::vector<std::string>(lines.begin(), lines.begin() + cut));
      ASSERT_TRUE(part.ended_at_eof) << demo.path << " cut after " << cut;
      ASSERT_GE(part.stored.size(), previous) << demo.path << " cut after " << cut;
      ASSERT_LE(part.stored.size(), whole.stored.size());
      EXPECT_TRUE(std::equal(part.stored.begin(), part.stored.end(), whole.stored.begin()))
          << demo.path << " cut after " << cut;
      previous = part.stored.size();
    }
  }
}

// Lines assembled from the words every reader looks for, at and around their columns, in tables
// of any width: no reader reads outside a line, stores more than once per line, or stops before
// the end.
TEST(LogReaders, ArbitraryLinesAtAnyWidth) {
  const char* const kPieces[] = {"Online",   "Connect",  "Connected", "Send", "Receive",
                                 "Upload",   "Download", "++",        "File", "++ File ",
                                 ".",        "\\",       ":",         " ",    "   ",
                                 "07/04/91", "19:04:05", "X.ZIP",     "\t",   "\x1a"};
  std::mt19937 random(20240601);
  std::size_t transfers = 0;
  for (int round = 0; round < 1000; ++round) {
    std::vector<std::string> lines(random() % 12);
    for (auto& line : lines) {
      // Most lines start where the words of one of the logs begin.
      const char* const kStarts[] = {"19:04:05 07/04/91  ", "91-07-04  19:09:12  ", "", " "};
      line = kStarts[random() % std::size(kStarts)];
      const int pieces = random() % 10;
      for (int i = 0; i < pieces; ++i) line += kPieces[random() % std::size(kPieces)];
    }
    const std::size_t width = random() % 2 ? LinesCursor::kDefaultWidth : 1 + random() % 70;
    for (auto program : {LogProgram::kTelemate, LogProgram::kTelix, LogProgram::kQmodem}) {
      const auto result = Read(program, lines, width);
      EXPECT_TRUE(result.ended_at_eof);
      EXPECT_LE(result.stored.size(), lines.size());
      transfers += result.stored.size();
      for (const auto& s : result.stored) {
        EXPECT_TRUE(s.MUPDWN == "U" || s.MUPDWN == "D");
        EXPECT_LE(s.MBBS.size(), 30u);
        EXPECT_LE(s.MTIME.size(), 8u);
      }
    }
  }
  EXPECT_GT(transfers, 50u);  // the lines do reach the transfer rules
}

// Every reader stores a two-digit year in 1980-2079: a log written in 2003, or today by a
// communication program in a DOS emulator, keeps its century, and sorts after 1999.
TEST(LogReaders, TwoDigitYearsAfter1999KeepTheirCentury) {
  struct Case {
    LogProgram program;
    const char* name;
    std::vector<std::string> lines;  // a connection line, then one download
    const char* TDATE;
  };
  const Case cases[] = {
      {LogProgram::kTelemate,
       "Telemate 2003",
       {"19:04:05 06/15/03  Connect to BOARD", "19:05:00 06/15/03  Receive   A.ZIP"},
       "20030615"},
      {LogProgram::kTelemate,
       "Telemate 2026",
       {"19:04:05 12/19/26  Connect to BOARD", "19:05:00 12/19/26  Receive   A.ZIP"},
       "20261219"},
      {LogProgram::kTelemate,
       "Telemate 1980",
       {"19:04:05 01/02/80  Connect to BOARD", "19:05:00 01/02/80  Receive   A.ZIP"},
       "19800102"},
      {LogProgram::kTelix,
       "Telix 2003",
       {"03-06-15  19:09:12  Connected  2400  BOARD", "03-06-15  19:09:12  Download",
        R"(03-06-15  19:09:12  ++ File  C:\DL\A.ZIP)"},
       "20030615"},
      {LogProgram::kQmodem,
       "Qmodem 2026",
       {"19:09:12  12-19-26  Connected  2400  BOARD", "19:09:12  12-19-26  Download",
        R"(19:09:12  12-19-26  ++ File  C:\DL\A.ZIP)"},
       "20261219"},
  };
  for (const Case& c : cases) {
    const auto result = Read(c.program, c.lines);
    ASSERT_EQ(result.stored.size(), 1u) << c.name;
    EXPECT_EQ(result.stored[0].TDATE, c.TDATE) << c.name;
  }
}

}  // namespace
}  // namespace tallimar
