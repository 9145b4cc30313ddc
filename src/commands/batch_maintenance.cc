// reindex and purge from the command line.
#include <cstdio>

#include "commands/batch.h"
#include "commands/maintenance.h"
#include "platform/platform.h"
#include "records/key_index.h"
#include "store/transfer_store.h"

namespace tallimar {

// RemoveIndexFile runs only once UseOrFail has returned, and the index is then rebuilt from the
// open table. A failed open throws, so it never reaches the removal.
int BatchReindex(BatchRun& run) {
  Platform& p = run.session.platform;
  ProcScope scope(p.failures(), "REINDEX");
  LoadSettingsOrFail(run);
  // As ReIndex: the table is taken before its index goes, so one that another program holds
  // keeps its index.
  EnsureTable(p);
  UseOrFail(run, kTransferFile);
  RemoveIndexFile(p.files().Resolve(kIndexFile));
  {
    BatchProgress progress(run, "building the index");
    EnsureIndex(p);
  }
  const uint32_t count = p.store().RecCount();
  p.store().CloseAll();
  run.Notice("index FLDWN.SIX built over " + std::to_string(count) + " records");
  return kExitDone;
}

namespace {

// Cuts the year-month-day digits at 4 and 6, so 19900101 becomes 1990-01-01.
std::string Iso(Date d) {
  const std::string dtos = d.Dtos();
  return dtos.substr(0, 4) + "-" + dtos.substr(4, 2) + "-" + dtos.substr(6, 2);
}

std::string Transfers(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " transfer" : " transfers");
}

}  // namespace

int BatchPurge(BatchRun& run, Date from, Date to, bool yes) {
  Platform& p = run.session.platform;
  ProcScope scope(p.failures(), "PURGE");
  LoadSettingsOrFail(run);
  PrepareTables(run);
  RecordStore& store = p.store();
  UseOrFail(run, kTransferFile);
  const std::string range = "dated " + Iso(from) + " to " + Iso(to);
  // Without --yes the table is opened, counted and closed, and PurgeOpenTable is not reached.
  if (!yes) {
    // What the pack would take: the visible records in the range, counted in record order.
    const auto matches = PurgeMatcher(store, from, to);
    uint64_t would = 0, visible = 0;
    for (store.GoTop(); !store.Eof(); store.Skip(1)) {
      ++visible;
      if (matches(store.RecordImage())) ++would;
    }
    store.CloseAll();
    const std::string line = "purge would remove " + Transfers(would) + " of " +
                             std::to_string(visible) + " " + range +
                             " from FLDWN.SID (nothing removed: --yes removes them)\n";
    // The count is this command's result, so it goes to standard output and not through Notice,
    // which a quiet run silences. A flush that fails turns into kExitFailure.
    std::fputs(line.c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailure;
  }
  uint64_t removed = 0;
  {
    // The block ends the progress object before the notice, so the percentage line is wiped before
    // the result is printed.
    BatchProgress progress(run, "purging");
    removed = PurgeOpenTable(p, from, to);
  }
  // RecCount has to be read while the table is still open, after the pack has shortened it.
  const uint32_t after = store.RecCount();
  store.CloseAll();
  run.Notice("removed " + Transfers(removed) + " " + range + " from FLDWN.SID, " +
             Transfers(after) + " left");
  return kExitDone;
}

}  // namespace tallimar
