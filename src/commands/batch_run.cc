/*
 * Holds what the batch commands share: lines on standard error, the running percentage, and the
 * steps that load the settings and ready the tables. Fail throws ProgramQuit, so nothing after it
 * runs and destructors clean up on the way out. Settings are loaded before the tables are touched,
 * and a command then opens its table through UseOrFail.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "commands/batch.h"
#include "commands/setup.h"
#include "platform/platform.h"
#include "store/transfer_store.h"
#include "vars/settings_file.h"

namespace tallimar {

void BatchRun::Notice(std::string_view line) const {
  if (options_.quiet) return;
  const std::string text = "tallimar: " + std::string(line) + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// Unlike Notice this ignores quiet, so the reason for a failed run is still printed.
void BatchRun::Fail(int status, std::string_view line) const {
  const std::string text = "tallimar: " + std::string(line) + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  throw ProgramQuit(status);
}

BatchProgress::BatchProgress(BatchRun& run, std::string what, bool from_store)
    : run_(run), what_(std::move(what)), from_store_(from_store) {
  // The callback holds this object's address, so the destructor has to take it out of the store
  // again.
  if (on() && from_store_) {
    run_.session.platform.store().SetProgress(
        [this](uint64_t done, uint64_t total) { Report(done, total); });
  }
}

BatchProgress::~BatchProgress() {
  if (!on()) return;
  if (from_store_) run_.session.platform.store().SetProgress(nullptr);
  if (shown_ >= 0) {
    std::fputs("\r\033[K", stderr);  // the line the figure stood on, wiped
    std::fflush(stderr);
  }
}

void BatchProgress::Report(uint64_t done, uint64_t total) {
  if (!on() || total == 0) return;
  // Clamping done first keeps the figure at 100 or below: 50 of 40 gives 100, and 199 of 200 is
  // cut to 99.
  const int percent = static_cast<int>(std::min<uint64_t>(done, total) * 100 / total);
  // Called for every step of the work, but writes only when the whole percentage changes.
  if (percent == shown_) return;
  shown_ = percent;
  std::fprintf(stderr, "\rtallimar: %s %3d%%", what_.c_str(), percent);
  std::fflush(stderr);
}

void LoadSettingsOrFail(BatchRun& run) {
  Session& s = run.session;
  Platform& p = s.platform;
  for (const char* file : {kSetupFile, kDrvFile}) {
    if (!p.files().Exists(file)) {
      run.Fail(kExitNotSetUp, std::string(file) +
                                  ": not set up (run tallimar once, or tallimar setup "
                                  "--program=... --log-dir=...)");
    }
  }
  // A settings file that cannot be read goes to the failure handler, which ends the run.
  RestoreSettings(p.vars(), p.files(), kSetupFile);
  RestoreSettings(p.vars(), p.files(), kDrvFile);
  SetDrv(s);
}

void UseOrFail(BatchRun& run, std::string_view file, std::string_view alias, DbfUse use) {
  RecordStore& store = run.session.platform.store();
  if (store.Use(file, alias, use)) return;
  const std::string name = WithDefaultExtension(file, ".DBF");
  // The refusal's errno is read before CloseAll, which might disturb it. EWOULDBLOCK is what a
  // non-blocking lock reports when another holder has the file.
  const bool in_use = store.refused_errno() == EWOULDBLOCK;
  store.CloseAll();
  if (in_use) run.Fail(kExitInUse, name + ": in use by another Tallimar");
  run.Fail(kExitFailure, name + ": access denied");
}

// Builds the index only when its file is missing, and then closes the table so that the caller can
// open it under its own alias.
void PrepareTables(BatchRun& run) {
  Platform& p = run.session.platform;
  ProcScope scope(p.failures(), "TALLIMAR");
  EnsureTable(p);
  if (!p.files().Exists(kIndexFile)) {
    UseOrFail(run, kTransferFile);
    BatchProgress progress(run, "building the index");
    EnsureIndex(p);
    p.store().CloseAll();
  }
}

}  // namespace tallimar
