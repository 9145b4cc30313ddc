#include "errors/failure_handlers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/headless/headless_platform.h"
#include "vars/memvars.h"
#include "vars/settings_file.h"
#include "support/screen_expect.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace tallimar {
namespace {

using ::tallimar::testing::TextAt;

constexpr const char* kColour = "GR+/R,W+/B";  // the colour in force when the failure happens

// Row 0 as 80 characters: `message`, blanks, and "Retry? (Y/N)" over column 65 on.
std::string RowZero(std::string message, bool retry) {
  // Fitting to 80 comes first so that column 65 exists even for an empty message; replace would
  // throw on a shorter string. The prompt fills columns 65 to 76, so columns 77 to 79 keep
  // whatever the message had there.
  message = testing::Fit(message, 80);
  if (retry) message.replace(65, 12, "Retry? (Y/N)");
  return message;
}

// The exit status of a ProgramQuit that `run` throws; -1 when it returns. Also checks that a
// handler's quit keeps the screen for the user to read.
int QuitStatus(const std::function<void()>& run) {
  try {
    run();
  } catch (const ProgramQuit& quit) {
    EXPECT_FALSE(quit.clear_screen());
    return quit.status();
  }
  // Distinct from the statuses checked below, 0 and 1, so a run that returns normally cannot pass
  // for a quit.
  return -1;
}

class FailureHandlersTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the address handed to the dispatch is that of a
  // finished object.
  FailureHandlersTest() {
    failures().SetHandlers(&handlers);
    hp.screen().SetColour(kColour);
    // Something for row 0's blanking to remove.
    hp.screen().Write(0, 0, std::string(80, 'x'), 0x1F);
  }

  FailureDispatch& failures() { return hp.platform().failures(); }
  uint8_t Standard() const { return ColourAttribute(kColour, ColourEntry::kStandard); }

  void ExpectRowZero(const std::string& message, bool retry) {
    EXPECT_TRUE(TextAt(hp.screen(), 0, 0, RowZero(message, retry), Standard()));
  }
  // Counts from the start of the test or the last Clear(), not from the previous check. One alarm
  // is ten pairs of 524 and 740, so a count of 2 expects 40 entries.
  void ExpectAlarms(size_t count) {
    std::vector<double> expected;
    for (size_t i = 0; i < count * 10; ++i) {
      expected.push_back(524);
      expected.push_back(740);
    }
    EXPECT_EQ(hp.tones().Frequencies(), expected);
  }

  // Must stay declared before the handlers, which are built from its platform and are destroyed
  // before it.
  HeadlessPlatform hp;
  FailureScreens handlers{hp.platform()};
};

TEST_F(FailureHandlersTest, OpenErrorIgnoresEveryKeyButYAndN) {
  ProcScope proc(failures(), "ENSURE");
  hp.Type("x{Enter}{F1}");
  int line = 0;
  // The script runs out while the handler still waits for Y or N.
  const int status = QuitStatus([&] {
    // The report records the line it is called from, so this assignment has to stand directly
    // above the call; anything put between them makes the expected number wrong. The same holds
    // wherever __LINE__ + 1 is used below.
    line = __LINE__ + 1;
    failures().ReportOpen("USE", "FLDWN.DBF", ENOENT);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(hp.keys().exhausted_waits(), 1);
  ExpectRowZero("Proc ENSURE line " + std::to_string(line) + ", open error FLDWN.DBF (2)", true);
  ExpectAlarms(1);  // ignored keys make no sound
}

TEST_F(FailureHandlersTest, OpenErrorRetriesOnYAndLeavesRowZeroBlank) {
  hp.Type("x{Enter}{F1}y");
  EXPECT_TRUE(failures().ReportOpen("USE", "FLDWN.DBF", ENOENT));
  // All four keys were read: the three ignored ones are swallowed, not left for whoever reads the
  // keyboard next.
  EXPECT_EQ(hp.keys().remaining(), 0u);
  ExpectRowZero("", false);
  EXPECT_EQ(hp.screen().cursor_row(), 0);
  EXPECT_EQ(hp.screen().cursor_col(), 0);
  EXPECT_EQ(hp.screen().colour(), kColour);
  EXPECT_TRUE(TextAt(hp.screen(), 1, 0, " "));  // only row 0 was touched
  // A second failure of the same open is reported afresh: the handler keeps no state.
  hp.Type("Y");
  EXPECT_TRUE(failures().ReportOpen("USE", "FLDWN.DBF", ENOENT));
  ExpectAlarms(2);
}

TEST_F(FailureHandlersTest, OpenErrorEndsTheProgramOnNWithTheMessageKept) {
  for (const char* key : {"n", "N"}) {
    hp.Type(key);
    int line = 0;
    const int status = QuitStatus([&] {
      line = __LINE__ + 1;
      failures().ReportOpen("SET INDEX", "FLDWN.SIX", EACCES);
    });
    // No ProcScope is open here, so the location names <startup>. EACCES appears as 5, the DOS
    // code for access denied, not as the host's errno value.
    EXPECT_EQ(status, 1);
    ExpectRowZero("Proc <startup> line " + std::to_string(line) + ", open error FLDWN.SIX (5)",
                  true);
  }
}

TEST_F(FailureHandlersTest, RetryPromptCoversALongMessageFromColumn65) {
  const std::string file = "C:\\COMMS\\TELEMATE\\LOGS\\ARCHIVE\\NINETY-TWO\\REPORT.TXT";
  // Built by hand and passed straight to the handler, so the line number and DOS code are fixed
  // and the message length does not depend on where the test stands.
  Failure f;
  f.cls = FailureClass::kOpen;
  f.proc = "PRTLST";
  f.line = 1234;
  f.info = "open error";
  f.model = "SET ALTERNATE";
  f.args = {file};
  f.dos_error = 3;
  const std::string message = "Proc PRTLST line 1234, open error " + file + " (3)";
  // The text is 90 characters: 34 before the path, 52 of path and 4 for " (3)". Ten are cut off,
  // the prompt covers columns 65 to 76, and "EPO" from REPORT.TXT still shows in columns 77 to 79.
  ASSERT_GT(message.size(), 80u);
  hp.Type("y");
  EXPECT_TRUE(handlers.OPEN_ERROR(f));
  // Seen before the answer: fetch it again and stop at the wait.
  EXPECT_EQ(QuitStatus([&] { handlers.OPEN_ERROR(f); }), 0);
  std::string expected = message.substr(0, 80);
  expected.replace(65, 12, "Retry? (Y/N)");
  EXPECT_TRUE(TextAt(hp.screen(), 0, 0, expected, Standard()));
  EXPECT_TRUE(TextAt(hp.screen(), 1, 0, " "));  // nothing beyond column 79 wraps
}

// A key source and a tone sink that note what row 0 showed when each tone started and how many
// tones had played when each key was read.
class Observer : public KeySource, public ToneSink {
 public:
  explicit Observer(FakeClock& clock) : script_(clock) {}
  void Start(double, int) override { rows_at_tones.push_back(platform->screen().TextAt(0, 0)); }
  std::optional<int> NextKey(int timeout_ms) override {
    auto key = script_.NextKey(timeout_ms);
    // A poll that yields no key leaves no entry, so the list holds one item per key really
    // delivered.
    if (key) tones_at_keys.push_back(rows_at_tones.size());
    return key;
  }
  ScriptedKeys& script() { return script_; }

  // Set after construction, because the Platform itself needs this object as its key source and
  // tone sink. It must be set before the first tone, since Start dereferences it.
  Platform* platform = nullptr;
  std::vector<std::string> rows_at_tones;
  std::vector<size_t> tones_at_keys;

 private:
  ScriptedKeys script_;
};

TEST(FailureHandlersAlarm, SoundsOnlyOnceBothTextsAreShownAndKeepsKeysTypedMeanwhile) {
  FakeClock clock;
  Observer observer(clock);
  Platform platform(observer, clock, observer);
  observer.platform = &platform;
  FailureScreens handlers(platform);
  platform.failures().SetHandlers(&handlers);
  // Y typed while the alarm sounds: pending at once, read by the handler's wait.
  observer.script().Add("{Typed}Y");
  ProcScope proc(platform.failures(), "BBUPDATE");
  const int line = __LINE__ + 1;
  EXPECT_TRUE(platform.failures().ReportOpen("USE", "BBUPDTE.DBF", ENOENT));
  ASSERT_EQ(observer.rows_at_tones.size(), 20u);
  const std::string shown =
      RowZero("Proc BBUPDATE line " + std::to_string(line) + ", open error BBUPDTE.DBF (2)", true);
  for (const auto& row : observer.rows_at_tones) EXPECT_EQ(row, shown);
  // A single entry of 20 means one key was read, and only after the whole alarm had played.
  EXPECT_EQ(observer.tones_at_keys, std::vector<size_t>{20});
  EXPECT_EQ(observer.script().remaining(), 0u);
  EXPECT_EQ(platform.screen().TextAt(0, 0), std::string(80, ' '));
}

TEST_F(FailureHandlersTest, AlarmIsTenPairsOfOneTickTones) {
  SoundAlarm(hp.platform());
  ExpectAlarms(1);
  const auto& tones = hp.tones().tones();
  for (size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].ticks, 1);
    // The first tone has no predecessor to compare with; each later one must start on a later
    // tick, so no two share a start.
    if (i > 0) {
      EXPECT_GT(tones[i].start_tick, tones[i - 1].start_tick);
    }
  }
  // Twenty short tones about one tick apart: about two seconds.
  EXPECT_LE(tones.back().start_tick - tones.front().start_tick, 45);
}

TEST_F(FailureHandlersTest, OpenErrorShortcutForATableThatDosRefused) {
  struct Case {
    bool net_error;
    const char* model;
    bool reported;
  };
  // Only the first case is dropped silently: it needs both the net error and the model spelled
  // exactly "USE". Lower-case "use", another command, or no net error each bring up the full
  // report.
  const Case cases[] = {
      {true, "USE", false},
      {true, "SET INDEX", true},
      {true, "use", true},
      {false, "USE", true},
  };
  for (const auto& c : cases) {
    hp.tones().Clear();
    // A marker that tells the outcomes apart: a reported failure leaves row 0 blank after Y, a
    // dropped one leaves this word standing.
    hp.screen().Write(0, 0, "before", 0x1F);
    failures().set_net_error(c.net_error);
    hp.Type("y");
    const bool retry = failures().ReportOpen(c.model, "FLDWN.SID", EACCES);
    EXPECT_EQ(retry, c.reported) << c.model;
    EXPECT_EQ(hp.tones().tones().empty(), !c.reported) << c.model;
    EXPECT_EQ(hp.keys().remaining(), c.reported ? 0u : 1u) << c.model;
    EXPECT_EQ(hp.screen().TextAt(0, 0, 6), c.reported ? "      " : "before") << c.model;
    // Otherwise the leftover y would still be queued in the next case and spoil its count of
    // remaining keys.
    if (!c.reported) hp.keyboard().Wait();  // take the unread key
  }
}

TEST_F(FailureHandlersTest, PrintErrorSaysPrinterNotReadyAndRetriesOnY) {
  ProcScope proc(failures(), "PRTLST");
  hp.Type("{Esc} y");
  const int line = __LINE__ + 1;
  EXPECT_TRUE(failures().ReportPrint());
  ExpectRowZero("", false);
  hp.Type("{Enter}n");
  int quit_line = 0;
  const int status = QuitStatus([&] {
    quit_line = __LINE__ + 1;
    failures().ReportPrint();
  });
  EXPECT_EQ(status, 1);
  ExpectRowZero("Proc PRTLST line " + std::to_string(quit_line) + ", printer not ready", true);
  EXPECT_GT(quit_line, line);
  ExpectAlarms(2);
}

// The printer's own words (a print command's first error line) stand on row 24 while the
// handler waits, and row 24 is as it was once Y sends the output again.
TEST_F(FailureHandlersTest, PrintErrorShowsThePrintersReasonOnRow24) {
  ProcScope proc(failures(), "PRTLST");
  hp.screen().Write(24, 0, std::string(80, 'r'), 0x2E);
  const Screen::Region row24 = hp.screen().SaveRegion(24, 0, 24, 79);
  hp.Type("y");
  std::string during;
  // The reason is gone again by the time the report returns, so row 24 has to be captured from
  // inside the wait.
  hp.keyboard().SetBeforeWait([&] { during = hp.screen().TextAt(24, 0); });
  EXPECT_TRUE(failures().ReportPrint("lp: Error - No default destination."));
  EXPECT_EQ(during, testing::Fit("lp: Error - No default destination.", 80));
  EXPECT_EQ(hp.screen().SaveRegion(24, 0, 24, 79).cells, row24.cells);
  EXPECT_EQ(failures().last().args,
            std::vector<std::string>{"lp: Error - No default destination."});
  // The hook refers to a local of this test, while the keyboard belongs to the fixture and
  // outlives it.
  hp.keyboard().SetBeforeWait({});
}

// What a retry will do with a print job (a second copy it may print, a job not sent again)
// stands on row 24 while the handler waits, the printer's reason then on row 23; both rows are
// as they were once Y is pressed. A note without a reason leaves row 23 alone.
TEST_F(FailureHandlersTest, PrintErrorShowsWhatARetryDoesOnRow24AndTheReasonAbove) {
  ProcScope proc(failures(), "PRTLST");
  struct Case {
    std::string detail, note;
  };
  const Case cases[] = {
      {"lp: printer jammed", "The printer may have printed part of the listing already"},
      {"", "The print command has the whole listing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    hp.screen().Write(23, 0, std::string(80, 'q'), 0x2E);
    hp.screen().Write(24, 0, std::string(80, 'r'), 0x2E);
    const Screen::Region rows = hp.screen().SaveRegion(23, 0, 24, 79);
    hp.Type("y");
    std::string row23, row24;
    hp.keyboard().SetBeforeWait([&] {
      row23 = hp.screen().TextAt(23, 0);
      row24 = hp.screen().TextAt(24, 0);
    });
    EXPECT_TRUE(failures().ReportPrint(c.detail, c.note));
    EXPECT_EQ(row23, c.detail.empty() ? std::string(80, 'q') : testing::Fit(c.detail, 80));
    EXPECT_EQ(row24, testing::Fit(c.note, 80));
    EXPECT_EQ(hp.screen().SaveRegion(23, 0, 24, 79).cells, rows.cells);
    EXPECT_EQ(failures().last().args, (std::vector<std::string>{c.detail, c.note}));
    hp.keyboard().SetBeforeWait({});
  }
}

TEST_F(FailureHandlersTest, ExprUndefAndMiscEndTheProgramAfterAnyKeyIncludingY) {
  struct Case {
    std::function<void()> report;
    std::string message;  // after the location text
  };
  const Case cases[] = {
      {[&] {
         failures().ReportExpr("type mismatch", "_1 + _2", {"A", "1"});
       },
       "type mismatch"},
      {[&] {
         failures().ReportExpr("zero divide", "_1 / _2", {"1", "0"});
       },
       "zero divide"},
      {[&] { failures().ReportUndefined("MAIN->BBS"); }, "undefined identifier MAIN->BBS"},
      {[&] { failures().ReportMisc("RUN error", "RUN"); }, "RUN error"},
  };
  ProcScope proc(failures(), "BBPRNT1");
  for (const auto& c : cases) {
    // Y is among the keys because it must not act as a retry here; each key ends the program
    // alike.
    for (const char* key : {"Y", "y", "{F1}", "{Esc}"}) {
      hp.tones().Clear();
      hp.Type(key);
      EXPECT_EQ(QuitStatus(c.report), 1) << c.message << " " << key;
      EXPECT_EQ(hp.keys().remaining(), 0u);
      const std::string row = hp.screen().TextAt(0, 0);
      EXPECT_TRUE(row.starts_with("Proc BBPRNT1 line ")) << row;
      EXPECT_EQ(row.substr(row.find(", ") + 2, c.message.size()), c.message);
      EXPECT_EQ(row.find("Retry"), std::string::npos);
      ExpectAlarms(1);
    }
  }
}

TEST_F(FailureHandlersTest, UndefinedSettingFromAFileThatLacksIt) {
  testing::TempDir dir;
  const std::string file = dir.File("SETUP.SIM");
  // Defines ZCLR, ZTX and ZQ but not ZTM, so restoring succeeds and the failure comes only when
  // ZTM is looked up.
  dir.Write("SETUP.SIM", "TALLIMAR SETTINGS 1\nZCLR C \"N\"\nZTX L .F.\nZQ L .T.\nEND 3\n");
  Memvars vars(failures());
  ASSERT_TRUE(RestoreSettings(vars, file));
  hp.Type("y");
  int line = 0;
  const int status = QuitStatus([&] {
    line = __LINE__ + 1;
    vars.GetLogical("ZTM");
  });
  EXPECT_EQ(status, 1);
  ExpectRowZero("Proc <startup> line " + std::to_string(line) + ", undefined identifier ZTM",
                false);
}

TEST_F(FailureHandlersTest, DbErrorShowsTheStoresTextAndTheProgramEnds) {
  ProcScope proc(failures(), "BBPRNT1");
  hp.Type("y");
  int line = 0;
  const int status = QuitStatus([&] {
    line = __LINE__ + 1;
    failures().ReportDb("index file corrupted");
  });
  EXPECT_EQ(status, 1);
  ExpectRowZero("Proc BBPRNT1 line " + std::to_string(line) + ", index file corrupted", false);
  ExpectAlarms(1);

  // Called on its own, DB_ERROR returns false after the key.
  Failure f;
  f.cls = FailureClass::kDb;
  f.proc = "PURGE";
  f.line = 7;
  f.info = "exclusive required";
  hp.Type("{Enter}");
  // The handler merely returns here, whereas the same kind of failure sent through ReportDb above
  // ended the program.
  EXPECT_FALSE(handlers.DB_ERROR(f));
  ExpectRowZero("Proc PURGE line 7, exclusive required", false);
}

TEST_F(FailureHandlersTest, PlatformReportsItsOwnFailuresOnRowZero) {
  hp.Type("y");
  // Unlike the handlers' reports, this one shows the bare text with no procedure or line, sounds
  // no alarm, and returns to its caller once a key is read.
  ShowPlatformFailure(hp.platform(), "multiple errors");
  EXPECT_EQ(hp.keys().remaining(), 0u);
  ExpectRowZero("multiple errors", false);
  EXPECT_TRUE(hp.tones().tones().empty());
}

}  // namespace
}  // namespace tallimar
