/*
 * Asks the setup questions, keeps the answers as memory variables and derives the session's state
 * from them. AskProgram's flags choose the prompt in AskDirectory, so it runs first. SetDrv
 * follows AskDirectory because it reads XZDRV, and TellUnmappedDrive follows SetDrv because it
 * checks DRV. ApplyScheme precedes SaveBackground, which paints in the scheme's menu colour.
 */
#include "commands/setup.h"

#include "commands/log_directory_hint.h"
#include "platform/platform.h"
#include "screen/message_box.h"
#include "screen/shadow.h"
#include "vars/settings_file.h"
#include "widgets/bar_menu.h"
#include "widgets/field_entry.h"

namespace tallimar {

void FillBackground(Screen& screen) { screen.DrawFrame(0, 0, 24, 79, SHAD); }

void AskColour(Session& s) {
  const bool colour = MSG(s, "Are you using a color monitor?", "", true, 12, 1);
  s.platform.vars().Set("ZCLR", std::string(colour ? "Y" : "N"));
}

void AskProgram(Session& s, bool setup_layout) {
  Platform& p = s.platform;
  // The Setup layout sits three rows lower: the box on rows 10 to 14 moves to 13 to 17, its
  // prompts with it.
  const int shift = setup_layout ? 3 : 0;
  SBOX(s, setup_layout ? 8 : 2, s.colours.SELCOLOR, " Select the Communications Program you Use ",
       "");
  SHADEBOX(s, 10 + shift, 29, 14 + shift, 50, 1, s.colours.SELCOLOR);
  BarMenu menu(p);
  menu.Prompt(11 + shift, 30, " 1 - Telemate 2.11  ");
  menu.Prompt(12 + shift, 30, " 2 - Telix 3.15     ");
  menu.Prompt(13 + shift, 30, " 3 - Qmodem 4.2     ");
  s.TMTX = menu.Run(s.TMTX);
  Memvars& vars = p.vars();
  vars.Set("ZTM", s.TMTX == 1);
  vars.Set("ZTX", s.TMTX == 2);
  // Any result but 1 or 2 counts here, so exactly one of the three flags is true whatever the menu
  // returns.
  vars.Set("ZQ", s.TMTX != 1 && s.TMTX != 2);
}

void AskDirectory(Session& s) {
  Platform& p = s.platform;
  Memvars& vars = p.vars();
  SHADEBOX(s, 10, 10, 13, 69, 1, s.colours.EDITCOLOR);
  if (vars.GetLogical("ZTM")) {
    s.screen().Write(11, 17, "Enter Drive and Subdirectory for TM.USE file:");
  } else if (vars.GetLogical("ZTX")) {
    s.screen().Write(11, 14, "Enter Drive and Subdirectory for TELIX.USE file:");
  } else if (vars.GetLogical("ZQ")) {
    s.screen().Write(11, 13, "Enter Drive and Subdirectory for QMODEM.LOG file:");
  }
  std::string XZDRV = vars.GetText("XZDRV");
  FieldEntry fields(p);
  // 40 cells, scrolling over a longer directory up to the longest text MDRV.SIM holds, so a
  // long path is saved whole rather than cut at the field's edge.
  fields.GetScrolling(12, 20, XZDRV, 40, static_cast<int>(kMaxSettingsText));
  fields.Read();
  vars.Set("XZDRV", XZDRV);
}

void TellUnmappedDrive(Session& s) {
  if (s.platform.files().UnmappedDrive(s.DRV) == 0) return;
  ShowLogDirectoryHint(s, "Update will look in");
  s.platform.keyboard().Wait(kDriveHintSeconds);
}

void ApplyScheme(Session& s) {
  s.colours = ColourScheme::ForSetting(s.platform.vars().GetText("ZCLR"));
}

void SetDrv(Session& s) {
  s.DRV = DeriveDrv(s.platform.vars().GetText("XZDRV"));
  s.platform.vars().Set("DRV", s.DRV);
}

void SaveBackground(Session& s) {
  s.screen().SetColour(s.colours.MENUCOLOR);
  FillBackground(s.screen());
  s.MSCRN = s.screen().Save();
}

std::string DeriveDrv(const std::string& XZDRV) {
  std::string drv = XZDRV;
  while (!drv.empty() && drv.back() == ' ') drv.pop_back();
  // The empty test comes first, as back() on an empty string is undefined. "C:\LOG " gives
  // "C:\LOG\" and "C:" stays "C:", so a file name can be appended directly.
  if (drv.empty() || (drv.back() != '\\' && drv.back() != ':')) drv += '\\';
  return drv;
}

void SetupCommand(Session& s) {
  Platform& p = s.platform;
  Screen& screen = s.screen();
  Memvars& vars = p.vars();
  ProcScope scope(p.failures(), "SETUP");
  auto title = [&] {
    screen.SetColour(s.colours.MENUCOLOR);
    FillBackground(screen);
    SBOX(s, 1, s.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
  };
  title();
  AskColour(s);
  title();
  AskProgram(s, true);
  // Written before the directory is asked, so these answers last even if the program ends there.
  // XZDRV does not begin with Z and goes to its own file.
  SaveSettings(vars, p.files(), kSetupFile, "Z*");
  title();
  AskDirectory(s);
  SaveSettings(vars, p.files(), kDrvFile, "XZDRV");
  SetDrv(s);
  TellUnmappedDrive(s);
  // The new ZCLR takes effect only here; the questions above keep the previous colours.
  ApplyScheme(s);
  SaveBackground(s);
}

}  // namespace tallimar
