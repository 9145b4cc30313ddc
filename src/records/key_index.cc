/*
 * Keeps (key, record number) pairs in a SQLite file and serves lookups, ordered walks and changes
 * on them. Open connects, checks the file's kind, reads its facts and prepares the statements, and
 * hands out the index only if all of that succeeds. Reads and changes then share one transaction,
 * which Begin starts when needed and Commit ends, so changed pairs and the covered count reach the
 * file together. First, SeekAtLeast and Next share one running query, walk_, which changes and
 * commits close. SQLite's result codes become IndexStatus values through IndexStatusOf.
 */
#include "records/key_index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "disk/file_ops.h"
#include "disk/files.h"
#include "records/index_vfs.h"

namespace tallimar {

IndexStatus IndexStatusOf(int rc) {
  // The low byte is the primary code and the bits above it hold the detail: SQLITE_IOERR_READ is
  // 266, and 266 & 0xFF = 10 is SQLITE_IOERR.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return IndexStatus::kOk;
    case SQLITE_FULL:
      return IndexStatus::kIoError;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:  // the file or its directory may not be written: it is not damaged
      return IndexStatus::kCannotOpen;
    case SQLITE_IOERR:
      // A page that cannot be read counts as damage to the index, while failed writes, syncs and
      // the like are I/O errors. This test needs the full code, so the connection must have
      // extended codes on.
      if (rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ) return IndexStatus::kCorrupted;
      return IndexStatus::kIoError;
    default:
      return IndexStatus::kCorrupted;
  }
}

int IndexErrnoOf(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_FULL:
      return ENOSPC;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
      return EACCES;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return EWOULDBLOCK;
    default:
      return EIO;
  }
}

namespace {

// True when another process holds a lock on the file, as SQLite does on an index it has open.
// (The file must not be open in this process: closing the descriptor used here would release
// this process's own locks on it.)
bool LockedByAnotherProcess(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO. A file that cannot be opened, a missing one
  // included, counts as not locked.
  int fd = file_ops::Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, SQLite's lock bytes beyond its end included
  // F_GETLK takes no lock: it overwrites `lock` with one that would conflict, or sets l_type to
  // F_UNLCK. Asking about a write lock finds readers' locks as well as writers'.
  const bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

}  // namespace

bool RemoveIndexFile(const std::string& path) {
  // Only an index is removed: whatever else stands under the name stays, for the build that
  // follows to report.
  if (CheckOwnFileName(path) != 0) return false;
  if (LockedByAnotherProcess(path)) return false;
  file_ops::Unlink(path.c_str());
  // A write-ahead log or journal left behind could be applied to the next file built under this
  // name.
  file_ops::Unlink((path + "-wal").c_str());
  file_ops::Unlink((path + "-shm").c_str());
  file_ops::Unlink((path + "-journal").c_str());
  return true;
}

KeyIndex::~KeyIndex() {
  // Statements go before the connection they belong to. Finalizing null does nothing, so an index
  // whose Open stopped halfway can be destroyed too. Closing rolls back whatever was not
  // committed.
  for (sqlite3_stmt* s :
       {first_, last_, next_, prev_, seek_, contains_, equal_before_, insert_, remove_,
        covered_stmt_}) {
    sqlite3_finalize(s);
  }
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

IndexStatus KeyIndex::Status(int rc) const {
  const IndexStatus s = IndexStatusOf(rc);
  if (s == IndexStatus::kIoError || s == IndexStatus::kCannotOpen) last_errno_ = IndexErrnoOf(rc);
  return s;
}

namespace {

// A statement that reads the file at open failed: kCannotOpen (and its errno) when the file
// could not be used, else the file is not an index of this kind.
IndexStatus ReadAtOpenFailed(int rc, int* err) {
  const IndexStatus s = IndexStatusOf(rc);
  if (s == IndexStatus::kCannotOpen) {
    *err = IndexErrnoOf(rc);
    return s;
  }
  return IndexStatus::kCorrupted;
}

}  // namespace

IndexStatus KeyIndex::Connect(int* err) {
  // A FIFO, a device or a directory is no index, and SQLite must not be handed one.
  int fd = OpenOwnFile(path_, O_RDWR);
  if (fd < 0) {
    *err = errno;
    return IndexStatus::kCannotOpen;
  }
  // Closed before SQLite opens the file: a later close of this descriptor would drop the POSIX
  // locks this process holds on it.
  close(fd);
  UseIndexVfs();
  int rc =
      sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually gives a handle even when the open fails; it stays in db_ for the destructor to
  // close.
  if (rc != SQLITE_OK) {
    *err = EIO;
    return IndexStatus::kCannotOpen;
  }
  // Without this IndexStatusOf would see only SQLITE_IOERR and could not tell a failed read from a
  // failed write.
  sqlite3_extended_result_codes(db_, 1);
  // Exclusive locking before the first read: the file is held for the whole session and WAL
  // works without a shared-memory file.
  rc = sqlite3_exec(db_,
                    "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL;"
                    " PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384;",
                    nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    IndexStatus s = IndexStatusOf(rc);
    if (s == IndexStatus::kCannotOpen) *err = IndexErrnoOf(rc);
    return s == IndexStatus::kOk ? IndexStatus::kCorrupted : s;
  }
  return IndexStatus::kOk;
}

IndexStatus KeyIndex::CheckKind(int* err) {
  // The header's names of the file's kind, where a file carries them.
  for (const auto& [pragma, ours] : {std::pair{"PRAGMA application_id", kApplicationId},
                                     std::pair{"PRAGMA user_version", kFormatVersion}}) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, pragma, -1, &stmt, nullptr);
    int value = 0;
    if (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) return ReadAtOpenFailed(rc, err);
    // Zero is SQLite's value for a header field never set, so it passes here and the format column
    // in ReadFacts decides.
    if (value != 0 && value != ours) return IndexStatus::kCorrupted;
  }
  // A header that forbids writing the file (a write format this library does not know, which
  // the reads above have seen) is no index of ours either: refused now, not at its first key.
  if (sqlite3_db_readonly(db_, "main") == 1) return IndexStatus::kCorrupted;
  return IndexStatus::kOk;
}

IndexStatus KeyIndex::ReadFacts(int* err) {
  sqlite3_stmt* facts = nullptr;
  const int rc =
      sqlite3_prepare_v2(db_, "SELECT format, expression, covered FROM facts", -1, &facts, nullptr);
  if (rc != SQLITE_OK) return ReadAtOpenFailed(rc, err);
  bool valid = false;
  if (sqlite3_step(facts) == SQLITE_ROW && sqlite3_column_int(facts, 0) == kFormatVersion &&
      sqlite3_column_type(facts, 1) == SQLITE_TEXT) {
    const unsigned char* text = sqlite3_column_text(facts, 1);
    // Copied now, since the step below that looks for a second row invalidates `text`.
    expression_ = text == nullptr ? "" : reinterpret_cast<const char*>(text);
    sqlite3_int64 covered = sqlite3_column_int64(facts, 2);
    covered_ = static_cast<uint32_t>(covered);
    // The range is tested on the 64-bit value, as the cast would turn 4294967296 into 0. There
    // must be exactly one row, which SetCovered's UPDATE without a WHERE also counts on.
    valid = covered >= 0 && covered <= UINT32_MAX && sqlite3_step(facts) == SQLITE_DONE;
  }
  sqlite3_finalize(facts);
  return valid ? IndexStatus::kOk : IndexStatus::kCorrupted;
}

IndexStatus KeyIndex::PrepareStatements() {
  // The row comparison goes by key, then by record number: after (A, 3) among (A, 3), (A, 7), (B,
  // 1), next_ gives (A, 7) and then (B, 1). first_, next_ and seek_ have no LIMIT because a walk
  // keeps stepping them; last_ and prev_ are run for a single row.
  struct {
    sqlite3_stmt** stmt;
    const char* sql;
  } statements[] = {
      {&first_, "SELECT key, recno FROM keys ORDER BY key, recno"},
      {&last_, "SELECT key, recno FROM keys ORDER BY key DESC, recno DESC LIMIT 1"},
      {&next_, "SELECT key, recno FROM keys WHERE (key, recno) > (?1, ?2) ORDER BY key, recno"},
      {&prev_,
       "SELECT key, recno FROM keys WHERE (key, recno) < (?1, ?2)"
       " ORDER BY key DESC, recno DESC LIMIT 1"},
      {&seek_, "SELECT key, recno FROM keys WHERE key >= ?1 ORDER BY key, recno"},
      {&contains_, "SELECT 1 FROM keys WHERE key = ?1 AND recno = ?2"},
      {&equal_before_, "SELECT recno FROM keys WHERE key = ?1 AND recno < ?2 ORDER BY recno"},
      {&insert_, "INSERT INTO keys (key, recno) VALUES (?1, ?2)"},
      {&remove_, "DELETE FROM keys WHERE key = ?1 AND recno = ?2"},
      {&covered_stmt_, "UPDATE facts SET covered = ?1"},
  };
  for (auto& s : statements) {
    if (sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr) !=
        SQLITE_OK) {
      return IndexStatus::kCorrupted;
    }
  }
  return IndexStatus::kOk;
}

IndexStatus KeyIndex::Open(const std::string& path, std::unique_ptr<KeyIndex>* out, int* err) {
  std::unique_ptr<KeyIndex> index(new KeyIndex());
  index->path_ = path;
  IndexStatus s = index->Connect(err);
  if (s == IndexStatus::kOk) s = index->CheckKind(err);
  if (s == IndexStatus::kOk) s = index->ReadFacts(err);
  if (s == IndexStatus::kOk) s = index->PrepareStatements();
  // On failure *out is left alone and the half-open index is destroyed here.
  if (s == IndexStatus::kOk) *out = std::move(index);
  return s;
}

IndexStatus KeyIndex::Row(sqlite3_stmt* stmt, IndexEntry* out) {
  const void* blob = sqlite3_column_blob(stmt, 0);
  int size = sqlite3_column_bytes(stmt, 0);
  sqlite3_int64 recno = sqlite3_column_int64(stmt, 1);
  // SQLite columns can hold values of other types and 64-bit numbers, so both are checked before
  // the number is narrowed to 32 bits.
  if (sqlite3_column_type(stmt, 0) != SQLITE_BLOB || recno < 1 || recno > UINT32_MAX) {
    return IndexStatus::kCorrupted;
  }
  out->key.assign(static_cast<const char*>(blob), static_cast<size_t>(size));
  out->recno = static_cast<uint32_t>(recno);
  return IndexStatus::kOk;
}

// Runs a bound statement for one row and resets it, leaving any open walk where it was.
IndexStatus KeyIndex::Step(sqlite3_stmt* stmt, IndexEntry* out) {
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) {
    sqlite3_reset(stmt);
    return s;
  }
  int rc = sqlite3_step(stmt);
  IndexStatus result;
  if (rc == SQLITE_ROW) {
    result = Row(stmt, out);
  } else if (rc == SQLITE_DONE) {
    result = IndexStatus::kEnd;
  } else {
    result = Status(rc);
    if (result == IndexStatus::kOk) result = IndexStatus::kCorrupted;
  }
  sqlite3_reset(stmt);
  // The keys are bound without a copy, so the statement must not keep pointers to the caller's
  // memory.
  sqlite3_clear_bindings(stmt);
  return result;
}

IndexStatus KeyIndex::First(IndexEntry* out) {
  CloseWalk();
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
  walk_ = first_;
  return StepWalk(out);
}
IndexStatus KeyIndex::Last(IndexEntry* out) { return Step(last_, out); }

void KeyIndex::CloseWalk() {
  if (walk_ == nullptr) return;
  // A statement in mid-run refuses new bindings, and its open read would go on, so it is reset
  // before it is dropped.
  sqlite3_reset(walk_);
  walk_ = nullptr;
}

IndexStatus KeyIndex::StepWalk(IndexEntry* out) {
  const int rc = sqlite3_step(walk_);
  IndexStatus result;
  if (rc == SQLITE_ROW) {
    result = Row(walk_, out);
    if (result == IndexStatus::kOk) {
      // Next compares its arguments with this pair to see whether the running query can simply go
      // on.
      walk_at_.key.assign(out->key);
      walk_at_.recno = out->recno;
      return result;
    }
  } else if (rc == SQLITE_DONE) {
    result = IndexStatus::kEnd;
  } else {
    result = Status(rc);
    if (result == IndexStatus::kOk) result = IndexStatus::kCorrupted;
  }
  // A walk that ended or failed is closed, so a later Next starts a fresh query.
  CloseWalk();
  return result;
}

IndexStatus KeyIndex::Next(std::string_view key, uint32_t recno, IndexEntry* out) {
  // Given the pair the walk returned last, Next takes the next row of the running query, whichever
  // of first_, seek_ or next_ that is. Any other pair starts a new query just after it; the pair
  // itself need not be in the index.
  if (walk_ == nullptr || recno != walk_at_.recno || key != walk_at_.key) {
    CloseWalk();
    if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
    // The bound bytes must last as long as the walk, and `key` may point into the entry that *out
    // overwrites, so the walk keeps its own copy.
    walk_from_.assign(key);
    sqlite3_bind_blob(next_, 1, walk_from_.data(), static_cast<int>(walk_from_.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(next_, 2, recno);
    walk_ = next_;
  }
  return StepWalk(out);
}

IndexStatus KeyIndex::Prev(const IndexEntry& from, IndexEntry* out) {
  // The caller's key can be bound in place here, since Step is done with it before it returns.
  sqlite3_bind_blob(prev_, 1, from.key.data(), static_cast<int>(from.key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(prev_, 2, from.recno);
  return Step(prev_, out);
}

// Finds the first pair whose key is not below `key`, and starts a walk there that Next carries on.
// Keys compare byte by byte and a prefix sorts first: with AB and AD stored, "A" finds AB and "AC"
// finds AD.
IndexStatus KeyIndex::SeekAtLeast(std::string_view key, IndexEntry* out) {
  CloseWalk();
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
  walk_from_.assign(key);
  sqlite3_bind_blob(seek_, 1, walk_from_.data(), static_cast<int>(walk_from_.size()),
                    SQLITE_STATIC);
  walk_ = seek_;
  return StepWalk(out);
}

// Gives kOk when the pair is there and kEnd when it is not.
IndexStatus KeyIndex::Contains(std::string_view key, uint32_t recno) {
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
  sqlite3_bind_blob(contains_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(contains_, 2, recno);
  int rc = sqlite3_step(contains_);
  sqlite3_reset(contains_);
  sqlite3_clear_bindings(contains_);
  if (rc == SQLITE_ROW) return IndexStatus::kOk;
  if (rc == SQLITE_DONE) return IndexStatus::kEnd;
  IndexStatus s = Status(rc);
  return s == IndexStatus::kOk ? IndexStatus::kCorrupted : s;
}

// Lists the records with this key numbered under `below`, in ascending order: with 2, 5 and 9
// stored, 9 gives 2 and 5. After an error *out may hold the numbers read before it.
IndexStatus KeyIndex::EqualBefore(std::string_view key, uint32_t below,
                                  std::vector<uint32_t>* out) {
  out->clear();
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
  sqlite3_bind_blob(equal_before_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(equal_before_, 2, below);
  int rc;
  IndexStatus result = IndexStatus::kOk;
  while ((rc = sqlite3_step(equal_before_)) == SQLITE_ROW) {
    const sqlite3_int64 recno = sqlite3_column_int64(equal_before_, 0);
    // The query already limits the numbers, so one outside the range means a damaged file.
    if (recno < 1 || recno >= below) {
      result = IndexStatus::kCorrupted;
      break;
    }
    out->push_back(static_cast<uint32_t>(recno));
  }
  if (result == IndexStatus::kOk && rc != SQLITE_DONE) {
    result = Status(rc);
    if (result == IndexStatus::kOk) result = IndexStatus::kCorrupted;
  }
  sqlite3_reset(equal_before_);
  sqlite3_clear_bindings(equal_before_);
  return result;
}

IndexStatus KeyIndex::Begin() {
  if (in_transaction_) return IndexStatus::kOk;
  // A plain BEGIN is deferred: SQLite starts reading or writing only with the first statement that
  // needs it.
  int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Status(rc);
  in_transaction_ = true;
  return IndexStatus::kOk;
}

IndexStatus KeyIndex::Insert(std::string_view key, uint32_t recno) {
  // SQLite leaves it undefined whether a running SELECT sees rows changed under it, so a walk ends
  // before any change; Next then picks up from the pair it is given.
  CloseWalk();
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
  sqlite3_bind_blob(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(insert_, 2, recno);
  // With extended codes on, a duplicate can come back as 1555, whose low byte is 19,
  // SQLITE_CONSTRAINT.
  int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  sqlite3_clear_bindings(insert_);
  // A pair that is there already means the index holds a record it does not cover.
  if ((rc & 0xFF) == SQLITE_CONSTRAINT) return IndexStatus::kCorrupted;
  return rc == SQLITE_DONE ? IndexStatus::kOk : Status(rc);
}

IndexStatus KeyIndex::Remove(std::string_view key, uint32_t recno) {
  CloseWalk();
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
  sqlite3_bind_blob(remove_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(remove_, 2, recno);
  int rc = sqlite3_step(remove_);
  sqlite3_reset(remove_);
  sqlite3_clear_bindings(remove_);
  // A DELETE that matches nothing also ends with SQLITE_DONE, so the change count has to tell.
  if (rc != SQLITE_DONE) return Status(rc);
  // The pair must have been there: otherwise the index disagrees with the table.
  return sqlite3_changes(db_) == 1 ? IndexStatus::kOk : IndexStatus::kCorrupted;
}

IndexStatus KeyIndex::SetCovered(uint32_t covered) {
  // An unchanged count starts no transaction and writes nothing.
  if (covered == covered_) return IndexStatus::kOk;
  CloseWalk();
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
  sqlite3_bind_int64(covered_stmt_, 1, covered);
  int rc = sqlite3_step(covered_stmt_);
  sqlite3_reset(covered_stmt_);
  if (rc != SQLITE_DONE) return Status(rc);
  // Set only after the update succeeded, so that a retry after a failure is not skipped as
  // unchanged.
  covered_ = covered;
  return IndexStatus::kOk;
}

IndexStatus KeyIndex::Commit() {
  CloseWalk();
  // SQLite reports an error for a COMMIT outside a transaction, so committing with nothing begun
  // is simply a success.
  if (!in_transaction_) return IndexStatus::kOk;
  int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Status(rc);
  in_transaction_ = false;
  return IndexStatus::kOk;
}

}  // namespace tallimar
