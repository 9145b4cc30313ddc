#include "listing/report_name.h"

#include <sys/stat.h>

#include <variant>

#include "import/log_files.h"
#include "base/ascii_case.h"
#include "platform/platform.h"
#include "store/transfer_store.h"
#include "store/update_ledger.h"

namespace tallimar {
namespace {

// True when the log directory DRV and the data directory are one directory.
bool LogDirectoryIsDataDirectory(Session& s) {
  struct stat log_dir {};
  struct stat data_dir {};
  const std::string drv = s.platform.files().Resolve(s.DRV);
  const std::string& current = s.platform.files().current_dir();
  return stat(drv.c_str(), &log_dir) == 0 &&
         stat(current.empty() ? "." : current.c_str(), &data_dir) == 0 &&
         log_dir.st_dev == data_dir.st_dev && log_dir.st_ino == data_dir.st_ino;
}

}  // namespace

std::vector<std::string> ProgramFileNames(Session& s) {
  std::vector<std::string> names = {
      std::string(kTransferFile),
      std::string(kIndexFile),
      std::string(kTemplateFile),
      kStagingFile,
      kSetupFile,
      kDrvFile,
      kJournalFile,
  };
  // The settings name the log; without them (never at the menu, which reads them) there is none.
  Memvars& vars = s.platform.vars();
  for (const char* flag : {"ZTM", "ZTX", "ZQ"}) {
    const Value* value = vars.Find(flag);
    if (value == nullptr || !std::holds_alternative<bool>(*value)) return names;
  }
  if (const std::optional<LogFiles> logs = ChosenLogFiles(vars)) {
    if (LogDirectoryIsDataDirectory(s)) {
      names.emplace_back(logs->log);
      names.emplace_back(logs->archive);
    }
  }
  return names;
}

std::optional<std::string> ProgramFileNamed(Session& s, std::string_view report_name) {
  // "REPORT." names the file REPORT.
  if (report_name.size() > 1 && report_name.back() == '.') report_name.remove_suffix(1);
  for (std::string& name : ProgramFileNames(s)) {
    if (SameIgnoringCase(name, report_name)) return std::move(name);
  }
  return std::nullopt;
}

}  // namespace tallimar
