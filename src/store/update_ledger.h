// The update ledger: the one owner of the exactly-once protocol of UPDATE.JNL.
//
// An Update run goes through its ledger in this order:
//
//   Open        before the log is loaded: the journal is read and checked; a damaged one stops
//               the run before anything is changed.
//   Take        the log's bytes, block by block, as the loader reads them.
//   Begin       before the first transfer is stored: the journal, settled with the table's
//               count and naming this run's entry as the one in progress, is on disk.
//   ShouldStore for each transfer the reader finds, in log order: false for those an earlier run
//               of the same log stored.
//   Finish      after the user's key: unless the log grew or changed since it was read, it
//               takes its archive name and, once that name is on disk, its entry goes.
//
// A log is known by its directory and name, as the settings resolve them, and by the size and
// fingerprint of what was read of it: two directories with a log of the same name have an entry
// each, however Setups come and go between the runs.
//
// A Purge puts a PackBracket around its pack, so that the count of an Update in progress
// survives the table shrinking under it, whether the pack runs, is cut short or does not run.
//
// A journal that cannot be written is a write error of the record store, reported with the
// caller's line under the procedure in force (UPDATE, PURGE); the program ends before anything
// more is stored or removed. How the journal counts, and its file format, are described in
// store/update_journal.h, which only the ledger includes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "disk/files.h"

namespace tallimar {

// The journal's file, in the data directory.
inline constexpr const char* kJournalFile = "UPDATE.JNL";

struct UpdateJournal;
struct LogEntry;
struct FileId;
class LogHasher;
struct LogFileState;

class UpdateLedger {
 public:
  // The ledger of one run that reads the log `log_name` ("TM.USE") in the log directory `drv`
  // (DRV, "C:\TELIX\") and archives it as `archive_name` ("TM.OLD") there.
  UpdateLedger(FileSystem& files, const std::string& drv, std::string log_name,
               const std::string& archive_name);
  ~UpdateLedger();
  UpdateLedger(const UpdateLedger&) = delete;
  UpdateLedger& operator=(const UpdateLedger&) = delete;

  // Reads the journal. False when one is there and is no whole journal (it is only ever
  // replaced whole, so something else damaged it): nothing may be stored then, and nothing is
  // changed. An entry left behind by a run cut short after its log took the archive name is
  // recognised here and dropped, before the archive is erased.
  bool Open(FailureDispatch& failures, SourceLocation where = SourceLocation::current());

  // The log's bytes as they are loaded, from its first byte on.
  void Take(std::string_view bytes);

  // The transfer table holds `record_count` records and the first transfer is about to be
  // stored: the journal is settled and saved with this run's entry in progress.
  void Begin(uint64_t record_count, FailureDispatch& failures,
             SourceLocation where = SourceLocation::current());

  // Called once for each transfer found, in log order: true when it is to be stored.
  bool ShouldStore();

  // The run is over: the log takes its archive name and its entry goes. A log that grew or
  // changed since it was read (the communication program wrote to it meanwhile), or that cannot
  // take its archive name (not reported), keeps its name and its entry, so the next run stores
  // only what is written to it after what this one read. True when the log was archived.
  bool Finish();

 private:
  LogEntry* Known();  // the journal's entry that may be the log's
  // True when the log `entry` knew stands under the archive name (its file, or a file that
  // holds exactly its bytes) and not under the log's: it has been archived.
  bool Archived(const LogEntry& entry) const;

  FileSystem& files_;
  std::string log_name_, log_path_, archive_path_, journal_path_;
  std::string dir_;  // the log directory, resolved: the entry's place
  std::unique_ptr<UpdateJournal> journal_;
  // What this run reads of the log: the hash of all of it, and of as many bytes as the entry
  // known for the log holds, to tell whether it is the same log.
  std::unique_ptr<LogHasher> read_, entry_prefix_;
  // The log's file when Open read the journal and when Begin ran; Begin's, once it saw no
  // change since the load began.
  std::unique_ptr<LogFileState> opened_, begun_;
  uint64_t skip_ = 0;   // transfers of this log stored by earlier runs
  uint64_t seen_ = 0;   // transfers found so far
};

// Around a Purge's pack: made before the pack with the table's count then, Done after it with
// the count after it. A journal that cannot be read is left as it is, for the next Update to
// report.
class PackBracket {
 public:
  // `drv`: the log directory the settings name, the place of the entries of a journal written
  // by an earlier version, which knew one directory only.
  PackBracket(FileSystem& files, const std::string& drv, uint64_t record_count,
              FailureDispatch& failures, SourceLocation where = SourceLocation::current());
  ~PackBracket();
  PackBracket(const PackBracket&) = delete;
  PackBracket& operator=(const PackBracket&) = delete;

  // The pack is over; the table holds `record_count` records.
  void Done(uint64_t record_count);

 private:
  std::string journal_path_;
  std::unique_ptr<UpdateJournal> journal_;  // only while an Update is in progress
};

}  // namespace tallimar
