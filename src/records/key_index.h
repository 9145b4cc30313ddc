// The ordered index of a table: an SQLite file of (key, record number) pairs.
//
// File layout (SQLite 3, WAL journal, synchronous NORMAL, exclusive locking):
//   keys  (key BLOB, recno INTEGER, PRIMARY KEY (key, recno)) WITHOUT ROWID
//         one row per table record, deleted ones included. Keys compare byte by byte as
//         unsigned values, a shorter key before a longer one that begins with it; equal keys
//         in record order.
//   facts (format INTEGER, expression TEXT, covered INTEGER), one row: the format version
//         (1), the key expression, and the number of table records the keys cover (records 1
//         to covered). The table is the truth; an index that covers fewer records than its
//         table is caught up by its user.
// The database header names the file's kind for tools that look: application_id
// kApplicationId ("TLMR") and user_version the format version. A file that names another
// application or version is not taken as an index; one that names none (written before these
// were set) is read by its facts alone.
// Movement uses one prepared statement per direction ("the first pair after (key, recno)"),
// so each step costs one B-tree descent whatever the size of the index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tallimar {

enum class IndexStatus {
  kOk,
  kEnd,         // no such pair: before the first or after the last
  kCannotOpen,  // the file is missing, held by another opener, or may not be written (errno given)
  kCorrupted,   // not an index of this format, or damaged
  kIoError,     // a write failed (a full disk)
};

// The status of an SQLite result code: kOk for OK, ROW and DONE; kIoError for a full disk or a
// failed write; kCannotOpen for a file held elsewhere; kCorrupted for the rest.
IndexStatus IndexStatusOf(int sqlite_result);
// The errno for an SQLite result code of a failed call, what the user is told of it: ENOSPC for
// a full disk, EACCES for a file or directory that may not be written, EWOULDBLOCK for a file
// held elsewhere, EIO otherwise.
int IndexErrnoOf(int sqlite_result);

struct IndexEntry {
  std::string key;
  uint32_t recno = 0;
};

class KeyIndex {
 public:
  static constexpr int kFormatVersion = 1;
  static constexpr int kApplicationId = 0x544C4D52;  // "TLMR"

  // Closes the file; changes not committed are rolled back.
  ~KeyIndex();
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  // Opens an existing index file for exclusive use. kCannotOpen with *err set (ENOENT,
  // EWOULDBLOCK when another opener holds it, EACCES when it or its directory may not be
  // written, EISDIR or EINVAL when a directory or anything else but a regular file stands
  // there), kCorrupted when the file is not an index of this format.
  static IndexStatus Open(const std::string& path, std::unique_ptr<KeyIndex>* out, int* err);

  const std::string& path() const { return path_; }
  const std::string& expression() const { return expression_; }
  uint32_t covered() const { return covered_; }

  IndexStatus First(IndexEntry* out);
  IndexStatus Last(IndexEntry* out);
  // The pair right after / right before (key, recno), which need not be in the index.
  //
  // First, SeekAtLeast and Next walk forward with one open statement: when `from` is the pair
  // that one of them gave last, the statement steps on from there without a new descent of the
  // B-tree, so a walk through the whole index in key order costs one step a pair. Any change to
  // the index closes the walk.
  IndexStatus Next(const IndexEntry& from, IndexEntry* out) {
    return Next(from.key, from.recno, out);
  }
  IndexStatus Next(std::string_view key, uint32_t recno, IndexEntry* out);
  IndexStatus Prev(const IndexEntry& from, IndexEntry* out);
  // The first pair whose key is not below `key` (soft seek order).
  IndexStatus SeekAtLeast(std::string_view key, IndexEntry* out);
  // kOk when the pair is in the index, kEnd when not.
  IndexStatus Contains(std::string_view key, uint32_t recno);
  // The record numbers below `below` paired with exactly `key`, in record order, into *out
  // (emptied first): one descent of the B-tree, so a key held by no other record costs one
  // lookup. The walk, if any, stays open.
  IndexStatus EqualBefore(std::string_view key, uint32_t below, std::vector<uint32_t>* out);

  // Every read and change runs inside one transaction, begun by the first of them and ended
  // by Commit: reads see the changes at once, and a statement needs no transaction (and no
  // look at the file system) of its own.
  IndexStatus Insert(std::string_view key, uint32_t recno);
  IndexStatus Remove(std::string_view key, uint32_t recno);
  IndexStatus SetCovered(uint32_t covered);
  IndexStatus Commit();
  bool in_transaction() const { return in_transaction_; }
  // The errno of the last operation that failed with kIoError or kCannotOpen: ENOSPC for a full
  // disk, EACCES for a file or directory that may not be written, EIO otherwise.
  int last_errno() const { return last_errno_; }

 private:
  KeyIndex() = default;
  // The steps of Open, in order; each returns what Open returns when it fails.
  IndexStatus Connect(int* err);    // opens path_ for reading and writing, exclusively, in WAL
  IndexStatus CheckKind(int* err);  // the header's application id and user version, when set
  IndexStatus ReadFacts(int* err);  // the facts row: format, key expression, covered count
  IndexStatus PrepareStatements();
  IndexStatus Begin();
  IndexStatus Step(sqlite3_stmt* stmt, IndexEntry* out);
  // Reads the row the statement stands on into *out (kCorrupted for a row of the wrong shape).
  IndexStatus Row(sqlite3_stmt* stmt, IndexEntry* out);
  void CloseWalk();
  IndexStatus StepWalk(IndexEntry* out);  // steps walk_; closes it at the end or on a failure
  IndexStatus Status(int rc) const;

  std::string path_;
  sqlite3* db_ = nullptr;
  std::string expression_;
  uint32_t covered_ = 0;
  bool in_transaction_ = false;
  mutable int last_errno_ = 0;
  sqlite3_stmt* first_ = nullptr;
  sqlite3_stmt* last_ = nullptr;
  sqlite3_stmt* next_ = nullptr;  // every pair after (?1, ?2), in order
  sqlite3_stmt* walk_ = nullptr;  // first_, seek_ or next_ while a walk stands on walk_at_
  IndexEntry walk_at_;
  std::string walk_from_;  // the key bound to seek_ or next_ while it walks
  sqlite3_stmt* prev_ = nullptr;
  sqlite3_stmt* seek_ = nullptr;
  sqlite3_stmt* contains_ = nullptr;
  sqlite3_stmt* equal_before_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* covered_stmt_ = nullptr;
};

// Removes an index file together with the journal files SQLite may have left beside it. An index
// that another program has open is left in place (false), as DOS refuses to erase a file in use;
// the caller must not have it open itself. So is anything under the name that is no regular file
// (a directory, a FIFO, a symbolic link that cannot be resolved): false, nothing removed.
bool RemoveIndexFile(const std::string& path);

}  // namespace tallimar
