#include "commands/update.h"
#include "commands/store_progress.h"
#include "commands/table_use.h"

#include <cstring>
#include <optional>
#include <vector>

#include "import/log_reader.h"
#include "import/reader_vars.h"
#include "import/staging_cursor.h"
#include "disk/crash_point.h"
#include "disk/durable_file.h"
#include "widgets/progress.h"
#include "vars/substitute.h"
#include "screen/message_box.h"
#include "store/transfer.h"
#include "store/transfer_store.h"
#include "store/update_journal.h"

namespace tallimar {
namespace {

// The store step of the Update run, in groups. Each transfer is appended to the transfer table
// at once; the transfers not committed yet are committed with one sync of the table as soon as a
// window has passed since the last commit (or a group is full), and only then are their echo
// lines written. So every echoed transfer is on disk before its echo, a run costs one sync per
// window rather than one per transfer, and the echo comes in bursts within a screen refresh,
// too quick to see.
class GroupedStore {
 public:
  static constexpr double kWindow = 0.010;   // seconds
  static constexpr size_t kMaxGroup = 4096;  // transfers

  GroupedStore(RecordStore& store, Screen& screen, const Clock& clock)
      : store_(store),
        screen_(screen),
        clock_(clock),
        progress_(screen, clock),
        last_commit_(clock.Elapsed()) {
    echoes_.reserve(256);
  }

  // Stores one transfer (the staging table selected before and after).
  void Add(const ReaderVars& v) {
    store_.Select("MAIN");
    store_.Append();
    WriteTransfer(store_, Transfer{v.MBBS, v.MFLE, v.MUPDWN, v.TDATE, v.MTIME});
    echoes_.push_back(EchoLine(v));
    if (clock_.Elapsed() - last_commit_ >= kWindow || echoes_.size() >= kMaxGroup) {
      Commit();
    } else {
      store_.Select("NEW");
    }
  }

  // Commits the transfers not committed yet and echoes them.
  void Finish() {
    if (!echoes_.empty()) {
      store_.Select("MAIN");
      Commit();
    }
    progress_.Hide();
  }

 private:
  // MAIN selected; NEW selected afterwards.
  void Commit() {
    store_.Commit();
    CrashPoint("transfers stored");
    store_.Select("NEW");
    // The echo lines scroll through the progress figure's row: it goes first and comes back
    // after them, showing how far the walk through the staging table has come.
    progress_.Hide();
    for (const std::string& line : echoes_) screen_.ConsoleLine(line);
    echoes_.clear();
    progress_.Report(store_.RecNo(), store_.RecCount());
    last_commit_ = clock_.Elapsed();
  }

  RecordStore& store_;
  Screen& screen_;
  const Clock& clock_;
  ProgressDisplay progress_;
  std::vector<std::string> echoes_;
  double last_commit_;
};

}  // namespace

void UpdateCommand(Session& s) {
  Platform& p = s.platform;
  Screen& screen = s.screen();
  RecordStore& store = p.store();
  FileSystem& files = p.files();
  ProcScope scope(p.failures(), "UPDATE");
  const std::string journal_path = files.Resolve(UpdateJournal::kFileName);

  SBOX(s, 1, s.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
  const std::optional<LogFiles> chosen = ChosenLogFiles(p.vars());
  if (chosen) {
    SBOX(s, 10, s.colours.SELCOLOR, std::string(" Appending Data from ") + chosen->log + " File ",
         "");
  }
  // The staging table holds nothing the log does not: it is scratch, opened even when a power
  // failure tore it, and emptied before it is loaded.
  store.Select(1);
  if (!UseForCommand(s, kStagingFile, "NEW", DbfUse::kScratch)) return;  // held by another program
  // The transfer table too is taken now, before the log is loaded or anything is changed: one
  // that another program holds leaves the run with nothing done. (A missing one is made below.)
  store.Select(2);
  if (files.Exists(kTransferFile) && !UseForCommand(s, kTransferFile, "MAIN")) return;
  store.Select(1);

  // Work area 1, NEW, stays selected up to the transfer table's open.
  UpdateJournal journal;
  std::string log_path, archive_path;
  // What this run reads of the log: the hash of all of it, and of as many bytes as the journal's
  // entry for the program knows, to tell whether it is the same log.
  std::optional<LogHasher> read, entry_prefix;
  LogEntry* known = nullptr;
  if (chosen) {
    log_path = s.DRV + chosen->log;
    archive_path = s.DRV + chosen->archive;
    // Anything of the log's name counts as there: one that is no file is refused when read.
    if (!files.EntryExists(log_path)) {
      MSG(s, Substitute(std::string(" ERROR FILE ") + chosen->log + " ON &DRV. ", p.vars()),
          " NOT FOUND ", false, 12, 2);
      screen.SetColour(s.colours.EDITCOLOR);
      screen.Clear();
      store.CloseAll();
      return;  // no file has been changed
    }
    // A journal that is there and cannot be read was damaged from outside (it is only ever
    // replaced whole): without it no one can tell which transfers of the log are stored, so
    // nothing is, and nothing is changed.
    if (UpdateJournal::Load(journal_path, &journal, chosen->log) ==
        UpdateJournal::LoadResult::kDamaged) {
      MSG(s, " ERROR FILE UPDATE.JNL IS DAMAGED: NOTHING STORED ",
          std::string(" DELETE IT TO STORE ALL OF ") + chosen->log + " AGAIN ", false, 12, 2);
      screen.SetColour(s.colours.EDITCOLOR);
      screen.Clear();
      store.CloseAll();
      return;
    }
    known = journal.Find(chosen->log);
    if (known == nullptr) known = journal.Find(UpdateJournal::kUnassignedLog);
    read.emplace(known != nullptr && known->hash_kind == 0 ? std::optional(known->log_size)
                                                           : std::nullopt);
    if (known != nullptr && known->hash_kind != 0) {
      entry_prefix.emplace(known->log_size, known->hash_kind);
    }
    // Lines left in the staging table belong to a run that was cut short; the journal accounts
    // for what that run stored, so the log is loaded afresh.
    store.EmptyTable();
    std::string error;
    bool loaded;
    {
      ProgressDisplay progress(s.screen(), p.clock());
      StoreProgress reporting(store, progress);
      loaded = store.AppendFromText(log_path, &error, [&](std::string_view bytes) {
        read->Feed(bytes);
        if (entry_prefix) entry_prefix->Feed(bytes);
      });
    }
    if (!loaded) {
      // A log that exists but cannot be read is never archived unread. The first line is the
      // missing-log message's, which fits the box for any log directory; the second gives the
      // system's reason (the loader's text ends in it, after the file's name).
      const size_t colon = error.rfind(": ");
      const std::string reason = colon == std::string::npos ? error : error.substr(colon + 2);
      MSG(s, Substitute(std::string(" ERROR FILE ") + chosen->log + " ON &DRV. ", p.vars()),
          " CANNOT BE READ: " + reason + " ", false, 12, 2);
      store.EmptyTable();  // a table left untouched is not written
      screen.SetColour(s.colours.EDITCOLOR);
      screen.Clear();
      store.CloseAll();
      return;
    }
    if (files.Exists(archive_path)) {
      files.Erase(archive_path);
      CrashPoint("archive erased");
    }
  }

  screen.SetColour(s.colours.EDITCOLOR);
  screen.Clear();
  store.Select(2);
  EnsureTable(p);
  if (!store.IsOpen() && !UseForCommand(s, kTransferFile, "MAIN")) return;
  EnsureIndex(p);
  store.SetIndex(kIndexFile);

  // How many transfers of this log earlier runs stored. The journal is on disk, settled with
  // the table's count and naming this run's entry as the one in progress, before the first
  // transfer is stored.
  uint64_t skip = 0;
  if (chosen) {
    const uint64_t count = store.RecCount();
    const bool same_log = known != nullptr && known->Matches(entry_prefix ? *entry_prefix : *read);
    const std::string known_log = known != nullptr ? known->log : std::string();
    journal.Settle(count);
    LogEntry* entry = nullptr;
    if (same_log) {
      entry = known;  // settling changes the entries, never where they stand
      skip = entry->stored;
    } else {
      if (known_log == UpdateJournal::kUnassignedLog) journal.Erase(known_log);
      journal.Erase(chosen->log);
      journal.entries.emplace_back();
      entry = &journal.entries.back();
    }
    entry->log = chosen->log;
    entry->base = count;
    entry->log_size = read->size();
    entry->log_hash = read->Hash();
    entry->hash_kind = 0;
    journal.SaveOrFail(journal_path, p.failures());
  }

  store.Select("NEW");
  store.GoTop();
  ReaderVars vars;
  vars.FLE = false;
  uint64_t seen = 0;
  GroupedStore grouped(store, screen, p.clock());
  const StoreStep store_step = [&](const ReaderVars& v) {
    if (++seen <= skip) return;  // stored by an earlier run
    grouped.Add(v);
  };
  StagingTable staging(store);  // NEW is selected and at its first record
  if (chosen) ReadLog(chosen->program, staging, vars, store_step);
  grouped.Finish();

  screen.ConsoleLine("Press any key to continue...");
  p.keyboard().Wait();

  screen.Restore(s.MSCRN);
  SBOX(s, 1, s.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
  SBOX(s, 12, s.colours.SELCOLOR, " PROCESSING FILE ", " PLEASE STAND BY ");
  if (chosen) {
    // The new name must be on disk before the entry goes, or a power failure could bring the
    // log back under its old name with no entry to say it is stored. A log that kept its name
    // (the rename failed, which is not reported) keeps its entry: the next run knows its
    // transfers as stored and takes only those written after them.
    if (files.Rename(log_path, archive_path)) {
      SyncDirectoryOf(files.Resolve(archive_path));
      CrashPoint("log renamed");
      journal.Erase(chosen->log);
      journal.Save(journal_path);
    }
  }
  store.Select("NEW");
  store.EmptyTable();
  store.CloseAll();
  screen.Restore(s.MSCRN);
}

}  // namespace tallimar
