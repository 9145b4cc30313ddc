#include "store/update_ledger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "disk/crash_point.h"
#include "disk/durable_file.h"
#include "disk/file_ops.h"
#include "store/update_journal.h"

namespace tallimar {

// What the file system says of a log file: which file it is, how long, when last written.
struct LogFileState {
  FileId id;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const LogFileState&) const = default;
};

namespace {

std::unique_ptr<LogFileState> StateOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto state = std::make_unique<LogFileState>();
  state->id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  state->size = static_cast<uint64_t>(st.st_size);
  state->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return state;
}

// The log directory `drv` as one absolute path: the files service's lookup, then every link
// and "." or ".." resolved, so that one directory named in two ways is one place.
std::string ResolvedDirectory(const FileSystem& files, const std::string& drv) {
  const std::string dir = DirectoryOf(files.Resolve(drv + "*"));
  if (char* real = ::realpath(dir.c_str(), nullptr)) {
    std::string resolved = real;
    std::free(real);
    return resolved;
  }
  if (!dir.empty() && dir.front() == '/') return dir;
  std::string cwd = files.current_dir();
  if (cwd.empty()) {
    if (char* here = ::getcwd(nullptr, 0)) {
      cwd = here;
      std::free(here);
    }
  }
  return cwd + "/" + dir;
}

}  // namespace

UpdateLedger::UpdateLedger(FileSystem& files, const std::string& drv, std::string log_name,
                           const std::string& archive_name)
    : files_(files),
      log_name_(std::move(log_name)),
      log_path_(drv + log_name_),
      archive_path_(drv + archive_name),
      journal_path_(files.Resolve(kJournalFile)),
      dir_(ResolvedDirectory(files, drv)),
      journal_(std::make_unique<UpdateJournal>()) {}

UpdateLedger::~UpdateLedger() = default;

LogEntry* UpdateLedger::Known() {
  LogEntry* known = journal_->Find(log_name_, dir_);
  return known != nullptr ? known : journal_->Find(UpdateJournal::kUnassignedLog, dir_);
}

bool UpdateLedger::Open(FailureDispatch& failures, SourceLocation where) {
  if (UpdateJournal::Load(journal_path_, journal_.get(), log_name_, dir_) ==
      UpdateJournal::LoadResult::kDamaged) {
    return false;
  }
  opened_ = StateOf(files_.Resolve(log_path_));
  const LogEntry* known = Known();
  if (known != nullptr && Archived(*known)) {
    // A run cut short after the rename and before the entry went: the log was all stored. The
    // entry goes now, before the archive is erased and nothing is left to recognise it by.
    journal_->Erase(known->log, known->dir);
    journal_->SaveOrFail(journal_path_, failures, where);
    known = Known();
  }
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

bool UpdateLedger::Archived(const LogEntry& entry) const {
  const std::string path = files_.Resolve(archive_path_);
  const std::unique_ptr<LogFileState> archive = StateOf(path);
  if (!archive || (opened_ && opened_->id == archive->id)) return false;
  if (entry.file && archive->id == *entry.file) return true;
  // A file system may number the file anew after a power cut (a FAT disk shared with DOS, a
  // network disk do): then the archive holding exactly the bytes the entry knew tells it. No
  // other file takes that name while an entry is in progress, since the run erased the archive
  // before it stored anything.
  if (archive->size != entry.log_size) return false;
  UniqueFd fd(OpenRegularFileForReading(path));
  if (!fd.valid()) return false;
  LogHasher hasher(entry.log_size, entry.hash_kind);
  char block[65536];
  for (;;) {
    const ssize_t got = file_ops::Read(fd.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    hasher.Feed(std::string_view(block, static_cast<size_t>(got)));
  }
  return hasher.size() == entry.log_size && entry.Matches(hasher);
}

void UpdateLedger::Take(std::string_view bytes) {
  read_->Feed(bytes);
  if (entry_prefix_) entry_prefix_->Feed(bytes);
}

void UpdateLedger::Begin(uint64_t record_count, FailureDispatch& failures, SourceLocation where) {
  // The log as it is now; the run may archive it at the end only if this is what was read,
  // whole: the same file, not written to since the journal was read, as long as the bytes read.
  begun_ = StateOf(files_.Resolve(log_path_));
  std::optional<FileId> file;
  if (begun_) file = begun_->id;
  if (!begun_ || !opened_ || !(*begun_ == *opened_) || begun_->size != read_->size()) {
    begun_.reset();
  }

  UpdateJournal& journal = *journal_;
  LogEntry* known = Known();
  const bool same_log = known != nullptr && known->Matches(entry_prefix_ ? *entry_prefix_ : *read_);
  const std::string known_log = known != nullptr ? known->log : std::string();
  journal.Settle(record_count);
  LogEntry* entry = nullptr;
  if (same_log) {
    entry = known;  // settling changes the entries, never where they stand
    skip_ = entry->stored;
  } else {
    if (known_log == UpdateJournal::kUnassignedLog) journal.Erase(known_log, dir_);
    journal.Erase(log_name_, dir_);
    journal.entries.emplace_back();
    entry = &journal.entries.back();
  }
  entry->log = log_name_;
  entry->dir = dir_;
  entry->base = record_count;
  entry->log_size = read_->size();
  entry->log_hash = read_->Hash();
  entry->hash_kind = 0;
  entry->file = file;
  journal.SaveOrFail(journal_path_, failures, where);
}

bool UpdateLedger::ShouldStore() { return ++seen_ > skip_; }

bool UpdateLedger::Finish() {
  // Lines the communication program wrote while the run waited for its key were never read:
  // such a log keeps its name and its entry.
  const std::unique_ptr<LogFileState> now = StateOf(files_.Resolve(log_path_));
  if (!begun_ || !now || !(*now == *begun_)) return false;
  if (!files_.Rename(log_path_, archive_path_)) return false;
  // The new name must be on disk before the entry goes, or a power failure could bring the log
  // back under its old name with no entry to say it is stored. (A name not made durable keeps
  // the entry, which the next run recognises by the archive's file and drops.)
  if (SyncDirectoryOf(files_.Resolve(archive_path_)) != 0) return true;
  CrashPoint("log renamed");
  journal_->Erase(log_name_, dir_);
  journal_->Save(journal_path_);
  return true;
}

PackBracket::PackBracket(FileSystem& files, const std::string& drv, uint64_t record_count,
                         FailureDispatch& failures, SourceLocation where)
    : journal_path_(files.Resolve(kJournalFile)) {
  // An Update in progress counts its stored transfers from the table's size: the journal learns
  // the count before the pack first, so that a purge cut short anywhere is settled right.
  auto journal = std::make_unique<UpdateJournal>();
  if (UpdateJournal::Load(journal_path_, journal.get(), UpdateJournal::kUnassignedLog,
                          ResolvedDirectory(files, drv)) != UpdateJournal::LoadResult::kLoaded) {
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
