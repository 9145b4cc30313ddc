// The Update journal: what an interrupted Update had already stored.
//
// An Update appends one committed record per transfer. If the run is cut short (the program
// killed, the machine off) the log file stays in place, and the next run reads it again from its
// start. The journal UPDATE.JNL, written once before the first transfer is stored, lets that run
// skip exactly the transfers the interrupted one stored, without new fields in any table:
//
//   stored so far = skip + (records in FLDWN.SID now - base)
//
// because every stored transfer adds one record after `base` and the table's committed record
// count is the truth. A purge in between moves `base` and `skip`. Since the purge's pack and the
// journal cannot change in one step, the purge first records the count before its pack
// (BeginPack, saved), packs, and then settles the journal with the count after it
// (ResolvePack, saved). A purge cut short between the two leaves the count before the pack in
// the journal, and whoever reads the journal next settles it with the table's count then, which
// is the count after the pack if the pack took place and the same count if it did not (a pack
// that removed nothing changes nothing either way). Nothing appends to the table between: an
// Update settles and saves the journal before its first transfer.
//
// The log is recognised by its size and a hash of its bytes when the journal was written; a log
// whose first `logsize` bytes hash differently is another log and starts afresh, while a log
// that grew behind those bytes is the same log, resumed. The state "renaming" is written after
// the last transfer and before the log takes its archive name; a later run that finds the log
// gone or replaced by another knows the run had finished and only the staging table is left to
// empty.
//
// File format, text, one field per line:
//   TALLIMAR UPDATE JOURNAL 1
//   state reading|renaming
//   skip <n>
//   base <n>
//   logsize <n>
//   loghash <16 hex digits>
//   packfrom <n>                 only between BeginPack and ResolvePack
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/failure.h"

namespace tallimar {

struct UpdateJournal {
  enum class State { kReading, kRenaming };
  State state = State::kReading;
  uint64_t skip = 0;
  uint64_t base = 0;
  uint64_t log_size = 0;
  uint64_t log_hash = 0;
  std::optional<uint64_t> pack_from;  // the table's record count before a pack in progress

  static constexpr const char* kFileName = "UPDATE.JNL";

  // The journal in `path`, or nullopt when there is none or it is not a journal.
  static std::optional<UpdateJournal> Load(const std::string& path);
  // Replaces `path` atomically (new file, sync, rename, sync of the directory). False with errno
  // set when it could not.
  bool Save(const std::string& path) const;
  // Save, where the run must not go on unprotected: a journal that cannot be written (a full
  // disk) is a write error of the record store, which ends the program before anything more is
  // stored or removed.
  void SaveOrFail(const std::string& path, FailureDispatch& failures,
                  SourceLocation where = SourceLocation::current()) const {
    if (!Save(path)) {
      const int err = errno;  // as Save left it
      failures.set_dos_error(DosErrorFromErrno(err));
      failures.ReportDb(WriteErrorInfo(kFileName, err), where);
    }
  }
  static void Remove(const std::string& path);

  // How many transfers of the journal's log are already in a table of `record_count` records.
  uint64_t Stored(uint64_t record_count) const {
    return skip + (record_count > base ? record_count - base : 0);
  }
  // A pack took the table from `before` to `after` records. (With before == after it changes
  // nothing that Stored reports.)
  void AdjustForPack(uint64_t before, uint64_t after) {
    skip = Stored(before);
    base = after;
  }
  // A pack of a table of `record_count` records is about to start.
  void BeginPack(uint64_t record_count) {
    ResolvePack(record_count);
    pack_from = record_count;
  }
  // The table has `record_count` records now and nothing was appended since BeginPack: settles
  // a pack that was begun, whether it took place or not. True when the journal changed.
  bool ResolvePack(uint64_t record_count) {
    if (!pack_from) return false;
    AdjustForPack(*pack_from, record_count);
    pack_from.reset();
    return true;
  }
  // Whether the log at `path` is the journal's log: at least as long, and its first `log_size`
  // bytes hash as they did.
  bool MatchesLog(const std::string& path) const;
};

// Size and hash of a file's bytes (the first `limit` bytes when limit is given); nullopt when the
// file cannot be read.
struct FileFingerprint {
  uint64_t size = 0;
  uint64_t hash = 0;
};
std::optional<FileFingerprint> FingerprintFile(const std::string& path,
                                               std::optional<uint64_t> limit = std::nullopt);

}  // namespace tallimar
