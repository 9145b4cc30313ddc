#include "listing/paged_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/headless/headless_platform.h"
#include "output/printer.h"
#include "screen/session.h"
#include "support/screen_expect.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/transfer_table.h"

namespace tallimar {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::TransfersOfText;

namespace fs = std::filesystem;

fs::path Fixture(const std::string& name) { return testing::FixturePath(name); }

// Transfers in key order, as the transfer table gives them.
class RowCursor : public TransferCursor {
 public:
  explicit RowCursor(std::vector<Transfer> rows) : rows_(std::move(rows)) {}
  bool Eof() const override { return next_ >= rows_.size(); }
  Transfer Current() const override { return Eof() ? Transfer{} : rows_[next_]; }
  void Skip() override { ++next_; }

 private:
  std::vector<Transfer> rows_;
  size_t next_ = 0;
};

// The line where two streams first differ, for a readable failure.
std::string FirstDifference(const std::string& actual, const std::string& expected) {
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const size_t line_start = expected.rfind("\r\n", at);
  const size_t from = line_start == std::string::npos ? 0 : line_start;
  const int line_no = static_cast<int>(std::count(expected.begin(), expected.begin() + from, '\n'));
  return "first difference at byte " + std::to_string(at) + ", line " + std::to_string(line_no) +
         ":\n expected '" + expected.substr(from, 80) + "'\n actual   '" + actual.substr(from, 80) +
         "'";
}

class PagedListingTest : public ::testing::Test {
 protected:
  PagedListingTest() : session_(hp_.platform()) {}

  // The listing as the report file REPORT.LST receives it.
  std::string ReportOf(std::vector<Transfer> rows, ListingSummary* summary = nullptr) {
    RowCursor cursor(std::move(rows));
    const ListingSummary s = ListToReportFile(session_, cursor, "REPORT.LST", dir_.path().string());
    if (summary) *summary = s;
    return ReadFile(dir_ / "REPORT.LST");
  }

  // The listing as the printer (a file sink) receives it.
  std::string PrintedOf(std::vector<Transfer> rows, ListingSummary* summary = nullptr) {
    const fs::path sink = dir_ / "printer.prn";
    Printer printer(hp_.platform().failures(), sink.string());
    RowCursor cursor(std::move(rows));
    const ListingSummary s = ListToPrinter(session_, cursor, printer);
    if (summary) *summary = s;
    return ReadFile(sink);
  }

  void ExpectCompletion() {
    EXPECT_EQ(hp_.tones().Frequencies(), (std::vector<double>{800, 900}));
    for (const auto& t : hp_.tones().tones()) EXPECT_EQ(t.ticks, 1);
    EXPECT_EQ(hp_.screen().colour(), session_.colours.ERRCOLOR);
    EXPECT_TRUE(testing::TextAt(hp_.screen(), 24, 12, std::string(kCompletionMessage),
                                session_.colours.ERRCOLOR, ColourEntry::kStandard));
  }

  TempDir dir_;
  HeadlessPlatform hp_;
  Session session_;
};

TEST(ListingLines, LayoutsAndHeadings) {
  struct Case {
    Transfer row;
    std::string line;
  } cases[] = {
      {{"ABC BBS", "PKZ110.EXE", "U", Date::FromYmd(1992, 3, 5), "21:04:59"},
       "                                03/05/92 21:04:59 PKZ110.EXE  "},
      {{"ABC BBS", "PKZ110.EXE", "D", Date::FromYmd(1992, 3, 5), "21:04:59"},
       "                                03/05/92 21:04:59              PKZ110.EXE  "},
      {{"ABC BBS", "BLANKUD.ZIP", " ", Date::FromYmd(2001, 12, 31), "00:00:01"},
       "                                12/31/01 00:00:01              BLANKUD.ZIP "},
      {{"ABC BBS", "LOWER.ZIP", "u", Date::FromYmd(1999, 1, 2), "1:2"},  // only "U" is upload
       "                                01/02/99 1:2                   LOWER.ZIP   "},
      {{"ABC BBS", "TWELVECHARS!.TOOLONG", "U", Date(), "12:00:00TOOLONG"},  // cut to width
       "                                  /  /   12:00:00 TWELVECHARS!"},
      {{"", "", "", Date(), ""},
       "                                  /  /                                     "},
  };
  for (const auto& c : cases) EXPECT_EQ(TransferLine(c.row), c.line) << c.row.FLE;
  // The date column is the date display form, whatever the year.
  for (const Date d : {Date::FromYmd(100, 1, 1), Date::FromYmd(1900, 10, 9),
                       Date::FromYmd(2000, 2, 29), Date::FromYmd(2999, 12, 31), Date()}) {
    EXPECT_EQ(UploadLine({"", "", "U", d, ""}).substr(32, 8), d.Display()) << d.Dtos();
  }
  EXPECT_EQ(UploadLine(cases[0].row).size(), 62u);
  EXPECT_EQ(DownloadLine(cases[0].row).size(), 75u);

  EXPECT_EQ(BoardHeading({"ABC BBS", "", "", Date(), ""}), "ABC BBS                       ");
  EXPECT_EQ(BoardHeading({std::string(35, 'x'), "", "", Date(), ""}), std::string(30, 'x'));
  EXPECT_EQ(PageNumberLine(1), "PAGE 1");
  EXPECT_EQ(PageNumberLine(120), "PAGE 120");
  // The column words stand over the fields.
  EXPECT_EQ(kColumnHeading.size(), 72u);
  EXPECT_EQ(kColumnHeading.find("Date"), 32u);
  EXPECT_EQ(kColumnHeading.find("Time"), 41u);
  EXPECT_EQ(kColumnHeading.find("Uploads"), 50u);
  EXPECT_EQ(kColumnHeading.find("Downloads"), 63u);
  EXPECT_EQ(kHeadingRule, std::string(75, '='));
}

// Page breaks by count, a board change that ends page 1 and whose heading opens page 2, three
// letter-case variants of one board each opening a group, blank and lower-case UPDWN, a blank
// date, code page 437 bytes in names.
TEST_F(PagedListingTest, ReportFileOfTheFixtureTableMatchesByteForByte) {
  const std::vector<Transfer> rows = TransfersOfText(Fixture("listing_transfers.txt"));
  ASSERT_EQ(rows.size(), 104u);
  const std::string expected = ReadFile(Fixture("listing_report.lst"));
  ListingSummary summary;
  const std::string report = ReportOf(rows, &summary);
  EXPECT_TRUE(report == expected) << FirstDifference(report, expected);
  EXPECT_EQ(summary.pages, 3);
  EXPECT_EQ(summary.transfers, 104);
  EXPECT_FALSE(summary.cancelled);
  ExpectCompletion();
}

TEST_F(PagedListingTest, PrinterReceivesTheSameStreamWithoutTheEndOfFileByte) {
  const std::string expected = ReadFile(Fixture("listing_report.lst"));
  const std::string printed = PrintedOf(TransfersOfText(Fixture("listing_transfers.txt")));
  EXPECT_TRUE(printed + "\x1A" == expected) << FirstDifference(printed + "\x1A", expected);
  ExpectCompletion();
}

// The stream's control bytes: CR LF before each line and a form feed as the line that ends a page.
// Everything else in it is printable, whatever bytes the fields hold.
void ExpectOnlyTheListingsOwnControlBytes(const std::string& stream) {
  for (size_t i = 0; i < stream.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(stream[i]);
    if (c >= 32 && c != 127) continue;
    const bool crlf = (c == '\r' && stream.compare(i, 2, "\r\n") == 0) ||
                      (c == '\n' && i > 0 && stream[i - 1] == '\r');
    const bool form_feed = c == '\f' && i >= 2 && stream.compare(i - 2, 2, "\r\n") == 0 &&
                           (i + 1 == stream.size() || stream.compare(i + 1, 2, "\r\n") == 0);
    EXPECT_TRUE(crlf || form_feed) << "byte " << int(c) << " at " << i;
  }
}

// Every control byte (0 to 31 and 127) in a board, file or time field reaches the printer and
// the report file as the stand-in "?", so that a name such as ESC ] 0 ; ... BEL taken from a log
// never drives the device or the terminal that shows the file; the listing's own CR LF and form
// feeds stay, and boards that differ only in such a byte are still groups of their own.
TEST_F(PagedListingTest, ControlBytesOfFieldsGoOutAsTheStandIn) {
  std::vector<Transfer> rows;
  for (int c = 0; c < 32; ++c) {
    const std::string byte(1, static_cast<char>(c));
    rows.push_back({"BOARD " + byte, "F" + byte + ".ZIP", c % 2 ? "U" : "D",
                    Date::FromYmd(1991, 1, 1 + c % 28), "21:0" + byte + ":00"});
  }
  rows.push_back({"\x1B]0;owned\x07 BBS", "DEL\x7F.ZIP", "U", Date::FromYmd(1991, 2, 1), "21:05:00"});
  const std::string report = ReportOf(rows);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), '\x1A');  // the file's own end
  ExpectOnlyTheListingsOwnControlBytes(report.substr(0, report.size() - 1));
  EXPECT_NE(report.find("\r\n?]0;owned? BBS"), std::string::npos);
  EXPECT_NE(report.find("DEL?.ZIP"), std::string::npos);
  EXPECT_NE(report.find("21:0?:00 F?.ZIP"), std::string::npos);
  // Each of the 32 boards "BOARD ?" opens a group of its own: 31 separators with a heading after
  // the first group.
  size_t groups = 0;
  for (size_t at = 0; (at = report.find("\r\n\r\nBOARD ?", at)) != std::string::npos; ++at) {
    ++groups;
  }
  EXPECT_EQ(groups, 31u);
  const std::string printed = PrintedOf(rows);
  EXPECT_TRUE(printed + "\x1A" == report) << FirstDifference(printed + "\x1A", report);
}

TEST_F(PagedListingTest, EmptyTableWritesOnlyTheFormFeed) {
  ListingSummary summary;
  EXPECT_EQ(ReportOf({}, &summary), "\r\n\f\x1A");
  EXPECT_EQ(summary.pages, 0);
  EXPECT_EQ(summary.transfers, 0);
  ExpectCompletion();
  hp_.tones().Clear();
  EXPECT_EQ(PrintedOf({}), "\r\n\f");
  ExpectCompletion();
}

TEST_F(PagedListingTest, OneBoardOfAHundredTransfersFillsPageOneWithFiftyThree) {
  std::vector<Transfer> rows;
  for (int i = 0; i < 100; ++i) {
    rows.push_back({"ONE BOARD", "F" + std::to_string(i), "D", Date::FromYmd(1992, 1, 1), ""});
  }
  const std::string report = ReportOf(rows);
  const std::string heading = "\r\nONE BOARD" + std::string(21, ' ');
  const size_t break_at = report.find("\r\n\f");
  ASSERT_NE(break_at, std::string::npos);
  const std::string page1 = report.substr(0, break_at), page2 = report.substr(break_at + 3);
  const auto count = [](const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(page1, heading), 1);
  EXPECT_EQ(count(page1, "/92 "), 53);
  EXPECT_EQ(count(page1, "\r\n"), 4 + 1 + 53);
  EXPECT_EQ(page2.rfind("\r\nPAGE 2\r\n\r\n", 0), 0u);
  EXPECT_EQ(count(page2, heading), 1);
  EXPECT_EQ(count(page2, "/92 "), 47);
  EXPECT_EQ(page2.substr(page2.size() - 4), "\r\n\f\x1A");
}

// The keyboard is read before the first transfer, then whenever 30 ms have passed since the last
// read, and at the end. Here the clock moves on by 1/64 s at each look (once a transfer), so
// the reads come before transfers 1, 3, 5, ...: the n-th read after the first one comes after
// 2n transfers. With a clock that stands still only the first read and the one at the end are
// made.
TEST_F(PagedListingTest, EscEndsTheListingBeforeTheNextTransferAndOtherKeysAreDiscarded) {
  const std::vector<Transfer> rows = TransfersOfText(Fixture("listing_transfers.txt"));
  const std::string full = ReadFile(Fixture("listing_report.lst"));
  struct Case {
    const char* script;
    double step;  // seconds the clock moves on at each look
    int transfers;
    bool cancelled;
    size_t keys_left;
  } cases[] = {
      {"{Typed}{Esc}", 1.0 / 64, 0, true, 0},
      {"{Polls:5}{Esc}", 1.0 / 64, 10, true, 0},
      {"{Typed}x{Typed}{F1}{Polls:3}{Esc}", 1.0 / 64, 10, true, 0},
      {"{Polls:26}{Esc}", 1.0 / 64, 52, true, 0},    // after the board change that ends page 1
      {"{Polls:52}{Esc}", 1.0 / 64, 104, false, 0},  // the read at the end still takes a key
      {"{Polls:53}{Esc}", 1.0 / 64, 104, false, 1},
      {"{Typed}x{Typed}y", 1.0 / 64, 104, false, 0},
      {"{Polls:3}{Esc}", 1.0 / 1024, 93, true, 0},  // 31 looks make the first 30 ms
      {"{Polls:1}{Esc}", 0, 104, false, 0},         // the clock stands still: the read at the end
      {"{Polls:2}{Esc}", 0, 104, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " step " + std::to_string(c.step));
    HeadlessPlatform hp;
    Session session(hp.platform());
    hp.clock().set_elapsed_step(c.step);
    hp.Type(c.script);
    RowCursor cursor(rows);
    const fs::path file = dir_ / "ESC.LST";
    const ListingSummary summary =
        ListToReportFile(session, cursor, "ESC.LST", dir_.path().string());
    EXPECT_EQ(summary.transfers, c.transfers);
    EXPECT_EQ(summary.cancelled, c.cancelled);
    EXPECT_EQ(hp.keys().remaining(), c.keys_left);
    const std::string report = ReadFile(file);
    ASSERT_GE(report.size(), 4u);
    ASSERT_EQ(report.substr(report.size() - 4), "\r\n\f\x1A");
    const std::string body = report.substr(0, report.size() - 4);
    // What was written is the complete listing up to the point where Esc stopped it.
    EXPECT_EQ(full.compare(0, body.size(), body), 0) << FirstDifference(body, full);
    EXPECT_EQ(static_cast<int>(std::count(body.begin(), body.end(), '/')), 2 * c.transfers);
    EXPECT_EQ(hp.tones().Frequencies(), (std::vector<double>{800, 900}));
    EXPECT_TRUE(testing::TextAt(hp.screen(), 24, 12, std::string(kCompletionMessage)));
  }
}

// The watch of a slow print command: the notice on row 24 once the command has run a second
// (not before, and written once), and true only for Esc, each look taking one pending key.
TEST_F(PagedListingTest, ThePrintCommandsWatchShowsTheNoticeAfterASecondAndStopsOnEsc) {
  hp_.screen().Write(24, 0, std::string(80, 'r'));
  hp_.Type("{Typed}x{Typed}{Enter}{Typed}{Esc}{Typed}y");
  Printer::Watch watch = PrintCommandWatch(session_);
  EXPECT_FALSE(watch(0));  // x
  EXPECT_EQ(hp_.screen().TextAt(24, 0), std::string(80, 'r'));
  EXPECT_FALSE(watch(999));  // Enter
  EXPECT_EQ(hp_.screen().TextAt(24, 0), std::string(80, 'r'));
  EXPECT_TRUE(watch(1000));  // Esc
  const std::string notice =
      testing::Fit(std::string(12, ' ') + std::string(kPrintWaitNotice), 80);
  EXPECT_EQ(hp_.screen().TextAt(24, 0), notice);
  hp_.screen().Write(24, 0, "over");
  EXPECT_FALSE(watch(5000));  // y; the notice is not written again
  EXPECT_TRUE(hp_.screen().TextAt(24, 0).starts_with("over"));
  EXPECT_FALSE(watch(6000));  // no key
  EXPECT_EQ(hp_.keys().remaining(), 0u);
}

TEST_F(PagedListingTest, TheScreenShowsTheListingInTheEditColour) {
  std::vector<Transfer> rows = {
      {"ABC BBS", "ONE.ZIP", "U", Date::FromYmd(1992, 3, 5), "10:00:00"},
      {"ABC BBS", "TWO.ZIP", "D", Date::FromYmd(1992, 3, 6), "11:00:00"},
  };
  hp_.screen().Write(10, 10, "left behind by the dialog");
  RowCursor cursor(rows);
  hp_.screen().SetColour(session_.colours.EDITCOLOR);
  hp_.screen().Clear();
  WritePagedListing(hp_.screen(), hp_.keyboard(), cursor);
  const std::string& edit = session_.colours.EDITCOLOR;
  EXPECT_TRUE(testing::TextAt(hp_.screen(), 1, 0, "PAGE 1", edit, ColourEntry::kStandard));
  EXPECT_TRUE(testing::TextAt(hp_.screen(), 5, 0, "ABC BBS"));
  EXPECT_TRUE(testing::TextAt(hp_.screen(), 6, 32, "03/05/92 10:00:00 ONE.ZIP"));
  EXPECT_TRUE(testing::TextAt(hp_.screen(), 7, 63, "TWO.ZIP"));
  EXPECT_TRUE(testing::TextAt(hp_.screen(), 8, 0, "\u2640"));  // the form feed's glyph
  EXPECT_TRUE(testing::TextAt(hp_.screen(), 10, 10, "                         "));
}

}  // namespace
}  // namespace tallimar
