#include "import/update.h"

#include <cstring>
#include <optional>

#include "import/log_reader.h"
#include "import/reader_vars.h"
#include "import/staging_cursor.h"
#include "platform/crash_point.h"
#include "platform/durable_file.h"
#include "platform/progress.h"
#include "platform/substitute.h"
#include "screen/message_box.h"
#include "store/transfer_store.h"
#include "store/update_journal.h"

namespace tallimar {
namespace {

constexpr LogFiles kTelemate{LogProgram::kTelemate, "TM.USE", "TM.OLD"};
constexpr LogFiles kTelix{LogProgram::kTelix, "TELIX.USE", "TELIX.OLD"};
constexpr LogFiles kQmodem{LogProgram::kQmodem, "QMODEM.LOG", "QMODEM.OLD"};

// Marks every record of the selected table deleted and packs it: it is empty afterwards.
void ZapTable(RecordStore& store) {
  store.DeleteAll();
  store.Pack();
}

}  // namespace

std::optional<LogFiles> ChosenLogFiles(Memvars& vars) {
  if (vars.GetLogical("ZTM")) return kTelemate;
  if (vars.GetLogical("ZTX")) return kTelix;
  if (vars.GetLogical("ZQ")) return kQmodem;
  return std::nullopt;
}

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
  store.Select(1);
  if (!UseForCommand(s, kStagingFile, "NEW")) return;  // held by another program
  // The transfer table too is taken now, before the log is loaded or anything is changed: one
  // that another program holds leaves the run with nothing done. (A missing one is made below.)
  store.Select(2);
  if (files.Exists(kTransferFile) && !UseForCommand(s, kTransferFile, "MAIN")) return;
  store.Select(1);

  // Work area 1, NEW, stays selected up to the transfer table's open.
  std::optional<UpdateJournal> journal = UpdateJournal::Load(journal_path);
  std::string log_path, archive_path;
  if (chosen) {
    log_path = s.DRV + chosen->log;
    archive_path = s.DRV + chosen->archive;
    // A run cut short after the last transfer and before its end: once its log is gone (it took
    // the archive name) or is another log, every transfer of it is stored and only the staging
    // table is left to empty. Its log still in place is the same run, resumed below.
    if (journal && journal->state == UpdateJournal::State::kRenaming &&
        !journal->MatchesLog(files.Resolve(log_path))) {
      ZapTable(store);
      UpdateJournal::Remove(journal_path);
      journal.reset();
    }
    // Anything of the log's name counts as there: one that is no file is refused when read.
    if (!files.EntryExists(log_path)) {
      MSG(s, Substitute(std::string(" ERROR FILE ") + chosen->log + " ON &DRV. ", p.vars()),
          " NOT FOUND ", false, 12, 2);
      screen.SetColour(s.colours.EDITCOLOR);
      screen.Clear();
      store.CloseAll();
      return;
    }
    // Lines left in the staging table belong to a run that was cut short with the log still in
    // place; the journal accounts for what that run stored, so the log is loaded afresh.
    if (store.RecCount() > 0) ZapTable(store);
    std::string error;
    bool loaded;
    {
      ProgressDisplay progress(s.screen(), p.clock());
      StoreProgress reporting(store, progress);
      loaded = store.AppendFromText(log_path, &error);
    }
    if (!loaded) {
      // A log that exists but cannot be read is never archived unread. The first line is the
      // missing-log message's, which fits the box for any log directory; the second gives the
      // system's reason (the loader's text ends in it, after the file's name).
      const size_t colon = error.rfind(": ");
      const std::string reason = colon == std::string::npos ? error : error.substr(colon + 2);
      MSG(s, Substitute(std::string(" ERROR FILE ") + chosen->log + " ON &DRV. ", p.vars()),
          " CANNOT BE READ: " + reason + " ", false, 12, 2);
      if (store.RecCount() > 0) ZapTable(store);  // an untouched table is left as it is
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

  // How many transfers of this log an interrupted run already stored. The journal is on disk,
  // settled with the table's count, before the first transfer is stored.
  uint64_t skip = 0;
  if (chosen) {
    const uint64_t count = store.RecCount();
    if (journal && journal->MatchesLog(files.Resolve(log_path))) {
      if (journal->ResolvePack(count)) journal->SaveOrFail(journal_path, p.failures());
      skip = journal->Stored(count);
    } else {
      UpdateJournal fresh;
      fresh.base = count;
      if (const auto fingerprint = FingerprintFile(files.Resolve(log_path))) {
        fresh.log_size = fingerprint->size;
        fresh.log_hash = fingerprint->hash;
      }
      fresh.SaveOrFail(journal_path, p.failures());
      journal = fresh;
    }
  }

  store.Select("NEW");
  store.GoTop();
  ReaderVars vars;
  vars.FLE = false;
  uint64_t seen = 0;
  const StoreStep store_step = [&](const ReaderVars& v) {
    if (++seen <= skip) return;  // stored by the run that was cut short
    store.Select("MAIN");
    store.Append();
    store.Replace("BBS", v.MBBS);
    store.Replace("FLE", v.MFLE);
    store.Replace("UPDWN", v.MUPDWN);
    store.Replace("DATE", v.TDATE);
    store.Replace("TIME", v.MTIME);
    store.Commit();
    CrashPoint("transfer stored");
    store.Select("NEW");
    screen.ConsoleLine(EchoLine(v));
  };
  StagingTable staging(store);  // NEW is selected and at its first record
  if (chosen) ReadLog(chosen->program, staging, vars, store_step);

  screen.ConsoleLine("Press any key to continue...");
  p.keyboard().Wait();

  screen.Restore(s.MSCRN);
  SBOX(s, 1, s.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
  SBOX(s, 12, s.colours.SELCOLOR, " PROCESSING FILE ", " PLEASE STAND BY ");
  bool renamed = false;
  if (chosen) {
    journal->state = UpdateJournal::State::kRenaming;
    journal->SaveOrFail(journal_path, p.failures());
    // The new name must be on disk before the journal goes, or a power failure could bring
    // the log back under its old name with no journal to say it is stored.
    renamed = files.Rename(log_path, archive_path);
    if (renamed) SyncDirectoryOf(files.Resolve(archive_path));
    CrashPoint("log renamed");
  }
  store.Select("NEW");
  ZapTable(store);
  // A log that kept its name (the rename failed, which is not reported) keeps its journal too:
  // the next run knows its transfers as stored and takes only those written after them.
  if (renamed) UpdateJournal::Remove(journal_path);
  store.CloseAll();
  screen.Restore(s.MSCRN);
}

}  // namespace tallimar
