#include "import/update.h"

#include <cstring>
#include <optional>

#include "import/log_reader.h"
#include "import/reader_vars.h"
#include "import/staging_cursor.h"
#include "platform/substitute.h"
#include "screen/message_box.h"
#include "store/transfer_store.h"
#include "store/update_journal.h"

namespace tallimar {
namespace {

struct LogFiles {
  LogProgram program;
  const char* log;      // TM.USE
  const char* archive;  // TM.OLD
};

constexpr LogFiles kTelemate{LogProgram::kTelemate, "TM.USE", "TM.OLD"};
constexpr LogFiles kTelix{LogProgram::kTelix, "TELIX.USE", "TELIX.OLD"};
constexpr LogFiles kQmodem{LogProgram::kQmodem, "QMODEM.LOG", "QMODEM.OLD"};

// The first of ZTM, ZTX, ZQ that is true decides everything; a later flag is not even read
// when an earlier one is true.
std::optional<LogFiles> ChosenProgram(Memvars& vars) {
  if (vars.GetLogical("ZTM")) return kTelemate;
  if (vars.GetLogical("ZTX")) return kTelix;
  if (vars.GetLogical("ZQ")) return kQmodem;
  return std::nullopt;
}

// Marks every staging record deleted and packs the table: it is empty afterwards.
void ZapTable(RecordStore& store) {
  store.DeleteAll();
  store.Pack();
}

void EmptyStaging(RecordStore& store) {
  store.Select("NEW");
  ZapTable(store);
}

}  // namespace

void UpdateCommand(Session& s) {
  Platform& p = s.platform;
  Screen& screen = s.screen();
  RecordStore& store = p.store();
  FileSystem& files = p.files();
  ProcScope scope(p.failures(), "UPDATE");
  const std::string journal_path = files.Resolve(UpdateJournal::kFileName);

  SBOX(s, 1, s.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
  const std::optional<LogFiles> chosen = ChosenProgram(p.vars());
  if (chosen) {
    SBOX(s, 10, s.colours.SELCOLOR, std::string(" Appending Data from ") + chosen->log + " File ",
         "");
  }
  store.Select(1);
  store.Use("BBUPDTE.DBF", "NEW");

  std::optional<UpdateJournal> journal = UpdateJournal::Load(journal_path);
  std::string log_path, archive_path;
  if (chosen) {
    log_path = s.DRV + chosen->log;
    archive_path = s.DRV + chosen->archive;
    // A run cut short after its log took the archive name: every transfer is stored and only
    // the staging table is left to empty.
    if (journal && journal->state == UpdateJournal::State::kRenaming &&
        (files.Exists(archive_path) || !files.Exists(log_path))) {
      EmptyStaging(store);
      UpdateJournal::Remove(journal_path);
      journal.reset();
    }
    if (!files.Exists(log_path)) {
      MSG(s, Substitute(std::string(" ERROR FILE ") + chosen->log + " ON &DRV. ", p.vars()),
          " NOT FOUND ", false, 12, 2);
      screen.SetColour(s.colours.EDITCOLOR);
      screen.Clear();
      store.CloseAll();
      return;
    }
    // Lines left in the staging table belong to a run that was cut short with the log still in
    // place; the journal accounts for what that run stored, so the log is loaded afresh.
    store.Select("NEW");
    if (store.RecCount() > 0) ZapTable(store);
    std::string error;
    if (!store.AppendFromText(log_path, &error)) {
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
    if (files.Exists(archive_path)) files.Erase(archive_path);
  }

  screen.SetColour(s.colours.EDITCOLOR);
  screen.Clear();
  store.Select(2);
  EnsureTable(p);
  store.Use(kTransferFile, "MAIN");
  EnsureIndex(p);
  store.SetIndex(kIndexFile);

  // How many transfers of this log an interrupted run already stored.
  uint64_t skip = 0;
  if (chosen) {
    const auto fingerprint = FingerprintFile(files.Resolve(log_path));
    const uint64_t count = store.RecCount();
    bool resumed = false;
    if (journal && fingerprint && fingerprint->size >= journal->log_size) {
      const auto prefix = FingerprintFile(files.Resolve(log_path), journal->log_size);
      if (prefix && prefix->hash == journal->log_hash) {
        skip = journal->Stored(count);
        resumed = true;
      }
    }
    if (!resumed) {
      UpdateJournal fresh;
      fresh.base = count;
      if (fingerprint) {
        fresh.log_size = fingerprint->size;
        fresh.log_hash = fingerprint->hash;
      }
      fresh.Save(journal_path);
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
  if (chosen) {
    journal->state = UpdateJournal::State::kRenaming;
    journal->Save(journal_path);
    files.Rename(log_path, archive_path);
  }
  EmptyStaging(store);
  if (chosen) UpdateJournal::Remove(journal_path);
  store.CloseAll();
  screen.Restore(s.MSCRN);
}

}  // namespace tallimar
