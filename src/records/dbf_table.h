// DBF table files: the header reader and writer, and one table opened for exclusive use.
//
// Layout written (DBF, version 03h without a memo file, which standard DBF tools read):
//   0      version 03h
//   1-3    date of the last change: year - 1900, month, day
//   4-7    record count, little endian
//   8-9    header length = 32 + 32 * fields + 1
//   10-11  record length = 1 + the widths of the fields
//   29     language driver 01h: code page 437
//   32...  one 32-byte descriptor per field: name (11 bytes, NUL-filled), type, 4 zero bytes,
//          width, decimals, 14 zero bytes
//   then   0Dh, the records (a deletion byte, " " or "*", then the fields side by side), 1Ah.
// The reader also takes the headers of the related versions (83h, 8Bh, F5h, 30h...) and
// character fields wider than 255 (width = length byte + 256 * decimals byte).
//
// The group mark. A commit that appends records writes, before the first of them reaches the
// file, a mark into the header's reserved bytes 16-27 that names them; the write that puts the
// new count into the header marks them committed, and once the sync has put them on the disk
// they are marked synced:
//   16-19  the record count before the group (little endian)
//   20-23  the record count after it
//   24-26  "TGM"
//   27     'A' while the group is being appended (the header still counts the records before
//          it), 'C' once the header counts it, 'S' once it is on the disk
// It is how the opener tells the program's own commit cut short from a table damaged by
// something else (see DbfTable::Open). Tools that read DBF files pass reserved bytes over.
// The 'S' is written after the sync and reaches the disk with the next one: the next group's
// (which writes its own mark over it) or the sync of a table left at rest (SyncAtRest, when it
// is closed or renamed into place). Whatever the program's own writes leave, the table opens
// the same with 'C' or 'S' there; the 'S' only makes a file that something else cut short
// afterwards a damaged table rather than a commit cut short.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallimar {

struct DbfField {
  std::string name;  // as stored: up to 11 bytes (tools write at most 10 and a NUL)
  char type = 'C';   // C character, D date, N numeric, L logical, F float; others read raw
  uint16_t width = 0;
  uint8_t decimals = 0;
  uint32_t offset = 0;  // position in the record image (the deletion byte is at 0)
};

// The group mark of the header's reserved bytes: the last group of appended records.
struct DbfGroupMark {
  enum class State : char { kAppending = 'A', kCommitted = 'C', kSynced = 'S' };
  uint32_t from = 0;  // the record count before the group
  uint32_t to = 0;    // the record count after it
  State state = State::kAppending;
  bool operator==(const DbfGroupMark&) const = default;
};

struct DbfHeader {
  uint8_t version = 0x03;
  int year = 0, month = 0, day = 0;  // date of the last change
  uint32_t record_count = 0;
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  uint8_t language_driver = 0x01;
  std::optional<DbfGroupMark> group;  // none when bytes 16-27 hold no mark
  std::vector<DbfField> fields;
};

// The 12 bytes of a group mark, as they stand at offset 16 of the header.
std::string EncodeDbfGroupMark(const DbfGroupMark& mark);

// Reads a header from the first bytes of a table file (at least its header length). Gives
// nullopt and a reason in *error for anything that is not a usable DBF header.
std::optional<DbfHeader> ParseDbfHeader(std::string_view bytes, std::string* error = nullptr);

// The header bytes, 0Dh included, for the fields with offsets and lengths worked out, the
// record count and date from `header`. Field widths must be 1 to 255 (254 for the sake of the
// widest readers is the caller's choice).
std::string EncodeDbfHeader(const DbfHeader& header);

// A header for these fields (offsets and lengths filled in), dated today, with no records.
DbfHeader MakeDbfHeader(const std::vector<DbfField>& fields);

// The index of the field with this name, compared without regard to case; -1 when none.
int FindDbfField(const std::vector<DbfField>& fields, std::string_view name);

// What a table holds, which decides how much the opener takes and what a sync costs.
enum class DbfUse {
  // The table is the truth (the transfer table): a file that does not fit its header is
  // refused, and Sync puts it on the disk.
  kLasting,
  // The table holds nothing that is not elsewhere as well (the staging table, loaded from the
  // log afresh by every run): a whole header is enough to open it, its count taken as far as
  // the file holds records, and Sync only writes, since a table torn by a power failure is
  // emptied by its next user anyway.
  kScratch,
};

// One table file, open for reading and writing and locked against every other opener.
//
// Writes are buffered: records written or appended next to each other gather in one buffer
// that goes to the file in large writes. Flush puts every pending record, the end-of-file
// byte and the header (count and date) into the file, in that order; Sync does that and then
// syncs the file's data, so after Sync the file on disk holds exactly the table. Reads see
// pending writes.
//
// A commit of appended records, as Flush writes it: the group mark 'A' (crash point "append
// marked"), the records and the end-of-file byte ("records written"), then in one write the
// date, the new count and the mark 'C' ("header written"); Sync then syncs and marks the group
// 'S'. However the process is stopped in between, the file opens as the table before the
// commit or, once the header is written, with the commit made; after a power failure before
// the sync, which may keep any subset of the 512-byte blocks those writes touched and the
// file's old or new length, as the table before the commit or with the commit when every record
// of it is whole.
//
// The first write to a table whose file is not that of a table at rest (bytes past the records
// taken, a count other than theirs, a mark 'A' or none, or one naming another group: what a
// commit cut short leaves) first sets the file right with a sync of its own: the file cut to
// those records and the end-of-file byte, the header counting them with the mark of a group that
// ends there as on the disk. Only then does the next group's mark 'A' name every record the file
// may hold past the count, and no record of the group cut short can be taken for one of it.
class DbfTable {
 public:
  ~DbfTable();  // flushes (no sync) and releases the lock
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // Opens an existing table. On failure gives null and *err: the errno of the open,
  // EWOULDBLOCK when another opener holds the table, EINVAL when it is not a valid table (with
  // the reason in *detail).
  //
  // A lasting table must hold exactly the records its header counts. The exceptions are the
  // program's own commit cut short, which the group mark proves: records past the count that are
  // the group the mark names while it is 'A' (the process stopped before the header was
  // written); records past the count when the mark names as 'C' or 'S' the group that ends at
  // the count (a power failure before the sync lost the next group's mark 'A' and kept some of
  // its records); and, within the group the mark names as 'C' and not yet 'S' (the header
  // reached the disk, the sync had not been made), a count that the file falls short of or a
  // record that is not whole (its bytes lost with the power and read as zeros: a deletion byte
  // other than " " or "*", or a NUL byte). The table then opens as it was before that commit,
  // and the file is left as it is until the first write sets it right (see above). Any other difference,
  // records past the count above all, is a damaged table (another program, a copy made in part):
  // refused, and nothing is written. Bytes after the last counted record that make no whole record
  // (an end-of-file byte, the start of a record cut short) are no records and are dropped at the
  // first write.
  //
  // A scratch table opens with any records the file holds whole up to its header's count.
  static std::unique_ptr<DbfTable> Open(const std::string& path, int* err,
                                        std::string* detail = nullptr,
                                        DbfUse use = DbfUse::kLasting);
  // Creates a new, empty, locked table file at `path`, replacing any file there. Used for
  // temporary files that are renamed into place.
  static std::unique_ptr<DbfTable> CreateLocked(const std::string& path,
                                                const std::vector<DbfField>& fields, int* err);
  // Writes a new empty table with these fields to `path` through a temporary file and a rename,
  // so a file already there is replaced whole or not at all. Refused with EWOULDBLOCK while
  // another opener holds that file.
  static bool Create(const std::string& path, const std::vector<DbfField>& fields, int* err);

  const std::string& path() const { return path_; }
  void set_path(std::string path) { path_ = std::move(path); }
  const std::vector<DbfField>& fields() const { return header_.fields; }
  const DbfHeader& header() const { return header_; }
  uint32_t record_count() const { return count_; }
  uint32_t record_length() const { return header_.record_length; }
  // A record image of blanks: not deleted, every field blank.
  std::string BlankRecord() const { return std::string(header_.record_length, ' '); }

  // Record `recno` (1 to record_count()) into *out. False on a read failure (errno in
  // last_errno()).
  bool Read(uint32_t recno, std::string* out);
  // Records first .. first + n - 1, side by side, into *out (for scans: index builds, packs).
  bool ReadRun(uint32_t first, uint32_t n, std::string* out);
  // Replaces record `recno` (1 to record_count()). False on a write failure.
  bool Write(uint32_t recno, std::string_view image);
  // Adds a record after the last one.
  bool Append(std::string_view image);
  // Adds a blank record after the last one and gives its bytes (record_length() of them) to be
  // filled in, valid until the next call on the table; null on a write failure. Saves a copy
  // when records are made in bulk.
  char* AppendBlank();
  // Takes every record away: the file is cut to its header and the end-of-file byte, with the
  // count 0 written first. Not synced: a scratch table's way of being emptied. A table that is
  // empty and whole already is not written.
  bool Truncate();
  bool Flush();
  bool Sync();
  // Sync, and then the mark 'S' that Sync writes after its sync, with a sync of its own when
  // nothing else did: for a table left as it is (closed, or renamed into place), so that it
  // rests with its last group marked as on the disk, and a file that something else cuts short
  // afterwards is refused rather than taken for a commit cut short by a power failure.
  bool SyncAtRest();
  // The file descriptor, for syncing after a rename of the file.
  int fd() const { return fd_; }
  int last_errno() const { return last_errno_; }

 private:
  DbfTable(int fd, std::string path, DbfHeader header, uint32_t count, uint64_t file_size,
           std::string prefix, DbfUse use);
  bool WritePending();
  // Cuts the file to the records taken at the open, the first time anything is written.
  bool SetFileRight();
  bool MarkAppending(uint32_t last);
  // Writes the record count `count` and the group mark `mark` of the header in one write (the
  // bytes from the count to the mark's end); the header in memory follows.
  bool WriteCountAndMark(uint32_t count, const DbfGroupMark& mark);
  // Writes the date and count_ into the header's bytes 1 to 7 (to `end`, with what prefix_ holds
  // after them) and takes count_ as the count on disk and committed.
  bool WriteCount(size_t end);
  bool Fail(int err);
  size_t Slot(uint32_t recno) const { return (recno * 2654435761u) & (slot_recno_.size() - 1); }

  int fd_;
  std::string path_;
  DbfHeader header_;
  uint32_t count_;          // records in the table, pending appends included
  uint32_t count_on_disk_;  // the count the header in the file holds
  uint32_t committed_;      // the records of the last commit made, appended ones after them
  uint64_t file_size_;
  std::string prefix_;  // the header's first 32 bytes as the file holds them
  DbfUse use_;
  bool header_dirty_ = false;
  bool unsynced_ = false;
  bool set_right_ = false;       // the file is not yet that of a table at rest (see Open)
  bool mark_unsynced_ = false;   // the mark 'S' was written after the last sync
  int last_errno_ = 0;

  // Pending writes: records pending_first_ .. pending_first_ + pending_.size() / length - 1.
  uint32_t pending_first_ = 0;
  std::string pending_;
  // Read cache for scans: records cache_first_ .. cache_first_ + cache_.size() / length - 1.
  uint32_t cache_first_ = 0;
  std::string cache_;
  uint32_t last_read_ = 0;
  // Records read out of order (key order, record numbers), kept in a direct-mapped cache of
  // about 1 MiB, so going back to a page or a board read before costs no read of the file.
  std::vector<uint32_t> slot_recno_;  // 0: empty
  std::string slots_;
};

// Reads a table's records in record order, about kBlockBytes at a time: the one way every scan
// (an index build, an index catching up, a pack, marking every record) goes through a table.
//
//   RecordScan scan(table, first);
//   uint32_t recno;
//   std::string_view image;
//   while (scan.Next(&recno, &image)) { ... }
//   if (scan.failed()) { a read failed ... }
//
// The scan covers records `first` to the last one the table holds when it starts. An image
// (deletion byte first) is valid until the next call of Next. Records may be written while the
// scan runs; later blocks read what was written.
class RecordScan {
 public:
  static constexpr size_t kBlockBytes = 1u << 20;

  explicit RecordScan(DbfTable& table, uint32_t first = 1);

  // The next record; false at the end and after a failed read.
  bool Next(uint32_t* recno, std::string_view* image);
  bool failed() const { return failed_; }
  // Called each time the records of a block have all been visited, before the next block is
  // read (and after the last one), with the number of records visited so far.
  void set_after_block(std::function<void(uint32_t visited)> after_block) {
    after_block_ = std::move(after_block);
  }
  // Records the scan covers.
  uint32_t total() const { return last_ >= first_ ? last_ - first_ + 1 : 0; }

 private:
  DbfTable& table_;
  uint32_t first_, last_;
  uint32_t per_block_;
  uint32_t block_first_;  // record number of the block's first record
  uint32_t block_count_ = 0;
  uint32_t at_ = 0;  // records of the block visited
  bool failed_ = false;
  std::string block_;
  std::function<void(uint32_t)> after_block_;
};

}  // namespace tallimar
