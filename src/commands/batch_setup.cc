// setup: the settings files written as the Setup command writes them, from the command line.
#include "base/cp437.h"
#include "commands/batch.h"
#include "commands/log_directory_hint.h"
#include "commands/setup.h"
#include "platform/platform.h"
#include "vars/settings_file.h"

namespace tallimar {

int BatchSetup(BatchRun& run, const SetupChoice& choice) {
  Platform& p = run.session.platform;
  ProcScope scope(p.failures(), "SETUP");
  Memvars& vars = p.vars();
  // XZDRV is the 40-character field of the log-directory question, in code page 437.
  std::string typed = Utf8ToCp437(choice.log_dir);
  if (typed.size() > 40) {
    run.Fail(kExitUsage, "--log-dir: longer than the 40 characters the setting holds");
  }
  if (typed.find('?') != std::string::npos && choice.log_dir.find('?') == std::string::npos) {
    run.Fail(kExitUsage, "--log-dir: holds a character that code page 437 has no glyph for");
  }
  typed.resize(40, ' ');
  // The same order as Setup: SETUP.SIM (monitor and program) first, then MDRV.SIM.
  vars.Set("ZCLR", std::string(choice.mono ? "N" : "Y"));
  vars.Set("ZTM", choice.program == LogProgram::kTelemate);
  vars.Set("ZTX", choice.program == LogProgram::kTelix);
  vars.Set("ZQ", choice.program == LogProgram::kQmodem);
  SaveSettings(vars, p.files(), kSetupFile, "Z*");
  vars.Set("XZDRV", typed);
  SaveSettings(vars, p.files(), kDrvFile, "XZDRV");
  // A drive letter without a mapping leads to the root: the notice says where, and how to map it.
  const std::string drv = DeriveDrv(typed);
  const std::string map = DriveMapHint(p.files(), drv);
  run.Notice("settings written to SETUP.SIM and MDRV.SIM" +
             (map.empty()
                  ? std::string()
                  : "; Update will look in " + p.files().ResolveAbsolute(drv) + " (" + map + ")"));
  return kExitDone;
}

}  // namespace tallimar
