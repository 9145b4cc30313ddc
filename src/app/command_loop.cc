#include "app/startup.h"
#include "commands/setup.h"
#include "commands/table_use.h"
#include "commands/update.h"
#include "commands/list.h"
#include "widgets/bar_menu.h"
#include "screen/message_box.h"
#include "screen/shadow.h"
#include "commands/maintenance.h"
#include "store/transfer_store.h"

namespace tallimar {
namespace {

// The Update entry's message follows the communication program; the first true flag decides.
std::string UpdateMessage(Memvars& vars) {
  if (vars.GetLogical("ZTM")) return " Update Download/Upload Database  From TM.USE File ";
  if (vars.GetLogical("ZTX")) return " Update Download/Upload Database  From TELIX.USE File ";
  if (vars.GetLogical("ZQ")) return " Update Download/Upload Database  From QMODEM.LOG File ";
  return {};
}

// The transfer table made from its template when missing, and its index built when missing.
void EnsureTableAndIndex(Session& s) {
  Platform& p = s.platform;
  EnsureTable(p);
  if (!p.files().Exists(kIndexFile)) {
    SBOX(s, 12, s.colours.SELCOLOR, " CREATING INDEX ", "");
    if (UseForCommand(s, kTransferFile)) EnsureIndex(p);
    s.screen().Restore(s.MSCRN);
  } else if (IndexBehindTable(p)) {
    // A run cut short left the keys of its last records out of the index: they go in now, at
    // the start, whichever command comes first (an Update that finds no log opens no table).
    if (UseForCommand(s, kTransferFile)) AttachIndex(p);
    p.store().CloseAll();
  }
}

// The main menu over the restored background, the highlight on MSEL: the choice, 0 after Esc.
int MainMenu(Session& s, int MSEL) {
  Screen& screen = s.screen();
  screen.Restore(s.MSCRN);
  SBOX(s, 1, s.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
  screen.SetColour(s.colours.SELCOLOR);
  screen.Blank(24, 0, 24, 79);
  SHADEBOX(s, 9, 32, 16, 46, 1, s.colours.SELCOLOR);
  if (!s.notice.empty()) {
    // A line of its own, centred on the background, until the next command repaints.
    const std::string text = " " + s.notice.substr(0, Screen::kCols - 2) + " ";
    screen.Write(Session::kNoticeRow, 40 - static_cast<int>(text.size()) / 2, text);
    s.notice.clear();
  }
  BarMenu menu(s.platform);
  menu.Prompt(10, 34, "  Update   ", UpdateMessage(s.platform.vars()));
  menu.Prompt(11, 34, "  LIST     ", " List Download/Upload List to Screen or Printer ");
  menu.Prompt(12, 34, "  ReIndex  ", " ReIndex Download/Upload Database ");
  menu.Prompt(13, 34, "  Setup    ",
              " Reset Monitor type, Comm. Program used, and Directory of Log file ");
  menu.Prompt(14, 34, "  Purge    ", " Remove old Records from List  ");
  menu.Prompt(15, 34, "  Exit     ", " Exit Program ");
  return menu.Run(MSEL);
}

// Runs the command of main menu entry MSEL; false for Exit and Esc, which end the loop.
bool RunCommand(Session& s, int MSEL) {
  switch (MSEL) {
    case 1:
      UpdateCommand(s);
      return true;
    case 2:
      PRTLST(s);
      s.screen().Restore(s.MSCRN);
      return true;
    case 3:
      ReindexCommand(s);
      return true;
    case 4:
      SetupCommand(s);
      return true;
    case 5:
      PurgeCommand(s);
      return true;
    default:
      return false;
  }
}

}  // namespace

void CommandLoop(Session& s) {
  Platform& p = s.platform;
  Screen& screen = s.screen();
  ProcScope scope(p.failures(), kMainProc);

  EnsureTableAndIndex(s);
  p.message_row() = MessageRow{24, true};
  int MSEL = 0;
  do {
    MSEL = MainMenu(s, MSEL);
  } while (RunCommand(s, MSEL));
  screen.SetColour(s.colours.EDITCOLOR);
  screen.Clear();
  p.store().CloseAll();
}

}  // namespace tallimar
