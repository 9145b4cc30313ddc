// update from the command line: the screen's Update run (RunUpdate) with a face that shows
// nothing but lines on standard error: no boxes, no echo lines, no wait for a key.
#include <cstdio>
#include <optional>

#include "commands/batch.h"
#include "commands/log_directory_hint.h"
#include "commands/update.h"
#include "platform/platform.h"
#include "store/update_ledger.h"

namespace tallimar {
namespace {

class BatchFace : public UpdateFace {
 public:
  explicit BatchFace(BatchRun& run) : run_(run) {}

  void Start(const LogFiles*) override {}
  bool Use(std::string_view file, std::string_view alias, DbfUse use) override {
    UseOrFail(run_, file, alias, use);  // ends the command when the table cannot be had
    return true;
  }
  void Stop(UpdateStop why, const LogFiles& log, const std::string& reason) override {
    const std::string path = LogPath(log);
    switch (why) {
      case UpdateStop::kNoLog: {
        // The absolute path looked at, and how to map a drive letter that names no directory.
        Session& s = run_.session;
        FileSystem& files = s.platform.files();
        const std::string map = DriveMapHint(files, s.DRV);
        run_.Notice(files.ResolveAbsolute(s.DRV + log.log) + ": no log to import (nothing changed" +
                    (map.empty() ? "" : "; " + map) + ")");
        break;
      }
      case UpdateStop::kJournalDamaged:
        Say(std::string(kJournalFile) + ": damaged: nothing stored (delete it to store all of " +
            log.log + " again)");
        break;
      case UpdateStop::kCannotRead:
        Say(path + ": cannot be read: " + reason + " (nothing changed)");
        break;
    }
  }
  void Loading(bool on) override {
    if (on) {
      progress_.emplace(run_, "loading the log", false);
    } else {
      progress_.reset();
    }
  }
  void Progress(uint64_t done, uint64_t total) override {
    if (progress_) progress_->Report(done, total);
  }
  void EchoScreen() override {}
  void Storing() override { progress_.emplace(run_, "storing transfers", false); }
  void Stored(const std::vector<std::string>&, uint64_t done, uint64_t total) override {
    Progress(done, total);
  }
  void StoringDone(const StoreCounts&) override { progress_.reset(); }
  void Pause() override {}
  void Archiving() override {}
  void Ended() override {}

  std::string LogPath(const LogFiles& log) const {
    Session& s = run_.session;
    return s.platform.files().Resolve(s.DRV + log.log);
  }

 private:
  // A line on standard error that does not end the run: the run closes its tables first.
  void Say(const std::string& line) const {
    const std::string text = "tallimar: " + line + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }

  BatchRun& run_;
  std::optional<BatchProgress> progress_;
};

}  // namespace

int BatchUpdate(BatchRun& run) {
  Session& s = run.session;
  ProcScope scope(s.platform.failures(), "UPDATE");
  LoadSettingsOrFail(run);
  PrepareTables(run);
  const std::optional<LogFiles> chosen = ChosenLogFiles(s.platform.vars());
  BatchFace face(run);
  const UpdateOutcome outcome = RunUpdate(s, face);
  if (outcome.stopped) {
    switch (*outcome.stopped) {
      case UpdateStop::kNoLog:
        return kExitDone;
      case UpdateStop::kJournalDamaged:
        return kExitJournalDamaged;
      case UpdateStop::kCannotRead:
        return kExitFailure;
    }
  }
  if (!chosen) {
    run.Notice("SETUP.SIM names no communication program: nothing imported");
    return kExitDone;
  }
  const std::string stored = std::to_string(outcome.stored) +
                             (outcome.stored == 1 ? " transfer" : " transfers") +
                             " stored from " + face.LogPath(*chosen) +
                             (outcome.duplicates > 0 ? " (" + std::to_string(outcome.duplicates) +
                                                           " already in the table, not stored again)"
                                                     : std::string());
  if (outcome.archived) {
    run.Notice(stored + ", renamed " + chosen->archive);
  } else {
    run.Notice(stored + ", which kept its name (it could not be renamed " +
               std::string(chosen->archive) + ")");
  }
  return kExitDone;
}

}  // namespace tallimar
