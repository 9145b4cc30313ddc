/*
 * Keeps an on-disk index of (key, record number) pairs in an SQLite file and builds such files in
 * bulk. An opened index holds prepared statements that walk, test and change the pairs; these
 * calls share one lazily started transaction, which lasts until Commit. The builder packs pairs
 * into fixed-size slots, sorts them in memory, and spills sorted runs to a scratch file when a run
 * fills. Finishing merges the runs into a temporary SQLite file, syncs it and renames it over the
 * index path. A one-row facts table carries the format, the expression and the covered count, and
 * opening rejects a file where that row does not fit.
 */
#include "platform/records/key_index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <queue>

#include "platform/crash_point.h"
#include "platform/durable_file.h"

namespace tallimar {
namespace {

// WITHOUT ROWID makes the table itself a B-tree ordered by (key, recno). Equal keys may repeat as
// long as their record numbers differ.
constexpr const char* kSchema =
    "CREATE TABLE keys (key BLOB NOT NULL, recno INTEGER NOT NULL, PRIMARY KEY (key, recno))"
    " WITHOUT ROWID;"
    "CREATE TABLE facts (format INTEGER NOT NULL, expression TEXT NOT NULL,"
    " covered INTEGER NOT NULL);";

// Big-endian bytes make memcmp agree with numeric order: 1 is 00 00 00 01 and 256 is 00 00 01 00.
// In little-endian order 256 would sort before 1.
void PutBe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
uint32_t Be32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Pairs of a fixed size sort as plain byte arrays: the key first, then the record number in
// big-endian order, then zero padding.
template <size_t N>
struct Slot {
  // A bare byte array has no alignment needs and no padding, so a run's character buffer can be
  // viewed as an array of slots.
  unsigned char bytes[N];
  bool operator<(const Slot& other) const { return std::memcmp(bytes, other.bytes, N) < 0; }
};

// The size is fixed at compile time so that std::sort can move whole slots directly. The data must
// hold exactly count slots of N bytes.
template <size_t N>
void SortSlots(char* data, size_t count) {
  Slot<N>* slots = reinterpret_cast<Slot<N>*>(data);
  std::sort(slots, slots + count);
}

// Rounds an entry up to a size SortRun has a template for: 14 bytes take a 16-byte slot and 34
// take 48. An entry above 256 bytes keeps its own size and goes through the index sort. A size
// added here needs its case in SortRun, or it falls to that slower path.
size_t SlotSize(size_t entry) {
  for (size_t n : {16, 32, 48, 64, 96, 128, 192, 256}) {
    if (entry <= n) return n;
  }
  return entry;
}

void SortRun(std::string* run, size_t slot) {
  size_t count = run->size() / slot;
  char* data = run->data();
  switch (slot) {
    case 16:
      return SortSlots<16>(data, count);
    case 32:
      return SortSlots<32>(data, count);
    case 48:
      return SortSlots<48>(data, count);
    case 64:
      return SortSlots<64>(data, count);
    case 96:
      return SortSlots<96>(data, count);
    case 128:
      return SortSlots<128>(data, count);
    case 192:
      return SortSlots<192>(data, count);
    case 256:
      return SortSlots<256>(data, count);
    default:
      break;
  }
  // For sizes without a template, positions are sorted instead of the slots, and the slots are
  // then copied once in that order. This needs a second buffer as large as the run, and positions
  // are 32-bit, so a run must stay below 2^32 slots.
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(data + size_t{a} * slot, data + size_t{b} * slot, slot) < 0;
  });
  std::string sorted(run->size(), '\0');
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(&sorted[i * slot], data + size_t{order[i]} * slot, slot);
  }
  run->swap(sorted);
}

// Closes the build's connection on whichever path leaves the function. Code that closes it earlier
// must set db to null, or it would be closed twice.
class Db {
 public:
  ~Db() {
    if (db != nullptr) sqlite3_close_v2(db);
  }
  sqlite3* db = nullptr;
};

// Extended codes carry the primary code in their low byte, so SQLITE_IOERR_READ (266) is switched
// on as 266 & 0xFF = 10, SQLITE_IOERR. Codes not listed, such as a malformed database or a failed
// constraint, count as corruption.
IndexStatus StatusOf(int rc) {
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
      // Compares the full code, because the masked one cannot tell a read from a write. It matches
      // only on connections that have extended result codes turned on.
      if (rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ) return IndexStatus::kCorrupted;
      return IndexStatus::kIoError;
    default:
      return IndexStatus::kCorrupted;
  }
}

// The errno for a status of a failed call: what the user is told of a write that failed.
int ErrnoOf(int rc) {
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

// True when another process holds a lock on the file, as SQLite does on an index it has open.
// (The file must not be open in this process: closing the descriptor used here would release
// this process's own locks on it.)
bool LockedByAnotherProcess(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened, a missing one included, counts as not locked.
  if (fd < 0) return false;
  struct flock lock {};
  // Asking about a write lock finds read locks too, since either would conflict. F_GETLK takes no
  // lock: it sets l_type to F_UNLCK when nothing stands in the way.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, SQLite's lock bytes beyond its end included
  const bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

}  // namespace

// Returns false, with nothing deleted, when another process holds the index. The unlink results
// are ignored because the side files often do not exist, so true does not tell whether there was a
// file.
bool RemoveIndexFile(const std::string& path) {
  if (LockedByAnotherProcess(path)) return false;
  unlink(path.c_str());
  unlink((path + "-wal").c_str());
  unlink((path + "-shm").c_str());
  unlink((path + "-journal").c_str());
  return true;
}

// Statements are finalized before the connection closes; finalizing a null one does nothing. A
// transaction still open here is rolled back, so changes without a Commit are lost.
KeyIndex::~KeyIndex() {
  for (sqlite3_stmt* s :
       {first_, last_, next_, prev_, seek_, contains_, insert_, remove_, covered_stmt_}) {
    sqlite3_finalize(s);
  }
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

// Records an errno for I/O and access failures only. After kCorrupted, last_errno_ still holds
// whatever an earlier failure left there.
IndexStatus KeyIndex::Status(int rc) const {
  const IndexStatus s = StatusOf(rc);
  if (s == IndexStatus::kIoError || s == IndexStatus::kCannotOpen) last_errno_ = ErrnoOf(rc);
  return s;
}

IndexStatus KeyIndex::Open(const std::string& path, std::unique_ptr<KeyIndex>* out, int* err) {
  // A plain open first gives the real errno for a missing or unwritable file. SQLite would fall
  // back to read-only access on a write-protected file and fail later.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return IndexStatus::kCannotOpen;
  }
  // Must come before SQLite opens the file: closing any descriptor of a file drops the process's
  // POSIX locks on it.
  close(fd);
  std::unique_ptr<KeyIndex> index(new KeyIndex());
  index->path_ = path;
  int rc = sqlite3_open_v2(path.c_str(), &index->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  // SQLite usually hands back a connection even when opening fails; the index already owns it and
  // its destructor closes it.
  if (rc != SQLITE_OK) {
    *err = EIO;
    return IndexStatus::kCannotOpen;
  }
  sqlite3* db = index->db_;
  sqlite3_extended_result_codes(db, 1);
  // Exclusive locking before the first read: the file is held for the whole session and WAL
  // works without a shared-memory file.
  rc = sqlite3_exec(db,
                    "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL;"
                    " PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384;",
                    nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    // An index in use by another process shows up here as SQLITE_BUSY, giving kCannotOpen with
    // EWOULDBLOCK.
    IndexStatus s = StatusOf(rc);
    if (s == IndexStatus::kCannotOpen) *err = ErrnoOf(rc);
    return s == IndexStatus::kOk ? IndexStatus::kCorrupted : s;
  }
  sqlite3_stmt* facts = nullptr;
  // Preparing reads the schema, so a file without the facts table or its columns fails here and is
  // reported as corrupted.
  rc = sqlite3_prepare_v2(db, "SELECT format, expression, covered FROM facts", -1, &facts, nullptr);
  if (rc != SQLITE_OK) {
    IndexStatus s = StatusOf(rc);
    if (s == IndexStatus::kCannotOpen) *err = ErrnoOf(rc);
    return s == IndexStatus::kCannotOpen ? s : IndexStatus::kCorrupted;
  }
  bool valid = false;
  if (sqlite3_step(facts) == SQLITE_ROW && sqlite3_column_int(facts, 0) == kFormatVersion &&
      sqlite3_column_type(facts, 1) == SQLITE_TEXT) {
    const unsigned char* text = sqlite3_column_text(facts, 1);
    index->expression_ = text == nullptr ? "" : reinterpret_cast<const char*>(text);
    sqlite3_int64 covered = sqlite3_column_int64(facts, 2);
    index->covered_ = static_cast<uint32_t>(covered);
    // The second step must find no further row: facts holds exactly one. The range check comes
    // after the narrowing above, which does no harm because an invalid index is discarded.
    valid = covered >= 0 && covered <= UINT32_MAX && sqlite3_step(facts) == SQLITE_DONE;
  }
  sqlite3_finalize(facts);
  if (!valid) return IndexStatus::kCorrupted;
  // Each statement is stored straight into its member, so the destructor releases those already
  // prepared if a later one fails. The row-value comparisons order by both columns: from (k, 5),
  // next_ finds (k, 7) before it moves on to a greater key.
  struct {
    sqlite3_stmt** stmt;
    const char* sql;
  } statements[] = {
      {&index->first_, "SELECT key, recno FROM keys ORDER BY key, recno LIMIT 1"},
      {&index->last_, "SELECT key, recno FROM keys ORDER BY key DESC, recno DESC LIMIT 1"},
      {&index->next_,
       "SELECT key, recno FROM keys WHERE (key, recno) > (?1, ?2) ORDER BY key, recno LIMIT 1"},
      {&index->prev_,
       "SELECT key, recno FROM keys WHERE (key, recno) < (?1, ?2)"
       " ORDER BY key DESC, recno DESC LIMIT 1"},
      {&index->seek_, "SELECT key, recno FROM keys WHERE key >= ?1 ORDER BY key, recno LIMIT 1"},
      {&index->contains_, "SELECT 1 FROM keys WHERE key = ?1 AND recno = ?2"},
      {&index->insert_, "INSERT INTO keys (key, recno) VALUES (?1, ?2)"},
      {&index->remove_, "DELETE FROM keys WHERE key = ?1 AND recno = ?2"},
      {&index->covered_stmt_, "UPDATE facts SET covered = ?1"},
  };
  for (auto& s : statements) {
    if (sqlite3_prepare_v3(db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr) !=
        SQLITE_OK) {
      return IndexStatus::kCorrupted;
    }
  }
  *out = std::move(index);
  return IndexStatus::kOk;
}

// Runs a statement whose parameters the caller has bound and fetches at most one row. kEnd means
// no such pair; out is written only on kOk.
IndexStatus KeyIndex::Step(sqlite3_stmt* stmt, IndexEntry* out) {
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) {
    sqlite3_reset(stmt);
    return s;
  }
  int rc = sqlite3_step(stmt);
  IndexStatus result;
  if (rc == SQLITE_ROW) {
    const void* blob = sqlite3_column_blob(stmt, 0);
    int size = sqlite3_column_bytes(stmt, 0);
    sqlite3_int64 recno = sqlite3_column_int64(stmt, 1);
    // Record numbers start at 1 and fit 32 bits; anything else, or a key that is not a blob, did
    // not come from a sound index.
    if (sqlite3_column_type(stmt, 0) != SQLITE_BLOB || recno < 1 || recno > UINT32_MAX) {
      result = IndexStatus::kCorrupted;
    } else {
      // The key is copied here because the blob belongs to the statement and is gone after the
      // reset below.
      out->key.assign(static_cast<const char*>(blob), static_cast<size_t>(size));
      out->recno = static_cast<uint32_t>(recno);
      result = IndexStatus::kOk;
    }
  } else if (rc == SQLITE_DONE) {
    result = IndexStatus::kEnd;
  } else {
    result = Status(rc);
    if (result == IndexStatus::kOk) result = IndexStatus::kCorrupted;
  }
  sqlite3_reset(stmt);
  // The keys were bound as SQLITE_STATIC, which makes SQLite keep the caller's pointer. Clearing
  // the bindings keeps that pointer from outliving the call.
  sqlite3_clear_bindings(stmt);
  return result;
}

IndexStatus KeyIndex::First(IndexEntry* out) { return Step(first_, out); }
IndexStatus KeyIndex::Last(IndexEntry* out) { return Step(last_, out); }

IndexStatus KeyIndex::Next(const IndexEntry& from, IndexEntry* out) {
  sqlite3_bind_blob(next_, 1, from.key.data(), static_cast<int>(from.key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(next_, 2, from.recno);
  return Step(next_, out);
}

IndexStatus KeyIndex::Prev(const IndexEntry& from, IndexEntry* out) {
  sqlite3_bind_blob(prev_, 1, from.key.data(), static_cast<int>(from.key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(prev_, 2, from.recno);
  return Step(prev_, out);
}

// Finds the first key not less than the given one, at its lowest record number. A prefix sorts
// before longer keys, so seeking "AB" lands on the first key starting with "AB", or on the next
// greater key if there is none.
IndexStatus KeyIndex::SeekAtLeast(std::string_view key, IndexEntry* out) {
  sqlite3_bind_blob(seek_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  return Step(seek_, out);
}

// Answers kOk when the exact pair exists and kEnd when it does not; other values are failures.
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

// Reads and writes both pass through here, so they join one transaction instead of each running in
// its own. The flag is set only after BEGIN succeeds.
IndexStatus KeyIndex::Begin() {
  if (in_transaction_) return IndexStatus::kOk;
  int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Status(rc);
  in_transaction_ = true;
  return IndexStatus::kOk;
}

// A duplicate pair breaks the primary key and yields an extended code such as 1555,
// SQLITE_CONSTRAINT_PRIMARYKEY; the mask below reduces it to 19, SQLITE_CONSTRAINT.
IndexStatus KeyIndex::Insert(std::string_view key, uint32_t recno) {
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
  sqlite3_bind_blob(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(insert_, 2, recno);
  int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  sqlite3_clear_bindings(insert_);
  // A pair that is there already means the index holds a record it does not cover.
  if ((rc & 0xFF) == SQLITE_CONSTRAINT) return IndexStatus::kCorrupted;
  return rc == SQLITE_DONE ? IndexStatus::kOk : Status(rc);
}

IndexStatus KeyIndex::Remove(std::string_view key, uint32_t recno) {
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
  sqlite3_bind_blob(remove_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(remove_, 2, recno);
  int rc = sqlite3_step(remove_);
  sqlite3_reset(remove_);
  sqlite3_clear_bindings(remove_);
  if (rc != SQLITE_DONE) return Status(rc);
  // The pair must have been there: otherwise the index disagrees with the table.
  return sqlite3_changes(db_) == 1 ? IndexStatus::kOk : IndexStatus::kCorrupted;
}

// An unchanged count costs no write and starts no transaction. covered_ follows the database only
// once the update has succeeded, and it runs ahead of the committed file until Commit.
IndexStatus KeyIndex::SetCovered(uint32_t covered) {
  if (covered == covered_) return IndexStatus::kOk;
  if (IndexStatus s = Begin(); s != IndexStatus::kOk) return s;
  sqlite3_bind_int64(covered_stmt_, 1, covered);
  int rc = sqlite3_step(covered_stmt_);
  sqlite3_reset(covered_stmt_);
  if (rc != SQLITE_DONE) return Status(rc);
  covered_ = covered;
  return IndexStatus::kOk;
}

IndexStatus KeyIndex::Commit() {
  if (!in_transaction_) return IndexStatus::kOk;
  int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Status(rc);
  // Reached only on success: after a failed COMMIT the flag stays set, so another Commit issues it
  // again.
  in_transaction_ = false;
  return IndexStatus::kOk;
}

KeyIndexBuilder::KeyIndexBuilder(std::string path, size_t key_length, size_t run_bytes)
    : path_(std::move(path)), key_length_(key_length), slot_(SlotSize(key_length + 4)) {
  // At least one slot, even when run_bytes is smaller than a slot. With 1000 bytes and 48-byte
  // slots a run holds 20 pairs.
  run_capacity_ = std::max<size_t>(1, run_bytes / slot_);
}

KeyIndexBuilder::~KeyIndexBuilder() {
  if (runs_fd_ >= 0) close(runs_fd_);
}

// Sorts the current run and appends it to the scratch file. Only its length is remembered; the
// merge finds where each run starts by adding up the lengths before it.
bool KeyIndexBuilder::SpillRun(int* err) {
  SortRun(&run_, slot_);
  if (runs_fd_ < 0) {
    // Runs go beside the index (not to a small /tmp) and vanish when the builder ends.
    std::string name = path_ + ".runs";
    runs_fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (runs_fd_ < 0) {
      *err = errno;
      return false;
    }
    // The open descriptor keeps the data reachable while the name is gone at once, so a crash
    // leaves no scratch file behind.
    unlink(name.c_str());
  }
  const char* p = run_.data();
  size_t left = run_.size();
  while (left > 0) {
    ssize_t put = write(runs_fd_, p, left);
    if (put < 0 && errno == EINTR) continue;
    // A write may take only part of the data, hence the loop; one that takes nothing is reported
    // as a full disk.
    if (put <= 0) {
      *err = put == 0 ? ENOSPC : errno;
      return false;
    }
    p += put;
    left -= static_cast<size_t>(put);
  }
  run_sizes_.push_back(run_.size());
  run_.clear();
  return true;
}

bool KeyIndexBuilder::Add(std::string_view key, uint32_t recno, int* err) {
  // Reserves at most 65536 slots ahead, so a small table does not claim the whole run's memory.
  if (run_.empty()) run_.reserve(std::min<size_t>(run_capacity_, 1u << 16) * slot_);
  size_t at = run_.size();
  run_.resize(at + slot_, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&run_[at]);
  // A short key stays padded with the zeros from resize and a long one is cut to key_length_,
  // which puts the record number at the same offset in each slot.
  std::memcpy(p, key.data(), std::min(key.size(), key_length_));
  PutBe32(p + key_length_, recno);
  if (run_.size() / slot_ >= run_capacity_) return SpillRun(err);
  return true;
}

IndexStatus KeyIndexBuilder::Finish(std::string_view expression, uint32_t covered, int* err) {
  IndexStatus s = FinishUnrenamed(expression, covered, err);
  // On failure the old index and its side files have not been touched.
  if (s != IndexStatus::kOk) return s;
  std::string temp = TempPath(path_);
  // A journal left beside an old index must not be replayed into the new one.
  unlink((path_ + "-wal").c_str());
  unlink((path_ + "-shm").c_str());
  if (const int e = RenameDurably(temp, path_); e != 0) {
    *err = e;
    RemoveIndexFile(temp);
    return IndexStatus::kCannotOpen;
  }
  CrashPoint("index file built");
  return IndexStatus::kOk;
}

IndexStatus KeyIndexBuilder::FinishUnrenamed(std::string_view expression, uint32_t covered,
                                             int* err) {
  std::string temp = TempPath(path_);
  // Clears what an interrupted build may have left; creating the tables would fail in a file that
  // already has them.
  RemoveIndexFile(temp);
  Db db;
  int rc =
      sqlite3_open_v2(temp.c_str(), &db.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Ends a failed build. An errno set earlier is kept. The connection closes before the file is
  // removed, as the lock test there must not run on a file open in this process.
  auto fail = [&](int code) {
    IndexStatus s = StatusOf(code);
    if (*err == 0) *err = s == IndexStatus::kIoError ? ENOSPC : EACCES;
    sqlite3_close_v2(db.db);
    db.db = nullptr;
    RemoveIndexFile(temp);
    return s == IndexStatus::kIoError ? s : IndexStatus::kCannotOpen;
  };
  *err = 0;
  if (rc != SQLITE_OK) {
    *err = errno != 0 ? errno : EACCES;
    return fail(rc);
  }
  sqlite3_extended_result_codes(db.db, 1);
  // The file is new and renamed into place only when complete, so the build needs no journal.
  rc = sqlite3_exec(db.db,
                    "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF;"
                    " PRAGMA synchronous=OFF; PRAGMA cache_size=-8192;",
                    nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db.db, kSchema, nullptr, nullptr, nullptr);
  // One transaction covers the whole build, sparing a commit for each row.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db.db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);

  sqlite3_stmt* insert = nullptr;
  rc = sqlite3_prepare_v2(db.db, "INSERT INTO keys (key, recno) VALUES (?1, ?2)", -1, &insert,
                          nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  // Writes one slot as a row with its padded key at full length. Slots arrive in (key, recno)
  // order, so rows are appended at the end of the B-tree. A pair added twice fails the build.
  auto put = [&](const char* slot) {
    const auto* p = reinterpret_cast<const unsigned char*>(slot);
    sqlite3_bind_blob(insert, 1, slot, static_cast<int>(key_length_), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, Be32(p + key_length_));
    int r = sqlite3_step(insert);
    sqlite3_reset(insert);
    return r == SQLITE_DONE ? SQLITE_OK : r;
  };

  rc = SQLITE_OK;
  // Nothing was spilled, so the single run is sorted and written from memory. With no pairs at all
  // this gives a valid empty index.
  if (runs_fd_ < 0) {
    SortRun(&run_, slot_);
    for (size_t at = 0; at < run_.size() && rc == SQLITE_OK; at += slot_) rc = put(&run_[at]);
  } else {
    if (!run_.empty() && !SpillRun(err)) {
      // An unfinalized statement would keep the connection, and with it the file, open past
      // sqlite3_close_v2.
      sqlite3_finalize(insert);
      return fail(SQLITE_FULL);
    }
    // Swapping frees the run's memory, which clear would keep, before the merge buffers are
    // allocated.
    std::string().swap(run_);
    // k-way merge of the sorted runs, each read through a buffer of its own.
    struct Reader {
      // The next byte to read in the scratch file and how much of the run is not yet buffered.
      uint64_t offset, left;
      std::string buffer;
      size_t at = 0;
    };
    // Buffers hold whole slots, so no slot is split between two reads: 1 MiB with 48-byte slots
    // gives 21845 slots, or 1048560 bytes.
    const size_t buffer_slots = std::max<size_t>(1, (1u << 20) / slot_);
    std::vector<Reader> readers;
    uint64_t offset = 0;
    for (uint64_t size : run_sizes_) {
      readers.push_back({offset, size, {}, 0});
      offset += size;
    }
    auto refill = [&](Reader& r) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(r.left, buffer_slots * slot_));
      r.buffer.resize(n);
      r.at = 0;
      size_t got = 0;
      while (got < n) {
        ssize_t g = pread(runs_fd_, &r.buffer[got], n - got, static_cast<off_t>(r.offset + got));
        // The run's length is known, so an early end of file is as much a failure as a read error.
        if (g <= 0) return false;
        got += static_cast<size_t>(g);
      }
      r.offset += n;
      r.left -= n;
      return true;
    };
    // priority_queue puts the greatest element on top; the reversed comparison brings up the
    // smallest slot instead.
    auto cmp = [&](size_t a, size_t b) {
      return std::memcmp(&readers[a].buffer[readers[a].at], &readers[b].buffer[readers[b].at],
                         slot_) > 0;
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(cmp)> heap(cmp);
    for (size_t i = 0; i < readers.size(); ++i) {
      if (!refill(readers[i])) rc = SQLITE_IOERR;
      if (!readers[i].buffer.empty()) heap.push(i);
    }
    while (!heap.empty() && rc == SQLITE_OK) {
      size_t i = heap.top();
      // The comparison reads each reader's current position, so a reader must leave the heap
      // before its position moves and return afterwards. With runs 2, 5 and 3, the first reader
      // gives 2, returns at 5, and the second then gives 3.
      heap.pop();
      Reader& r = readers[i];
      rc = put(&r.buffer[r.at]);
      r.at += slot_;
      if (r.at == r.buffer.size()) {
        // A refill sets the position back to 0. When nothing is left the position stays at the
        // buffer's end, and the run drops out of the heap.
        if (r.left > 0 && !refill(r)) rc = SQLITE_IOERR;
        if (r.at == r.buffer.size()) continue;  // run exhausted
      }
      heap.push(i);
    }
  }
  sqlite3_finalize(insert);
  if (rc != SQLITE_OK) return fail(rc);

  sqlite3_stmt* facts = nullptr;
  rc = sqlite3_prepare_v2(db.db,
                          "INSERT INTO facts (format, expression, covered) VALUES (?1, ?2, ?3)", -1,
                          &facts, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int(facts, 1, KeyIndex::kFormatVersion);
    sqlite3_bind_text(facts, 2, expression.data(), static_cast<int>(expression.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(facts, 3, covered);
    rc = sqlite3_step(facts);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    sqlite3_finalize(facts);
  }
  // The journal mode cannot change to WAL inside a transaction, so the commit comes first.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db.db, "COMMIT", nullptr, nullptr, nullptr);
  // The mode stays in the file: every later opener writes through the WAL.
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  // Closing the last connection moves the WAL's content into the database file and deletes the
  // WAL, so the temporary file is complete by itself when it is synced and renamed.
  sqlite3_close_v2(db.db);
  db.db = nullptr;
  // SQLite ran with synchronous=OFF and flushed nothing itself; without this sync the rename could
  // reach the disk before the data.
  if (const int e = SyncFile(temp); e != 0) {
    *err = e;
    RemoveIndexFile(temp);
    return IndexStatus::kIoError;
  }
  return IndexStatus::kOk;
}

}  // namespace tallimar
