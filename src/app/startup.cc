#include "app/startup.h"

#include <new>

#include "errors/failure_handlers.h"
#include "platform/bar_menu.h"
#include "platform/field_entry.h"
#include "platform/platform.h"
#include "platform/settings_file.h"
#include "screen/message_box.h"
#include "screen/shadow.h"

namespace tallimar {
namespace {

void FillBackground(Screen& screen) { screen.DrawFrame(0, 0, 24, 79, SHAD); }

// The colour question: YES sets ZCLR to "Y"; NO and Esc set "N".
void AskColour(Session& s) {
  const bool colour = MSG(s, "Are you using a color monitor?", "", true, 12, 1);
  s.platform.vars().Set("ZCLR", std::string(colour ? "Y" : "N"));
}

// The program question, in the first-run layout or the Setup layout.
void AskProgram(Session& s, bool setup_layout) {
  Platform& p = s.platform;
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
  vars.Set("ZQ", s.TMTX != 1 && s.TMTX != 2);
}

// The log-directory question: a 40-character field for XZDRV under the program's prompt.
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
  fields.Get(12, 20, XZDRV);
  fields.Read();
  vars.Set("XZDRV", XZDRV);
}

void ApplyScheme(Session& s) {
  s.colours = s.platform.vars().GetText("ZCLR") == "Y" ? ColourScheme::Colour()
                                                       : ColourScheme::Monochrome();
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

}  // namespace

std::string DeriveDrv(const std::string& XZDRV) {
  std::string drv = XZDRV;
  while (!drv.empty() && drv.back() == ' ') drv.pop_back();
  if (drv.empty() || (drv.back() != '\\' && drv.back() != ':')) drv += '\\';
  return drv;
}

void StartUp(Session& s) {
  Platform& p = s.platform;
  Screen& screen = s.screen();
  Memvars& vars = p.vars();
  // Start-up is the first part of the main procedure: its failures name it, as the loop's do.
  ProcScope scope(p.failures(), kMainProc);
  // The start-up settings are the platform's fixed state from its construction on.
  p.settings() = StartupSettings{};
  s.colours = ColourScheme::Monochrome();
  vars.Set("DRV", false);  // public, false until assigned

  if (!p.files().Exists(kSetupFile)) {
    screen.SetColour("W/N");
    FillBackground(screen);
    AskColour(s);
    FillBackground(screen);
    AskProgram(s, false);
    SaveSettings(vars, p.files(), kSetupFile, "Z*");
  }
  RestoreSettings(vars, p.files(), kSetupFile);
  if (vars.GetText("ZCLR") == "Y") s.colours = ColourScheme::Colour();

  if (!p.files().Exists(kDrvFile)) {
    vars.Set("XZDRV", std::string(40, ' '));
    screen.SetColour(s.colours.MENUCOLOR);
    FillBackground(screen);
    AskDirectory(s);
    SaveSettings(vars, p.files(), kDrvFile, "XZDRV");
  } else {
    RestoreSettings(vars, p.files(), kDrvFile);
  }
  SetDrv(s);
  SaveBackground(s);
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
  SaveSettings(vars, p.files(), kSetupFile, "Z*");
  title();
  AskDirectory(s);
  SaveSettings(vars, p.files(), kDrvFile, "XZDRV");
  SetDrv(s);
  ApplyScheme(s);
  SaveBackground(s);
}

void RunTallimar(Platform& p) {
  FailureScreens handlers(p);
  p.failures().SetHandlers(&handlers);
  struct Unwire {
    Platform& p;
    ~Unwire() { p.failures().SetHandlers(nullptr); }
  } unwire{p};
  try {
    // Start-up and the command loop are the main procedure: a failure in either names it.
    ProcScope scope(p.failures(), "TALLIMAR");
    Session s(p);
    StartUp(s);
    CommandLoop(s);
  } catch (const std::bad_alloc&) {
    p.failures().SetHandlers(nullptr);
    ShowPlatformFailure(p, "out of memory");
    throw ProgramQuit(1, false);
  } catch (const ProgramQuit&) {
    // A failure while a handler ran reached no handler: the platform says so itself.
    if (p.failures().last().info == "multiple errors") {
      p.failures().SetHandlers(nullptr);
      ShowPlatformFailure(p, "multiple errors");
    }
    throw;
  }
}

}  // namespace tallimar
