/*
 * Builds a key index, an SQLite file of (key, record number) pairs, from pairs that arrive in any
 * order. KeyIndexBuilder gathers pairs in fixed-size slots, sorts them in memory or spills sorted
 * runs to an unlinked file, and feeds them in ascending order to SortedIndexWriter. The writer
 * fills a temporary file batch by batch, then adds the facts row, commits, syncs and, in Finish,
 * renames it over the index. CopyPackedIndex feeds the same writer from an old index instead,
 * renumbering records through PackNumbering and checking with PairFingerprint that the kept pairs
 * are the expected ones.
 */
#include "records/index_builder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <queue>

#include "disk/crash_point.h"
#include "disk/durable_file.h"
#include "disk/file_ops.h"
#include "records/index_vfs.h"

namespace tallimar {
namespace {

// WITHOUT ROWID keeps the pairs in the primary key's own tree. SQLite compares blobs byte by byte
// and then the record numbers as integers, which is the order the slots are sorted in, so each
// insert lands at the end of the tree.
constexpr const char* kSchema =
    "CREATE TABLE keys (key BLOB NOT NULL, recno INTEGER NOT NULL, PRIMARY KEY (key, recno))"
    " WITHOUT ROWID;"
    "CREATE TABLE facts (format INTEGER NOT NULL, expression TEXT NOT NULL,"
    " covered INTEGER NOT NULL);"
    "PRAGMA application_id = 1414286674;"  // KeyIndex::kApplicationId, "TLMR"
    "PRAGMA user_version = 1;";            // KeyIndex::kFormatVersion
static_assert(KeyIndex::kApplicationId == 1414286674 && KeyIndex::kFormatVersion == 1,
              "the schema's pragmas name the index's kind and format");

// Big-endian bytes make memcmp order numbers by value: 1 is 00 00 00 01 and 256 is 00 00 01 00. In
// little-endian order 256 would sort before 1.
void PutBe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
uint32_t Be32(const unsigned char* p) {
  // Only the top byte needs the cast: shifted by 24 as an int, a byte of 80h or more would run
  // into the sign bit.
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Pairs of a fixed size sort as plain byte arrays: the key first, then the record number in
// big-endian order, then zero padding.
template <size_t N>
struct Slot {
  unsigned char bytes[N];
  bool operator<(const Slot& other) const { return std::memcmp(bytes, other.bytes, N) < 0; }
};

template <size_t N>
void SortSlots(char* data, size_t count) {
  // A Slot<N> is N bytes with alignment 1, so the run's bytes can be sorted in place as an array
  // of them.
  Slot<N>* slots = reinterpret_cast<Slot<N>*>(data);
  std::sort(slots, slots + count);
}

// Rounds an entry up to a size that SortRun has a compiled sort for: a 10-byte key and its 4-byte
// number make 14, so the slot is 16 with 2 bytes of padding. Entries over 256 bytes keep their own
// size. The list must match the cases in SortRun; a size missing there still sorts, by the slower
// way at its end.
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
  // Other sizes sort a list of positions and then copy each slot once, which moves long entries
  // less but needs a second buffer as large as the run.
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

// The pairs of a writer's batch as a table SQLite reads from: the eponymous virtual table
// tallimar_pairs (key BLOB, recno INTEGER), one row a pair in the batch's order. Inserting a
// whole batch with one INSERT ... SELECT from it keeps SQLite's cursor on the index's last page
// from one pair to the next, where a statement run per pair descends from the root for each.
struct PairsTable {
  // Must stay the first member: SQLite hands back pointers to the base, and the callbacks cast
  // them to the whole struct. The same holds for PairsCursor.
  sqlite3_vtab base;
  const SortedIndexWriter::Batch* batch;
};
struct PairsCursor {
  sqlite3_vtab_cursor base;
  size_t row;
};

const SortedIndexWriter::Batch& BatchOf(sqlite3_vtab_cursor* cursor) {
  return *reinterpret_cast<PairsTable*>(cursor->pVtab)->batch;
}

int PairsConnect(sqlite3* db, void* batch, int, const char* const*, sqlite3_vtab** out, char**) {
  const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x (key BLOB, recno INTEGER)");
  if (rc != SQLITE_OK) return rc;
  auto* table = new PairsTable{};
  // Points at the writer's own batch rather than a copy, so one prepared INSERT sees whatever the
  // batch holds at each run.
  table->batch = static_cast<const SortedIndexWriter::Batch*>(batch);
  *out = &table->base;
  return SQLITE_OK;
}
int PairsDisconnect(sqlite3_vtab* table) {
  delete reinterpret_cast<PairsTable*>(table);
  return SQLITE_OK;
}
int PairsBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  // No constraint is claimed, so the one plan is a scan of the whole batch in its order.
  info->estimatedCost = 1;
  return SQLITE_OK;
}
int PairsOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  *out = &(new PairsCursor{})->base;
  return SQLITE_OK;
}
int PairsClose(sqlite3_vtab_cursor* cursor) {
  delete reinterpret_cast<PairsCursor*>(cursor);
  return SQLITE_OK;
}
int PairsFilter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
  // SQLite calls this at the start of each scan, so each new step of the INSERT after a reset
  // begins again at the batch's first pair.
  reinterpret_cast<PairsCursor*>(cursor)->row = 0;
  return SQLITE_OK;
}
int PairsNext(sqlite3_vtab_cursor* cursor) {
  ++reinterpret_cast<PairsCursor*>(cursor)->row;
  return SQLITE_OK;
}
int PairsEof(sqlite3_vtab_cursor* cursor) {
  return reinterpret_cast<PairsCursor*>(cursor)->row >= BatchOf(cursor).recnos.size();
}
int PairsColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
  const SortedIndexWriter::Batch& batch = BatchOf(cursor);
  const size_t row = reinterpret_cast<PairsCursor*>(cursor)->row;
  if (column == 0) {
    // Keys lie side by side without separators: with 10-byte keys, row 2 starts at byte 20.
    // SQLITE_STATIC means SQLite makes no copy here, so the batch must not change until the
    // statement has been stepped and reset.
    sqlite3_result_blob(context, batch.keys.data() + row * batch.key_length,
                        static_cast<int>(batch.key_length), SQLITE_STATIC);
  } else {
    sqlite3_result_int64(context, batch.recnos[row]);
  }
  return SQLITE_OK;
}
int PairsRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(reinterpret_cast<PairsCursor*>(cursor)->row);
  return SQLITE_OK;
}

const sqlite3_module& PairsModule() {
  // SQLite keeps the pointer it is given, so the module must outlive every connection; a static
  // serves them all.
  static const sqlite3_module module = [] {
    sqlite3_module m{};
    m.xConnect = PairsConnect;  // no xCreate: the table exists by its name alone
    m.xBestIndex = PairsBestIndex;
    m.xDisconnect = PairsDisconnect;
    m.xOpen = PairsOpen;
    m.xClose = PairsClose;
    m.xFilter = PairsFilter;
    m.xNext = PairsNext;
    m.xEof = PairsEof;
    m.xColumn = PairsColumn;
    m.xRowid = PairsRowid;
    return m;
  }();
  return module;
}

}  // namespace

SortedIndexWriter::SortedIndexWriter(std::string path, size_t key_length)
    : path_(std::move(path)), temp_(TempPath(path_)), key_length_(key_length) {}

SortedIndexWriter::~SortedIndexWriter() {
  // Null when the writer was never opened, has failed, or has finished. In the last case the
  // temporary file is complete and belongs to whoever called FinishUnrenamed, so it must not be
  // removed here.
  if (db_ == nullptr) return;
  sqlite3_finalize(insert_);
  sqlite3_close_v2(db_);
  RemoveIndexFile(temp_);
}

// Closes and removes the unfinished file; a failure of SQLite as the status the callers report:
// kIoError for a full disk or a failed write, kCannotOpen for the rest, with *err set unless a
// step before set it.
IndexStatus SortedIndexWriter::Fail(int rc, int* err) {
  // *err is read as well as written, so it must hold 0 or an errno on entry. Clearing db_ and
  // insert_ afterwards makes later calls of Put return kCannotOpen and leaves the destructor
  // nothing to do.
  const IndexStatus s = IndexStatusOf(rc);
  if (*err == 0) *err = IndexErrnoOf(rc);
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  sqlite3_close_v2(db_);
  db_ = nullptr;
  RemoveIndexFile(temp_);
  return s == IndexStatus::kIoError ? s : IndexStatus::kCannotOpen;
}

IndexStatus SortedIndexWriter::Open(int* err) {
  // A build cut short may have left a file under this name; the schema can only be created in an
  // empty one.
  RemoveIndexFile(temp_);
  UseIndexVfs();
  int rc =
      sqlite3_open_v2(temp_.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  *err = 0;
  if (rc != SQLITE_OK) {
    *err = errno != 0 ? errno : EACCES;
    return Fail(rc, err);
  }
  sqlite3_extended_result_codes(db_, 1);
  // The file is new and renamed into place only when complete, so the build needs no journal.
  rc = sqlite3_exec(db_,
                    "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF;"
                    " PRAGMA synchronous=OFF; PRAGMA cache_size=-8192;",
                    nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
  // One transaction spans all batches and the facts row, up to the COMMIT in FinishUnrenamed.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    // Must come before the INSERT is prepared, since that names the table. SQLite keeps the
    // address of batch_, so the writer must stay where it is while the connection is open.
    rc = sqlite3_create_module(db_, "tallimar_pairs", &PairsModule(), &batch_);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db_,
                            "INSERT INTO keys (key, recno) SELECT key, recno FROM tallimar_pairs",
                            -1, &insert_, nullptr);
  }
  if (rc != SQLITE_OK) return Fail(rc, err);
  batch_.key_length = key_length_;
  batch_.keys.reserve(kBatchPairs * key_length_);
  batch_.recnos.reserve(kBatchPairs);
  return IndexStatus::kOk;
}

IndexStatus SortedIndexWriter::Put(std::string_view key, uint32_t recno) {
  if (db_ == nullptr) return IndexStatus::kCannotOpen;
  if (any_) {
    // Pairs must rise strictly. After (A, 5), the pairs (A, 6) and (B, 1) are taken, but (A, 5)
    // again or (A, 4) gives kCorrupted. `key` must hold at least key_length_ bytes.
    const int c = std::memcmp(key.data(), last_key_.data(), key_length_);
    if (c < 0 || (c == 0 && recno <= last_recno_)) return IndexStatus::kCorrupted;
  }
  last_key_.assign(key.data(), key_length_);
  last_recno_ = recno;
  any_ = true;
  batch_.keys.append(key.data(), key_length_);
  batch_.recnos.push_back(recno);
  // The pair is only in memory until the batch fills, so a failure of SQLite shows at the put that
  // completes a batch or when the file is finished.
  if (batch_.recnos.size() < kBatchPairs) return IndexStatus::kOk;
  return InsertBatch();
}

IndexStatus SortedIndexWriter::InsertBatch() {
  if (batch_.recnos.empty()) return IndexStatus::kOk;
  const int rc = sqlite3_step(insert_);
  // The reset ends the scan before the batch is cleared, as SQLite may still point at the key
  // bytes. The batch is emptied after a failure too, so its pairs cannot be tried again and the
  // build has to be given up.
  sqlite3_reset(insert_);
  inserted_ += batch_.recnos.size();
  batch_.keys.clear();
  batch_.recnos.clear();
  if (rc == SQLITE_DONE) {
    if (after_batch_) after_batch_(inserted_);
    return IndexStatus::kOk;
  }
  const IndexStatus s = IndexStatusOf(rc);
  last_errno_ = IndexErrnoOf(rc);
  // A result other than SQLITE_DONE must not pass for success, even if it maps to kOk.
  return s == IndexStatus::kOk ? IndexStatus::kCorrupted : s;
}

IndexStatus SortedIndexWriter::FinishUnrenamed(std::string_view expression, uint32_t covered,
                                               int* err) {
  if (db_ == nullptr) {
    if (*err == 0) *err = EACCES;
    return IndexStatus::kCannotOpen;
  }
  // Writes the last batch, which is usually not full; an empty one costs nothing.
  if (const IndexStatus s = InsertBatch(); s != IndexStatus::kOk) {
    if (*err == 0) *err = last_errno_;
    // Fail takes an SQLite code, so the status is turned back into one that stands for its kind.
    return Fail(s == IndexStatus::kIoError ? SQLITE_IOERR : SQLITE_CORRUPT, err);
  }
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  sqlite3_stmt* facts = nullptr;
  int rc =
      sqlite3_prepare_v2(db_, "INSERT INTO facts (format, expression, covered) VALUES (?1, ?2, ?3)",
                         -1, &facts, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int(facts, 1, KeyIndex::kFormatVersion);
    sqlite3_bind_text(facts, 2, expression.data(), static_cast<int>(expression.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(facts, 3, covered);
    rc = sqlite3_step(facts);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    sqlite3_finalize(facts);
  }
  // The switch to WAL that follows has to wait for this, because SQLite does not change to WAL
  // inside a transaction.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  // The mode stays in the file: every later opener writes through the WAL.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(rc, err);
  sqlite3_close_v2(db_);
  db_ = nullptr;
  // With synchronous=OFF SQLite has synced nothing itself, so this sync, made after the connection
  // is closed, is what puts the whole file on the disk before any rename.
  if (const int e = SyncFile(temp_); e != 0) {
    *err = e;
    RemoveIndexFile(temp_);
    return IndexStatus::kIoError;
  }
  return IndexStatus::kOk;
}

IndexStatus SortedIndexWriter::Finish(std::string_view expression, uint32_t covered, int* err) {
  IndexStatus s = FinishUnrenamed(expression, covered, err);
  if (s != IndexStatus::kOk) return s;
  // A journal left beside an old index must not be replayed into the new one.
  file_ops::Unlink((path_ + "-wal").c_str());
  file_ops::Unlink((path_ + "-shm").c_str());
  if (const int e = RenameDurably(temp_, path_); e != 0) {
    *err = e;
    // db_ is already null here, so the destructor would leave the file behind.
    RemoveIndexFile(temp_);
    return IndexStatus::kCannotOpen;
  }
  CrashPoint("index file built");
  return IndexStatus::kOk;
}

KeyIndexBuilder::KeyIndexBuilder(std::string path, size_t key_length, size_t run_bytes)
    : path_(std::move(path)), key_length_(key_length), slot_(SlotSize(key_length + 4)) {
  // At least one pair per run, even when a slot is larger than run_bytes. With 16-byte slots, 1
  // MiB gives 65536 pairs.
  run_capacity_ = std::max<size_t>(1, run_bytes / slot_);
}

KeyIndexBuilder::~KeyIndexBuilder() {
  if (runs_fd_ >= 0) close(runs_fd_);
}

bool KeyIndexBuilder::SpillRun(int* err) {
  SortRun(&run_, slot_);
  if (runs_fd_ < 0) {
    // Runs go beside the index (not to a small /tmp) and vanish when the builder ends.
    std::string name = path_ + ".runs";
    runs_fd_ = file_ops::Open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (runs_fd_ < 0) {
      *err = errno;
      return false;
    }
    file_ops::Unlink(name.c_str());
  }
  // Runs are written one after another at the descriptor's position, so the sizes in run_sizes_,
  // in the same order, are enough for MergeRuns to find where each begins.
  if (const int e = WriteAll(runs_fd_, run_); e != 0) {
    *err = e;
    return false;
  }
  run_sizes_.push_back(run_.size());
  run_.clear();
  return true;
}

bool KeyIndexBuilder::Add(std::string_view key, uint32_t recno, int* err) {
  // Reserves for at most 65536 pairs, so a small index does not take the memory of a full run;
  // larger runs grow as needed.
  if (run_.empty()) run_.reserve(std::min<size_t>(run_capacity_, 1u << 16) * slot_);
  size_t at = run_.size();
  // The zero fill pads a short key with NUL bytes up to key_length_ and fills the slot's tail,
  // which is then equal in all slots and cannot affect their order. A longer key is cut to
  // key_length_.
  run_.resize(at + slot_, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&run_[at]);
  std::memcpy(p, key.data(), std::min(key.size(), key_length_));
  PutBe32(p + key_length_, recno);
  // A full run is spilled at once, so the run may be empty when the build is finished, and an
  // error of the runs file comes back from the Add that filled it.
  if (run_.size() / slot_ >= run_capacity_) return SpillRun(err);
  return true;
}

IndexStatus KeyIndexBuilder::Finish(std::string_view expression, uint32_t covered, int* err) {
  return Write(expression, covered, err, /*rename=*/true);
}

IndexStatus KeyIndexBuilder::FinishUnrenamed(std::string_view expression, uint32_t covered,
                                             int* err) {
  return Write(expression, covered, err, /*rename=*/false);
}

IndexStatus KeyIndexBuilder::Write(std::string_view expression, uint32_t covered, int* err,
                                   bool rename) {
  SortedIndexWriter writer(path_, key_length_);
  writer.set_after_batch(progress_);
  if (IndexStatus s = writer.Open(err); s != IndexStatus::kOk) return s;
  // On a failure here the writer goes out of scope and its destructor removes the temporary file.
  if (IndexStatus s = PutSorted(writer, err); s != IndexStatus::kOk) return s;
  return rename ? writer.Finish(expression, covered, err)
                : writer.FinishUnrenamed(expression, covered, err);
}

IndexStatus KeyIndexBuilder::PutSorted(SortedIndexWriter& writer, int* err) {
  IndexStatus s = IndexStatus::kOk;
  // No run was spilled, so all pairs are in memory and are sorted and written without touching a
  // runs file.
  if (runs_fd_ < 0) {
    SortRun(&run_, slot_);
    for (size_t at = 0; at < run_.size() && s == IndexStatus::kOk; at += slot_) {
      const auto* p = reinterpret_cast<const unsigned char*>(&run_[at]);
      s = writer.Put(std::string_view(&run_[at], key_length_), Be32(p + key_length_));
    }
  } else {
    if (!run_.empty() && !SpillRun(err)) return IndexStatus::kIoError;
    // Gives the run's memory back before the merge takes its buffers; clear() would keep it.
    std::string().swap(run_);
    s = MergeRuns(writer);
  }
  if (s == IndexStatus::kOk) return s;
  // The writer knows what SQLite said; a run that could not be read back is a failed read.
  if (*err == 0) *err = writer.last_errno() != 0 ? writer.last_errno() : EIO;
  // A pair added twice ends here too: the copies come out next to each other, Put refuses the
  // second, and its kCorrupted is reported as kCannotOpen.
  return s == IndexStatus::kIoError ? s : IndexStatus::kCannotOpen;
}

// k-way merge of the sorted runs, each read through a buffer of its own.
IndexStatus KeyIndexBuilder::MergeRuns(SortedIndexWriter& writer) {
  struct Reader {
    uint64_t offset, left;
    std::string buffer;
    size_t at = 0;
  };
  // Buffers hold whole slots, so no pair is split between two reads and `at` meets the buffer's
  // end exactly: 48-byte slots give 21845 of them, 1048560 bytes. The merge needs up to about 1
  // MiB for each run.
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
      ssize_t g = file_ops::Pread(runs_fd_, &r.buffer[got], n - got, static_cast<off_t>(r.offset + got));
      // An end of file before n bytes counts as a failure as well, since run_sizes_ says the bytes
      // were written.
      if (g <= 0) return false;
      got += static_cast<size_t>(g);
    }
    r.offset += n;
    r.left -= n;
    return true;
  };
  // priority_queue puts its largest element on top, so the comparison is turned round to bring up
  // the smallest pair.
  auto cmp = [&](size_t a, size_t b) {
    return std::memcmp(&readers[a].buffer[readers[a].at], &readers[b].buffer[readers[b].at],
                       slot_) > 0;
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(cmp)> heap(cmp);
  for (size_t i = 0; i < readers.size(); ++i) {
    if (!refill(readers[i])) return IndexStatus::kIoError;
    if (!readers[i].buffer.empty()) heap.push(i);
  }
  while (!heap.empty()) {
    size_t i = heap.top();
    // The heap compares readers through their current position, so a reader must be out of the
    // heap before `at` moves or its buffer is refilled, and goes back in only afterwards.
    heap.pop();
    Reader& r = readers[i];
    const auto* p = reinterpret_cast<const unsigned char*>(&r.buffer[r.at]);
    if (IndexStatus s =
            writer.Put(std::string_view(&r.buffer[r.at], key_length_), Be32(p + key_length_));
        s != IndexStatus::kOk) {
      return s;
    }
    r.at += slot_;
    if (r.at == r.buffer.size()) {
      if (r.left > 0 && !refill(r)) return IndexStatus::kIoError;
      if (r.at == r.buffer.size()) continue;  // run exhausted
    }
    heap.push(i);
  }
  return IndexStatus::kOk;
}

// Bit recno % 64 of word recno / 64 stands for a record. Numbers start at 1, so bit 0 of the first
// word stays unused, and the extra word makes room for the last record: record 64 is in word 1.
PackNumbering::PackNumbering(uint32_t count)
    : count_(count), bits_(size_t{count} / 64 + 1, 0), before_(size_t{count} / 64 + 1, 0) {}

void PackNumbering::Keep(uint32_t recno) {
  if (recno < 1 || recno > count_) return;
  const size_t word = recno / 64;
  // Records come in ascending order, so every record kept so far lies below the words that
  // have no count yet.
  for (; filled_ <= word; ++filled_) before_[filled_] = kept_;
  bits_[word] |= uint64_t{1} << (recno % 64);
  ++kept_;
}

bool PackNumbering::kept(uint32_t recno) const {
  return recno >= 1 && recno <= count_ && ((bits_[recno / 64] >> (recno % 64)) & 1) != 0;
}

// The kept records before the word plus those in it up to recno. With 1, 3 and 70 kept, record 70
// is bit 6 of word 1: before_[1] is 2, the mask keeps bits 0 to 6, one is set, and the new number
// is 3. Ask only for records that kept() confirms; there is no range check.
uint32_t PackNumbering::NewNumber(uint32_t recno) const {
  const size_t word = recno / 64;
  const uint64_t at_or_below = bits_[word] & (~uint64_t{0} >> (63 - recno % 64));
  return before_[word] + static_cast<uint32_t>(std::popcount(at_or_below));
}

namespace {

// Each step can be undone (a shift folded in, a product with an odd constant), so different inputs
// give different results.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

void PairFingerprint::Add(std::string_view key, uint32_t recno) {
  // The key's length goes in because the tail is padded with zeros: without it, a key and the same
  // key with a NUL after it could hash alike.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t{recno} << 8) ^ key.size();
  size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, key.data() + at, 8);
    h = Mix(h ^ word);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, key.data() + at, key.size() - at);
  // A sum that wraps does not depend on order, so pairs added in record order compare equal to the
  // same pairs met in key order.
  sum_ += Mix(h ^ tail);
  ++count_;
}

IndexStatus CopyPackedIndex(KeyIndex& old, const PackNumbering& numbering,
                            const PairFingerprint& kept_pairs, SortedIndexWriter& writer,
                            const std::function<void(uint64_t walked)>& walked) {
  PairFingerprint found;
  IndexEntry e, next;
  IndexStatus s = old.First(&e);
  uint64_t count = 0;
  while (s == IndexStatus::kOk) {
    if (++count % 4096 == 0 && walked) walked(count);
    if (numbering.kept(e.recno)) {
      // Checked before Put, which reads key_length() bytes whatever the view's size.
      if (e.key.size() != writer.key_length()) return IndexStatus::kCorrupted;
      // The fingerprint uses the old record number, so kept_pairs must have been gathered with the
      // numbers from before the pack.
      found.Add(e.key, e.recno);
      // New numbers rise with the old ones, so pairs with equal keys stay in ascending order and
      // the walk can feed the writer without sorting.
      if (IndexStatus put = writer.Put(e.key, numbering.NewNumber(e.recno));
          put != IndexStatus::kOk) {
        return put == IndexStatus::kIoError ? put : IndexStatus::kCorrupted;
      }
    }
    s = old.Next(e, &next);
    std::swap(e, next);
  }
  if (s != IndexStatus::kEnd) return s == IndexStatus::kIoError ? s : IndexStatus::kCorrupted;
  if (walked) walked(count);
  // A pair missing, added or changed in the old index shows only here, after the others have gone
  // to the writer, so the caller must finish the writer only on kOk.
  return found == kept_pairs ? IndexStatus::kOk : IndexStatus::kCorrupted;
}

}  // namespace tallimar
