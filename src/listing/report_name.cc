/*
 * Builds the list of file names a report must not take and looks up a given name in it, letter
 * case aside.
 */
#include "listing/report_name.h"

#include "import/log_files.h"
#include "base/ascii_case.h"
#include "output/printer.h"
#include "screen/session.h"
#include "store/transfer_store.h"
#include "store/update_ledger.h"

namespace tallimar {

std::vector<std::string> ProgramFileNames() {
  std::vector<std::string> names = {
      std::string(kTransferFile),
      std::string(kIndexFile),
      std::string(kTemplateFile),
      kStagingFile,
      kSetupFile,
      kDrvFile,
      kJournalFile,
      Printer::kFallbackFile,
  };
  for (const LogFiles& logs : AllLogFiles()) {
    names.emplace_back(logs.log);
    names.emplace_back(logs.archive);
  }
  return names;
}

// At most one trailing dot is dropped, and a lone "." is kept whole.
std::optional<std::string> ProgramFileNamed(std::string_view report_name) {
  // "REPORT." names the file REPORT.
  if (report_name.size() > 1 && report_name.back() == '.') report_name.remove_suffix(1);
  for (std::string& name : ProgramFileNames()) {
    // The list is this loop's own temporary, so the match can be moved out; the caller gets the
    // list's spelling.
    if (SameIgnoringCase(name, report_name)) return std::move(name);
  }
  return std::nullopt;
}

}  // namespace tallimar
