#include "app/startup.h"

#include <new>

#include "errors/failure_handlers.h"
#include "commands/setup.h"
#include "platform/platform.h"
#include "vars/settings_file.h"

namespace tallimar {

void StartUp(Session& s) {
  Platform& p = s.platform;
  Screen& screen = s.screen();
  Memvars& vars = p.vars();
  // Start-up is the first part of the main procedure: its failures name it, as the loop's do.
  ProcScope scope(p.failures(), kMainProc);
  // The start-up settings are the platform's fixed state from its construction on.
  p.settings() = StartupSettings{};
  // The cursor is shown only where the user's attention is: on the highlighted entry of a menu
  // and in the field being edited.
  screen.HideCursor();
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
  s.colours = ColourScheme::ForSetting(vars.GetText("ZCLR"));

  const bool ask_directory = !p.files().Exists(kDrvFile);
  if (ask_directory) {
    vars.Set("XZDRV", std::string(40, ' '));
    screen.SetColour(s.colours.MENUCOLOR);
    FillBackground(screen);
    AskDirectory(s);
    SaveSettings(vars, p.files(), kDrvFile, "XZDRV");
  } else {
    RestoreSettings(vars, p.files(), kDrvFile);
  }
  SetDrv(s);
  if (ask_directory) TellUnmappedDrive(s);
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
    ProcScope scope(p.failures(), kMainProc);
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
