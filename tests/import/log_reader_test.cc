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

}  // namespace
}  // namespace tallimar
