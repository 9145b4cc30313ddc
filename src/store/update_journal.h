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
// count is the truth. A purge in between moves `base` and `skip` (AdjustForPack). The log is
// recognised by its size and a hash of its bytes when the journal was written; a different log
// starts afresh. The state "renaming" is written after the last transfer and before the log
// takes its archive name, so the next run can tell a finished run (archive present) from one cut
// short before the rename.
//
// File format, text, one field per line:
//   TALLIMAR UPDATE JOURNAL 1
//   state reading|renaming
//   skip <n>
//   base <n>
//   logsize <n>
//   loghash <16 hex digits>
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tallimar {

struct UpdateJournal {
  enum class State { kReading, kRenaming };
  State state = State::kReading;
  uint64_t skip = 0;
  uint64_t base = 0;
  uint64_t log_size = 0;
  uint64_t log_hash = 0;

  static constexpr const char* kFileName = "UPDATE.JNL";

  // The journal in `path`, or nullopt when there is none or it is not a journal.
  static std::optional<UpdateJournal> Load(const std::string& path);
  // Replaces `path` atomically (new file, sync, rename, sync of the directory).
  bool Save(const std::string& path) const;
  static void Remove(const std::string& path);

  // How many transfers of the journal's log are already in a table of `record_count` records.
  uint64_t Stored(uint64_t record_count) const {
    return skip + (record_count > base ? record_count - base : 0);
  }
  // A pack took the table from `before` to `after` records.
  void AdjustForPack(uint64_t before, uint64_t after) {
    skip = Stored(before);
    base = after;
  }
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
