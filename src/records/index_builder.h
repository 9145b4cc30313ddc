// Building an index file of (key, record number) pairs: a new SQLite file in the layout that
// KeyIndex reads, written through a temporary name, synced, and renamed into place, so the file
// at the index's path is either the old one or the complete new one.
//
// SortedIndexWriter takes the pairs already in order and inserts them as they come.
// KeyIndexBuilder takes them in any order: it sorts them in runs of bounded size (runs beyond
// the first go to a temporary file beside the index and are merged) and feeds the writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/key_index.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tallimar {

// Writes a new index file from pairs given in ascending order, key first and record number
// second. Every failure leaves the file at `path` unchanged and removes the temporary file.
class SortedIndexWriter {
 public:
  SortedIndexWriter(std::string path, size_t key_length);
  ~SortedIndexWriter();  // an unfinished temporary file is removed
  SortedIndexWriter(const SortedIndexWriter&) = delete;
  SortedIndexWriter& operator=(const SortedIndexWriter&) = delete;

  // The name of the file written before it is renamed into place.
  static std::string TempPath(const std::string& path) { return path + ".tmp"; }

  // Creates the temporary file with the empty tables. kCannotOpen or kIoError with *err.
  IndexStatus Open(int* err);
  // Inserts the next pair (`key` of the key length), which must come after the previous one
  // (kCorrupted otherwise). kIoError on a failed write.
  IndexStatus Put(std::string_view key, uint32_t recno);
  // Writes the facts, closes and syncs the file under TempPath() only; the caller renames it (a
  // pack renames the table and the index in its own order). kCannotOpen or kIoError with *err.
  IndexStatus FinishUnrenamed(std::string_view expression, uint32_t covered, int* err);
  // FinishUnrenamed, then the rename into place.
  IndexStatus Finish(std::string_view expression, uint32_t covered, int* err);

  size_t key_length() const { return key_length_; }
  // The errno of the last Put that failed with kIoError.
  int last_errno() const { return last_errno_; }
  // Called after each batch of pairs has gone into the file, with the pairs put so far.
  void set_after_batch(std::function<void(uint64_t put)> after_batch) {
    after_batch_ = std::move(after_batch);
  }

  // The pairs put since the last insert: the keys side by side, and their record numbers.
  struct Batch {
    size_t key_length = 0;
    std::string keys;
    std::vector<uint32_t> recnos;
  };

 private:
  // Pairs gathered before SQLite inserts them with one statement.
  static constexpr size_t kBatchPairs = 4096;

  IndexStatus Fail(int rc, int* err);
  IndexStatus InsertBatch();

  std::string path_;
  std::string temp_;
  size_t key_length_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::string last_key_;  // the pair put last, for the order check
  uint32_t last_recno_ = 0;
  bool any_ = false;
  Batch batch_;
  uint64_t inserted_ = 0;
  int last_errno_ = 0;
  std::function<void(uint64_t)> after_batch_;
};

// Builds a new index file from pairs given in any order.
class KeyIndexBuilder {
 public:
  static constexpr size_t kDefaultRunBytes = 48u << 20;
  KeyIndexBuilder(std::string path, size_t key_length, size_t run_bytes = kDefaultRunBytes);
  ~KeyIndexBuilder();
  KeyIndexBuilder(const KeyIndexBuilder&) = delete;
  KeyIndexBuilder& operator=(const KeyIndexBuilder&) = delete;

  // `key` must have the key length. False when a run cannot be written (errno in *err).
  bool Add(std::string_view key, uint32_t recno, int* err);
  // Writes the index with its facts. kCannotOpen or kIoError with *err on failure; the file
  // at `path` is then unchanged.
  IndexStatus Finish(std::string_view expression, uint32_t covered, int* err);

  // Writes the new index to SortedIndexWriter::TempPath() only; the caller renames it.
  IndexStatus FinishUnrenamed(std::string_view expression, uint32_t covered, int* err);
  // Called while Finish writes the sorted pairs, with the pairs written so far.
  void set_progress(std::function<void(uint64_t written)> progress) {
    progress_ = std::move(progress);
  }

 private:
  // Finish, renaming the file into place or not.
  IndexStatus Write(std::string_view expression, uint32_t covered, int* err, bool rename);
  bool SpillRun(int* err);
  // Puts every pair, in order, into `writer`: the one run in memory, or the merge of the runs.
  IndexStatus PutSorted(SortedIndexWriter& writer, int* err);
  IndexStatus MergeRuns(SortedIndexWriter& writer);

  std::string path_;
  size_t key_length_;
  size_t slot_;          // bytes per pair in the run buffer: key, recno big endian, padding
  size_t run_capacity_;  // pairs per run
  std::string run_;      // the current run
  int runs_fd_ = -1;     // sorted runs spilled so far, one after the other
  std::vector<uint64_t> run_sizes_;
  std::function<void(uint64_t)> progress_;
};

// The records a pack keeps and the numbers they get there: the kept records numbered 1, 2, ... in
// their old order. One bit a record and one count every 64 records (about 1.9 MB at ten million
// records), so that a new number is found in constant time.
class PackNumbering {
 public:
  explicit PackNumbering(uint32_t count);
  // Marks record `recno` (1 to count) kept. Records must be marked in ascending order.
  void Keep(uint32_t recno);
  bool kept(uint32_t recno) const;
  // The new number of a kept record.
  uint32_t NewNumber(uint32_t recno) const;
  uint32_t kept_count() const { return kept_; }

 private:
  uint32_t count_;
  uint32_t kept_ = 0;
  std::vector<uint64_t> bits_;    // bit r % 64 of word r / 64: record r kept
  std::vector<uint32_t> before_;  // kept records below word w's first record, for w < filled_
  size_t filled_ = 0;
};

// A fingerprint of a set of (key, record number) pairs that does not depend on the order in
// which they are added: two sets with equal fingerprints hold the same pairs, but for a chance
// of about 2^-64.
class PairFingerprint {
 public:
  void Add(std::string_view key, uint32_t recno);
  bool operator==(const PairFingerprint& other) const = default;

 private:
  uint64_t sum_ = 0;
  uint64_t count_ = 0;
};

// Gives `writer` the index of the table that a pack makes of the table `old` indexes: every
// pair of a kept record, in key order, under the record's new number, from one walk through
// `old` in key order and without a sort (the new numbers keep the old order, so the pairs stay
// sorted). `kept_pairs` is the fingerprint of the kept records' pairs as the table gives them.
// kCorrupted when `old` does not hold exactly those pairs (a stale or damaged index, or one that
// cannot be read): what `writer` was given must then be thrown away, and the index built from
// the packed table instead. kIoError when the writer cannot write.
// `walked(n)` is called every few thousand pairs with the pairs of `old` walked so far.
IndexStatus CopyPackedIndex(KeyIndex& old, const PackNumbering& numbering,
                            const PairFingerprint& kept_pairs, SortedIndexWriter& writer,
                            const std::function<void(uint64_t walked)>& walked = nullptr);

}  // namespace tallimar
