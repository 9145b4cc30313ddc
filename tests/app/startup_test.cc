#include "app/startup.h"
#include "commands/setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "screen/scheme.h"
#include "support/data_dir.h"
#include "support/program_run.h"
#include "vars/settings_file.h"
#include "support/screen_expect.h"
#include "support/settings.h"
#include "support/text.h"

namespace tallimar {
namespace {

using testing::DataDir;
using testing::ProgramRun;
using testing::ReadSettings;
using testing::Repeat;
using testing::TextAt;
using testing::WriteSettings;
using End = ProgramRun::End;

const std::string kShadeRow = Repeat("░", 80);
const std::string kColourQuestion = "Are you using a color monitor?";
const std::string kProgramTitle = " Select the Communications Program you Use ";
const std::string kTitleLine = "      Tallimar      ";

uint8_t Attr(const std::string& colour, ColourEntry entry = ColourEntry::kStandard) {
  return ColourAttribute(colour, entry);
}
const ColourScheme kMono = ColourScheme::Monochrome();
const ColourScheme kColour = ColourScheme::Colour();

// Where each first-run screen and the main menu are recognised.
int ColourQuestionAt(const ProgramRun& run) { return run.FirstShowing(13, 25, kColourQuestion); }
int FirstRunProgramQuestionAt(const ProgramRun& run) {
  return run.FirstShowing(3, 18, kProgramTitle);
}
int DirectoryQuestionAt(const ProgramRun& run) {
  return run.FirstShowing(10, 10, "┌" + Repeat("─", 58) + "┐");
}
int MenuAt(const ProgramRun& run, int from = 0) {
  return run.FirstShowing(15, 34, "  Exit     ", from);
}

TEST(DeriveDrvTest, AddsOneSeparatorUnlessTheDirectoryEndsInOne) {
  struct Case {
    std::string typed, drv;
  };
  const std::vector<Case> cases = {
      {std::string(40, ' '), "\\"},
      {"", "\\"},
      {"C:", "C:"},
      {"C:" + std::string(38, ' '), "C:"},
      {"C:\\TM", "C:\\TM\\"},
      {"C:\\TM\\", "C:\\TM\\"},
      {"C:\\TM   ", "C:\\TM\\"},
      {"\\", "\\"},
      {"A", "A\\"},
      {"  C:\\TM", "  C:\\TM\\"},  // only trailing blanks go
      {"/home/me/telix", "/home/me/telix\\"},
      {"C:\\MY DIR\\LOGS ", "C:\\MY DIR\\LOGS\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(DeriveDrv(c.typed), c.drv) << "'" << c.typed << "'";
}

// Row 24 after C:\TELIX was saved with no mapping for C:, centred on 80 columns.
const std::string kTelixHint = std::string(7, ' ') +
                               "Update will look in /TELIX  (map C: with TALLIMAR_DRIVES=C=/path)" +
                               std::string(8, ' ');

// A first run answering YES, Telix and C:\TELIX (a key ends the hint that C: has no mapping). The
// index is made to fail once while it is built, so that the wait of the open-failure handler shows
// what stood on the screen then.
TEST(StartUpTest, FirstRunAsksColourProgramDirectoryThenBuildsTheIndexThenShowsTheMenu) {
  DataDir dir;
  dir.SupplyTables();
  const auto blocker = dir.path() / "FLDWN.SIX.tmp";
  std::filesystem::create_directory(blocker);
  ProgramRun run;
  int failure_wait = -1;
  run.OnWait([&](int i) {
    if (run.Shown(i).TextAt(0, 0, 4) == "Proc") {
      failure_wait = i;
      std::filesystem::remove(blocker);
    }
  });
  ASSERT_EQ(run.Run("{Enter}2C:\\TELIX{Enter}xY{Esc}"), End::kNormal);

  const int colour = ColourQuestionAt(run);
  const int program = FirstRunProgramQuestionAt(run);
  const int directory = DirectoryQuestionAt(run);
  const int hint = run.FirstShowing(24, 0, kTelixHint);
  const int menu = MenuAt(run);
  ASSERT_EQ(colour, 0);
  ASSERT_GT(program, colour);
  ASSERT_GT(directory, program);
  ASSERT_GT(hint, directory);
  ASSERT_GT(failure_wait, hint);
  ASSERT_GT(menu, failure_wait);

  {  // The colour question on the shade in white on black, in the monochrome question colour.
    const Screen s = run.Shown(colour);
    EXPECT_TRUE(TextAt(s, 0, 0, kShadeRow, 0x07));
    EXPECT_TRUE(TextAt(s, 24, 0, kShadeRow, 0x07));
    EXPECT_TRUE(TextAt(s, 12, 22, "╔" + Repeat("═", 34) + "╗", Attr(kMono.MSGCOLOR)));
    EXPECT_TRUE(TextAt(s, 13, 25, kColourQuestion, Attr(kMono.MSGCOLOR)));
    EXPECT_TRUE(TextAt(s, 14, 35, " YES ", Attr(kMono.MSGCOLOR, ColourEntry::kEnhanced)));
    EXPECT_TRUE(TextAt(s, 14, 40, " NO  ", Attr(kMono.MSGCOLOR)));
  }
  {  // The program question: first-run layout, monochrome, no program title box.
    const Screen s = run.Shown(program);
    const uint8_t sel = Attr(kMono.SELCOLOR);
    EXPECT_TRUE(TextAt(s, 0, 0, kShadeRow, 0x07));
    EXPECT_TRUE(TextAt(s, 1, 0, kShadeRow, 0x07));
    EXPECT_TRUE(TextAt(s, 2, 17, "╔" + Repeat("═", 43) + "╗", sel));
    EXPECT_TRUE(TextAt(s, 3, 18, kProgramTitle, sel));
    EXPECT_TRUE(TextAt(s, 13, 25, "░░░░"));  // the colour question is gone
    EXPECT_TRUE(TextAt(s, 10, 29, "┌" + Repeat("─", 20) + "┐", sel));
    EXPECT_TRUE(TextAt(s, 14, 29, "└" + Repeat("─", 20) + "┘", sel));
    EXPECT_TRUE(
        TextAt(s, 11, 30, " 1 - Telemate 2.11  ", Attr(kMono.SELCOLOR, ColourEntry::kEnhanced)));
    EXPECT_TRUE(TextAt(s, 12, 30, " 2 - Telix 3.15     ", sel));
    EXPECT_TRUE(TextAt(s, 13, 30, " 3 - Qmodem 4.2     ", sel));
  }
  {  // The directory question already in the colour scheme just chosen.
    const Screen s = run.Shown(directory);
    EXPECT_TRUE(TextAt(s, 0, 0, kShadeRow, Attr(kColour.MENUCOLOR)));
    EXPECT_TRUE(TextAt(s, 1, 0, kShadeRow));  // no title box
    EXPECT_TRUE(TextAt(s, 10, 10, "┌" + Repeat("─", 58) + "┐", Attr(kColour.EDITCOLOR)));
    EXPECT_TRUE(TextAt(s, 13, 10, "└" + Repeat("─", 58) + "┘", Attr(kColour.EDITCOLOR)));
    EXPECT_TRUE(TextAt(
        s, 11, 14, "Enter Drive and Subdirectory for TELIX.USE file:", Attr(kColour.EDITCOLOR)));
    EXPECT_TRUE(
        TextAt(s, 12, 20, std::string(40, ' '), Attr(kColour.EDITCOLOR, ColourEntry::kEnhanced)));
    EXPECT_EQ(run.shots()[directory].cursor_row, 12);
    EXPECT_EQ(run.shots()[directory].cursor_col, 20);
  }
  {  // C: is mapped to no directory: the message row says where Update will look, and how to
     // map the letter, under the directory question.
    const Screen s = run.Shown(hint);
    EXPECT_TRUE(TextAt(s, 24, 0, kTelixHint, Attr(kColour.SELCOLOR)));
    EXPECT_TRUE(TextAt(s, 11, 14, "Enter Drive and Subdirectory for TELIX.USE file:"));
    EXPECT_FALSE(run.shots()[hint].cursor_visible);
  }
  {  // The index is built behind its box, on the background of the new scheme.
    const Screen s = run.Shown(failure_wait);
    EXPECT_TRUE(TextAt(s, 0, 0, "Proc TALLIMAR line"));
    EXPECT_TRUE(TextAt(s, 1, 0, kShadeRow, Attr(kColour.MENUCOLOR)));
    EXPECT_TRUE(TextAt(s, 12, 31, "╔" + Repeat("═", 16) + "╗", Attr(kColour.SELCOLOR)));
    EXPECT_TRUE(TextAt(s, 13, 31, "║ CREATING INDEX ║", Attr(kColour.SELCOLOR)));
    EXPECT_TRUE(TextAt(s, 14, 31, "╚" + Repeat("═", 16) + "╝", Attr(kColour.SELCOLOR)));
  }
  {  // The main menu in colour, the box gone.
    const Screen s = run.Shown(menu);
    const uint8_t sel = Attr(kColour.SELCOLOR);
    EXPECT_TRUE(TextAt(s, 0, 0, kShadeRow, Attr(kColour.MENUCOLOR)));
    EXPECT_TRUE(TextAt(s, 2, 30, kTitleLine, sel));
    EXPECT_TRUE(TextAt(s, 10, 34, "  Update   ", Attr(kColour.SELCOLOR, ColourEntry::kEnhanced)));
    EXPECT_TRUE(TextAt(s, 24, 12, " Update Download/Upload Database  From TELIX.USE File ", sel));
    EXPECT_TRUE(TextAt(s, 13, 31, "░"));
  }
  EXPECT_EQ(run.waits(), menu + 1);

  EXPECT_TRUE(dir.Exists("FLDWN.SID"));
  EXPECT_TRUE(dir.Exists("FLDWN.SIX"));
  EXPECT_FALSE(dir.Exists("FLDWN.SIX.tmp"));
  const std::map<std::string, Value> setup = {
      {"ZCLR", "Y"}, {"ZTM", false}, {"ZTX", true}, {"ZQ", false}};
  EXPECT_EQ(ReadSettings(dir.path() / "SETUP.SIM"), setup);
  const std::map<std::string, Value> drv = {{"XZDRV", "C:\\TELIX" + std::string(32, ' ')}};
  EXPECT_EQ(ReadSettings(dir.path() / "MDRV.SIM"), drv);
  EXPECT_EQ(run.platform().vars().GetText("DRV"), "C:\\TELIX\\");

  // The end: the screen cleared in the colour scheme's edit colour.
  const Screen& end = run.screen();
  for (int r = 0; r < 25; ++r) {
    EXPECT_TRUE(TextAt(end, r, 0, std::string(80, ' '), Attr(kColour.EDITCOLOR))) << r;
  }
}

TEST(StartUpTest, ASecondStartAsksNothingAndReachesTheMenu) {
  DataDir dir;
  dir.SupplyTables();
  {
    ProgramRun first;
    ASSERT_EQ(first.Run("N3D:\\QM{Enter}x{Esc}"), End::kNormal);
  }
  const std::string setup = dir.Read("SETUP.SIM");
  const std::string drv = dir.Read("MDRV.SIM");
  ProgramRun second;
  ASSERT_EQ(second.Run("{Esc}"), End::kNormal);
  ASSERT_EQ(second.waits(), 1);
  const Screen s = second.Shown(0);
  EXPECT_TRUE(TextAt(s, 0, 0, kShadeRow, Attr(kMono.MENUCOLOR)));
  EXPECT_TRUE(TextAt(s, 10, 34, "  Update   ", Attr(kMono.SELCOLOR, ColourEntry::kEnhanced)));
  EXPECT_TRUE(TextAt(s, 24, 12, " Update Download/Upload Database  From QMODEM.LOG File "));
  EXPECT_EQ(second.platform().vars().GetText("DRV"), "D:\\QM\\");
  EXPECT_EQ(dir.Read("SETUP.SIM"), setup);  // read, never rewritten
  EXPECT_EQ(dir.Read("MDRV.SIM"), drv);
}

// Settings files whose names differ in letter case are found, read and replaced under the names
// they have: a start asks nothing and reaches the menu, and Setup writes no second file beside.
TEST(StartUpTest, SettingsFilesInAnotherLetterCaseAreReadAndRewrittenUnderTheirOwnNames) {
  struct Case {
    const char* setup;
    const char* drv;
  };
  const Case cases[] = {
      {"setup.sim", "MDRV.SIM"},
      {"SETUP.SIM", "mdrv.sim"},
      {"Setup.Sim", "mDrv.siM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + " " + c.drv);
    DataDir dir;
    dir.SupplyTables();
    WriteSettings(dir.path(), "N", LogProgram::kTelix, "D:\\TELIX");
    std::filesystem::rename(dir.path() / "SETUP.SIM", dir.path() / c.setup);
    std::filesystem::rename(dir.path() / "MDRV.SIM", dir.path() / c.drv);
    {
      ProgramRun run;
      ASSERT_EQ(run.Run("{Esc}"), End::kNormal);
      EXPECT_EQ(run.FirstShowing(0, 0, "Proc"), -1);
      EXPECT_EQ(MenuAt(run), 0);  // no question before the menu
      EXPECT_EQ(run.platform().vars().GetText("DRV"), "D:\\TELIX\\");
    }
    {
      ProgramRun run;  // Setup: colour, Qmodem, the directory as it was
      ASSERT_EQ(run.Run("SY3{Enter}x{Esc}"), End::kNormal);
      EXPECT_EQ(run.FirstShowing(0, 0, "Proc"), -1);
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".SIM") || name.ends_with(".sim") || name.ends_with(".Sim") ||
          name.ends_with(".siM")) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {c.setup, c.drv};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ReadSettings(dir.path() / c.setup),
              (std::map<std::string, Value>{
                  {"ZCLR", "Y"}, {"ZTM", false}, {"ZTX", false}, {"ZQ", true}}));
  }
}

// The answers of a first run, each ending at the main menu.
TEST(StartUpTest, FirstRunAnswersAndTheirSettings) {
  struct Case {
    const char* script;
    const char* zclr;
    LogProgram program;
    std::string xzdrv, drv;
    int message_col;
    const char* message;
  };
  const std::string blanks(40, ' ');
  const std::vector<Case> cases = {
      // Esc on every question: monochrome, Qmodem, the directory left blank.
      {"{Esc}{Esc}{Esc}", "N", LogProgram::kQmodem, blanks, "\\", 12,
       " Update Download/Upload Database  From QMODEM.LOG File "},
      // An empty directory accepted with Enter.
      {"{Enter}1{Enter}", "Y", LogProgram::kTelemate, blanks, "\\", 14,
       " Update Download/Upload Database  From TM.USE File "},
      // Typed, then given up with Esc: the field gets back its blanks.
      {"N{Down}{Enter}D:\\LOGS{Esc}", "N", LogProgram::kTelix, blanks, "\\", 12,
       " Update Download/Upload Database  From TELIX.USE File "},
      {"{Right}{Enter}2C:{Enter}", "N", LogProgram::kTelix, "C:", "C:", 12,
       " Update Download/Upload Database  From TELIX.USE File "},
      {"y3C:\\QMODEM\\{PgDn}", "Y", LogProgram::kQmodem, "C:\\QMODEM\\", "C:\\QMODEM\\", 12,
       " Update Download/Upload Database  From QMODEM.LOG File "},
      // The bar menu's arrows and Enter choose as well as the digits.
      {"{Esc}{Down}{Down}{Down}{Enter}C:\\TM{Enter}", "N", LogProgram::kTelemate, "C:\\TM",
       "C:\\TM\\", 14, " Update Download/Upload Database  From TM.USE File "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    DataDir dir;
    dir.SupplyTables();
    ProgramRun run;
    ASSERT_EQ(run.Run(c.script), End::kScriptOut);
    const std::map<std::string, Value> setup = {{"ZCLR", c.zclr},
                                                {"ZTM", c.program == LogProgram::kTelemate},
                                                {"ZTX", c.program == LogProgram::kTelix},
                                                {"ZQ", c.program == LogProgram::kQmodem}};
    EXPECT_EQ(ReadSettings(dir.path() / "SETUP.SIM"), setup);
    EXPECT_EQ(ReadSettings(dir.path() / "MDRV.SIM"),
              (std::map<std::string, Value>{{"XZDRV", testing::Fit(c.xzdrv, 40)}}));
    EXPECT_EQ(run.platform().vars().GetText("DRV"), c.drv);
    const Screen menu = run.Shown(run.waits() - 1);
    EXPECT_TRUE(TextAt(menu, 15, 34, "  Exit     "));
    EXPECT_TRUE(TextAt(menu, 24, c.message_col, c.message));
  }
}

// A log directory longer than the field's 40 cells, as a path into a DOS emulator's tree is:
// the field scrolls over it, and MDRV.SIM and DRV get it whole.
TEST(StartUpTest, ALongLogDirectoryScrollsInItsFieldAndIsSavedWhole) {
  DataDir dir;
  dir.SupplyTables();
  ProgramRun run;
  const std::string path = "/home/someone/.dosemu/drive_c/COMMS/TELIX/LOGS/ABC";
  ASSERT_EQ(path.size(), 50u);
  ASSERT_EQ(run.Run("N1" + path + "{Home}{End}{Left}{Enter}"), End::kScriptOut);

  auto shot_with_keys_left = [&](int left) {
    for (int i = 0; i < run.waits(); ++i) {
      if (run.shots()[i].keys_left == left) return i;
    }
    return -1;
  };
  const int typed = shot_with_keys_left(4);  // the 50 typed; Home, End, Left, Enter to come
  const int home = shot_with_keys_left(3);
  const int end = shot_with_keys_left(2);
  const int left = shot_with_keys_left(1);
  ASSERT_GE(typed, 0);
  ASSERT_GE(left, 0);
  // The cursor after the last character, the cells showing the 39 before it.
  EXPECT_TRUE(TextAt(run.Shown(typed), 12, 20, path.substr(11) + " "));
  EXPECT_EQ(run.shots()[typed].cursor_col, 59);
  EXPECT_TRUE(TextAt(run.Shown(home), 12, 20, path.substr(0, 40)));
  EXPECT_EQ(run.shots()[home].cursor_col, 20);
  EXPECT_TRUE(TextAt(run.Shown(end), 12, 20, path.substr(11) + " "));
  EXPECT_EQ(run.shots()[end].cursor_col, 59);
  EXPECT_TRUE(TextAt(run.Shown(left), 12, 20, path.substr(11) + " "));
  EXPECT_EQ(run.shots()[left].cursor_col, 58);
  for (int i : {typed, home, end, left}) {
    EXPECT_TRUE(TextAt(run.Shown(i), 12, 60, "         │")) << i;  // nothing past the field
  }
  EXPECT_EQ(ReadSettings(dir.path() / "MDRV.SIM"), (std::map<std::string, Value>{{"XZDRV", path}}));
  EXPECT_EQ(run.platform().vars().GetText("DRV"), path + "\\");
}

// The field takes the longest directory MDRV.SIM holds; at that limit a key rings the bell and
// changes nothing, and the directory is saved whole and read back at the next start.
TEST(StartUpTest, AtTheLongestDirectoryAKeyRingsAndChangesNothing) {
  DataDir dir;
  dir.SupplyTables();
  std::string longest;
  while (longest.size() < kMaxSettingsText) longest += "/dir" + std::to_string(longest.size());
  longest.resize(kMaxSettingsText);
  {
    ProgramRun run;
    int bells = 0;
    run.platform().screen().SetBell([&] { ++bells; });
    run.Keys("N1").Then([&] { bells = 0; });
    for (char c : longest) run.Key(static_cast<unsigned char>(c));
    run.Keys("xy{Ins}{Home}z{Enter}");
    ASSERT_EQ(run.Run(), End::kScriptOut);
    EXPECT_EQ(bells, 3);  // x and y at the end, z inserted at the start
    // The cells show the end of the directory, the cursor on its last character.
    const ProgramRun::Shot& before_ins = run.shots()[run.waits() - 4];
    EXPECT_EQ(before_ins.cursor_col, 59);
    EXPECT_EQ(ReadSettings(dir.path() / "MDRV.SIM"),
              (std::map<std::string, Value>{{"XZDRV", longest}}));
  }
  ProgramRun again;
  ASSERT_EQ(again.Run(), End::kScriptOut);
  EXPECT_EQ(again.platform().vars().GetText("XZDRV"), longest);
}

// The two settings files are independent: only the questions of the missing one are asked.
TEST(StartUpTest, OnlyTheQuestionsOfAMissingSettingsFileAreAsked) {
  {
    DataDir dir;
    dir.SupplyTables();
    WriteSettings(dir.path(), "Y", LogProgram::kQmodem, "C:\\OLD");
    std::filesystem::remove(dir.path() / "MDRV.SIM");
    ProgramRun run;
    ASSERT_EQ(run.Run("C:\\NEW{Enter}x{Esc}"), End::kNormal);
    EXPECT_EQ(ColourQuestionAt(run), -1);
    EXPECT_EQ(FirstRunProgramQuestionAt(run), -1);
    ASSERT_EQ(DirectoryQuestionAt(run), 0);
    const Screen s = run.Shown(0);
    EXPECT_TRUE(TextAt(
        s, 11, 13, "Enter Drive and Subdirectory for QMODEM.LOG file:", Attr(kColour.EDITCOLOR)));
    EXPECT_TRUE(TextAt(s, 0, 0, kShadeRow, Attr(kColour.MENUCOLOR)));
    EXPECT_EQ(run.platform().vars().GetText("DRV"), "C:\\NEW\\");
  }
  {
    DataDir dir;
    dir.SupplyTables();
    WriteSettings(dir.path(), "Y", LogProgram::kQmodem, "C:\\KEPT");
    std::filesystem::remove(dir.path() / "SETUP.SIM");
    const std::string drv = dir.Read("MDRV.SIM");
    ProgramRun run;
    ASSERT_EQ(run.Run("N1{Esc}"), End::kNormal);
    EXPECT_EQ(ColourQuestionAt(run), 0);
    EXPECT_EQ(FirstRunProgramQuestionAt(run), 1);
    EXPECT_EQ(DirectoryQuestionAt(run), -1);
    EXPECT_EQ(MenuAt(run), 2);
    EXPECT_EQ(dir.Read("MDRV.SIM"), drv);
    EXPECT_EQ(run.platform().vars().GetText("DRV"), "C:\\KEPT\\");
    EXPECT_TRUE(
        TextAt(run.Shown(2), 24, 14, " Update Download/Upload Database  From TM.USE File "));
  }
}

// Start-up applies its six settings whatever the platform held before: wrapping menus, hidden
// deleted records, exclusive opens, no status line, no bell, confirm.
TEST(StartUpTest, AppliesTheStartUpSettings) {
  DataDir dir;
  dir.SupplyTables();
  WriteSettings(dir.path(), "N", LogProgram::kTelemate);
  ProgramRun run;
  run.platform().settings() = {false, false, false, true, true, false};
  ASSERT_EQ(run.Run("{Up}"), End::kScriptOut);
  const StartupSettings& set = run.platform().settings();
  EXPECT_TRUE(set.wrap);
  EXPECT_TRUE(set.hide_deleted);
  EXPECT_TRUE(set.exclusive);
  EXPECT_FALSE(set.status_line);
  EXPECT_FALSE(set.bell);
  EXPECT_TRUE(set.confirm);
  EXPECT_TRUE(
      TextAt(run.Shown(1), 15, 34, "  Exit     ", Attr(kMono.SELCOLOR, ColourEntry::kEnhanced)));
}

// A settings file that lacks a variable, holds one of the wrong type or is damaged reaches the
// failure handlers, which end the program with their message on row 0.
TEST(StartUpTest, BadSettingsFilesEndInTheFailureHandlers) {
  struct Case {
    std::vector<SavedVariable> setup;  // empty: the file's bytes are garbage
    const char* script;
    const char* row0;
  };
  const std::vector<Case> cases = {
      // ZTX is first used when the main menu's Update message is chosen.
      {{{"ZCLR", "N"}, {"ZTM", false}, {"ZQ", true}}, "x", "undefined identifier ZTX"},
      {{{"ZTM", true}, {"ZTX", false}, {"ZQ", false}}, "x", "undefined identifier ZCLR"},
      {{{"ZCLR", true}, {"ZTM", true}, {"ZTX", false}, {"ZQ", false}}, "x", "type mismatch"},
      {{}, "N", "open error SETUP.SIM (13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row0);
    DataDir dir;
    dir.SupplyTables();
    WriteSettings(dir.path(), "N", LogProgram::kTelemate);
    dir.Write("SETUP.SIM",
              c.setup.empty() ? std::string("not a settings file\n") : FormatSettingsFile(c.setup));
    ProgramRun run;
    ASSERT_EQ(run.Run(c.script), End::kQuit);
    ASSERT_EQ(run.waits(), 1);
    // Start-up belongs to the main procedure, whose name the report gives.
    const std::string row0 = run.Shown(0).TextAt(0, 0);
    EXPECT_EQ(row0.rfind("Proc TALLIMAR line ", 0), 0u) << row0;
    EXPECT_NE(row0.find(c.row0), std::string::npos) << row0;
    EXPECT_EQ(MenuAt(run), -1);
  }
}

// Setup from Telemate in monochrome to Qmodem in colour. The old scheme stays until the
// directory question has been answered; then the menu comes back in colour, its Update entry
// telling of QMODEM.LOG.
TEST(SetupCommandTest, FromTelemateToQmodemInColour) {
  DataDir dir;
  dir.SupplyTables();
  WriteSettings(dir.path(), "N", LogProgram::kTelemate, "C:\\TM");
  ProgramRun run;
  ASSERT_EQ(run.Run("SY3{Enter}x{Up}{Up}{Up}"), End::kScriptOut);
  // menu, colour, program, directory, the hint that C: has no mapping, menu, three moves
  ASSERT_EQ(run.waits(), 9);

  const uint8_t mono_sel = Attr(kMono.SELCOLOR);
  {  // The colour question over the background and the program's title box.
    const Screen s = run.Shown(1);
    EXPECT_TRUE(TextAt(s, 0, 0, kShadeRow, Attr(kMono.MENUCOLOR)));
    EXPECT_TRUE(TextAt(s, 2, 30, kTitleLine, mono_sel));
    EXPECT_TRUE(TextAt(s, 13, 25, kColourQuestion, Attr(kMono.MSGCOLOR)));
    EXPECT_TRUE(TextAt(s, 14, 35, " YES ", Attr(kMono.MSGCOLOR, ColourEntry::kEnhanced)));
    EXPECT_TRUE(TextAt(s, 10, 32, "░"));  // the menu is gone
    EXPECT_TRUE(TextAt(s, 24, 0, kShadeRow));
  }
  {  // The program question in the Setup layout.
    const Screen s = run.Shown(2);
    EXPECT_TRUE(TextAt(s, 2, 30, kTitleLine, mono_sel));
    EXPECT_TRUE(TextAt(s, 8, 17, "╔" + Repeat("═", 43) + "╗", mono_sel));
    EXPECT_TRUE(TextAt(s, 9, 18, kProgramTitle, mono_sel));
    EXPECT_TRUE(TextAt(s, 13, 29, "┌" + Repeat("─", 20) + "┐", mono_sel));
    EXPECT_TRUE(TextAt(s, 17, 29, "└" + Repeat("─", 20) + "┘", mono_sel));
    EXPECT_TRUE(
        TextAt(s, 14, 30, " 1 - Telemate 2.11  ", Attr(kMono.SELCOLOR, ColourEntry::kEnhanced)));
    EXPECT_TRUE(TextAt(s, 15, 30, " 2 - Telix 3.15     ", mono_sel));
    EXPECT_TRUE(TextAt(s, 16, 30, " 3 - Qmodem 4.2     ", mono_sel));
    EXPECT_TRUE(TextAt(s, 13, 25, "░"));  // the colour question is gone
  }
  {  // The directory question: the new program's prompt, the current directory, the old colours.
    const Screen s = run.Shown(3);
    EXPECT_TRUE(TextAt(s, 0, 0, kShadeRow, Attr(kMono.MENUCOLOR)));
    EXPECT_TRUE(TextAt(s, 2, 30, kTitleLine, mono_sel));
    EXPECT_TRUE(TextAt(s, 9, 18, "░"));  // the program question is gone
    EXPECT_TRUE(TextAt(s, 10, 10, "┌" + Repeat("─", 58) + "┐", Attr(kMono.EDITCOLOR)));
    EXPECT_TRUE(TextAt(s, 11, 13,
                       "Enter Drive and Subdirectory for QMODEM.LOG file:", Attr(kMono.EDITCOLOR)));
    EXPECT_TRUE(TextAt(s, 12, 20, "C:\\TM" + std::string(35, ' '),
                       Attr(kMono.EDITCOLOR, ColourEntry::kEnhanced)));
  }
  {  // The directory saved: row 24 says where Update will look, in the old colours.
    const Screen s = run.Shown(4);
    EXPECT_TRUE(TextAt(s, 11, 13, "Enter Drive and Subdirectory for QMODEM.LOG file:"));
    EXPECT_TRUE(TextAt(s, 24, 0,
                       std::string(9, ' ') +
                           "Update will look in /TM  (map C: with TALLIMAR_DRIVES=C=/path)" +
                           std::string(9, ' '),
                       mono_sel));
  }
  const uint8_t sel = Attr(kColour.SELCOLOR);
  {  // Back at the menu in colour, Setup highlighted.
    const Screen s = run.Shown(5);
    EXPECT_TRUE(TextAt(s, 0, 0, kShadeRow, Attr(kColour.MENUCOLOR)));
    EXPECT_TRUE(TextAt(s, 2, 30, kTitleLine, sel));
    EXPECT_TRUE(TextAt(s, 13, 34, "  Setup    ", Attr(kColour.SELCOLOR, ColourEntry::kEnhanced)));
    EXPECT_TRUE(TextAt(s, 24, 6,
                       " Reset Monitor type, Comm. Program used, and Directory of Log file ", sel));
  }
  {  // Up three times: Update, with the Qmodem message at column 12 and the row blank around it.
    const Screen s = run.Shown(8);
    EXPECT_TRUE(TextAt(s, 10, 34, "  Update   ", Attr(kColour.SELCOLOR, ColourEntry::kEnhanced)));
    EXPECT_TRUE(TextAt(s, 24, 0, std::string(12, ' '), sel));
    EXPECT_TRUE(TextAt(s, 24, 12, " Update Download/Upload Database  From QMODEM.LOG File ", sel));
    EXPECT_TRUE(TextAt(s, 24, 67, std::string(13, ' '), sel));
  }
  const std::map<std::string, Value> setup = {
      {"ZCLR", "Y"}, {"ZTM", false}, {"ZTX", false}, {"ZQ", true}};
  EXPECT_EQ(ReadSettings(dir.path() / "SETUP.SIM"), setup);
  EXPECT_EQ(ReadSettings(dir.path() / "MDRV.SIM"),
            (std::map<std::string, Value>{{"XZDRV", "C:\\TM" + std::string(35, ' ')}}));
  EXPECT_EQ(run.platform().vars().GetText("DRV"), "C:\\TM\\");
}

// Esc on each Setup question: monochrome, Qmodem, and the directory as it was. The colour scheme
// in force until the end is the old one.
TEST(SetupCommandTest, EscOnEveryQuestionChoosesMonochromeQmodemAndKeepsTheDirectory) {
  DataDir dir;
  dir.SupplyTables();
  WriteSettings(dir.path(), "Y", LogProgram::kTelix, "D:\\TELIX\\");
  ProgramRun run;
  ASSERT_EQ(run.Run("S{Esc}{Esc}D:\\OTHER{Esc}"), End::kScriptOut);
  const int directory =
      run.FirstShowing(11, 13, "Enter Drive and Subdirectory for QMODEM.LOG file:");
  ASSERT_GE(directory, 0);
  EXPECT_TRUE(TextAt(run.Shown(directory), 0, 0, kShadeRow, Attr(kColour.MENUCOLOR)));
  EXPECT_TRUE(TextAt(run.Shown(directory), 11, 13, "Enter", Attr(kColour.EDITCOLOR)));
  const Screen menu = run.Shown(run.waits() - 1);
  EXPECT_TRUE(TextAt(menu, 0, 0, kShadeRow, Attr(kMono.MENUCOLOR)));
  EXPECT_TRUE(TextAt(menu, 13, 34, "  Setup    ", Attr(kMono.SELCOLOR, ColourEntry::kEnhanced)));
  const std::map<std::string, Value> setup = {
      {"ZCLR", "N"}, {"ZTM", false}, {"ZTX", false}, {"ZQ", true}};
  EXPECT_EQ(ReadSettings(dir.path() / "SETUP.SIM"), setup);
  EXPECT_EQ(ReadSettings(dir.path() / "MDRV.SIM"),
            (std::map<std::string, Value>{{"XZDRV", "D:\\TELIX\\" + std::string(31, ' ')}}));
  EXPECT_EQ(run.platform().vars().GetText("DRV"), "D:\\TELIX\\");
}

// The program question's highlight starts on the answer given earlier in the same run.
TEST(SetupCommandTest, TheProgramQuestionStartsOnTheAnswerGivenEarlierInTheRun) {
  DataDir dir;
  dir.SupplyTables();
  ProgramRun run;
  ASSERT_EQ(run.Run("N3{Enter}SN"), End::kScriptOut);
  const Screen s = run.Shown(run.waits() - 1);
  ASSERT_TRUE(TextAt(s, 9, 18, kProgramTitle));
  EXPECT_TRUE(TextAt(s, 14, 30, " 1 - Telemate 2.11  ", Attr(kMono.SELCOLOR)));
  EXPECT_TRUE(
      TextAt(s, 16, 30, " 3 - Qmodem 4.2     ", Attr(kMono.SELCOLOR, ColourEntry::kEnhanced)));
}

}  // namespace
}  // namespace tallimar
