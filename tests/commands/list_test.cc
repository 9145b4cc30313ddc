#include "commands/list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "errors/failure_handlers.h"
#include "listing/paged_listing.h"
#include "listing/listing_fixture.h"
#include "output/printer.h"
#include "records/dbf_table.h"
#include "support/screen_expect.h"
#include "support/text.h"

namespace tallimar {
namespace {

using testing::ListingFixture;
using testing::TableRows;
using testing::TextAt;
using testing::TransferKey;

std::string FixtureText(const std::string& name) { return testing::FixturePath(name).string(); }

// The fixture transfers (BBS|FLE|UPDWN|YYYYMMDD|TIME a line, in key order) as the table stores
// them: in the reverse of key order (equal keys keeping their order), with deleted records
// between them.
TableRows FixtureTable() {
  std::vector<Transfer> rows = testing::TransfersOfText(FixtureText("listing_transfers.txt"));
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return TransferKey(a) > TransferKey(b); });
  TableRows stored;
  for (size_t i = 0; i < rows.size(); ++i) {
    stored.transfers.push_back(rows[i]);
    if (i % 25 == 0) {
      stored.transfers.push_back({rows[i].BBS, "GONE.ZIP", "D", rows[i].DATE, "00:00:00"});
      stored.deleted.insert(static_cast<uint32_t>(stored.transfers.size()));
    }
  }
  return stored;
}

// Points the printer setting at a file of the data directory while it lives.
class PrinterFile {
 public:
  explicit PrinterFile(const testing::DataDir& dir) : path_((dir.path() / "LPT.OUT").string()) {
    setenv(Printer::kEnvironmentVariable, path_.c_str(), 1);
  }
  ~PrinterFile() { unsetenv(Printer::kEnvironmentVariable); }
  bool Exists() const { return std::filesystem::exists(path_); }
  std::string Read() const { return testing::ReadFile(path_); }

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
  void ExpectCompletion() {
    EXPECT_EQ(hp_.tones().Frequencies(), (std::vector<double>{800, 900}));
    for (const auto& t : hp_.tones().tones()) EXPECT_EQ(t.ticks, 1);
    EXPECT_TRUE(TextAt(shots_.back().AsScreen(), 24, 12,
                       " Report is conplete....  Press Enter to Return to Menu  ",
                       session_.colours.ERRCOLOR, ColourEntry::kStandard));
    EXPECT_EQ(std::string(kCompletionMessage),
              " Report is conplete....  Press Enter to Return to Menu  ");
    EXPECT_EQ(hp_.screen().colour(), session_.colours.ERRCOLOR);
  }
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
  const std::string expected = testing::ReadFile(FixtureText(kReportFixture));
  EXPECT_TRUE(dir_.Read("REPORT.LST") == expected) << "the report differs from " << kReportFixture;
  ExpectCompletion();
}

TEST_F(PrtlstTest, SmallTableByteForByte) {
  WriteTable({{
                  {"ZED BBS", "LAST.ZIP", "U", Date::FromYmd(1992, 1, 2), "10:00:00"},
                  {"abc bbs", "SECOND.ZIP", "D", Date::FromYmd(1992, 1, 3), "09:00:00"},
                  {"ABC BBS", "FIRST.ZIP", " ", Date::FromYmd(1992, 1, 1), "08:00:00"},
              },
              {}});
  Run("fsmall{Enter}{Enter}{Enter}");
  const std::string pad23(23, ' '), lead(32, ' ');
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
  std::string expected = testing::ReadFile(FixtureText(kReportFixture));
  expected.pop_back();
  EXPECT_TRUE(printer.Read() == expected) << "the printout differs from " << kReportFixture;
  ExpectCompletion();
}

TEST_F(PrtlstTest, EmptyTable) {
  WriteTable({{{"GONE", "X.ZIP", "D", Date::FromYmd(1992, 1, 1), ""}}, {1}});
  Run("fempty{Enter}txt{Enter}{Enter}");
  EXPECT_EQ(dir_.Read("EMPTY.TXT"), "\r\n\f\x1A");
  ExpectCompletion();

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
  std::string expected = testing::ReadFile(FixtureText(kReportFixture));
  expected.pop_back();
  EXPECT_TRUE(printer.Read() == expected);
  ExpectCompletion();
}

TEST_F(PrtlstTest, ExistingFileOverwritten) {
  WriteTable(FixtureTable());
  dir_.Write("old.txt", std::string(100000, 'x'));
  Run("fold{Enter}txt{Enter}o{Enter}");
  EXPECT_TRUE(dir_.Read("old.txt") == testing::ReadFile(FixtureText(kReportFixture)));
  EXPECT_FALSE(dir_.Exists("OLD.TXT"));
  ExpectCompletion();
}

// List, File, FLDWN.SID, and the key that would have chosen Overwrite: the name is refused with
// a notice (which takes the key), the entry comes back, and the listing goes to the name typed
// next. Every stored transfer is still there.
TEST_F(PrtlstTest, TheTransferTableIsNeverAReportFile) {
  WriteTable(FixtureTable());
  const std::string table = dir_.Read("FLDWN.SID");
  Run("ffldwn{Enter}sid{Enter}o{Home}{Ctrl-Y}report{Enter}{Ctrl-Y}txt{Enter}{Enter}");
  EXPECT_EQ(dir_.Read("FLDWN.SID"), table);
  EXPECT_TRUE(dir_.Read("REPORT.TXT") == testing::ReadFile(FixtureText(kReportFixture)));
  EXPECT_EQ(Notices(), 1);
}

// A table that another program holds is never listed as if it were empty: the notice that it
// is in use (which takes the next key), and no report file or printer output at all.
TEST_F(PrtlstTest, ATableHeldByAnotherProgramIsNotListed) {
  PrinterFile printer(dir_);
  WriteTable(FixtureTable());
  int err = 0;
  const auto held = DbfTable::Open((dir_.path() / "FLDWN.SID").string(), &err);
  ASSERT_TRUE(held);                        // a lock of its own, as another program's
  FailureScreens handlers(hp_.platform());  // with the open handler's shortcut for a refusal
  hp_.platform().failures().SetHandlers(&handlers);
  for (const char* keys : {"freport{Enter}txt{Enter}{Enter}", "p{Enter}"}) {
    SCOPED_TRACE(keys);
    shots_.clear();
    hp_.Type(keys);
    PRTLST(session_);
    EXPECT_FALSE(hp_.platform().store().IsOpen());
    ASSERT_FALSE(shots_.empty());
    EXPECT_TRUE(TextAt(shots_[0].AsScreen(), 13, 29, " ERROR FILE FLDWN.SID "))
        << shots_[0].Row(13);
    EXPECT_TRUE(TextAt(shots_[0].AsScreen(), 14, 26, " IN USE BY ANOTHER PROGRAM "))
        << shots_[0].Row(14);
    EXPECT_EQ(shots_.size(), 1u);  // the notice's wait only: no dialog, no completion message
    EXPECT_FALSE(dir_.Exists("REPORT.TXT"));
    EXPECT_FALSE(printer.Exists());
    while (hp_.keys().remaining() > 0) hp_.keyboard().Wait();
  }
  hp_.platform().failures().SetHandlers(nullptr);
}

// The printer setting for the test's life: a print command, or none at all (no lp or lpr on
// PATH either), and the environment as it was afterwards.
class PrinterSetting {
 public:
  explicit PrinterSetting(const std::string& setting, const std::string& path = "") {
    for (const char* name : {Printer::kEnvironmentVariable, "PATH"}) {
      const char* value = std::getenv(name);
      saved_.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
    }
    if (setting.empty()) {
      unsetenv(Printer::kEnvironmentVariable);
    } else {
      setenv(Printer::kEnvironmentVariable, setting.c_str(), 1);
    }
    if (!path.empty()) setenv("PATH", path.c_str(), 1);
  }
  ~PrinterSetting() {
    const char* names[] = {Printer::kEnvironmentVariable, "PATH"};
    for (size_t i = 0; i < 2; ++i) {
      if (saved_[i]) {
        setenv(names[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(names[i]);
      }
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

// A print command that fails (lp without a printer set up) is a printer failure, not a listing
// that passes for printed: "printer not ready" on row 0 with the command's error line on row
// 24. Y once the printer is there sends the whole listing as one job; N ends the program
// without the completion message.
TEST_F(PrtlstTest, APrintCommandThatFailsIsReportedAndYPrintsTheWholeListing) {
  FailureScreens handlers(hp_.platform());
  hp_.platform().failures().SetHandlers(&handlers);
  WriteTable(FixtureTable());
  const std::string dir = dir_.path().string();
  const PrinterSetting lp("|cd '" + dir + "' && if [ -e ON ]; then cat > PRINTED; else " +
                          "echo 'lp: Error - No default destination.' >&2; exit 1; fi");
  std::string expected = testing::ReadFile(FixtureText(kReportFixture));
  expected.pop_back();  // the printer gets no end-of-file byte

  hp_.Type("p");
  hp_.keyboard().SetBeforeWait([&] {
    shots_.push_back(
        testing::Shot{hp_.screen().Save(), hp_.screen().cursor_visible(), hp_.screen().colour()});
    if (shots_.size() == 2) dir_.Write("ON", "");  // switched on while the message waits
  });
  hp_.Type("y{Enter}");
  PRTLST(session_);
  ASSERT_EQ(shots_.size(), 3u);  // the dialog, the failure, the completion message
  const testing::Shot& failure = shots_[1];
  EXPECT_TRUE(failure.Row(0).starts_with("Proc PRTLST line ")) << failure.Row(0);
  EXPECT_NE(failure.Row(0).find(", printer not ready"), std::string::npos) << failure.Row(0);
  EXPECT_TRUE(failure.Row(24).starts_with("lp: Error - No default destination.   "))
      << failure.Row(24);
  EXPECT_NE(shots_[2].Row(24).find("Report is conplete"), std::string::npos);
  EXPECT_EQ(shots_[2].Row(24).find("No default destination"), std::string::npos);
  EXPECT_TRUE(dir_.Read("PRINTED") == expected);
  hp_.keyboard().SetBeforeWait({});

  // N: the program ends with both texts on the screen, and nothing was printed.
  std::filesystem::remove(dir_.path() / "ON");
  std::filesystem::remove(dir_.path() / "PRINTED");
  hp_.Type("pn");
  EXPECT_THROW(PRTLST(session_), ProgramQuit);
  EXPECT_NE(hp_.screen().TextAt(0, 0).find(", printer not ready"), std::string::npos);
  EXPECT_TRUE(hp_.screen().TextAt(24, 0).starts_with("lp: Error - No default destination."));
  EXPECT_FALSE(dir_.Exists("PRINTED"));
  hp_.platform().store().CloseAll();
  hp_.platform().failures().SetHandlers(nullptr);
}

// Esc while a print command is still at work after it took the whole listing (a slow spooler)
// stops it, with "printer not ready": row 23 gives what became of the command, row 24 that the
// job is not sent again. Y then goes on to the completion message without a second run, row 24
// as the listing left it.
TEST_F(PrtlstTest, EscStopsASlowPrintCommandAndYDoesNotPrintASecondCopy) {
  FailureScreens handlers(hp_.platform());
  hp_.platform().failures().SetHandlers(&handlers);
  WriteTable(FixtureTable());
  const std::string dir = dir_.path().string();
  const PrinterSetting lp("|cd '" + dir + "' && echo run >> RUNS && cat >> PRINTED && sleep 30");
  std::string expected = testing::ReadFile(FixtureText(kReportFixture));
  expected.pop_back();  // the printer gets no end-of-file byte

  // Esc comes while the command sleeps: after 50 looks at the keyboard, half a second at least.
  // The clock stands still, so that the listing itself looks only twice.
  hp_.clock().set_elapsed_step(0);
  hp_.Type("p{Polls:50}{Esc}y{Enter}");
  hp_.keyboard().SetBeforeWait([&] {
    shots_.push_back(
        testing::Shot{hp_.screen().Save(), hp_.screen().cursor_visible(), hp_.screen().colour()});
  });
  const auto start = std::chrono::steady_clock::now();
  Run("");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  hp_.keyboard().SetBeforeWait({});
  ASSERT_EQ(shots_.size(), 3u);  // the dialog, the failure, the completion message
  const testing::Shot& failure = shots_[1];
  EXPECT_TRUE(failure.Row(0).starts_with("Proc PRTLST line ")) << failure.Row(0);
  EXPECT_NE(failure.Row(0).find(", printer not ready"), std::string::npos) << failure.Row(0);
  EXPECT_TRUE(failure.Row(23).starts_with("cd '")) << failure.Row(23);
  const std::vector<std::string>& args = hp_.platform().failures().last().args;
  ASSERT_EQ(args.size(), 2u);
  EXPECT_TRUE(args[0].ends_with(": stopped by the user")) << args[0];
  EXPECT_EQ(failure.Row(23), testing::Fit(args[0], 80));
  EXPECT_EQ(failure.Row(24), testing::Fit(Printer::kTakenNote, 80));
  EXPECT_NE(shots_[2].Row(24).find("Report is conplete"), std::string::npos);
  EXPECT_EQ(shots_[2].Row(24).find("whole listing"), std::string::npos);
  EXPECT_EQ(shots_[2].Row(23).find("stopped"), std::string::npos);
  EXPECT_TRUE(dir_.Read("PRINTED") == expected);
  EXPECT_EQ(dir_.Read("RUNS"), "run\n");
  hp_.platform().failures().SetHandlers(nullptr);
}

// With no printer set up and neither lp nor lpr, the listing goes to the fallback file in the
// data directory (found there in any letter case), and the screen says so.
TEST_F(PrtlstTest, WithoutAPrinterTheListingGoesToPrinterPrnAndTheScreenSaysSo) {
  WriteTable(FixtureTable());
  const std::filesystem::path empty = dir_.path() / "no-programs";
  std::filesystem::create_directory(empty);
  dir_.Write("printer.prn", "an earlier listing\r\n");
  {
    const PrinterSetting none("", empty.string());
    Run("p{Enter}");
  }
  std::string expected = testing::ReadFile(FixtureText(kReportFixture));
  expected.pop_back();
  EXPECT_TRUE(dir_.Read("printer.prn") == "an earlier listing\r\n" + expected);
  EXPECT_FALSE(dir_.Exists("PRINTER.PRN"));
  const std::string note =
      " No printer set up: the listing went to printer.prn in the data directory ";
  EXPECT_TRUE(TextAt(shots_.back().AsScreen(), 23, 40 - static_cast<int>(note.size()) / 2, note,
                     session_.colours.ERRCOLOR, ColourEntry::kStandard))
      << shots_.back().Row(23);
  ExpectCompletion();
}

// Every way the dialog ends without a listing: nothing is written, no tone, no final wait.
TEST_F(PrtlstTest, EscInTheDialogWritesNothing) {
  PrinterFile printer(dir_);
  WriteTable(FixtureTable());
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
  hp_.clock().set_elapsed_step(1.0 / 64);
  Run("fpart{Enter}{Enter}{Polls:5}{Esc}{Enter}");
  const std::string report = dir_.Read("PART");
  const std::string full = testing::ReadFile(FixtureText(kReportFixture));
  ASSERT_GE(report.size(), 4u);
  EXPECT_EQ(report.substr(report.size() - 4), "\r\n\f\x1A");
  const std::string body = report.substr(0, report.size() - 4);
  EXPECT_EQ(full.compare(0, body.size(), body), 0);
  EXPECT_EQ(std::count(body.begin(), body.end(), '/'), 2 * 10);
  ExpectCompletion();
}

}  // namespace
}  // namespace tallimar
