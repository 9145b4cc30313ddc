// The record store: numbered work areas, each with one DBF table under an alias and at most one
// ordered index, and the movements, field access and changes the program makes through them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/failure.h"
#include "disk/files.h"
#include "records/dbf_table.h"

namespace tallimar {

enum class IndexStatus;
struct IndexEntry;
class KeyIndex;

// Work areas 1 to kAreas; one of them is selected and every operation below acts on it.
//
// Positions. A table is positioned on a record or at its end position, whose record number is
// the record count + 1 and whose fields read as blanks. Records marked deleted are hidden from
// every movement (first, last, next, previous, seek). Without an index the order is the
// record order; with one, the key order (equal keys in record order).
//   GoTop, GoBottom: the first / last visible record, both flags clear; with no visible record
//     the end position with both flags set.
//   Goto(n): record n (deleted or not), both flags clear; a number that names no record goes to
//     the end position and sets both flags.
//   Skip(n > 0): n visible records on; past the last one the end position with the end flag
//     set (the beginning flag clear). At the end position it stays there.
//   Skip(n < 0): n visible records back; from the end position the first step goes to the last
//     visible record. When fewer than n precede, the first visible record with the beginning
//     flag set.
//   Seek(text, soft=false): the first visible record whose key begins with the text, Found()
//     true; else the end position. Seek(text, soft=true): the same when there is one; else the
//     first visible record whose key, over the length of the text, is above it (Found() false),
//     or the end position. After a seek the beginning flag is clear.
//
// Changes. Assignments change the current record's image; the image goes to the table (and its
// key to the index) when the position moves or the table is committed or closed. Commit writes
// every open table's records and header count to disk with one fdatasync each (only tables with
// changes), then commits each index transaction that changed a key the index held before,
// without a sync of its own. Keys of appended records alone are committed with the next such
// commit, at every kIndexAppendBatch-th append, and when the index is detached or its table
// closed: an index that lost its newest commits, or never had them, covers fewer records than
// its table and is caught up when it is attached, so a process that ends after a Commit loses
// no record and no order.
//
// Failures go to the dispatch: a file that cannot be opened to ReportOpen (retried while the
// handler says so); an area with no table to ReportDb("database required"); an unknown field
// to ReportUndefined; an index that is not valid or disagrees with its table to
// ReportDb("index file corrupted"); a failed write (a full disk) to ReportDb("write error FILE
// (n)"), FILE being the table or index as the program named it and n the DOS error (39 for a
// full disk), which is also DOSERROR() then.
// Every operation takes the caller's source location (defaulted), which the failure carries as
// its line.
class RecordStore {
 public:
  static constexpr int kAreas = 250;
  // Appended records whose keys an index holds uncommitted at most. An index commit writes the
  // pages its keys changed to the index's journal, so an Update's groups (thousands of
  // transfers a second) leave their keys to one commit every so many, and a process that ends
  // between has at most that many keys to catch up at the next attach (a few tenths of a
  // second).
  static constexpr uint32_t kIndexAppendBatch = 50000;

  RecordStore(FileSystem& files, FailureDispatch& failures);
  ~RecordStore();  // closes every table, committing what is pending
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Selects area 1..kAreas; 0 selects the lowest area that holds no table.
  void Select(int area, SourceLocation where = SourceLocation::current());
  // Selects the area whose table has this alias (case aside); an unknown alias is an
  // undefined name.
  void Select(std::string_view alias, SourceLocation where = SourceLocation::current());
  int selected() const { return selected_; }

  // Opens a DBF table (".DBF" added to a name without extension) for exclusive use in the
  // selected area under `alias` (default: the file's base name, upper case), closing what was
  // open there, and goes to the first record. Each attempt first clears the network-failure
  // flag; a refusal with DOS error 5 (a file another program holds, or one without write
  // access) sets it. A failed open goes to ReportOpen("USE", name, errno) and is tried again
  // while that returns true; false leaves the area empty and Use returns false. A file that is
  // not a valid table is an open failure with EINVAL. `use` says whether the table is the
  // truth or scratch (DbfUse): a scratch table opens torn, and its commits are not synced.
  bool Use(std::string_view file, std::string_view alias = {}, DbfUse use = DbfUse::kLasting,
           SourceLocation where = SourceLocation::current());
  // The errno of the open that the last Use gave up after the handler declined it (EWOULDBLOCK:
  // another program holds the table; EACCES: it may not be written, ...); 0 when that Use opened
  // its table.
  int refused_errno() const { return refused_errno_; }
  void Close(SourceLocation where = SourceLocation::current());
  void CloseAll(SourceLocation where = SourceLocation::current());
  bool IsOpen() const;
  std::string Alias() const;
  const std::vector<DbfField>& Fields(SourceLocation where = SourceLocation::current()) const;
  // Creates a table (".DBF" added to a name without extension) with the fields of the selected
  // one and no records, replacing a file of that name. A failure goes to
  // ReportOpen("COPY STRUCTURE", name, errno), retried while that returns true.
  bool CopyStructure(std::string_view to_file, SourceLocation where = SourceLocation::current());

  void GoTop(SourceLocation where = SourceLocation::current());
  void GoBottom(SourceLocation where = SourceLocation::current());
  void Goto(uint32_t recno, SourceLocation where = SourceLocation::current());
  void Skip(int64_t n = 1, SourceLocation where = SourceLocation::current());
  bool Bof() const;
  bool Eof() const;
  uint32_t RecNo() const;     // count + 1 at the end position; 0 in an area with no table
  uint32_t RecCount() const;  // records in the table, deleted ones included

  // Field names may carry an alias: "MAIN->BBS" reads the table of that area.
  // A field's stored text at full width (blanks at the end position).
  std::string FieldText(std::string_view field,
                        SourceLocation where = SourceLocation::current()) const;
  Date FieldDate(std::string_view field, SourceLocation where = SourceLocation::current()) const;
  double FieldNumber(std::string_view field,
                     SourceLocation where = SourceLocation::current()) const;
  bool FieldLogical(std::string_view field, SourceLocation where = SourceLocation::current()) const;
  // Assigns a character (or numeric, logical) field: cut or blank-filled to the field's width.
  // A date field takes a Date only; the other kind is a type mismatch. Nothing happens at the
  // end position.
  void Replace(std::string_view field, std::string_view text,
               SourceLocation where = SourceLocation::current());
  void Replace(std::string_view field, const char* text,
               SourceLocation where = SourceLocation::current()) {
    Replace(field, std::string_view(text), where);
  }
  void Replace(std::string_view field, Date date, SourceLocation where = SourceLocation::current());

  // Adds a blank record after the last one and goes to it; clears the network-failure flag.
  void Append(SourceLocation where = SourceLocation::current());
  void Delete(SourceLocation where = SourceLocation::current());
  void Recall(SourceLocation where = SourceLocation::current());
  bool Deleted(SourceLocation where = SourceLocation::current()) const;
  // Marks every record of the table deleted (no index order involved).
  void DeleteAll(SourceLocation where = SourceLocation::current());
  // Takes every record of a table without an index away at once: its file is cut to its header
  // (DbfTable::Truncate), not synced. The table is then empty, at its end position.
  void EmptyTable(SourceLocation where = SourceLocation::current());
  // Removes the deleted records, keeping the order of the others, through a new file that is
  // synced and renamed over the table, so a pack cut short leaves the old table whole. An
  // attached index is rebuilt the same way; until it is in place the index file is absent, so
  // the next start builds it again. Goes to the first record.
  void Pack(SourceLocation where = SourceLocation::current()) { PackRemoving({}, where); }
  // The same pack, removing also every record for which `remove` (given the record image, the
  // deletion byte first) is true. No mark is written into the table first, so a pack cut short
  // leaves the table exactly as it was.
  void PackRemoving(const std::function<bool(std::string_view record)>& remove,
                    SourceLocation where = SourceLocation::current());
  void Commit(SourceLocation where = SourceLocation::current());
  // How many records not marked deleted `match` (given the record image, the deletion byte
  // first) is true for: one read of the table's file, front to back. The position stays.
  uint64_t CountVisible(const std::function<bool(std::string_view record)>& match,
                        SourceLocation where = SourceLocation::current());
  // Where a field lies in the selected table's record images (for PackRemoving predicates and
  // RecordImage readers).
  DbfField FieldLayout(std::string_view field,
                       SourceLocation where = SourceLocation::current()) const;
  // The selected area's current record image, deletion byte first, as its fields read (blanks
  // at the end position), without a copy: for scans that read a field of every record without
  // looking the field up each time. Valid until the position moves, a field is assigned or the
  // table closes.
  std::string_view RecordImage(SourceLocation where = SourceLocation::current()) const;

  // Builds an index file (".SIX" added to a name without extension) on the key expression over
  // every record, attaches it as the only index and goes to the first record. A file that
  // cannot be created goes to ReportOpen("INDEX ON", name, errno), retried while that returns
  // true.
  void IndexOn(std::string_view key_expression, std::string_view index_file,
               SourceLocation where = SourceLocation::current());
  // Detaches any index and attaches this one, catching up records the index does not cover
  // yet, and goes to the first record. An empty name only detaches. A missing file goes to
  // ReportOpen("SET INDEX", name, errno), retried while that returns true. With `required_key`
  // the index must have been built on exactly that expression: one built on any other (a file
  // made elsewhere, or a damaged one) is not an index of this table, and is reported as an
  // index file corrupted before anything of it is used, to be built again from the table.
  void SetIndex(std::string_view index_file, std::string_view required_key = {},
                SourceLocation where = SourceLocation::current());
  void ClearIndex(SourceLocation where = SourceLocation::current());
  bool HasIndex() const;
  // The key of the current record by the attached index's expression.
  std::string IndexKey(SourceLocation where = SourceLocation::current()) const;

  void Seek(std::string_view key, bool soft, SourceLocation where = SourceLocation::current());
  bool Found() const;
  // The records before the current one that have its key (by the attached index, as the
  // record stands now), in record order, into *out: one lookup in the index, the position
  // staying and the current record neither written nor settled.
  void EarlierWithSameKey(std::vector<uint32_t>* out,
                          SourceLocation where = SourceLocation::current());
  // Whether one of these records (given by EarlierWithSameKey, say) is visible and the same as
  // the current one by `same` (given both images, deletion bytes first). Each is read as it is
  // now; one whose key is not the current record's is a damaged index. The position stays.
  bool AnyAlike(const std::vector<uint32_t>& recnos,
                const std::function<bool(std::string_view current, std::string_view other)>& same,
                SourceLocation where = SourceLocation::current());

  // Loads a text file into the selected table, one record per line by the line rules, each line
  // into the first character field (other fields blank). Reads in large blocks, appends in
  // bulk, commits once at the end and leaves the table on the last record loaded. False (with a
  // message in *error) when the file cannot be read; records loaded before a read error stay.
  // `on_read`, when given, sees every block of the file's bytes as it is read, in order: all
  // that the loading read of the file, which ends with the block that holds the end mark.
  bool AppendFromText(std::string_view file, std::string* error = nullptr,
                      const std::function<void(std::string_view bytes)>& on_read = {},
                      SourceLocation where = SourceLocation::current());

  // Called now and then while a piece of work goes through a whole table or file (building an
  // index, a pack, loading a text file), with how much of it is done out of how much, in units
  // of the work's own (records and index pairs, bytes of the file): after every block of about
  // 1 MiB or a few thousand pairs. Null: nothing is called.
  void SetProgress(std::function<void(uint64_t done, uint64_t total)> progress) {
    progress_ = std::move(progress);
  }

  // Called at each step of a pack ("copying", "copied", "index built", "index removed",
  // "table replaced", "index replaced"), so a test can stop the process there.
  void SetPackObserver(std::function<void(std::string_view stage)> observer) {
    pack_observer_ = std::move(observer);
  }

 private:
  struct Area;
  // Keeps the outermost caller's location for the failures of one operation.
  class Call {
   public:
    Call(const RecordStore& store, const SourceLocation& where) : store_(store) {
      if (store_.depth_++ == 0) store_.where_ = where;
    }
    ~Call() { --store_.depth_; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    const RecordStore& store_;
  };

  Area& Current() const;                           // the selected area; no table needed
  Area& Required() const;                          // the selected area, which must hold a table
  Area& FieldArea(std::string_view* field) const;  // strips an alias from the field name
  const DbfField& FieldOf(const Area& area, std::string_view field, std::string_view full) const;
  int FindAlias(std::string_view alias) const;

  void CloseArea(Area& area);
  void FlushArea(Area& area, bool defer_appends = false);
  void Settle(Area& area);
  void Load(Area& area, uint32_t recno);
  void SetEnd(Area& area, bool bof);
  void ReadRecord(Area& area, uint32_t recno, std::string* out);
  // A write that failed: "write error FILE (DOS error)" to the failure path, FILE as the
  // program named it.
  [[noreturn]] void WriteFailed(const std::string& file, int err) const;
  // A failed index operation to the failure path: a write that failed (a full disk, a file that
  // may not be written) through WriteFailed, anything else as a damaged index.
  void Check(IndexStatus status, const std::string& index_name, const KeyIndex* index);
  void Check(IndexStatus status, const Area& area);
  bool SeatFrom(Area& area, IndexStatus s, IndexEntry e, bool forward);
  bool StepIndex(Area& area, bool forward);
  bool StepRecord(Area& area, bool forward, uint32_t recno);
  bool FirstVisible(Area& area, bool from_top);
  void Attach(Area& area, const std::string& name, std::string_view required_key = {});

  FileSystem& files_;
  FailureDispatch& failures_;
  std::vector<std::unique_ptr<Area>> areas_;
  int selected_ = 1;
  std::function<void(std::string_view)> pack_observer_;
  std::function<void(uint64_t, uint64_t)> progress_;
  int refused_errno_ = 0;
  mutable SourceLocation where_;
  mutable int depth_ = 0;
};

}  // namespace tallimar
