#include "commands/maintenance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "errors/failure_handlers.h"
#include "disk/crash_point.h"
#include "screen/scheme.h"
#include "support/data_dir.h"
#include "support/program_run.h"
#include "support/screen_expect.h"
#include "support/settings.h"
#include "support/text.h"
#include "support/transfer_table.h"

namespace tallimar {
namespace {

using testing::AsStored;
using testing::DataDir;
using testing::FileNames;
using testing::ProgramRun;
using testing::ReadTransferTable;
using testing::Repeat;
using testing::TableOrder;
using testing::TextAt;
using testing::WithoutDated;
using testing::WriteSettings;
using testing::WriteTransferTable;
using End = ProgramRun::End;
namespace fs = std::filesystem;

const ColourScheme kMono = ColourScheme::Monochrome();
uint8_t Attr(const std::string& colour, ColourEntry entry = ColourEntry::kStandard) {
  return ColourAttribute(colour, entry);
}

// Record order differs from key order; the dates sit on and beside the range boundaries of the
// default purge on 5 March 1992 (1 January 1990 to today).
const std::vector<Transfer> kTransfers = AsStored({
    {"Night Owl", "A.ZIP", "D", Date::FromYmd(1989, 12, 31), "23:59:00"},
    {"NIGHT OWL", "B.ZIP", "U", Date::FromYmd(1990, 1, 1), "00:01:00"},
    {"Abc", "C.ZIP", "D", Date(), "12:00:00"},
    {"abc bbs", "D.ZIP", "D", Date::FromYmd(1991, 6, 15), "10:00:00"},
    {"ABC BBS", "E.ZIP", "D", Date::FromYmd(1991, 6, 15), "10:05:00"},
    {"ABCD", "F.ZIP", "U", Date::FromYmd(1991, 6, 16), "09:00:00"},
    {"Night Owl", "G.ZIP", "D", Date::FromYmd(1992, 3, 5), "08:00:00"},
    {"Night Owl", "H.ZIP", "D", Date::FromYmd(1992, 3, 6), "08:00:00"},
    {"ABC BBS", "I.ZIP", "U", Date::FromYmd(1991, 6, 14), "07:00:00"},
});
const std::vector<std::string> kKeyOrder = {"C.ZIP", "I.ZIP", "D.ZIP", "E.ZIP", "F.ZIP",
                                            "A.ZIP", "B.ZIP", "G.ZIP", "H.ZIP"};

ino_t Inode(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class MaintenanceTest : public ::testing::Test {
 protected:
  MaintenanceTest() {
    dir.SupplyTables();
    WriteSettings(dir.path(), "N", LogProgram::kTelemate, "C:\\TM");
    WriteTransferTable(kTransfers);
  }
  DataDir dir;
};

// ---------------------------------------------------------------------------------------------
// ReIndex

// A damaged index is used without a test until ReIndex throws it away and builds it again.
TEST_F(MaintenanceTest, ReIndexRepairsADamagedIndex) {
  dir.Write("FLDWN.SIX", "this is no index");
  ProgramRun run;
  ASSERT_EQ(run.Run("r{Esc}"), End::kNormal);
  EXPECT_EQ(run.FirstShowing(0, 0, "Proc"), -1);
  EXPECT_EQ(FileNames(ReadTransferTable(TableOrder::kKey)), kKeyOrder);
  EXPECT_EQ(ReadTransferTable(), kTransfers);
}

TEST_F(MaintenanceTest, ReIndexWithoutAnIndexBuildsItWithoutComplaint) {
  ProgramRun run;
  bool open_with_index = false;
  run.OnWait([&](int i) {
    if (i == 0) fs::remove(dir.path() / "FLDWN.SIX");
    if (i == 1)
      open_with_index = run.platform().store().IsOpen() && run.platform().store().HasIndex();
  });
  ASSERT_EQ(run.Run("r{Esc}"), End::kNormal);
  EXPECT_EQ(run.FirstShowing(0, 0, "Proc"), -1);
  EXPECT_TRUE(open_with_index);  // the table stays open with its new index
  EXPECT_EQ(FileNames(ReadTransferTable(TableOrder::kKey)), kKeyOrder);
}

// Right after start-up built the index, the table is open with it; ReIndex still deletes the
// index file and builds a new one. (A second name for the first index keeps its file alive, so
// the new one cannot take its inode.)
TEST_F(MaintenanceTest, ReIndexRightAfterStartUpRebuildsTheOpenIndex) {
  fs::remove(dir.path() / "FLDWN.SIX");
  ProgramRun run;
  bool open_at_menu = false;
  run.OnWait([&](int i) {
    if (i != 0) return;
    open_at_menu = run.platform().store().HasIndex();
    fs::create_hard_link(dir.path() / "FLDWN.SIX", dir.path() / "FIRST.SIX");
  });
  ASSERT_EQ(run.Run("r{Esc}"), End::kNormal);
  EXPECT_TRUE(open_at_menu);
  ASSERT_NE(Inode(dir.path() / "FIRST.SIX"), 0u);
  EXPECT_NE(Inode(dir.path() / "FLDWN.SIX"), Inode(dir.path() / "FIRST.SIX"));
  EXPECT_EQ(run.FirstShowing(0, 0, "Proc"), -1);
  EXPECT_TRUE(
      TextAt(run.Shown(1), 12, 34, "  ReIndex  ", Attr(kMono.SELCOLOR, ColourEntry::kEnhanced)));
  EXPECT_EQ(FileNames(ReadTransferTable(TableOrder::kKey)), kKeyOrder);
}

// A missing table is made empty from the template; a missing template then is an open failure.
TEST_F(MaintenanceTest, ReIndexWithoutTheTableMakesAnEmptyOne) {
  {
    ProgramRun run;
    run.OnWait([&](int i) {
      if (i != 0) return;
      fs::remove(dir.path() / "FLDWN.SID");
      fs::remove(dir.path() / "FLDWN.SIX");
    });
    ASSERT_EQ(run.Run("r{Esc}"), End::kNormal);
    EXPECT_EQ(run.FirstShowing(0, 0, "Proc"), -1);
    EXPECT_TRUE(dir.Exists("FLDWN.SIX"));
    EXPECT_TRUE(ReadTransferTable(TableOrder::kKey).empty());
  }
  {
    ProgramRun run;
    run.OnWait([&](int i) {
      if (i != 0) return;
      fs::remove(dir.path() / "FLDWN.SID");
      fs::remove(dir.path() / "FLDWN.DBF");
    });
    ASSERT_EQ(run.Run("rN"), End::kQuit);
    const std::string row0 = run.Shown(1).TextAt(0, 0);
    EXPECT_EQ(row0.rfind("Proc REINDEX line ", 0), 0u) << row0;
    EXPECT_NE(row0.find("open error FLDWN.DBF (2)"), std::string::npos) << row0;
  }
}

// The ReIndex screen: the title box and the ReIndex box over the background, seen at the wait of
// an open failure while the index is built.
TEST_F(MaintenanceTest, ReIndexShowsItsBoxWhileTheIndexIsBuilt) {
  const fs::path blocker = dir.path() / "FLDWN.SIX.tmp";
  ProgramRun run;
  // The build takes no time: no progress shows beside the box.
  run.clock().set_elapsed_step(0);
  run.OnWait([&](int i) {
    if (i == 0) fs::create_directory(blocker);
    if (i == 1) fs::remove(blocker);
  });
  ASSERT_EQ(run.Run("rY"), End::kScriptOut);
  run.platform().store().CloseAll();
  ASSERT_EQ(run.waits(), 3);
  const Screen s = run.Shown(1);
  const uint8_t sel = Attr(kMono.SELCOLOR);
  EXPECT_TRUE(TextAt(s, 0, 0, "Proc REINDEX line "));
  EXPECT_TRUE(TextAt(s, 2, 28, "║       Tallimar      ║", sel));
  EXPECT_TRUE(TextAt(s, 3, 28, "║ Transfer Log Keeper ║", sel));
  EXPECT_TRUE(TextAt(s, 12, 28, "╔" + Repeat("═", 21) + "╗", sel));
  EXPECT_TRUE(TextAt(s, 13, 28, "║ REINDEXING DATABASE ║", sel));
  EXPECT_TRUE(TextAt(s, 14, 28, "╚" + Repeat("═", 21) + "╝", sel));
  EXPECT_TRUE(TextAt(s, 10, 32, "░"));  // the menu is gone
  EXPECT_TRUE(TextAt(s, 24, 0, Repeat("░", 80)));
  // Back at the menu, the box gone; the index was built by the retry.
  EXPECT_TRUE(TextAt(run.Shown(2), 13, 29, "░░░"));
  EXPECT_EQ(FileNames(ReadTransferTable(TableOrder::kKey)), kKeyOrder);
}

// ---------------------------------------------------------------------------------------------
// Purge

// The purge dialog, the warning and the purge box, with the defaults on 5 March 1992.
TEST_F(MaintenanceTest, PurgeScreens) {
  ProgramRun run;
  std::vector<Screen> during_pack;
  run.platform().store().SetPackObserver([&](std::string_view) {
    if (during_pack.empty()) during_pack.push_back(run.screen());
  });
  ASSERT_EQ(run.Run("p{Enter}{Enter}Y"), End::kScriptOut);
  ASSERT_EQ(run.waits(), 5);  // menu, two fields, warning, menu

  const uint8_t sel = Attr(kMono.SELCOLOR);
  const uint8_t edit = Attr(kMono.EDITCOLOR);
  {
    const Screen s = run.Shown(1);
    EXPECT_TRUE(TextAt(s, 1, 29, "╔" + Repeat("═", 20) + "╗", sel));
    EXPECT_TRUE(TextAt(s, 2, 29, "║      Tallimar      ║", sel));
    EXPECT_TRUE(TextAt(s, 3, 29, "║  ", sel));
    EXPECT_TRUE(TextAt(s, 3, 32, "  Purge Step  ", sel));
    EXPECT_TRUE(
        TextAt(s, 24, 0, std::string(33, ' ') + "Escape to Exit" + std::string(33, ' '), sel));
    EXPECT_TRUE(TextAt(s, 11, 24, "┌" + Repeat("─", 30) + "┐", edit));
    EXPECT_TRUE(TextAt(s, 14, 24, "└" + Repeat("─", 30) + "┘", edit));
    EXPECT_TRUE(TextAt(s, 12, 26, "Purge Records from:", edit));
    EXPECT_TRUE(TextAt(s, 13, 26, "                to:", edit));
    EXPECT_TRUE(TextAt(s, 12, 45, "01/01/90", Attr(kMono.EDITCOLOR, ColourEntry::kEnhanced)));
    EXPECT_TRUE(TextAt(s, 13, 45, "03/05/92", Attr(kMono.EDITCOLOR, ColourEntry::kUnselected)));
    EXPECT_EQ(run.shots()[1].cursor_row, 12);
    EXPECT_EQ(run.shots()[1].cursor_col, 45);
    EXPECT_TRUE(TextAt(s, 10, 32, "░"));  // the menu is gone
  }
  {
    const Screen s = run.Shown(2);
    EXPECT_TRUE(TextAt(s, 12, 45, "01/01/90", Attr(kMono.EDITCOLOR, ColourEntry::kUnselected)));
    EXPECT_TRUE(TextAt(s, 13, 45, "03/05/92", Attr(kMono.EDITCOLOR, ColourEntry::kEnhanced)));
  }
  {  // The warning: 68 characters give the box columns 3 to 76; NO is offered first.
    const Screen s = run.Shown(3);
    const uint8_t msg = Attr(kMono.MSGCOLOR);
    EXPECT_TRUE(TextAt(s, 16, 3, "╔" + Repeat("═", 72) + "╗", msg));
    EXPECT_TRUE(TextAt(
        s, 17, 6, " WARNING! This will Remove all Records Between 01/01/90 and 03/05/92", msg));
    EXPECT_TRUE(TextAt(s, 18, 34, " Continue ? ", msg));
    EXPECT_TRUE(TextAt(s, 19, 35, " YES ", msg));
    EXPECT_TRUE(TextAt(s, 19, 40, " NO  ", Attr(kMono.MSGCOLOR, ColourEntry::kEnhanced)));
    EXPECT_TRUE(TextAt(s, 20, 3, "╚" + Repeat("═", 72) + "╝", msg));
  }
  {  // The purge box, over the dialog, the warning gone.
    ASSERT_EQ(during_pack.size(), 1u);
    const Screen& s = during_pack[0];
    const uint8_t msg = Attr(kMono.MSGCOLOR);
    EXPECT_TRUE(TextAt(s, 16, 30, "╔" + Repeat("═", 17) + "╗", msg));
    EXPECT_TRUE(TextAt(s, 17, 30, "║  ", msg));
    EXPECT_TRUE(TextAt(s, 17, 33, " Purging File ", msg));
    EXPECT_TRUE(TextAt(s, 18, 30, "║ Please Stand by ║", msg));
    EXPECT_TRUE(TextAt(s, 19, 30, "╚" + Repeat("═", 17) + "╝", msg));
    EXPECT_TRUE(TextAt(s, 12, 26, "Purge Records from:"));
    EXPECT_TRUE(TextAt(s, 17, 6, "░░"));
    EXPECT_TRUE(TextAt(s, 24, 33, "Escape to Exit"));
  }
  EXPECT_TRUE(
      TextAt(run.Shown(4), 14, 34, "  Purge    ", Attr(kMono.SELCOLOR, ColourEntry::kEnhanced)));
}

// What a purge removes: exactly the confirmed range, both ends included; the rest keeps its key
// order and its record order, and the index is rebuilt with the table.
TEST_F(MaintenanceTest, PurgeRemovesExactlyTheRange) {
  struct Case {
    const char* name;
    Date today;
    const char* keys;  // after "p"
    Date first, last;
    std::vector<std::string> left;  // in key order
  };
  const Date kDefaultStart = Date::FromYmd(1990, 1, 1);
  const Date kToday = Date::FromYmd(1992, 3, 5);
  const std::vector<Case> cases = {
      {"defaults", kToday, "{Enter}{Enter}Y", kDefaultStart, kToday, {"C.ZIP", "A.ZIP", "H.ZIP"}},
      {"defaults by PgDn", kToday, "{PgDn}y", kDefaultStart, kToday, {"C.ZIP", "A.ZIP", "H.ZIP"}},
      {"today from the clock",
       Date::FromYmd(1991, 6, 15),
       "{Enter}{Enter}Y",
       kDefaultStart,
       Date::FromYmd(1991, 6, 15),
       {"C.ZIP", "F.ZIP", "A.ZIP", "G.ZIP", "H.ZIP"}},
      {"one day",
       kToday,
       "061591{Enter}061591{Enter}Y",
       Date::FromYmd(1991, 6, 15),
       Date::FromYmd(1991, 6, 15),
       {"C.ZIP", "I.ZIP", "F.ZIP", "A.ZIP", "B.ZIP", "G.ZIP", "H.ZIP"}},
      {"reversed", kToday, "123191{Enter}010191{Enter}Y", Date::FromYmd(1991, 12, 31),
       Date::FromYmd(1991, 1, 1), kKeyOrder},
      {"blank start", kToday, "{Ctrl-Y}{Enter}{Enter}Y", Date(), kToday, {"H.ZIP"}},
      {"typed with arrows between the fields",
       kToday,
       "{Down}030692{Up}123189{PgDn}Y",
       Date::FromYmd(1989, 12, 31),
       Date::FromYmd(1992, 3, 6),
       {"C.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.path() / "FLDWN.SID");
    fs::remove(dir.path() / "FLDWN.SIX");
    WriteTransferTable(kTransfers);
    const std::vector<Transfer> before = ReadTransferTable(TableOrder::kKey);
    ASSERT_EQ(FileNames(before), kKeyOrder);

    ProgramRun run(c.today);
    ASSERT_EQ(run.Run(std::string("p") + c.keys), End::kScriptOut);
    const int warning = run.FirstShowing(17, 6, " WARNING! This will Remove all Records Between ");
    ASSERT_GE(warning, 0);
    EXPECT_TRUE(TextAt(run.Shown(warning), 17, 6,
                       " WARNING! This will Remove all Records Between " + c.first.Display() +
                           " and " + c.last.Display()));
    EXPECT_EQ(run.FirstShowing(0, 0, "Proc"), -1);
    // The table stays open with its index after the purge.
    EXPECT_TRUE(run.platform().store().IsOpen());
    EXPECT_TRUE(run.platform().store().HasIndex());
    run.platform().store().CloseAll();

    const std::vector<Transfer> after = ReadTransferTable(TableOrder::kKey);
    EXPECT_EQ(after, WithoutDated(before, c.first, c.last));
    EXPECT_EQ(FileNames(after), c.left);
    EXPECT_EQ(ReadTransferTable(), WithoutDated(kTransfers, c.first, c.last));
  }
}

// Dates after 1999, stored from logs that write two-digit years and typed as the fields show
// them: the defaults on 19 December 2026 reach today, and a typed 12/19/26 means 2026.
TEST_F(MaintenanceTest, PurgeTakesTwoDigitYearsAfter1999InTheirCentury) {
  const std::vector<Transfer> transfers = {
      {"Night Owl", "OLD.ZIP", "D", Date::FromYmd(1926, 12, 19), "08:00:00"},
      {"Night Owl", "Y1999.ZIP", "D", Date::FromYmd(1999, 12, 31), "08:00:00"},
      {"Night Owl", "Y2003.ZIP", "D", Date::FromYmd(2003, 6, 15), "08:00:00"},
      {"Night Owl", "TODAY.ZIP", "U", Date::FromYmd(2026, 12, 19), "08:00:00"},
      {"Night Owl", "NEXT.ZIP", "U", Date::FromYmd(2026, 12, 20), "08:00:00"},
  };
  struct Case {
    const char* name;
    const char* keys;  // after "p"
    const char* warning;
    std::vector<std::string> left;  // in key order
  };
  const Case cases[] = {
      {"defaults", "{Enter}{Enter}Y", "01/01/90 and 12/19/26", {"OLD.ZIP", "NEXT.ZIP"}},
      {"typed",
       "010100{Enter}121926{Enter}Y",
       "01/01/00 and 12/19/26",
       {"OLD.ZIP", "Y1999.ZIP", "NEXT.ZIP"}},
      {"typed in the 1980s and 1990s",
       "010180{Enter}123199{Enter}Y",
       "01/01/80 and 12/31/99",
       {"OLD.ZIP", "Y2003.ZIP", "TODAY.ZIP", "NEXT.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.path() / "FLDWN.SID");
    fs::remove(dir.path() / "FLDWN.SIX");
    WriteTransferTable(transfers);
    ProgramRun run(Date::FromYmd(2026, 12, 19));
    ASSERT_EQ(run.Run(std::string("p") + c.keys), End::kScriptOut);
    EXPECT_GE(
        run.FirstShowing(
            17, 6, std::string(" WARNING! This will Remove all Records Between ") + c.warning),
        0);
    run.platform().store().CloseAll();
    EXPECT_EQ(FileNames(ReadTransferTable(TableOrder::kKey)), c.left);
  }
}

// Esc in either date field returns to the menu without a warning and without opening the table:
// the table and index are taken away while the dialog waits, and nothing misses them.
TEST_F(MaintenanceTest, PurgeEscInEitherFieldOpensNothing) {
  for (const char* keys : {"{Esc}", "0615{Esc}", "{Enter}{Esc}", "{Enter}1231{Esc}"}) {
    SCOPED_TRACE(keys);
    ProgramRun run;
    run.OnWait([&](int i) {
      if (i != 1) return;
      fs::rename(dir.path() / "FLDWN.SID", dir.path() / "KEPT.SID");
      fs::rename(dir.path() / "FLDWN.SIX", dir.path() / "KEPT.SIX");
    });
    ASSERT_EQ(run.Run(std::string("p") + keys + "{Esc}"), End::kNormal);
    EXPECT_EQ(run.FirstShowing(17, 6, " WARNING!"), -1);
    EXPECT_EQ(run.FirstShowing(0, 0, "Proc"), -1);
    EXPECT_TRUE(TextAt(run.Shown(run.waits() - 1), 14, 34, "  Purge    ",
                       Attr(kMono.SELCOLOR, ColourEntry::kEnhanced)));
    EXPECT_FALSE(dir.Exists("FLDWN.SID"));
    fs::rename(dir.path() / "KEPT.SID", dir.path() / "FLDWN.SID");
    fs::rename(dir.path() / "KEPT.SIX", dir.path() / "FLDWN.SIX");
    EXPECT_EQ(ReadTransferTable(), kTransfers);
  }
}

// NO (the first offer), N and Esc in the warning leave both files as they were.
TEST_F(MaintenanceTest, PurgeAnsweredNoChangesNothing) {
  const std::string table = dir.Read("FLDWN.SID");
  const std::string index = dir.Read("FLDWN.SIX");
  for (const char* answer : {"{Enter}", "N", "n", "{Esc}", "{Right}{Right}{Enter}"}) {
    SCOPED_TRACE(answer);
    ProgramRun run;
    bool packed = false;
    run.platform().store().SetPackObserver([&](std::string_view) { packed = true; });
    ASSERT_EQ(run.Run(std::string("p{Enter}{Enter}") + answer), End::kScriptOut);
    EXPECT_GE(run.FirstShowing(17, 6, " WARNING!"), 0);
    EXPECT_FALSE(packed);
    EXPECT_TRUE(TextAt(run.Shown(run.waits() - 1), 14, 34, "  Purge    ",
                       Attr(kMono.SELCOLOR, ColourEntry::kEnhanced)));
    EXPECT_EQ(dir.Read("FLDWN.SID"), table);
    EXPECT_EQ(dir.Read("FLDWN.SIX"), index);
  }
}

// The colour in force at the start comes back after the warning, whatever the answer; after Esc
// in the dates the command returns at once and leaves the entry box's colour.
TEST_F(MaintenanceTest, PurgePutsBackTheColourExceptAfterEsc) {
  struct Case {
    const char* keys;
    bool restored;
  };
  for (const Case& c : {Case{"{Enter}{Enter}Y", true}, Case{"{Enter}{Enter}N", true},
                        Case{"{Enter}{Esc}", false}}) {
    SCOPED_TRACE(c.keys);
    HeadlessPlatform hp;
    FailureScreens handlers(hp.platform());
    hp.platform().failures().SetHandlers(&handlers);
    Session s(hp.platform());
    StartUp(s);
    const std::string before = "GR+/RB,W/N";
    hp.screen().SetColour(before);
    hp.Type(c.keys);
    PurgeCommand(s);
    EXPECT_EQ(hp.screen().colour(), c.restored ? before : s.colours.EDITCOLOR);
    hp.platform().failures().SetHandlers(nullptr);
  }
}

// A missing index when Purge opens the table is an open failure; N ends the program with the
// table as it was.
TEST_F(MaintenanceTest, PurgeWithoutTheIndexIsAnOpenFailure) {
  ProgramRun run;
  run.OnWait([&](int i) {
    if (i == 3) fs::remove(dir.path() / "FLDWN.SIX");
  });
  ASSERT_EQ(run.Run("p{Enter}{Enter}YN"), End::kQuit);
  run.platform().store().CloseAll();
  const std::string row0 = run.Shown(run.waits() - 1).TextAt(0, 0);
  EXPECT_EQ(row0.rfind("Proc PURGE line ", 0), 0u) << row0;
  EXPECT_NE(row0.find("open error FLDWN.SIX (2)"), std::string::npos) << row0;
  EXPECT_EQ(ReadTransferTable(), kTransfers);
}

// A pack that fails (a new file it cannot write) ends the program through the record-store
// failure with the table as it was; the next start and a purge then work.
TEST_F(MaintenanceTest, APurgeWhosePackFailsLeavesTheTableAsItWas) {
  const std::vector<Transfer> key_order = ReadTransferTable(TableOrder::kKey);
  // The new file of the table, then of its index, cannot be made (a directory has its name):
  // the write error names the file as the program knows it, and DOS error 5, access denied.
  const struct {
    const char* blocker;
    const char* error;
  } cases[] = {{"FLDWN.SID.pak", "write error FLDWN.SID (5)"},
               {"FLDWN.SIX.tmp", "write error FLDWN.SIX (5)"}};
  for (const auto& [blocker, error] : cases) {
    SCOPED_TRACE(blocker);
    {
      ProgramRun run;
      run.OnWait([&](int i) {
        if (i == 3) fs::create_directory(dir.path() / blocker);
      });
      ASSERT_EQ(run.Run("p{Enter}{Enter}Yx"), End::kQuit);
      run.platform().store().CloseAll();
      const std::string row0 = run.Shown(run.waits() - 1).TextAt(0, 0);
      EXPECT_EQ(row0.rfind("Proc PURGE line ", 0), 0u) << row0;
      EXPECT_NE(row0.find(error), std::string::npos) << row0;
    }
    fs::remove(dir.path() / blocker);
    EXPECT_EQ(ReadTransferTable(), kTransfers);
    {
      ProgramRun next;
      ASSERT_EQ(next.Run("{Esc}"), End::kNormal);
    }
    EXPECT_EQ(ReadTransferTable(TableOrder::kKey), key_order);
  }
  ProgramRun run;
  ASSERT_EQ(run.Run("p061591{Enter}061591{Enter}Y{Esc}"), End::kNormal);
  EXPECT_EQ(ReadTransferTable(TableOrder::kKey),
            WithoutDated(key_order, Date::FromYmd(1991, 6, 15), Date::FromYmd(1991, 6, 15)));
}

// A purge killed at each step of its pack leaves the table whole: every record before the new
// table is in place, exactly the range removed from then on. The next start rebuilds an index
// that the kill left missing, and a purge after that works.
TEST_F(MaintenanceTest, APurgeKilledInsideThePackLeavesTheTableWhole) {
  const Date first = Date::FromYmd(1990, 1, 1), last = Date::FromYmd(1992, 3, 5);
  const std::vector<Transfer> key_order = ReadTransferTable(TableOrder::kKey);
  const std::vector<std::string> stages = {"copying",       "copied",         "index built",
                                           "index removed", "table replaced", "index replaced"};
  for (size_t n = 0; n < stages.size(); ++n) {
    for (bool sigkill : {false, true}) {
      const std::string& stage = stages[n];
      SCOPED_TRACE(stage + (sigkill ? " by SIGKILL" : " by _exit"));
      fs::remove(dir.path() / "FLDWN.SID");
      fs::remove(dir.path() / "FLDWN.SIX");
      WriteTransferTable(kTransfers);

      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ProgramRun run;
        run.platform().store().SetPackObserver([&](std::string_view at) {
          if (at != stage) return;
          if (sigkill) raise(SIGKILL);
          _exit(42);
        });
        run.Run("p{Enter}{Enter}Y");
        _exit(1);  // the stage never came
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      if (sigkill) {
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      } else {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
      }

      const bool replaced = n >= 4;
      EXPECT_EQ(ReadTransferTable(), replaced ? WithoutDated(kTransfers, first, last) : kTransfers);
      {  // The next start (index rebuilt when missing), then the same purge again.
        ProgramRun next;
        ASSERT_EQ(next.Run("{Esc}"), End::kNormal);
        EXPECT_EQ(next.FirstShowing(0, 0, "Proc"), -1);
      }
      EXPECT_EQ(ReadTransferTable(TableOrder::kKey),
                replaced ? WithoutDated(key_order, first, last) : key_order);
      {
        ProgramRun again;
        ASSERT_EQ(again.Run("p{Enter}{Enter}Y{Esc}"), End::kNormal);
        EXPECT_EQ(again.FirstShowing(0, 0, "Proc"), -1);
      }
      EXPECT_EQ(ReadTransferTable(TableOrder::kKey), WithoutDated(key_order, first, last));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Progress

// The screen at the moment the work passes a named point.
Screen* g_watched = nullptr;
std::vector<std::pair<std::string, Screen>> g_seen;
void Watch(const char* point) {
  if (g_watched != nullptr && std::string_view(point) == "index file built") {
    g_seen.emplace_back(point, *g_watched);
  }
}

// ReIndex and a Purge's pack that take longer than a second show how far they have come in the
// last six cells of row 24, over the background and in its colours, and nothing else on the
// screen differs from a quick run; the commands end on the same screens as a quick run. Here
// time passes with the work: the fake clock moves on 0.6 s at each look.
TEST_F(MaintenanceTest, LongReIndexAndPurgeShowHowFarTheyHaveCome) {
  std::vector<Transfer> many;
  for (int i = 0; i < 40000; ++i) {
    Transfer t = kTransfers[static_cast<size_t>(i) % kTransfers.size()];
    t.FLE = "F" + std::to_string(i) + ".ZIP";
    many.push_back(t);
  }
  struct Seen {
    std::vector<std::pair<std::string, Screen>> at;  // the screens at the points passed
    std::vector<Screen> waits;                       // the screens at every key wait
  };
  auto run = [&](double step, const char* keys) {
    fs::remove(dir.path() / "FLDWN.SID");
    fs::remove(dir.path() / "FLDWN.SIX");
    WriteTransferTable(many);
    ProgramRun program;
    program.clock().set_elapsed_step(step);
    g_seen.clear();
    g_watched = &program.platform().screen();
    g_crash_hook = Watch;
    program.platform().store().SetPackObserver([&program](std::string_view stage) {
      if (stage == "copied" || stage == "index built") {
        g_seen.emplace_back(std::string(stage), program.platform().screen());
      }
    });
    EXPECT_EQ(program.Run(keys), End::kScriptOut);
    g_crash_hook = nullptr;
    g_watched = nullptr;
    program.platform().store().CloseAll();
    Seen seen{g_seen, {}};
    for (int i = 0; i < program.waits(); ++i) seen.waits.push_back(program.Shown(i));
    return seen;
  };
  const struct {
    const char* command;
    const char* keys;
    std::vector<std::pair<std::string, std::string>> shown;  // point, the text in cells 74-79
  } cases[] = {
      {"ReIndex", "r", {{"index file built", " 100% "}}},
      {"Purge", "p{Enter}{Enter}Y", {{"copied", "  50% "}, {"index built", " 100% "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Seen quick = run(0, c.keys);
    const Seen slow = run(0.6, c.keys);
    ASSERT_EQ(quick.at.size(), c.shown.size());
    ASSERT_EQ(slow.at.size(), c.shown.size());
    for (size_t i = 0; i < c.shown.size(); ++i) {
      SCOPED_TRACE(c.shown[i].first);
      EXPECT_EQ(slow.at[i].first, c.shown[i].first);
      const Screen& q = quick.at[i].second;
      const Screen& s = slow.at[i].second;
      EXPECT_EQ(s.TextAt(24, 74), c.shown[i].second);
      EXPECT_EQ(s.TextAt(24, 0, 74), q.TextAt(24, 0, 74));
      EXPECT_NE(q.TextAt(24, 74), c.shown[i].second);
      for (int row = 0; row < 24; ++row) EXPECT_EQ(s.TextAt(row, 0), q.TextAt(row, 0)) << row;
      EXPECT_EQ(s.DumpAttributes(), q.DumpAttributes());
    }
    ASSERT_EQ(slow.waits.size(), quick.waits.size());
    for (size_t i = 0; i < quick.waits.size(); ++i) {
      EXPECT_EQ(slow.waits[i].memory(), quick.waits[i].memory()) << "wait " << i;
    }
  }
}

}  // namespace
}  // namespace tallimar
