#include "store/update_ledger.h"

#include "disk/crash_point.h"
#include "disk/durable_file.h"
#include "store/update_journal.h"

namespace tallimar {

UpdateLedger::UpdateLedger(FileSystem& files, std::string log_name, std::string log_path,
                           std::string archive_path)
    : files_(files),
      log_name_(std::move(log_name)),
      log_path_(std::move(log_path)),
      archive_path_(std::move(archive_path)),
      journal_path_(files.Resolve(kJournalFile)),
      journal_(std::make_unique<UpdateJournal>()) {}

UpdateLedger::~UpdateLedger() = default;

bool UpdateLedger::Open() {
  if (UpdateJournal::Load(journal_path_, journal_.get(), log_name_) ==
      UpdateJournal::LoadResult::kDamaged) {
    return false;
  }
  const LogEntry* known = journal_->Find(log_name_);
  if (known == nullptr) known = journal_->Find(UpdateJournal::kUnassignedLog);
  known_ = known != nullptr;
  // The hash of this format is kept for the entry's prefix on the way; an entry of the first
  // format needs a hasher of its own kind beside it.
  read_ = std::make_unique<LogHasher>(known != nullptr && known->hash_kind == 0
                                          ? std::optional(known->log_size)
                                          : std::nullopt);
  if (known != nullptr && known->hash_kind != 0) {
    entry_prefix_ = std::make_unique<LogHasher>(known->log_size, known->hash_kind);
  }
  return true;
}

void UpdateLedger::Take(std::string_view bytes) {
  read_->Feed(bytes);
  if (entry_prefix_) entry_prefix_->Feed(bytes);
}

void UpdateLedger::Begin(uint64_t record_count, FailureDispatch& failures, SourceLocation where) {
  UpdateJournal& journal = *journal_;
  LogEntry* known = journal.Find(log_name_);
  if (known == nullptr) known = journal.Find(UpdateJournal::kUnassignedLog);
  const bool same_log = known != nullptr && known->Matches(entry_prefix_ ? *entry_prefix_ : *read_);
  const std::string known_log = known != nullptr ? known->log : std::string();
  journal.Settle(record_count);
  LogEntry* entry = nullptr;
  if (same_log) {
    entry = known;  // settling changes the entries, never where they stand
    skip_ = entry->stored;
  } else {
    if (known_log == UpdateJournal::kUnassignedLog) journal.Erase(known_log);
    journal.Erase(log_name_);
    journal.entries.emplace_back();
    entry = &journal.entries.back();
  }
  entry->log = log_name_;
  entry->base = record_count;
  entry->log_size = read_->size();
  entry->log_hash = read_->Hash();
  entry->hash_kind = 0;
  journal.SaveOrFail(journal_path_, failures, where);
}

bool UpdateLedger::ShouldStore() { return ++seen_ > skip_; }

void UpdateLedger::Finish() {
  // The new name must be on disk before the entry goes, or a power failure could bring the log
  // back under its old name with no entry to say it is stored.
  if (files_.Rename(log_path_, archive_path_)) {
    SyncDirectoryOf(files_.Resolve(archive_path_));
    CrashPoint("log renamed");
    journal_->Erase(log_name_);
    journal_->Save(journal_path_);
  }
}

PackBracket::PackBracket(FileSystem& files, uint64_t record_count, FailureDispatch& failures,
                         SourceLocation where)
    : journal_path_(files.Resolve(kJournalFile)) {
  // An Update in progress counts its stored transfers from the table's size: the journal learns
  // the count before the pack first, so that a purge cut short anywhere is settled right.
  auto journal = std::make_unique<UpdateJournal>();
  if (UpdateJournal::Load(journal_path_, journal.get(), UpdateJournal::kUnassignedLog) !=
      UpdateJournal::LoadResult::kLoaded) {
    return;
  }
  if (!journal->BeginPack(record_count)) return;  // no Update in progress
  journal->SaveOrFail(journal_path_, failures, where);
  journal_ = std::move(journal);
}

PackBracket::~PackBracket() = default;

void PackBracket::Done(uint64_t record_count) {
  if (journal_ && journal_->ResolvePack(record_count)) journal_->Save(journal_path_);
  journal_.reset();
}

}  // namespace tallimar
