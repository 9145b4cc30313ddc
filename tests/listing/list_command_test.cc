/*
 * Runs the List command from typed keys to its results: the report file's bytes, the printer's
 * stream, or the browse on screen. Each test writes a transfer table, passes the whole key script
 * to Run, and then checks the files, the tones and the recorded screens. The larger table is built
 * from a text fixture and stored out of order, so the expected report comes out only if the
 * listing follows the index. Tones and screens accumulate in the fixture, so a test that runs the
 * command more than once has to allow for earlier runs.
 */
#include "listing/list_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "listing/paged_listing.h"
#include "listing_fixture.h"
#include "platform/printer.h"
#include "support/screen_expect.h"

namespace tallimar {
namespace {

using testing::ListingFixture;
using testing::StoredTransfer;
using testing::TextAt;

// Gives the path of the fixture, not its contents; ReadAll does the reading.
std::string FixtureText(const std::string& name) {
  return testing::DataDir::SourceDir() + "/tests/fixtures/" + name;
}

// Binary mode keeps CR LF, form feed and the 0x1A end byte as they are on disk. A file that cannot
// be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fills or cuts the board name to 30 characters so that the date starts at the same offset in each
// key. Letter case is folded and the time is left out, so "abc bbs" and "ABC BBS" on one date have
// equal keys.
std::string Key(const StoredTransfer& t) {
  std::string bbs = t.BBS;
  bbs.resize(30, ' ');
  for (char& c : bbs) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return bbs + t.DATE.Dtos();
}

// The fixture transfers (BBS|FLE|UPDWN|YYYYMMDD|TIME a line, in key order) as the table stores
// them: in the reverse of key order (equal keys keeping their order), with deleted records
// between them.
std::vector<StoredTransfer> FixtureTable() {
  std::vector<StoredTransfer> rows;
  std::istringstream in(ReadAll(FixtureText("listing_transfers.txt")));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    size_t start = 0;
    // Pushes the text before each bar; the text after the last bar is added below, so an empty
    // TIME still counts as a field. A line needs at least four bars, because f[0] to f[4] are read
    // unchecked.
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
      f.push_back(line.substr(start, bar - start));
    }
    f.push_back(line.substr(start));
    rows.push_back({f[0], f[1], f[2], Date::FromDtos(f[3]), f[4]});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return Key(a) > Key(b); });
  std::vector<StoredTransfer> stored;
  for (size_t i = 0; i < rows.size(); ++i) {
    stored.push_back(rows[i]);
    // Rows 0, 25, 50 and so on are followed by a deleted record with the same board and date. Its
    // key falls among the live ones, so a listing that failed to skip it would print GONE.ZIP.
    if (i % 25 == 0) {
      stored.push_back({rows[i].BBS, "GONE.ZIP", "D", rows[i].DATE, "00:00:00", true});
    }
  }
  return stored;
}

// Points the printer setting at a file of the data directory while it lives.
class PrinterFile {
 public:
  // Only sets the variable and does not create the file, so Exists tells whether anything was
  // printed.
  explicit PrinterFile(const testing::DataDir& dir) : path_((dir.path() / "LPT.OUT").string()) {
    setenv(Printer::kEnvironmentVariable, path_.c_str(), 1);
  }
  ~PrinterFile() { unsetenv(Printer::kEnvironmentVariable); }
  bool Exists() const { return std::filesystem::exists(path_); }
  std::string Read() const { return ReadAll(path_); }

 private:
  std::string path_;
};

class PrtlstTest : public ::testing::Test, public ListingFixture {
 protected:
  // Runs the List command with `keys`; the command ends by returning, not by running out of keys.
  void Run(const std::string& keys) {
    hp_.Type(keys);
    PRTLST(session_);
    EXPECT_EQ(hp_.keys().remaining(), 0u);
    EXPECT_EQ(hp_.keys().exhausted_waits(), 0);
    EXPECT_FALSE(hp_.platform().store().IsOpen()) << "the tables are left open";
  }
  // Compares the complete list of recorded tones, so an error notice or the tones of an earlier
  // run would fail it.
  void ExpectCompletion() {
    EXPECT_EQ(hp_.tones().Frequencies(), (std::vector<double>{800, 900}));
    for (const auto& t : hp_.tones().tones()) EXPECT_EQ(t.ticks, 1);
    // The last recorded screen is the one at the final wait, so the message must be up before the
    // closing Enter is taken.
    EXPECT_TRUE(TextAt(shots_.back().AsScreen(), 24, 12,
                       " Report is conplete....  Press Enter to Return to Menu  ",
                       session_.colours.ERRCOLOR, ColourEntry::kStandard));
    EXPECT_EQ(std::string(kCompletionMessage),
              " Report is conplete....  Press Enter to Return to Menu  ");
    EXPECT_EQ(hp_.screen().colour(), session_.colours.ERRCOLOR);
  }
  // A report or the printer's LPT.OUT would appear in this directory and fail the name check.
  void ExpectNothingWritten() {
    EXPECT_TRUE(hp_.tones().tones().empty());
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "FLDWN.DBF" || name == "BBUPDTE.DBF" || name == "FLDWN.SID" ||
                  name == "FLDWN.SIX")
          << "unexpected file " << name;
    }
  }
};

const std::string kReportFixture = "listing_report.lst";

TEST_F(PrtlstTest, ReportFileOfTheTableMatchesTheFixture) {
  WriteTable(FixtureTable());
  Run("freport{Enter}lst{Enter}{Enter}");
  const std::string expected = ReadAll(FixtureText(kReportFixture));
  EXPECT_TRUE(dir_.Read("REPORT.LST") == expected) << "the report differs from " << kReportFixture;
  ExpectCompletion();
}

TEST_F(PrtlstTest, SmallTableByteForByte) {
  WriteTable({
      {"ZED BBS", "LAST.ZIP", "U", Date::FromYmd(1992, 1, 2), "10:00:00"},
      {"abc bbs", "SECOND.ZIP", "D", Date::FromYmd(1992, 1, 3), "09:00:00"},
      {"ABC BBS", "FIRST.ZIP", " ", Date::FromYmd(1992, 1, 1), "08:00:00"},
  });
  // The Enters end the name, accept an empty extension and answer the completion message.
  Run("fsmall{Enter}{Enter}{Enter}");
  const std::string pad23(23, ' '), lead(32, ' ');
  // The two spellings of ABC BBS sort together by date, yet each opens its own group. The blank
  // UPDWN goes in the downloads column: 32 + 8 + 1 + 8 + 1 + 13 puts FIRST.ZIP at column 63.
  const std::string expected =
      "\r\nPAGE 1\r\n\r\n"
      "BBS Name                        Date     Time     Uploads      Downloads\r\n" +
      std::string(75, '=') + "\r\nABC BBS" + pad23 + "\r\n" + lead +
      "01/01/92 08:00:00              FIRST.ZIP   \r\n\r\nabc bbs" + pad23 + "\r\n" + lead +
      "01/03/92 09:00:00              SECOND.ZIP  \r\n\r\nZED BBS" + pad23 + "\r\n" + lead +
      "01/02/92 10:00:00 LAST.ZIP    \r\n\f\x1A";
  EXPECT_FALSE(dir_.Exists("SMALL.")) << "the name ends without its dot on disk";
  EXPECT_EQ(dir_.Read("SMALL"), expected);
  ExpectCompletion();
}

TEST_F(PrtlstTest, PrinterReceivesTheListingWithoutTheEndOfFileByte) {
  PrinterFile printer(dir_);
  WriteTable(FixtureTable());
  Run("p{Enter}");
  std::string expected = ReadAll(FixtureText(kReportFixture));
  expected.pop_back();
  EXPECT_TRUE(printer.Read() == expected) << "the printout differs from " << kReportFixture;
  ExpectCompletion();
}

TEST_F(PrtlstTest, EmptyTable) {
  WriteTable({{"GONE", "X.ZIP", "D", Date::FromYmd(1992, 1, 1), "", true}});
  Run("fempty{Enter}txt{Enter}{Enter}");
  EXPECT_EQ(dir_.Read("EMPTY.TXT"), "\r\n\f\x1A");
  ExpectCompletion();

  // Without this the second check would see 800, 900, 800, 900.
  hp_.tones().Clear();
  PrinterFile printer(dir_);
  Run("p{Enter}");
  EXPECT_EQ(printer.Read(), "\r\n\f");
  ExpectCompletion();
}

TEST_F(PrtlstTest, ExistingFileSentToThePrinterStaysUntouched) {
  PrinterFile printer(dir_);
  WriteTable(FixtureTable());
  dir_.Write("OLD.TXT", "keep me");
  Run("fold{Enter}txt{Enter}s{Enter}");
  EXPECT_EQ(dir_.Read("OLD.TXT"), "keep me");
  std::string expected = ReadAll(FixtureText(kReportFixture));
  expected.pop_back();
  EXPECT_TRUE(printer.Read() == expected);
  ExpectCompletion();
}

TEST_F(PrtlstTest, ExistingFileOverwritten) {
  WriteTable(FixtureTable());
  // Far longer than the report, so old bytes would remain at the end if the file were not
  // truncated.
  dir_.Write("old.txt", std::string(100000, 'x'));
  Run("fold{Enter}txt{Enter}o{Enter}");
  EXPECT_TRUE(dir_.Read("old.txt") == ReadAll(FixtureText(kReportFixture)));
  EXPECT_FALSE(dir_.Exists("OLD.TXT"));
  ExpectCompletion();
}

// Every way the dialog ends without a listing: nothing is written, no tone, no final wait.
TEST_F(PrtlstTest, EscInTheDialogWritesNothing) {
  PrinterFile printer(dir_);
  WriteTable(FixtureTable());
  // With the last two scripts the dialog still answers 3 and the name "ABC.", so only the last
  // key, Esc, tells the command to write nothing.
  for (const char* keys : {"{Esc}", "{Down}{Esc}", "fabc{Enter}{Esc}", "fabc{Enter}lst{Esc}"}) {
    SCOPED_TRACE(keys);
    Run(keys);
    ExpectNothingWritten();
    EXPECT_FALSE(printer.Exists());
  }
}

TEST_F(PrtlstTest, ScreenDestinationBrowsesUntilEsc) {
  WriteTable(FixtureTable());
  for (const char* keys :
       {"{Enter}{PgDn}{Esc}", "f{Esc}s{Esc}", "f{Enter}{Enter}{Down}{Enter}{Esc}"}) {
    SCOPED_TRACE(keys);
    // Otherwise the search below could find the browse of an earlier script.
    shots_.clear();
    Run(keys);
    ExpectNothingWritten();
    // The browse showed the first transfers in key order.
    const auto browse = std::find_if(shots_.begin(), shots_.end(), [](const auto& shot) {
      return shot.Row(1).find("BBS Name") == 2;
    });
    ASSERT_NE(browse, shots_.end());
    EXPECT_EQ(browse->Row(3, 2, 30), "ABC BBS" + std::string(23, ' '));
    EXPECT_EQ(browse->Row(3, 52, 6), "A0.ARJ");
  }
}

// The listing reads the keyboard every 30 ms; the clock moves on 1/64 s at each of its looks (one
// a transfer), so the fifth read after the first comes after 10 transfers.
TEST_F(PrtlstTest, EscDuringTheListingEndsItAsAfterTheLast) {
  WriteTable(FixtureTable());
  // 1/64 s is 15.625 ms, so two looks make 31.25 ms and pass the 30 ms limit.
  hp_.clock().AdvanceOnEachReading(1.0 / 64);
  Run("fpart{Enter}{Enter}{Polls:5}{Esc}{Enter}");
  const std::string report = dir_.Read("PART");
  const std::string full = ReadAll(FixtureText(kReportFixture));
  ASSERT_GE(report.size(), 4u);
  EXPECT_EQ(report.substr(report.size() - 4), "\r\n\f\x1A");
  const std::string body = report.substr(0, report.size() - 4);
  EXPECT_EQ(full.compare(0, body.size(), body), 0);
  // Each transfer line has two slashes, both in its date.
  EXPECT_EQ(std::count(body.begin(), body.end(), '/'), 2 * 10);
  ExpectCompletion();
}

}  // namespace
}  // namespace tallimar
