// The Update journal: for each communication program, which log its Updates have read and how
// many of that log's transfers are stored.
//
// An Update stores its transfers in committed groups. If the run is cut short (the program
// killed, the machine off) the log file stays in place, and the next run reads it again from its
// start. The journal UPDATE.JNL, written before the first transfer of a run is stored, lets that
// run, or any later one of the same program, skip exactly the transfers already stored, without
// new fields in any table. It holds one entry per program (named by its log file, "TM.USE"),
// so that a Setup that switches programs between two runs neither loses nor doubles.
//
// An entry counts its log's stored transfers in `stored`. While a run of its program is in
// progress the entry is active: `base` is the table's record count when the run began, and
//
//   stored so far = stored + (records in FLDWN.SID now - base)
//
// because every transfer the run stores adds one record after `base` and the table's committed
// record count is the truth. Every run settles every entry (makes it inactive, `stored` taking
// what it counts) before it marks its own entry active, so at most one entry is active and only
// its run appends to the table. A purge in between moves `base`: since the purge's pack and the
// journal cannot change in one step, the purge first records the count before its pack
// (BeginPack, saved), packs, and then settles the journal with the count after it (ResolvePack,
// saved). A purge cut short between the two leaves the count before the pack in the journal, and
// whoever reads the journal next settles it with the table's count then, which is the count after
// the pack if the pack took place and the same count if it did not (a pack that removed nothing
// changes nothing either way). Nothing appends to the table between: an Update settles and saves
// the journal before its first transfer. Transfers stored before a purge count as stored whether
// the purge removed them or not.
//
// An entry knows its log by where it is and by what the last run of its program read of it:
// the log directory as the settings resolve it (the same directory named two ways is one), the
// log's file name, the number of bytes read and a hash of them. A log is the entry's when it
// stands in that directory under that name, holds at least those bytes and they hash the same;
// every run that finds its log so brings the entry up to all it has read. A log that holds fewer
// bytes, or other ones, is another log (one the communication program started afresh) and is
// imported whole; an entry of no bytes (a log read while it was empty) is matched by an empty
// log only. Two directories that hold a log of the same name have an entry each.
//
// An entry goes when its log has taken its archive name and that name is on disk. The entry also
// knows the log's file (device and inode): a run cut short between the archive rename and the
// entry's removal leaves an entry whose file now stands under the archive name, not under the
// log's; the next run that finds a log recognises it so and drops it, so that a new log that
// begins with the same bytes is imported whole. Where the file system numbers the file anew
// after the power comes back (a FAT disk shared with DOS, a network disk), an archive that holds
// exactly the entry's bytes is recognised the same way.
//
// File format, text, one field a line, the entries in any order, each field once and in this
// order, the last line a hash of every byte before it:
//   TALLIMAR UPDATE JOURNAL 3
//   log TM.USE
//   dir /home/me/telix  the log directory; bytes below 21h, from 7Fh on and "%" as %XX; "-"
//                       for an entry of no known directory
//   stored <n>
//   base <n>            only while the run of its program is in progress
//   packfrom <n>        only between a purge's BeginPack and ResolvePack, and with base
//   logsize <n>
//   loghash <16 hex digits>
//   file <dev>:<ino>    the log's file, decimal; only when known
//   end <16 hex digits>
// The second format ("TALLIMAR UPDATE JOURNAL 2") is the same without the dir and file lines: its
// entries are taken as those of the log directory the settings name when it is read, as the
// program that wrote it knew only one. The first format (one entry without a program,
// "TALLIMAR UPDATE JOURNAL 1") is read as the entry of the program chosen when it is read; read
// by a purge, which chooses none, it becomes the entry "log *", which the next Update in that
// directory takes as its program's.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "store/update_ledger.h"

namespace tallimar {

// A 64-bit hash of a file's bytes fed block by block, with the hash of its first `prefix` bytes
// kept on the way: what it takes to tell whether a log begins with the bytes an entry knows,
// while the log is read once.
class LogHasher {
 public:
  // `kind` 0: the hash of this format; 1: the byte-wise FNV-1a hash of the first format.
  explicit LogHasher(std::optional<uint64_t> prefix = std::nullopt, int kind = 0);
  void Feed(std::string_view bytes);
  uint64_t size() const { return size_; }
  uint64_t Hash() const;  // of every byte fed
  // The hash of the first `prefix` bytes; nullopt when fewer were fed or no prefix was asked.
  std::optional<uint64_t> PrefixHash() const { return prefix_hash_; }

 private:
  void Take(const unsigned char* p, size_t n);
  uint64_t Finish(uint64_t state, const unsigned char* tail, size_t tail_size, uint64_t size) const;

  int kind_;
  std::optional<uint64_t> prefix_;
  std::optional<uint64_t> prefix_hash_;
  uint64_t size_ = 0;
  uint64_t state_;
  unsigned char tail_[8] = {};  // bytes fed that make no whole word yet
  size_t tail_size_ = 0;
};

// The whole hash of `bytes` (the journal's own check line, tests).
uint64_t HashBytes(std::string_view bytes);

// A file as the file system knows it, whatever its name.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
};

// One log: a program's log in one directory.
struct LogEntry {
  std::string log;  // the log's file name, which names the program: "TM.USE"
  uint64_t stored = 0;
  std::optional<uint64_t> base;       // the record count when the run in progress began
  std::optional<uint64_t> pack_from;  // the record count before a pack in progress
  uint64_t log_size = 0;
  uint64_t log_hash = 0;
  int hash_kind = 0;  // LogHasher's kind of log_hash: 1 for an entry of the first format
  std::string dir;    // the log directory, resolved
  std::optional<FileId> file;  // the log's file when the entry was last saved by a run

  // How many transfers of the entry's log are stored, with the table at `record_count`.
  uint64_t Stored(uint64_t record_count) const {
    return stored + (base && record_count > *base ? record_count - *base : 0);
  }
  // Whether a log whose first bytes `read` hashed as this entry asked (LogHasher made with
  // log_size and hash_kind) is this entry's log.
  bool Matches(const LogHasher& read) const;
};

struct UpdateJournal {
  static constexpr const char* kFileName = kJournalFile;
  // The log of the entry of a first-format journal read by a purge: not known yet.
  static constexpr const char* kUnassignedLog = "*";

  std::vector<LogEntry> entries;

  enum class LoadResult {
    kNone,     // no journal file
    kLoaded,   // *journal holds it
    kDamaged,  // a file that is no whole journal, or cannot be read
  };
  // Reads the journal at `path`. An entry of the first format is taken as `first_format_log`'s;
  // an entry of the first or second format as one of the directory `legacy_dir`.
  static LoadResult Load(const std::string& path, UpdateJournal* journal,
                         std::string_view first_format_log, std::string_view legacy_dir = {});
  // Replaces `path` atomically (new file, sync, rename, sync of the directory); a journal
  // without entries removes the file instead. False with errno set when it could not.
  bool Save(const std::string& path) const;
  // Save, where the run must not go on unprotected: a journal that cannot be written (a full
  // disk) is a write error of the record store, which ends the program before anything more is
  // stored or removed.
  void SaveOrFail(const std::string& path, FailureDispatch& failures,
                  SourceLocation where = SourceLocation::current()) const {
    if (!Save(path)) {
      const int err = errno;  // as Save left it
      failures.ReportDb(failures.WriteError(kFileName, err), where);
    }
  }
  // The bytes Save writes.
  std::string Format() const;

  LogEntry* Find(std::string_view log, std::string_view dir);
  void Erase(std::string_view log, std::string_view dir);

  // Settles every entry with the table at `record_count` records, nothing having been appended
  // since the journal was saved: a pack begun is resolved, and every active entry takes what it
  // counts into `stored` and is active no more.
  void Settle(uint64_t record_count);
  // A pack of a table of `record_count` records is about to start. True when an entry is
  // active, which the pack concerns (the journal then changed).
  bool BeginPack(uint64_t record_count);
  // The table has `record_count` records now and nothing was appended since BeginPack: settles
  // a pack that was begun, whether it took place or not. True when the journal changed.
  bool ResolvePack(uint64_t record_count);
};

}  // namespace tallimar
