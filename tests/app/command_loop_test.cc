// The main menu loop: the transfer-store steps before it, the main screen, the keys of the menu,
// dispatch and the end of the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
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
using testing::ProgramRun;
using testing::ReadTransferTable;
using testing::Repeat;
using testing::TableOrder;
using testing::TextAt;
using testing::WriteSettings;
using testing::WriteTransferTable;
using End = ProgramRun::End;

const ColourScheme kMono = ColourScheme::Monochrome();
const ColourScheme kColour = ColourScheme::Colour();
const uint8_t kSel = ColourAttribute(kMono.SELCOLOR, ColourEntry::kStandard);
const uint8_t kSelHigh = ColourAttribute(kMono.SELCOLOR, ColourEntry::kEnhanced);

struct Entry {
  int row;
  const char* text;
  const char* message;
  int message_col;
};
// The six entries with Telemate chosen.
const std::vector<Entry> kEntries = {
    {10, "  Update   ", " Update Download/Upload Database  From TM.USE File ", 14},
    {11, "  LIST     ", " List Download/Upload List to Screen or Printer ", 15},
    {12, "  ReIndex  ", " ReIndex Download/Upload Database ", 22},
    {13, "  Setup    ", " Reset Monitor type, Comm. Program used, and Directory of Log file ", 6},
    {14, "  Purge    ", " Remove old Records from List  ", 24},
    {15, "  Exit     ", " Exit Program ", 32},
};

// The menu with entry `at` (0-based) highlighted: every entry in its colour and row 24 holding
// exactly that entry's message, blank around it, in SELCOLOR.
::testing::AssertionResult MenuHighlights(const Screen& s, int at) {
  for (int i = 0; i < static_cast<int>(kEntries.size()); ++i) {
    auto r = TextAt(s, kEntries[i].row, 34, kEntries[i].text, i == at ? kSelHigh : kSel);
    if (!r) return r << " (entry " << i + 1 << ")";
  }
  const Entry& e = kEntries[at];
  std::string row(80, ' ');
  row.replace(e.message_col, std::string(e.message).size(), e.message);
  return TextAt(s, 24, 0, row, kSel);
}

class CommandLoopTest : public ::testing::Test {
 protected:
  CommandLoopTest() {
    dir.SupplyTables();
    WriteSettings(dir.path(), "N", LogProgram::kTelemate, "C:\\TM");
  }
  DataDir dir;
};

TEST_F(CommandLoopTest, TheMainScreen) {
  ProgramRun run;
  ASSERT_EQ(run.Run(""), End::kScriptOut);
  ASSERT_EQ(run.waits(), 1);
  const Screen s = run.Shown(0);
  const uint8_t shade = ColourAttribute(kMono.MENUCOLOR, ColourEntry::kStandard);
  EXPECT_TRUE(TextAt(s, 0, 0, Repeat("░", 80), shade));
  EXPECT_TRUE(TextAt(s, 23, 0, Repeat("░", 80), shade));
  // The title box at row 1 with its shadow.
  EXPECT_TRUE(TextAt(s, 1, 28, "╔" + Repeat("═", 21) + "╗", kSel));
  EXPECT_TRUE(TextAt(s, 2, 28, "║       Tallimar      ║", kSel));
  EXPECT_TRUE(TextAt(s, 3, 28, "║ Transfer Log Keeper ║", kSel));
  EXPECT_TRUE(TextAt(s, 4, 28, "╚" + Repeat("═", 21) + "╝", kSel));
  for (int r = 2; r <= 5; ++r) EXPECT_TRUE(TextAt(s, r, 51, "░░", 0x07)) << r;
  // The menu frame and its shadow.
  EXPECT_TRUE(TextAt(s, 9, 32, "┌" + Repeat("─", 13) + "┐", kSel));
  for (int r = 10; r <= 15; ++r) {
    EXPECT_TRUE(TextAt(s, r, 32, "│", kSel)) << r;
    EXPECT_TRUE(TextAt(s, r, 46, "│", kSel)) << r;
  }
  EXPECT_TRUE(TextAt(s, 16, 32, "└" + Repeat("─", 13) + "┘", kSel));
  for (int r = 10; r <= 16; ++r) EXPECT_TRUE(TextAt(s, r, 47, "░░", 0x07)) << r;
  EXPECT_TRUE(TextAt(s, 17, 34, Repeat("░", 15), 0x07));
  EXPECT_TRUE(TextAt(s, 17, 33, "░", shade));
  EXPECT_TRUE(MenuHighlights(s, 0));
  EXPECT_EQ(run.shots()[0].colour, kMono.SELCOLOR);
}

// Down through all six entries and round again, then Up from Update to Exit.
TEST_F(CommandLoopTest, ArrowsMoveTheHighlightAndWrapWithEachMessageAtItsColumn) {
  ProgramRun run;
  ASSERT_EQ(run.Run("{Down}{Down}{Down}{Down}{Down}{Down}{Up}{Down}"), End::kScriptOut);
  ASSERT_EQ(run.waits(), 9);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(MenuHighlights(run.Shown(i), i)) << "wait " << i;
  EXPECT_TRUE(MenuHighlights(run.Shown(6), 0));  // Down on Exit: Update
  EXPECT_TRUE(MenuHighlights(run.Shown(7), 5));  // Up on Update: Exit
  EXPECT_TRUE(MenuHighlights(run.Shown(8), 0));
}

// The cursor follows the highlight, on the first letter of the entry, after the first paint and
// after every move, so a screen reader or a braille display reads the highlighted entry.
TEST_F(CommandLoopTest, TheCursorStandsOnTheHighlightedEntryAfterEveryPaint) {
  ProgramRun run;
  ASSERT_EQ(run.Run("{Down}{Down}{Up}{End}{Home}{Up}"), End::kScriptOut);
  const std::vector<int> highlighted = {0, 1, 2, 1, 5, 0, 5};
  ASSERT_EQ(run.waits(), static_cast<int>(highlighted.size()));
  for (int i = 0; i < run.waits(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(MenuHighlights(run.Shown(i), highlighted[i]));
    EXPECT_EQ(run.shots()[i].cursor_row, kEntries[highlighted[i]].row);
    EXPECT_EQ(run.shots()[i].cursor_col, 36);
    EXPECT_TRUE(run.shots()[i].cursor_visible);
  }
}

// Elsewhere the cursor is in the field being edited, on the highlighted answer of a question, or
// hidden.
TEST_F(CommandLoopTest, TheCursorIsInTheEditedFieldOnTheAnswerOrHidden) {
  struct Case {
    const char* script;
    const char* shown;  // on the screen at the last wait (or the first after the menu showing it)
    int row, col;
    bool visible;
    int cursor_row, cursor_col;
  };
  const std::vector<Case> cases = {
      {"p", "Purge Records from:", 12, 26, true, 12, 45},
      {"p{Enter}", "                to:", 13, 26, true, 13, 45},
      // The warning: two lines from row 16, its answers on row 19, NO first.
      {"p{Enter}{Enter}", " NO  ", 19, 40, true, 19, 41},
      {"p{Enter}{Enter}{Left}", " YES ", 19, 35, true, 19, 36},
      // The log-not-found notice asks nothing.
      {"u", " NOT FOUND ", 14, 34, false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ProgramRun run;
    ASSERT_EQ(run.Run(c.script), End::kScriptOut);
    // The first wait with the screen of the case after the menu's first.
    int last = run.waits() - 1;
    if (!TextAt(run.Shown(last), c.row, c.col, c.shown)) last = run.FirstShowing(c.row, c.col, c.shown, 1);
    ASSERT_GE(last, 1);
    EXPECT_EQ(run.shots()[last].cursor_visible, c.visible);
    if (c.visible) {
      EXPECT_EQ(run.shots()[last].cursor_row, c.cursor_row);
      EXPECT_EQ(run.shots()[last].cursor_col, c.cursor_col);
    }
  }
}

// NO_COLOR set and not empty: the monochrome scheme whatever SETUP.SIM says, also after Setup
// chose colour; the settings file keeps the answer. Set but empty, it asks for nothing.
TEST_F(CommandLoopTest, NoColourGivesTheMonochromeSchemeAndKeepsTheSetting) {
  struct Unset {
    ~Unset() { unsetenv("NO_COLOR"); }
  } unset;
  struct Case {
    const char* value;
    const ColourScheme& scheme;
  };
  for (const Case& c : {Case{"1", kMono}, Case{"", kColour}}) {
    SCOPED_TRACE(std::string("NO_COLOR=") + c.value);
    setenv("NO_COLOR", c.value, 1);
    WriteSettings(dir.path(), "Y", LogProgram::kTelemate, "C:\\TM");
    const std::string settings = dir.Read("SETUP.SIM");
    {
      ProgramRun run;
      ASSERT_EQ(run.Run(""), End::kScriptOut);
      EXPECT_EQ(run.shots()[0].colour, c.scheme.SELCOLOR);
      EXPECT_EQ(run.Shown(0).AttrAt(0, 0),
                ColourAttribute(c.scheme.MENUCOLOR, ColourEntry::kStandard));
    }
    EXPECT_EQ(dir.Read("SETUP.SIM"), settings);
    // Setup: colour YES, Telemate, the directory as it was.
    ProgramRun run;
    ASSERT_EQ(run.Run("s{Enter}1{Enter}"), End::kScriptOut);
    EXPECT_EQ(run.shots().back().colour, c.scheme.SELCOLOR);
    EXPECT_EQ(dir.Read("SETUP.SIM"), settings);
  }
}

// What a command has to tell: Purge how many transfers its range holds (below the warning) and
// how many it removed, ReIndex how many keys it made, List that there is nothing to list; the
// menu after the command shows it on a line of its own, once.
TEST_F(CommandLoopTest, CommandsTellTheirCounts) {
  struct Case {
    const char* script;
    bool with_transfers;
    int row;
    const char* text;  // centred on the row at the last wait
  };
  const std::vector<Case> cases = {
      {"p{Enter}{Enter}", true, 22, " 2 transfers in this range "},
      {"p{Enter}{Enter}y", true, 21, " Purge: 2 transfers removed "},
      {"p{Enter}{Enter}n", true, 21, ""},
      {"r", true, 21, " ReIndex: 3 keys "},
      {"r", false, 21, " ReIndex: 0 keys "},
      {"l{Enter}", false, 21, " NO TRANSFERS STORED "},
      {"l{Esc}", false, 21, ""},
      // Shown once: the next command's menu is without it.
      {"rux", true, 21, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove(dir.path() / "FLDWN.SID");
    std::filesystem::remove(dir.path() / "FLDWN.SIX");
    if (c.with_transfers) {
      WriteTransferTable({
          {"ABC BBS", "A.ZIP", "D", Date::FromYmd(1991, 5, 1), "10:00:00"},
          {"ABC BBS", "B.ZIP", "U", Date::FromYmd(1991, 6, 1), "10:00:00"},
          {"XYZ BBS", "C.ZIP", "D", Date::FromYmd(1995, 1, 1), "10:00:00"},
      });
    } else {
      WriteTransferTable({});
    }
    ProgramRun run;
    ASSERT_EQ(run.Run(c.script), End::kScriptOut);
    const Screen last = run.Shown(run.waits() - 1);
    const std::string text = c.text;
    if (text.empty()) {
      EXPECT_TRUE(TextAt(last, c.row, 0, Repeat("░", 80)));
    } else {
      EXPECT_TRUE(TextAt(last, c.row, 40 - static_cast<int>(text.size()) / 2, text));
    }
  }
}

// Esc ends the program at once, exactly like Exit, with the screen cleared in EDITCOLOR.
TEST_F(CommandLoopTest, EscAndExitEndTheProgramWithTheScreenCleared) {
  for (const char* script : {"{Esc}", "e", "E", "{Up}{Enter}", "{End}{PgDn}", "{Down}{Esc}"}) {
    SCOPED_TRACE(script);
    WriteSettings(dir.path(), "Y", LogProgram::kTelix);
    ProgramRun run;
    ASSERT_EQ(run.Run(script), End::kNormal);
    EXPECT_EQ(run.steps_left(), 0u);
    const Screen& s = run.screen();
    const uint8_t edit = ColourAttribute(kColour.EDITCOLOR, ColourEntry::kStandard);
    for (int r = 0; r < 25; ++r) EXPECT_TRUE(TextAt(s, r, 0, std::string(80, ' '), edit)) << r;
    EXPECT_EQ(s.colour(), kColour.EDITCOLOR);
    EXPECT_FALSE(run.platform().store().IsOpen());
  }
}

// A printable key runs the entry it begins at once, in either case; keys that begin no entry do
// nothing.
TEST_F(CommandLoopTest, HotKeysRunTheirCommandAtOnce) {
  struct Case {
    const char* key;
    int row, col;
    const char* shown;  // on the screen at the next wait
  };
  const std::vector<Case> cases = {
      {"p", 12, 26, "Purge Records from:"},
      {"P", 12, 26, "Purge Records from:"},
      {"l", 2, 27, "List Download/Upload Menu"},
      {"S", 13, 25, "Are you using a color monitor?"},
      {"u", 13, 25, " ERROR FILE TM.USE ON C:\\TM\\ "},
      {"r", 12, 34, "  ReIndex  "},  // ReIndex waits for nothing: the menu is back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ProgramRun run;
    ASSERT_EQ(run.Run(c.key), End::kScriptOut);
    ASSERT_GE(run.waits(), 2);
    EXPECT_TRUE(MenuHighlights(run.Shown(0), 0));
    EXPECT_TRUE(TextAt(run.Shown(1), c.row, c.col, c.shown));
  }
}

TEST_F(CommandLoopTest, KeysThatBeginNoEntryDoNothing) {
  ProgramRun run;
  ASSERT_EQ(run.Run("x9{F2}{Tab}{Bksp} z{Ctrl-Q}"), End::kScriptOut);
  ASSERT_EQ(run.waits(), 9);
  for (int i = 1; i < run.waits(); ++i) {
    EXPECT_EQ(run.shots()[i].image, run.shots()[0].image) << "after key " << i;
  }
}

// After a command the menu comes back with that command highlighted.
TEST_F(CommandLoopTest, TheMenuComesBackWithTheLastCommandHighlighted) {
  struct Case {
    const char* script;
    int entry;
  };
  const std::vector<Case> cases = {
      {"ux", 0},                      // Update: the log-not-found notice takes the x
      {"l{Esc}", 1},                  // LIST: the destination dialog left with Esc
      {"r", 2},                       // ReIndex
      {"s{Esc}{Esc}{Esc}", 3},        // Setup
      {"p{Esc}", 4},                  // Purge left in its first field
      {"p{Enter}{Enter}{Enter}", 4},  // Purge answered NO
      {"{Down}{Down}{Enter}{Up}", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ProgramRun run;
    ASSERT_EQ(run.Run(c.script), End::kScriptOut);
    EXPECT_TRUE(MenuHighlights(run.Shown(run.waits() - 1), c.entry));
    EXPECT_TRUE(TextAt(run.Shown(run.waits() - 1), 2, 30, "      Tallimar      "));
  }
}

// Before the first pass: the table is created when missing; the index is built only when it is
// missing, and then the table stays open with it until a command opens a table.
TEST_F(CommandLoopTest, TheTableAndIndexAreMadeSureOfBeforeTheFirstPass) {
  const std::vector<Transfer> transfers = AsStored({
      {"ZED BBS", "B.ZIP", "D", Date::FromYmd(1991, 5, 1), "10:00:00"},
      {"abc bbs", "A.ZIP", "U", Date::FromYmd(1991, 5, 2), "11:00:00"},
  });
  struct Probe {
    bool open = false, indexed = false;
  };
  auto probe_at_menu = [](ProgramRun& run, Probe& probe) {
    run.OnWait([&run, &probe](int i) {
      if (i != 0) return;
      probe.open = run.platform().store().IsOpen();
      probe.indexed = run.platform().store().HasIndex();
    });
  };
  {  // Neither file: an empty table and its index, left open.
    ProgramRun run;
    Probe probe;
    probe_at_menu(run, probe);
    ASSERT_EQ(run.Run("{Esc}"), End::kNormal);
    EXPECT_TRUE(probe.open);
    EXPECT_TRUE(probe.indexed);
    EXPECT_TRUE(dir.Exists("FLDWN.SIX"));
    EXPECT_TRUE(ReadTransferTable(TableOrder::kKey).empty());
  }
  std::filesystem::remove(dir.path() / "FLDWN.SID");
  std::filesystem::remove(dir.path() / "FLDWN.SIX");
  WriteTransferTable(transfers, /*with_index=*/false);
  {  // The table without its index: the index is built over its records.
    ProgramRun run;
    Probe probe;
    probe_at_menu(run, probe);
    ASSERT_EQ(run.Run("{Esc}"), End::kNormal);
    EXPECT_TRUE(probe.open);
    EXPECT_TRUE(probe.indexed);
    EXPECT_EQ(ReadTransferTable(TableOrder::kKey),
              (std::vector<Transfer>{transfers[1], transfers[0]}));
  }
  struct stat before {};
  ASSERT_EQ(stat((dir.path() / "FLDWN.SIX").c_str(), &before), 0);
  const std::string table = dir.Read("FLDWN.SID");
  {  // Both there: nothing is built and nothing is left open.
    ProgramRun run;
    Probe probe;
    probe_at_menu(run, probe);
    ASSERT_EQ(run.Run("{Esc}"), End::kNormal);
    EXPECT_FALSE(probe.open);
  }
  struct stat after {};
  ASSERT_EQ(stat((dir.path() / "FLDWN.SIX").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(dir.Read("FLDWN.SID"), table);
}

// A missing template when the table must be made is an open failure; N ends the program.
TEST_F(CommandLoopTest, AMissingTemplateIsAnOpenFailure) {
  std::filesystem::remove(dir.path() / "FLDWN.DBF");
  ProgramRun run;
  ASSERT_EQ(run.Run("N"), End::kQuit);
  ASSERT_EQ(run.waits(), 1);
  const std::string row0 = run.Shown(0).TextAt(0, 0);
  EXPECT_EQ(row0.rfind("Proc TALLIMAR line ", 0), 0u) << row0;
  EXPECT_NE(row0.find("open error FLDWN.DBF (2)"), std::string::npos) << row0;
  EXPECT_FALSE(dir.Exists("FLDWN.SID"));
}

}  // namespace
}  // namespace tallimar
