/*
 * Keeps each program's log and archive names as constants, from which the settings flags pick one.
 */
#include "import/log_files.h"

namespace tallimar {
namespace {

constexpr LogFiles kTelemate{LogProgram::kTelemate, "TM.USE", "TM.OLD"};
constexpr LogFiles kTelix{LogProgram::kTelix, "TELIX.USE", "TELIX.OLD"};
constexpr LogFiles kQmodem{LogProgram::kQmodem, "QMODEM.LOG", "QMODEM.OLD"};
// Static storage, so the span handed out below stays valid for the whole run.
constexpr LogFiles kAll[] = {kTelemate, kTelix, kQmodem};

}  // namespace

std::span<const LogFiles> AllLogFiles() { return kAll; }

std::optional<LogFiles> ChosenLogFiles(Memvars& vars) {
  if (vars.GetLogical("ZTM")) return kTelemate;
  if (vars.GetLogical("ZTX")) return kTelix;
  if (vars.GetLogical("ZQ")) return kQmodem;
  return std::nullopt;
}

}  // namespace tallimar
