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
#include "widgets/progress.h"
#include "vars/substitute.h"
#include "screen/message_box.h"
#include "store/transfer.h"
#include "store/transfer_store.h"
#include "store/update_ledger.h"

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
    ++stored_;
    if (clock_.Elapsed() - last_commit_ >= kWindow || echoes_.size() >= kMaxGroup) {
      Commit();
    } else {
      store_.Select("NEW");
    }
  }

  // How many transfers Add was given.
  uint64_t stored() const { return stored_; }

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
  uint64_t stored_ = 0;
};


// One Update run, step by step: the log the settings name, the two tables and the ledger that
// knows which of the log's transfers are stored already.
class UpdateRun {
 public:
  explicit UpdateRun(Session& s)
      : s_(s),
        p_(s.platform),
        screen_(s.screen()),
        store_(p_.store()),
        files_(p_.files()),
        chosen_(ChosenLogFiles(p_.vars())) {
    if (chosen_) {
      ledger_.emplace(files_, chosen_->log, s.DRV + chosen_->log, s.DRV + chosen_->archive);
    }
  }

  void Run() {
    ShowTitleAndProgressBoxes();
    if (!TakeTables()) return;
    if (chosen_ && !LoadLog()) return;
    if (!OpenTransferTable()) return;
    StoreTransfers();
    WaitForKey();
    ArchiveLog();
    EmptyStagingAndClose();
  }

 private:
  void ShowTitleAndProgressBoxes() {
    SBOX(s_, 1, s_.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
    if (chosen_) {
      SBOX(s_, 10, s_.colours.SELCOLOR,
           std::string(" Appending Data from ") + chosen_->log + " File ", "");
    }
  }

  // The staging table NEW in work area 1, which stays selected up to the transfer table's
  // open. The transfer table too is taken now, before the log is loaded or anything is
  // changed: one that another program holds leaves the run with nothing done. (A missing one
  // is made when it is opened.) False when either is held by another program.
  bool TakeTables() {
    // The staging table holds nothing the log does not: it is scratch, opened even when a
    // power failure tore it, and emptied before it is loaded.
    store_.Select(1);
    if (!UseForCommand(s_, kStagingFile, "NEW", DbfUse::kScratch)) return false;
    store_.Select(2);
    if (files_.Exists(kTransferFile) && !UseForCommand(s_, kTransferFile, "MAIN")) return false;
    store_.Select(1);
    return true;
  }

  // The notice of a run that stops before it stores anything, and the way back to the menu.
  // `empty_staging`: the staging table was loaded in part, and is left empty.
  void Stop(const std::string& first, const std::string& second, bool empty_staging = false) {
    MSG(s_, first, second, false, 12, 2);
    if (empty_staging) store_.EmptyTable();  // a table left untouched is not written
    screen_.SetColour(s_.colours.EDITCOLOR);
    screen_.Clear();
    store_.CloseAll();
  }

  std::string LogOnDrive() const {
    return Substitute(std::string(" ERROR FILE ") + chosen_->log + " ON &DRV. ", p_.vars());
  }

  // The log is there, the journal is whole, the log is loaded into the staging table, and the
  // archive of the last run is erased. False (with a notice, no file changed) otherwise.
  bool LoadLog() {
    // Anything of the log's name counts as there: one that is no file is refused when read.
    if (!files_.EntryExists(s_.DRV + chosen_->log)) {
      Stop(LogOnDrive(), " NOT FOUND ");
      return false;
    }
    // Without a whole journal no one can tell which transfers of the log are stored, so
    // nothing is, and nothing is changed.
    if (!ledger_->Open()) {
      Stop(" ERROR FILE UPDATE.JNL IS DAMAGED: NOTHING STORED ",
           std::string(" DELETE IT TO STORE ALL OF ") + chosen_->log + " AGAIN ");
      return false;
    }
    // Lines left in the staging table belong to a run that was cut short; the ledger accounts
    // for what that run stored, so the log is loaded afresh.
    store_.EmptyTable();
    std::string error;
    bool loaded;
    {
      ProgressDisplay progress(screen_, p_.clock());
      StoreProgress reporting(store_, progress);
      loaded = store_.AppendFromText(s_.DRV + chosen_->log, &error,
                                     [this](std::string_view bytes) { ledger_->Take(bytes); });
    }
    if (!loaded) {
      // A log that exists but cannot be read is never archived unread. The first line is the
      // missing-log message's, which fits the box for any log directory; the second gives the
      // system's reason (the loader's text ends in it, after the file's name).
      const size_t colon = error.rfind(": ");
      const std::string reason = colon == std::string::npos ? error : error.substr(colon + 2);
      Stop(LogOnDrive(), " CANNOT BE READ: " + reason + " ", true);
      return false;
    }
    const std::string archive = s_.DRV + chosen_->archive;
    if (files_.Exists(archive)) {
      files_.Erase(archive);
      CrashPoint("archive erased");
    }
    return true;
  }

  // The echo screen, and the transfer table MAIN in work area 2 with its index, made when
  // missing. False when another program holds the table.
  bool OpenTransferTable() {
    screen_.SetColour(s_.colours.EDITCOLOR);
    screen_.Clear();
    store_.Select(2);
    EnsureTable(p_);
    if (!store_.IsOpen() && !UseForCommand(s_, kTransferFile, "MAIN")) return false;
    EnsureIndex(p_);
    store_.SetIndex(kIndexFile);
    return true;
  }

  // The reader walks the staging table from its first record and every transfer it finds that
  // no earlier run stored goes into the transfer table. Returns how many were stored.
  uint64_t StoreTransfers() {
    if (ledger_) ledger_->Begin(store_.RecCount(), p_.failures());
    store_.Select("NEW");
    store_.GoTop();
    ReaderVars vars;
    vars.FLE = false;
    GroupedStore grouped(store_, screen_, p_.clock());
    const StoreStep store_step = [&](const ReaderVars& v) {
      if (ledger_->ShouldStore()) grouped.Add(v);
    };
    StagingTable staging(store_);  // NEW is selected and at its first record
    if (chosen_) ReadLog(chosen_->program, staging, vars, store_step);
    grouped.Finish();
    return grouped.stored();
  }

  void WaitForKey() {
    screen_.ConsoleLine("Press any key to continue...");
    p_.keyboard().Wait();
  }

  void ArchiveLog() {
    screen_.Restore(s_.MSCRN);
    SBOX(s_, 1, s_.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
    SBOX(s_, 12, s_.colours.SELCOLOR, " PROCESSING FILE ", " PLEASE STAND BY ");
    if (ledger_) ledger_->Finish();
  }

  void EmptyStagingAndClose() {
    store_.Select("NEW");
    store_.EmptyTable();
    store_.CloseAll();
    screen_.Restore(s_.MSCRN);
  }

  Session& s_;
  Platform& p_;
  Screen& screen_;
  RecordStore& store_;
  FileSystem& files_;
  const std::optional<LogFiles> chosen_;
  std::optional<UpdateLedger> ledger_;  // with the chosen log
};

}  // namespace

void UpdateCommand(Session& s) {
  ProcScope scope(s.platform.failures(), "UPDATE");
  UpdateRun(s).Run();
}

}  // namespace tallimar
