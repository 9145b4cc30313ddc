#include "commands/update.h"
#include "commands/log_directory_hint.h"
#include "commands/store_progress.h"
#include "commands/table_use.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "import/log_reader.h"
#include "import/reader_vars.h"
#include "import/staging_cursor.h"
#include "disk/crash_point.h"
#include "disk/durable_file.h"
#include "disk/files.h"
#include "widgets/progress.h"
#include "vars/substitute.h"
#include "screen/message_box.h"
#include "store/transfer.h"
#include "store/transfer_store.h"
#include "store/update_ledger.h"

namespace tallimar {
namespace {

// A set of keys that may answer "held" for a key never added but never "not held" for one
// added: two bits of a fixed 2 MiB bit array a key, chosen by its hash. A wrong "held" costs a
// lookup in the index and nothing else; with 100,000 keys added about one key in 1,000 gets it.
class KeySieve {
 public:
  KeySieve() : bits_(kBits / 64, 0) {}

  void Add(std::string_view key) {
    const auto [a, b] = Positions(key);
    bits_[a / 64] |= uint64_t{1} << (a % 64);
    bits_[b / 64] |= uint64_t{1} << (b % 64);
  }
  bool MayHold(std::string_view key) const {
    const auto [a, b] = Positions(key);
    return ((bits_[a / 64] >> (a % 64)) & 1) != 0 && ((bits_[b / 64] >> (b % 64)) & 1) != 0;
  }

 private:
  static constexpr uint64_t kBits = uint64_t{1} << 24;

  static std::pair<uint64_t, uint64_t> Positions(std::string_view key) {
    const uint64_t h = std::hash<std::string_view>{}(key);
    // The second position from the hash's other bits, mixed so that it does not follow the first.
    const uint64_t g = (h >> 24 | h << 40) * 0x9E3779B97F4A7C15ull;
    return {h % kBits, (g >> 40) % kBits};
  }

  std::vector<uint64_t> bits_;
};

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

  GroupedStore(RecordStore& store, UpdateFace& face, const Clock& clock)
      : store_(store), face_(face), clock_(clock), last_commit_(clock.Elapsed()) {
    echoes_.reserve(256);
  }

  // Stores one transfer (the staging table selected before and after). A transfer equal in all
  // five fields to a record the table holds (stored by an earlier run, or earlier in this one)
  // is not stored again: it is appended like the others and marked deleted at once. So the
  // table's record count still tells how many of the log's transfers a run has gone through,
  // which the ledger counts on when a cut run is resumed, and the next pack drops the mark.
  void Add(const ReaderVars& v) {
    store_.Select("MAIN");
    store_.Append();
    WriteTransfer(store_, Transfer{v.MBBS, v.MFLE, v.MUPDWN, v.TDATE, v.MTIME});
    if (HeldBefore()) {
      store_.Delete();
      ++duplicates_;
    } else {
      echoes_.push_back(EchoLine(v));
      ++stored_;
    }
    ++pending_;
    if (clock_.Elapsed() - last_commit_ >= kWindow || pending_ >= kMaxGroup) {
      Commit();
    } else {
      store_.Select("NEW");
    }
  }

  // How many transfers Add stored, and how many it found in the table already.
  uint64_t stored() const { return stored_; }
  uint64_t duplicates() const { return duplicates_; }

  // Commits the transfers not committed yet and echoes them.
  void Finish() {
    if (pending_ > 0) {
      store_.Select("MAIN");
      Commit();
    }
  }

 private:
  // MAIN selected, at the record just appended and written: whether a record before it is the
  // same transfer. The index gives the records of its board and date; the five fields decide.
  // The transfers of one call mostly share a board and a date: while the transfers appended
  // one after another keep one key, the records of that key are the ones found at the first of
  // them and those appended since, as nothing but this store appends to the table or changes
  // its records while it runs. So the found ones are read once, at the first, and the rest are
  // compared with the transfers kept in memory. A table that was empty when the run began holds
  // only what this run appended, so a key the run has not appended before has no earlier
  // record, and the index is not asked.
  bool HeldBefore() {
    if (!layout_) {
      layout_.emplace(store_);
      if (store_.RecNo() == 1) run_keys_.emplace();
    }
    const uint32_t appended = store_.RecNo();
    std::string key = store_.IndexKey();
    Transfer mine = layout_->Read(store_.RecordImage());
    if (appended != last_appended_ + 1 || key != last_key_) {
      key_held_.clear();
      if (!run_keys_ || run_keys_->MayHold(key)) {
        store_.EarlierWithSameKey(&same_key_);
        // Every visible record found, read into key_held_; none is taken as alike here.
        store_.AnyAlike(same_key_, [this](std::string_view, std::string_view other) {
          key_held_.push_back(layout_->Read(other));
          return false;
        });
      }
      if (run_keys_) run_keys_->Add(key);
      last_key_ = std::move(key);
    }
    last_appended_ = appended;
    for (const Transfer& held : key_held_) {
      if (held == mine) return true;
    }
    key_held_.push_back(std::move(mine));
    return false;
  }

  // MAIN selected; NEW selected afterwards.
  void Commit() {
    store_.Commit();
    CrashPoint("transfers stored");
    store_.Select("NEW");
    face_.Stored(echoes_, store_.RecNo(), store_.RecCount());
    echoes_.clear();
    pending_ = 0;
    last_commit_ = clock_.Elapsed();
  }

  RecordStore& store_;
  UpdateFace& face_;
  const Clock& clock_;
  std::optional<TransferLayout> layout_;  // MAIN's fields, looked up at the first transfer
  // The keys this run has appended, when the table was empty as it began.
  std::optional<KeySieve> run_keys_;
  // The transfer appended last, its key, and the visible records before it that have that
  // key, as transfers (the ones stored since that key's first transfer included).
  uint32_t last_appended_ = 0;
  std::string last_key_;
  std::vector<Transfer> key_held_;
  std::vector<uint32_t> same_key_;  // the index's answer, kept for its room
  std::vector<std::string> echoes_;
  double last_commit_;
  uint64_t pending_ = 0;  // appended since the last commit
  uint64_t stored_ = 0;
  uint64_t duplicates_ = 0;
};


// One Update run, step by step: the log the settings name, the two tables and the ledger that
// knows which of the log's transfers are stored already. What the user sees of it is the
// face's.
class UpdateRun {
 public:
  UpdateRun(Session& s, UpdateFace& face)
      : s_(s),
        p_(s.platform),
        face_(face),
        store_(p_.store()),
        files_(p_.files()),
        chosen_(ChosenLogFiles(p_.vars())) {
    if (chosen_) {
      ledger_.emplace(files_, s.DRV, chosen_->log, chosen_->archive);
    }
  }

  UpdateOutcome Run() {
    try {
      return Steps();
    } catch (const ProgramQuit&) {
      EmptyStagingOnTheWayOut();
      throw;
    }
  }

 private:
  UpdateOutcome Steps() {
    UpdateOutcome outcome;
    face_.Start(chosen_ ? &*chosen_ : nullptr);
    if (!TakeTables()) return outcome;
    if (chosen_ && !LoadLog(&outcome)) return outcome;
    if (!OpenTransferTable()) return outcome;
    const StoreCounts counts = StoreTransfers();
    outcome.stored = counts.stored;
    outcome.duplicates = counts.duplicates;
    face_.Pause();
    ArchiveLog();
    EmptyStagingAndClose();
    outcome.completed = true;
    outcome.archived = chosen_ && !files_.EntryExists(s_.DRV + chosen_->log);
    return outcome;
  }

  // The program is ending amid the run (a failure, a full disk most often): the staging table's
  // bytes are nobody's now, and giving them back to the disk means that freeing a little room
  // is enough for the rerun. A second failure on the way is not shown over the first.
  void EmptyStagingOnTheWayOut() {
    FailureDispatch& failures = p_.failures();
    FailureHandlers* const handlers = failures.handlers();
    failures.SetHandlers(nullptr);
    try {
      store_.Select(1);
      if (store_.IsOpen() && store_.Alias() == "NEW") store_.EmptyTable();
    } catch (const ProgramQuit&) {
      // left for the next run, which empties it before loading
    }
    failures.SetHandlers(handlers);
  }

  // The staging table NEW in work area 1, which stays selected up to the transfer table's
  // open. The transfer table too is taken now, before the log is loaded or anything is
  // changed: one that another program holds leaves the run with nothing done. (A missing one
  // is made when it is opened.) False when either is held by another program.
  bool TakeTables() {
    // The staging table holds nothing the log does not: it is scratch, opened even when a
    // power failure tore it, and emptied before it is loaded.
    store_.Select(1);
    if (!face_.Use(kStagingFile, "NEW", DbfUse::kScratch)) return false;
    store_.Select(2);
    if (files_.Exists(kTransferFile) && !face_.Use(kTransferFile, "MAIN", DbfUse::kLasting)) {
      return false;
    }
    store_.Select(1);
    return true;
  }

  // A run that stops before it stores anything: the face's notice, then every table closed.
  // `empty_staging`: the staging table was loaded in part, and is left empty.
  void Stop(UpdateOutcome* outcome, UpdateStop why, const std::string& reason,
            bool empty_staging = false) {
    outcome->stopped = why;
    face_.Stop(why, *chosen_, reason);
    if (empty_staging) store_.EmptyTable();  // a table left untouched is not written
    store_.CloseAll();
  }

  // The errno when the log cannot be opened for want of permission or for an input/output
  // error; 0 when it opens, or when its open fails otherwise (a FIFO or a device under its name,
  // a log gone meanwhile: the loading reports those).
  int LogOpenRefusal() {
    std::string kind;
    UniqueFd fd(OpenRegularFileForReading(files_.Resolve(s_.DRV + chosen_->log), &kind));
    if (fd.valid() || !kind.empty()) return 0;
    return errno == EACCES || errno == EPERM || errno == EIO ? errno : 0;
  }

  // The log is there, the journal is whole, the log is loaded into the staging table, and the
  // archive of the last run is erased. False (with a notice, no file changed) otherwise.
  bool LoadLog(UpdateOutcome* outcome) {
    // Anything of the log's name counts as there: one that is no file is refused when read.
    if (!files_.EntryExists(s_.DRV + chosen_->log)) {
      Stop(outcome, UpdateStop::kNoLog, "");
      return false;
    }
    // A log there that this user may not open, or whose device fails it, gets the notice with
    // the system's reason, as one whose reading fails: the open-error prompt would only offer
    // the same open again, and the log must stay where it is, unread and unarchived.
    if (const int err = LogOpenRefusal(); err != 0) {
      Stop(outcome, UpdateStop::kCannotRead, std::strerror(err));
      return false;
    }
    // Without a whole journal no one can tell which transfers of the log are stored, so
    // nothing is, and nothing is changed.
    if (!ledger_->Open(p_.failures())) {
      Stop(outcome, UpdateStop::kJournalDamaged, "");
      return false;
    }
    // Lines left in the staging table belong to a run that was cut short; the ledger accounts
    // for what that run stored, so the log is loaded afresh.
    store_.EmptyTable();
    std::string error;
    bool loaded;
    face_.Loading(true);
    store_.SetProgress(
        [this](uint64_t done, uint64_t total) { face_.Progress(done, total); });
    loaded = store_.AppendFromText(s_.DRV + chosen_->log, &error,
                                   [this](std::string_view bytes) { ledger_->Take(bytes); });
    store_.SetProgress(nullptr);
    face_.Loading(false);
    if (!loaded) {
      // A log that exists but cannot be read is never archived unread. The reason is the
      // system's (the loader's text ends in it, after the file's name).
      const size_t colon = error.rfind(": ");
      const std::string reason = colon == std::string::npos ? error : error.substr(colon + 2);
      Stop(outcome, UpdateStop::kCannotRead, reason, true);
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
    face_.EchoScreen();
    store_.Select(2);
    EnsureTable(p_);
    if (!store_.IsOpen() && !face_.Use(kTransferFile, "MAIN", DbfUse::kLasting)) return false;
    EnsureIndex(p_);
    store_.SetIndex(kIndexFile);
    return true;
  }

  // The reader walks the staging table from its first record and every transfer it finds that
  // no earlier run stored goes into the transfer table, unless the table holds it already.
  StoreCounts StoreTransfers() {
    if (ledger_) ledger_->Begin(store_.RecCount(), p_.failures());
    store_.Select("NEW");
    store_.GoTop();
    ReaderVars vars;
    vars.FLE = false;
    face_.Storing();
    GroupedStore grouped(store_, face_, p_.clock());
    StoreCounts counts;
    const StoreStep store_step = [&](const ReaderVars& v) {
      if (ledger_->ShouldStore()) {
        grouped.Add(v);
      } else {
        ++counts.earlier;
      }
    };
    StagingTable staging(store_);  // NEW is selected and at its first record
    if (chosen_) ReadLog(chosen_->program, staging, vars, store_step);
    grouped.Finish();
    counts.stored = grouped.stored();
    counts.duplicates = grouped.duplicates();
    face_.StoringDone(counts);
    return counts;
  }

  void ArchiveLog() {
    face_.Archiving();
    if (ledger_) ledger_->Finish();
  }

  void EmptyStagingAndClose() {
    store_.Select("NEW");
    store_.EmptyTable();
    store_.CloseAll();
    face_.Ended();
  }

  Session& s_;
  Platform& p_;
  UpdateFace& face_;
  RecordStore& store_;
  FileSystem& files_;
  const std::optional<LogFiles> chosen_;
  std::optional<UpdateLedger> ledger_;  // with the chosen log
};

// The screen's face of the run: the title and progress boxes, the message boxes, the echo
// lines on the cleared screen with the progress figure on the bottom row, the wait for a key.
class ScreenFace : public UpdateFace {
 public:
  explicit ScreenFace(Session& s) : s_(s), screen_(s.screen()) {}

  void Start(const LogFiles* log) override {
    log_ = log != nullptr ? log->log : nullptr;
    SBOX(s_, 1, s_.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
    if (log != nullptr) {
      SBOX(s_, 10, s_.colours.SELCOLOR, std::string(" Appending Data from ") + log->log + " File ",
           "");
    }
  }
  bool Use(std::string_view file, std::string_view alias, DbfUse use) override {
    return UseForCommand(s_, file, alias, use);
  }
  void Stop(UpdateStop why, const LogFiles& log, const std::string& reason) override {
    const std::string on_drive =
        Substitute(std::string(" ERROR FILE ") + log.log + " ON &DRV. ", s_.platform.vars());
    switch (why) {
      case UpdateStop::kNoLog:
        // Under the notice, on the message row: the Linux directory looked in, and how to map
        // a drive letter that names none ("C:\TELIX" without a mapping is "/TELIX").
        ShowLogDirectoryHint(s_, "Looked in");
        MSG(s_, on_drive, " NOT FOUND ", false, 12, 2);
        break;
      case UpdateStop::kJournalDamaged:
        MSG(s_, " ERROR FILE UPDATE.JNL IS DAMAGED: NOTHING STORED ",
            std::string(" DELETE IT TO STORE ALL OF ") + log.log + " AGAIN ", false, 12, 2);
        break;
      case UpdateStop::kCannotRead:
        // The first line is the missing-log message's, which fits the box for any log
        // directory; the second gives the system's reason.
        MSG(s_, on_drive, " CANNOT BE READ: " + reason + " ", false, 12, 2);
        break;
    }
    screen_.SetColour(s_.colours.EDITCOLOR);
    screen_.Clear();
  }
  void Loading(bool on) override {
    if (on) {
      progress_.emplace(screen_, s_.platform.clock());
    } else {
      progress_.reset();
    }
  }
  void Progress(uint64_t done, uint64_t total) override {
    if (progress_) progress_->Report(done, total);
  }
  void EchoScreen() override {
    screen_.SetColour(s_.colours.EDITCOLOR);
    screen_.Clear();
  }
  void Storing() override { progress_.emplace(screen_, s_.platform.clock()); }
  void Stored(const std::vector<std::string>& echoes, uint64_t done, uint64_t total) override {
    // The echo lines scroll through the progress figure's row: it goes first and comes back
    // after them, showing how far the walk through the staging table has come.
    progress_->Hide();
    for (const std::string& line : echoes) screen_.ConsoleLine(line);
    progress_->Report(done, total);
  }
  void StoringDone(const StoreCounts& counts) override {
    progress_.reset();
    // The counts, each on a line of its own before the wait for a key.
    if (log_ != nullptr) screen_.ConsoleLine(TransfersText(counts.stored) + " stored from " + log_);
    if (counts.duplicates > 0) {
      screen_.ConsoleLine(std::to_string(counts.duplicates) + " already in the table, not stored again");
    }
    if (counts.earlier > 0) {
      screen_.ConsoleLine(std::to_string(counts.earlier) +
                          " stored by an earlier Update that was cut short");
    }
  }
  void Pause() override {
    screen_.ConsoleLine("Press any key to continue...");
    s_.platform.keyboard().Wait();
  }
  void Archiving() override {
    screen_.Restore(s_.MSCRN);
    SBOX(s_, 1, s_.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
    SBOX(s_, 12, s_.colours.SELCOLOR, " PROCESSING FILE ", " PLEASE STAND BY ");
  }
  void Ended() override { screen_.Restore(s_.MSCRN); }

 private:
  static std::string TransfersText(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " transfer" : " transfers");
  }

  Session& s_;
  Screen& screen_;
  std::optional<ProgressDisplay> progress_;
  const char* log_ = nullptr;  // the log's name, "TELIX.USE"
};

}  // namespace

UpdateOutcome RunUpdate(Session& s, UpdateFace& face) { return UpdateRun(s, face).Run(); }

void UpdateCommand(Session& s) {
  ProcScope scope(s.platform.failures(), "UPDATE");
  ScreenFace face(s);
  RunUpdate(s, face);
}

}  // namespace tallimar
