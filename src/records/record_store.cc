#include "records/record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/ascii_case.h"
#include "disk/crash_point.h"
#include "disk/durable_file.h"
#include "disk/file_ops.h"
#include "records/index_builder.h"
#include "records/key_expression.h"
#include "records/key_index.h"
#include "records/line_loader.h"

namespace tallimar {
namespace {

constexpr const char* kCorrupted = "index file corrupted";
constexpr const char* kReadError = "read error";
constexpr size_t kLogReadBytes = 1u << 20;  // bytes of a log read at once

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Writes the index of a packed table under its temporary name (SortedIndexWriter::TempPath of
// the old index's path): copied from the old index in one walk in key order when that index
// holds exactly the kept records' pairs, else (a stale or damaged index) built from the packed
// table itself, as ReIndex would. `progress` is told how far the index is, in pairs of the old
// index walked (or of the new one written). Returns 0, or the errno of a write that failed;
// *read_failed tells a read of the packed table that failed.
int WritePackedIndex(KeyIndex& old, const KeyExpression& key, DbfTable& packed,
                     const PackNumbering& numbering, const PairFingerprint& kept_pairs,
                     const std::function<void(uint64_t)>& progress, bool* read_failed) {
  int err = 0;
  {
    SortedIndexWriter writer(old.path(), key.length());
    if (writer.Open(&err) != IndexStatus::kOk) return err;
    const IndexStatus s = CopyPackedIndex(old, numbering, kept_pairs, writer, progress);
    if (s == IndexStatus::kOk) {
      return writer.FinishUnrenamed(key.text(), packed.record_count(), &err) == IndexStatus::kOk
                 ? 0
                 : err;
    }
    if (s == IndexStatus::kIoError) return writer.last_errno() != 0 ? writer.last_errno() : EIO;
  }  // the writer goes, and the pairs it was given with it
  KeyIndexBuilder builder(old.path(), key.length());
  if (progress) builder.set_progress(progress);
  RecordScan scan(packed);
  uint32_t recno;
  std::string_view image;
  std::string k;
  while (scan.Next(&recno, &image)) {
    key.Evaluate(image, &k);
    if (!builder.Add(k, recno, &err)) return err != 0 ? err : EIO;
  }
  if (scan.failed()) {
    *read_failed = true;
    return EIO;
  }
  err = 0;
  return builder.FinishUnrenamed(key.text(), packed.record_count(), &err) == IndexStatus::kOk
             ? 0
             : (err != 0 ? err : EIO);
}

}  // namespace

struct RecordStore::Area {
  std::unique_ptr<DbfTable> table;
  std::string name;  // the table's file as the program named it ("FLDWN.SID"), for failures
  std::string alias;
  std::unique_ptr<KeyIndex> index;
  std::string index_name;  // the index's file as the program named it ("FLDWN.SIX")
  std::optional<KeyExpression> key;

  // Position: a record (1..count) or the end position (count + 1).
  uint32_t recno = 0;
  bool bof = true;
  bool eof = true;
  bool found = false;
  std::string record;       // image of the current record; blanks at the end position
  bool dirty = false;       // `record` differs from the table
  bool in_index = false;    // (indexed_key, recno) is in the index
  std::string indexed_key;  // the current record's key as the index holds it
  std::string scratch;
  std::string scratch_key;
  std::string alike_key;  // the current record's key, for EarlierWithSameKey and AnyAlike
  // Changes in the index's open transaction since its last commit: keys of appended records,
  // and whether any key the index held before was changed.
  uint32_t index_appends = 0;
  bool index_rewritten = false;

  uint32_t count() const { return table->record_count(); }
  bool at_end() const { return recno > count(); }
};

RecordStore::RecordStore(FileSystem& files, FailureDispatch& failures)
    : files_(files), failures_(failures) {
  areas_.reserve(kAreas);
  for (int i = 0; i < kAreas; ++i) areas_.push_back(std::make_unique<Area>());
}

RecordStore::~RecordStore() {
  for (auto& area : areas_) {
    try {
      CloseArea(*area);
    } catch (...) {
      // Ending the program after a failure: close what is left without reporting again.
      area->index.reset();
      area->table.reset();
    }
  }
}

RecordStore::Area& RecordStore::Current() const { return *areas_[selected_ - 1]; }

RecordStore::Area& RecordStore::Required() const {
  Area& a = Current();
  if (!a.table) failures_.ReportDb("database required", where_);
  return a;
}

int RecordStore::FindAlias(std::string_view alias) const {
  std::string wanted = AsciiUpper(alias);
  for (int i = 0; i < kAreas; ++i) {
    if (areas_[i]->table && areas_[i]->alias == wanted) return i + 1;
  }
  return 0;
}

RecordStore::Area& RecordStore::FieldArea(std::string_view* field) const {
  size_t arrow = field->find("->");
  if (arrow == std::string_view::npos) return Required();
  int area = FindAlias(field->substr(0, arrow));
  if (area == 0) failures_.ReportUndefined(std::string(*field), where_);
  *field = field->substr(arrow + 2);
  return *areas_[area - 1];
}

const DbfField& RecordStore::FieldOf(const Area& area, std::string_view field,
                                     std::string_view full) const {
  int index = FindDbfField(area.table->fields(), field);
  if (index < 0) failures_.ReportUndefined(std::string(full), where_);
  return area.table->fields()[static_cast<size_t>(index)];
}

void RecordStore::Select(int area, SourceLocation where) {
  Call call(*this, where);
  if (area == 0) {
    for (int i = 0; i < kAreas; ++i) {
      if (!areas_[i]->table) {
        selected_ = i + 1;
        return;
      }
    }
    failures_.ReportMisc("no free work area", "SELECT", where_);
  }
  if (area < 0 || area > kAreas) failures_.ReportMisc("work area out of range", "SELECT", where_);
  selected_ = area;
}

void RecordStore::Select(std::string_view alias, SourceLocation where) {
  Call call(*this, where);
  int area = FindAlias(alias);
  if (area == 0) failures_.ReportUndefined(std::string(alias), where_);
  selected_ = area;
}

void RecordStore::WriteFailed(const std::string& file, int err) const {
  failures_.ReportDb(failures_.WriteError(file, err), where_);
}

void RecordStore::Check(IndexStatus status, const std::string& index_name, const KeyIndex* index) {
  switch (status) {
    case IndexStatus::kOk:
    case IndexStatus::kEnd:
      return;
    case IndexStatus::kIoError:
    case IndexStatus::kCannotOpen:  // the file may not be written (read-only): not damaged
      WriteFailed(index_name, index != nullptr && index->last_errno() != 0
                                  ? index->last_errno()
                                  : (status == IndexStatus::kIoError ? EIO : EACCES));
    default:
      failures_.ReportDb(kCorrupted, where_);
  }
}

void RecordStore::Check(IndexStatus status, const Area& area) {
  Check(status, area.index_name, area.index.get());
}

void RecordStore::ReadRecord(Area& area, uint32_t recno, std::string* out) {
  if (!area.table->Read(recno, out)) failures_.ReportDb(kReadError, where_);
}

void RecordStore::Load(Area& area, uint32_t recno) {
  ReadRecord(area, recno, &area.record);
  area.recno = recno;
  area.dirty = false;
  area.bof = area.eof = false;
  if (area.index) {
    area.key->Evaluate(area.record, &area.indexed_key);
    area.in_index = true;
  }
}

void RecordStore::SetEnd(Area& area, bool bof) {
  area.recno = area.count() + 1;
  area.record = area.table->BlankRecord();
  area.dirty = false;
  area.in_index = false;
  area.eof = true;
  area.bof = bof;
}

void RecordStore::Settle(Area& area) {
  if (!area.table || area.at_end()) return;
  const bool changed = area.dirty;
  if (changed) {
    if (!area.table->Write(area.recno, area.record)) {
      WriteFailed(area.name, area.table->last_errno());
    }
    area.dirty = false;
  }
  if (!area.index) return;
  // A record the index holds and nothing has changed keeps the key it was read with.
  if (area.in_index && !changed) return;
  std::string& key = area.scratch_key;
  area.key->Evaluate(area.record, &key);
  if (!area.in_index) {
    Check(area.index->Insert(key, area.recno), area);
    ++area.index_appends;
  } else if (key != area.indexed_key) {
    Check(area.index->Remove(area.indexed_key, area.recno), area);
    Check(area.index->Insert(key, area.recno), area);
    area.index_rewritten = true;
  }
  area.indexed_key.swap(key);
  area.in_index = true;
}

// Seats the area on the first visible record from the pair `e` on (the result `s` of an index
// lookup), walking in the given direction past deleted records. Every pair met is checked
// against its record, so a stale index is reported instead of giving a wrong order.
bool RecordStore::SeatFrom(Area& area, IndexStatus s, IndexEntry e, bool forward) {
  while (true) {
    if (s == IndexStatus::kEnd) return false;
    Check(s, area);
    if (e.recno > area.count()) failures_.ReportDb(kCorrupted, where_);
    ReadRecord(area, e.recno, &area.scratch);
    area.key->Evaluate(area.scratch, &area.scratch_key);
    if (area.scratch_key != e.key) failures_.ReportDb(kCorrupted, where_);
    if (area.scratch[0] != '*') {
      area.record.swap(area.scratch);
      area.recno = e.recno;
      area.indexed_key = std::move(e.key);
      area.in_index = true;
      area.dirty = false;
      return true;
    }
    IndexEntry from = std::move(e);
    s = forward ? area.index->Next(from, &e) : area.index->Prev(from, &e);
  }
}

// The next (or previous) visible record in key order from the current pair.
bool RecordStore::StepIndex(Area& area, bool forward) {
  IndexEntry e;
  IndexStatus s = forward ? area.index->Next(area.indexed_key, area.recno, &e)
                          : area.index->Prev(IndexEntry{area.indexed_key, area.recno}, &e);
  return SeatFrom(area, s, std::move(e), forward);
}

bool RecordStore::StepRecord(Area& area, bool forward, uint32_t r) {
  const uint32_t count = area.count();
  while (r >= 1 && r <= count) {
    ReadRecord(area, r, &area.scratch);
    if (area.scratch[0] != '*') {
      area.record.swap(area.scratch);
      area.recno = r;
      area.dirty = false;
      area.in_index = false;
      if (area.index) {
        area.key->Evaluate(area.record, &area.indexed_key);
        area.in_index = true;
      }
      return true;
    }
    r = forward ? r + 1 : r - 1;
  }
  return false;
}

// Seats the area on the first (from_top) or last visible record.
bool RecordStore::FirstVisible(Area& area, bool from_top) {
  if (!area.index) return StepRecord(area, from_top, from_top ? 1 : area.count());
  IndexEntry e;
  IndexStatus s = from_top ? area.index->First(&e) : area.index->Last(&e);
  return SeatFrom(area, s, std::move(e), from_top);
}

void RecordStore::GoTop(SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  Settle(a);
  a.found = false;
  if (FirstVisible(a, true)) {
    a.bof = a.eof = false;
  } else {
    SetEnd(a, true);
  }
}

void RecordStore::GoBottom(SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  Settle(a);
  a.found = false;
  if (FirstVisible(a, false)) {
    a.bof = a.eof = false;
  } else {
    SetEnd(a, true);
  }
}

void RecordStore::Goto(uint32_t recno, SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  Settle(a);
  a.found = false;
  if (recno >= 1 && recno <= a.count()) {
    Load(a, recno);
  } else {
    SetEnd(a, true);
  }
}

void RecordStore::Skip(int64_t n, SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  Settle(a);
  a.found = false;
  if (n == 0) return;
  auto step = [&](bool forward) {
    if (a.index) return StepIndex(a, forward);
    return StepRecord(a, forward, forward ? a.recno + 1 : a.recno - 1);
  };
  if (n > 0) {
    if (a.at_end()) {
      a.eof = true;
      a.bof = false;
      return;
    }
    for (int64_t i = 0; i < n; ++i) {
      if (!step(true)) {
        SetEnd(a, false);
        return;
      }
    }
    a.bof = a.eof = false;
    return;
  }
  int64_t steps = -n;
  if (a.at_end()) {
    if (!FirstVisible(a, false)) {
      SetEnd(a, true);
      return;
    }
    --steps;
  }
  for (int64_t i = 0; i < steps; ++i) {
    if (!step(false)) {
      // Fewer than n precede: the first visible record, with the beginning flag.
      if (FirstVisible(a, true)) {
        a.bof = true;
        a.eof = false;
      } else {
        SetEnd(a, true);
      }
      return;
    }
  }
  a.bof = a.eof = false;
}

bool RecordStore::Bof() const {
  const Area& a = Current();
  return a.table ? a.bof : true;
}

bool RecordStore::Eof() const {
  const Area& a = Current();
  return a.table ? a.eof : true;
}

uint32_t RecordStore::RecNo() const {
  const Area& a = Current();
  return a.table ? a.recno : 0;
}

uint32_t RecordStore::RecCount() const {
  const Area& a = Current();
  return a.table ? a.count() : 0;
}

bool RecordStore::Found() const {
  const Area& a = Current();
  return a.table && a.found;
}

std::string RecordStore::FieldText(std::string_view field, SourceLocation where) const {
  Call call(*this, where);
  std::string_view name = field;
  Area& a = FieldArea(&name);
  const DbfField& f = FieldOf(a, name, field);
  return a.record.substr(f.offset, f.width);
}

Date RecordStore::FieldDate(std::string_view field, SourceLocation where) const {
  Call call(*this, where);
  return Date::FromDtos(FieldText(field));
}

double RecordStore::FieldNumber(std::string_view field, SourceLocation where) const {
  Call call(*this, where);
  std::string text = FieldText(field);
  return std::strtod(text.c_str(), nullptr);
}

bool RecordStore::FieldLogical(std::string_view field, SourceLocation where) const {
  Call call(*this, where);
  std::string text = FieldText(field);
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  char c = text[at];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

void RecordStore::Replace(std::string_view field, std::string_view text, SourceLocation where) {
  Call call(*this, where);
  std::string_view name = field;
  Area& a = FieldArea(&name);
  const DbfField& f = FieldOf(a, name, field);
  if (f.type == 'D') failures_.ReportMisc("type mismatch", "REPLACE", where_);
  if (a.at_end()) return;
  size_t n = std::min<size_t>(text.size(), f.width);
  std::memcpy(&a.record[f.offset], text.data(), n);
  std::memset(&a.record[f.offset + n], ' ', f.width - n);
  a.dirty = true;
}

void RecordStore::Replace(std::string_view field, Date date, SourceLocation where) {
  Call call(*this, where);
  std::string_view name = field;
  Area& a = FieldArea(&name);
  const DbfField& f = FieldOf(a, name, field);
  if (f.type != 'D') failures_.ReportMisc("type mismatch", "REPLACE", where_);
  if (a.at_end()) return;
  std::string text = date.Dtos();
  text.resize(f.width, ' ');
  std::memcpy(&a.record[f.offset], text.data(), f.width);
  a.dirty = true;
}

void RecordStore::Append(SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  Settle(a);
  failures_.set_net_error(false);
  std::string blank = a.table->BlankRecord();
  if (!a.table->Append(blank)) WriteFailed(a.name, a.table->last_errno());
  a.recno = a.count();
  a.record = std::move(blank);
  a.dirty = false;
  a.in_index = false;
  a.bof = a.eof = a.found = false;
}

void RecordStore::Delete(SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  if (a.at_end()) return;
  a.record[0] = '*';
  a.dirty = true;
}

void RecordStore::Recall(SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  if (a.at_end()) return;
  a.record[0] = ' ';
  a.dirty = true;
}

bool RecordStore::Deleted(SourceLocation where) const {
  Call call(*this, where);
  const Area& a = Required();
  return !a.at_end() && a.record[0] == '*';
}

void RecordStore::DeleteAll(SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  Settle(a);
  RecordScan scan(*a.table);
  uint32_t recno;
  std::string_view image;
  std::string marked;
  while (scan.Next(&recno, &image)) {
    if (image[0] == '*') continue;
    marked.assign(image);
    marked[0] = '*';
    if (!a.table->Write(recno, marked)) WriteFailed(a.name, a.table->last_errno());
  }
  if (scan.failed()) failures_.ReportDb(kReadError, where_);
  if (!a.at_end()) a.record[0] = '*';
}

uint64_t RecordStore::CountVisible(const std::function<bool(std::string_view record)>& match,
                                   SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  Settle(a);
  RecordScan scan(*a.table);
  uint32_t recno;
  std::string_view image;
  uint64_t count = 0;
  while (scan.Next(&recno, &image)) {
    if (image[0] != '*' && match(image)) ++count;
  }
  if (scan.failed()) failures_.ReportDb(kReadError, where_);
  return count;
}

void RecordStore::EmptyTable(SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  if (a.index) failures_.ReportDb("index not allowed", where_);
  if (!a.table->Truncate()) WriteFailed(a.name, a.table->last_errno());
  SetEnd(a, true);
  a.found = false;
}

void RecordStore::FlushArea(Area& area, bool defer_appends) {
  if (!area.table) return;
  Settle(area);
  // A commit syncs the table once; a table left as it is (closed, packed) is settled, its
  // group mark's last state on the disk too.
  if (!(defer_appends ? area.table->Sync() : area.table->SyncAtRest())) {
    WriteFailed(area.name, area.table->last_errno());
  }
  CrashPoint("table synced");
  if (!area.index) return;
  // Keys of appended records are in the table's file already, which the index catches up from
  // when it is attached; committing them one by one would write the index's journal at every
  // append, and those writes make the table's sync dearer.
  if (defer_appends && !area.index_rewritten && area.index_appends < kIndexAppendBatch) return;
  Check(area.index->SetCovered(area.count()), area);
  Check(area.index->Commit(), area);
  CrashPoint("index committed");
  area.index_appends = 0;
  area.index_rewritten = false;
}

void RecordStore::Commit(SourceLocation where) {
  Call call(*this, where);
  for (auto& area : areas_) FlushArea(*area, /*defer_appends=*/true);
}

void RecordStore::CloseArea(Area& area) {
  if (!area.table) return;
  FlushArea(area);
  area.index.reset();
  area.key.reset();
  area.table.reset();
  area.name.clear();
  area.index_name.clear();
  area.alias.clear();
  area.recno = 0;
  area.bof = area.eof = true;
  area.found = area.dirty = area.in_index = false;
  area.record.clear();
}

void RecordStore::Close(SourceLocation where) {
  Call call(*this, where);
  CloseArea(Current());
}

void RecordStore::CloseAll(SourceLocation where) {
  Call call(*this, where);
  for (auto& area : areas_) CloseArea(*area);
}

bool RecordStore::IsOpen() const { return Current().table != nullptr; }

std::string RecordStore::Alias() const { return Current().alias; }

const std::vector<DbfField>& RecordStore::Fields(SourceLocation where) const {
  Call call(*this, where);
  return Required().table->fields();
}

bool RecordStore::Use(std::string_view file, std::string_view alias, DbfUse use,
                      SourceLocation where) {
  Call call(*this, where);
  Area& a = Current();
  CloseArea(a);
  std::string name = WithDefaultExtension(file, ".DBF");
  refused_errno_ = 0;
  while (true) {
    failures_.set_net_error(false);
    int err = 0;
    const std::string path = files_.Resolve(name);
    std::unique_ptr<DbfTable> table = DbfTable::Open(path, &err, nullptr, use);
    if (table) {
      a.table = std::move(table);
      a.name = name;
      break;
    }
    err = OpenError(path, err);
    if (DosErrorFromErrno(err) == 5) failures_.set_net_error(true);
    if (!failures_.ReportOpen("USE", name, err, where_)) {
      refused_errno_ = err;
      return false;
    }
  }
  a.alias = alias.empty() ? BaseName(name) : AsciiUpper(alias);
  GoTop();
  return true;
}

bool RecordStore::CopyStructure(std::string_view to_file, SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  std::string name = WithDefaultExtension(to_file, ".DBF");
  while (true) {
    int err = 0;
    const std::string path = files_.Resolve(name);
    if (DbfTable::Create(path, a.table->fields(), &err)) return true;
    if (!failures_.ReportOpen("COPY STRUCTURE", name, OpenError(path, err), where_)) return false;
  }
}

bool RecordStore::HasIndex() const { return Current().index != nullptr; }

std::string RecordStore::IndexKey(SourceLocation where) const {
  Call call(*this, where);
  const Area& a = Required();
  if (!a.index) return {};
  return a.key->Evaluate(a.record);
}

void RecordStore::Attach(Area& area, const std::string& name, std::string_view required_key) {
  std::unique_ptr<KeyIndex> index;
  while (true) {
    int err = 0;
    const std::string path = files_.Resolve(name);
    IndexStatus s = KeyIndex::Open(path, &index, &err);
    if (s == IndexStatus::kOk) break;
    if (s != IndexStatus::kCannotOpen) failures_.ReportDb(kCorrupted, where_);
    if (!failures_.ReportOpen("SET INDEX", name, OpenError(path, err), where_)) return;
  }
  // The expression the file names is compared before it is compiled, so nothing of a foreign
  // index is used, not even to catch it up.
  if (!required_key.empty() && index->expression() != required_key) {
    failures_.ReportDb(kCorrupted, where_);
  }
  std::optional<KeyExpression> key =
      KeyExpression::Compile(index->expression(), area.table->fields());
  const uint32_t count = area.count();
  if (!key || key->length() == 0 || index->covered() > count)
    failures_.ReportDb(kCorrupted, where_);
  // Spot checks that cost the same at any size: the first and the last record covered are
  // where the table says. Each later move checks the pairs it meets.
  for (uint32_t r : {uint32_t{1}, index->covered()}) {
    if (r == 0 || r > index->covered()) continue;
    ReadRecord(area, r, &area.scratch);
    IndexStatus s = index->Contains(key->Evaluate(area.scratch), r);
    if (s != IndexStatus::kOk) failures_.ReportDb(kCorrupted, where_);
  }
  // Records appended after the index's last commit (a commit cut short between the table and
  // the index) are added now.
  if (index->covered() < count) {
    RecordScan scan(*area.table, index->covered() + 1);
    uint32_t recno;
    std::string_view image;
    while (scan.Next(&recno, &image)) {
      Check(index->Insert(key->Evaluate(image), recno), name, index.get());
    }
    if (scan.failed()) failures_.ReportDb(kReadError, where_);
    // The index may only cover records that are on disk: a previous session may have ended
    // before its last commit reached the disk.
    if (const int err = DataSyncFd(area.table->fd()); err != 0) WriteFailed(area.name, err);
    Check(index->SetCovered(count), name, index.get());
    Check(index->Commit(), name, index.get());
  }
  area.index = std::move(index);
  area.index_name = name;
  area.index_appends = 0;
  area.index_rewritten = false;
  area.key = std::move(key);
  if (!area.at_end()) {
    area.key->Evaluate(area.record, &area.indexed_key);
    area.in_index = true;
  }
}

void RecordStore::IndexOn(std::string_view key_expression, std::string_view index_file,
                          SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  KeyExpression::Error error;
  std::string undefined;
  std::optional<KeyExpression> key =
      KeyExpression::Compile(key_expression, a.table->fields(), &error, &undefined);
  if (!key) {
    EvaluationScope evaluating(failures_, Evaluating::kIndexKey);
    if (error == KeyExpression::Error::kUndefinedField) {
      failures_.ReportUndefined(undefined, where_);
    }
    if (error == KeyExpression::Error::kTypeMismatch) {
      failures_.ReportMisc("type mismatch", "INDEX ON", where_);
    }
    failures_.ReportMisc("expression error", "INDEX ON", where_);
  }
  if (key->length() == 0) failures_.ReportDb("zero length index key", where_);
  FlushArea(a);
  a.index.reset();
  a.key.reset();
  std::string name = WithDefaultExtension(index_file, ".SIX");
  while (true) {
    std::string path = files_.Resolve(name);
    // The index takes the place of a file of its name, never of anything else (a directory, a
    // FIFO, a symbolic link that leads nowhere): that is an open failure of the index.
    if (const int e = CheckOwnFileName(path); e != 0) {
      if (!failures_.ReportOpen("INDEX ON", name, OpenError(path, e), where_)) {
        GoTop();
        return;
      }
      continue;
    }
    KeyIndexBuilder builder(path, key->length());
    const uint32_t count = a.count();
    // Half the work is reading the table, half writing the index.
    const uint64_t total = uint64_t{count} * 2;
    RecordScan scan(*a.table);
    if (progress_) {
      scan.set_after_block([this, total](uint32_t read) { progress_(read, total); });
      builder.set_progress(
          [this, total, count](uint64_t written) { progress_(count + written, total); });
    }
    uint32_t recno;
    std::string_view image;
    std::string k;
    int err = 0;
    bool added = true;
    while (added && scan.Next(&recno, &image)) {
      key->Evaluate(image, &k);
      added = builder.Add(k, recno, &err);
    }
    if (scan.failed()) failures_.ReportDb(kReadError, where_);
    if (added && builder.Finish(key->text(), count, &err) == IndexStatus::kOk) break;
    if (!failures_.ReportOpen("INDEX ON", name, OpenError(path, err), where_)) {
      GoTop();
      return;
    }
  }
  Attach(a, name);
  GoTop();
}

void RecordStore::SetIndex(std::string_view index_file, std::string_view required_key,
                           SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  FlushArea(a);
  a.index.reset();
  a.key.reset();
  a.in_index = false;
  if (index_file.empty()) return;
  Attach(a, WithDefaultExtension(index_file, ".SIX"), required_key);
  GoTop();
}

void RecordStore::ClearIndex(SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  FlushArea(a);
  a.index.reset();
  a.key.reset();
  a.in_index = false;
}

void RecordStore::Seek(std::string_view key, bool soft, SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  if (!a.index) failures_.ReportDb("index required", where_);
  Settle(a);
  a.found = false;
  IndexEntry e;
  IndexStatus s = a.index->SeekAtLeast(key, &e);
  bool seated = SeatFrom(a, s, std::move(e), true);
  if (seated && StartsWith(a.indexed_key, key)) {
    a.found = true;
  } else if (!(seated && soft)) {
    SetEnd(a, false);
    return;
  }
  a.bof = a.eof = false;
}

void RecordStore::EarlierWithSameKey(std::vector<uint32_t>* out, SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  if (!a.index) failures_.ReportDb("index required", where_);
  out->clear();
  if (a.at_end()) return;
  a.key->Evaluate(a.record, &a.alike_key);
  Check(a.index->EqualBefore(a.alike_key, a.recno, out), a);
}

bool RecordStore::AnyAlike(
    const std::vector<uint32_t>& recnos,
    const std::function<bool(std::string_view current, std::string_view other)>& same,
    SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  if (!a.index) failures_.ReportDb("index required", where_);
  if (a.at_end() || recnos.empty()) return false;
  a.key->Evaluate(a.record, &a.alike_key);
  for (const uint32_t r : recnos) {
    if (r < 1 || r > a.count()) failures_.ReportDb(kCorrupted, where_);
    ReadRecord(a, r, &a.scratch);
    a.key->Evaluate(a.scratch, &a.scratch_key);
    if (a.scratch_key != a.alike_key) failures_.ReportDb(kCorrupted, where_);
    if (a.scratch[0] != '*' && same(a.record, a.scratch)) return true;
  }
  return false;
}

bool RecordStore::AppendFromText(std::string_view file, std::string* error,
                                 const std::function<void(std::string_view bytes)>& on_read,
                                 SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  Settle(a);
  const std::vector<DbfField>& fields = a.table->fields();
  auto field =
      std::find_if(fields.begin(), fields.end(), [](const DbfField& f) { return f.type == 'C'; });
  if (field == fields.end()) {
    if (error != nullptr) *error = "the table has no character field";
    return false;
  }
  std::string name(file);
  const std::string path = files_.Resolve(name);
  int fd;
  std::string kind;  // what stands there when it is no regular file
  while ((fd = OpenRegularFileForReading(path, &kind)) < 0) {
    if (!kind.empty()) {
      // A FIFO, a device or a directory is never read: it could wait or run on for ever.
      if (error != nullptr) *error = "cannot read " + name + ": " + kind + ", not a file";
      return false;
    }
    const int err = OpenError(path, errno);
    if (!failures_.ReportOpen("APPEND FROM", name, err, where_)) {
      if (error != nullptr) *error = "cannot read " + name + ": " + std::strerror(err);
      return false;
    }
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat st {};
  const uint64_t file_size = fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
  uint64_t bytes_read = 0;
  const uint32_t before = a.count();
  const uint32_t offset = field->offset;
  const uint32_t width = field->width;
  const uint32_t length = a.table->record_length();
  bool write_failed = false;
  std::string k;
  auto emit = [&](std::string_view line) {
    if (write_failed) return;
    CrashPoint("line loaded");
    char* record = a.table->AppendBlank();
    if (record == nullptr) {
      write_failed = true;
      return;
    }
    std::memcpy(record + offset, line.data(), line.size());
    if (a.index) {
      a.key->Evaluate(std::string_view(record, length), &k);
      Check(a.index->Insert(k, a.count()), a);
    }
  };
  LineSplitter splitter(width);
  std::string buffer(kLogReadBytes, '\0');
  int read_errno = 0;
  while (true) {
    ssize_t got = file_ops::Read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      read_errno = errno;
      break;
    }
    if (got == 0) {
      splitter.Finish(emit);
      break;
    }
    const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
    if (on_read) on_read(bytes);
    if (!splitter.Feed(bytes, emit)) break;
    bytes_read += static_cast<uint64_t>(got);
    if (progress_) progress_(bytes_read, std::max(bytes_read, file_size));
  }
  close(fd);
  if (write_failed) WriteFailed(a.name, a.table->last_errno());
  FlushArea(a);
  if (a.count() > before) Load(a, a.count());
  if (read_errno != 0) {
    if (error != nullptr) *error = "cannot read " + name + ": " + std::strerror(read_errno);
    return false;
  }
  return true;
}

std::string_view RecordStore::RecordImage(SourceLocation where) const {
  Call call(*this, where);
  return Required().record;
}

DbfField RecordStore::FieldLayout(std::string_view field, SourceLocation where) const {
  Call call(*this, where);
  std::string_view name = field;
  Area& a = FieldArea(&name);
  return FieldOf(a, name, field);
}

void RecordStore::PackRemoving(const std::function<bool(std::string_view record)>& remove,
                               SourceLocation where) {
  Call call(*this, where);
  Area& a = Required();
  FlushArea(a);
  auto notify = [this](const char* stage) {
    CrashPoint(stage);
    if (pack_observer_) pack_observer_(stage);
  };
  const std::string path = a.table->path();
  const std::string temp = path + ".pak";
  const std::string index_path = a.index ? a.index->path() : std::string();
  const std::string index_temp = a.index ? SortedIndexWriter::TempPath(index_path) : std::string();
  const std::string index_name = a.index_name;
  int err = 0;
  std::unique_ptr<DbfTable> fresh = DbfTable::CreateLocked(temp, a.table->fields(), &err);
  if (!fresh) WriteFailed(a.name, err);
  auto clean_up = [&] {
    fresh.reset();
    file_ops::Unlink(temp.c_str());
    if (!index_temp.empty()) RemoveIndexFile(index_temp);
  };
  auto give_up = [&](const char* why) {
    clean_up();
    failures_.ReportDb(why, where_);
  };
  // A write that failed names the file the program knows (the table, or its index) and the DOS
  // error; the errno is taken before the clean-up closes the new file.
  auto write_failed = [&](const std::string& file, int e) {
    clean_up();
    WriteFailed(file, e);
  };
  // With an index, the kept records' pairs go into a fingerprint, so the new index can be
  // copied from the old one in key order once the old one proves to hold exactly those pairs.
  std::optional<PackNumbering> numbering;
  PairFingerprint kept_pairs;
  if (a.index) numbering.emplace(a.count());

  // With an index, half the work is reading the table, half writing the new index.
  const uint64_t total = uint64_t{a.count()} * (a.index ? 2 : 1);
  RecordScan scan(*a.table);
  scan.set_after_block([this, &notify, total](uint32_t read) {
    notify("copying");
    if (progress_) progress_(read, total);
  });
  uint32_t recno;
  std::string_view rec;
  std::string k;
  while (scan.Next(&recno, &rec)) {
    if (rec[0] == '*' || (remove && remove(rec))) continue;
    if (!fresh->Append(rec)) write_failed(a.name, fresh->last_errno());
    if (numbering) {
      numbering->Keep(recno);
      a.key->Evaluate(rec, &k);
      kept_pairs.Add(k, recno);
    }
  }
  if (scan.failed()) give_up(kReadError);
  if (!fresh->SyncAtRest()) write_failed(a.name, fresh->last_errno());
  notify("copied");
  if (a.index) {
    const uint32_t count = a.count();
    std::function<void(uint64_t)> indexed;
    if (progress_) {
      indexed = [this, total, count](uint64_t done) {
        progress_(count + std::min<uint64_t>(done, count), total);
      };
    }
    bool read_failed = false;
    if (const int e = WritePackedIndex(*a.index, *a.key, *fresh, *numbering, kept_pairs, indexed,
                                       &read_failed);
        e != 0) {
      if (read_failed) give_up(kReadError);
      write_failed(index_name, e);
    }
    notify("index built");
    // The old index goes first: from here to the end a crash leaves no index file, which the
    // next start builds again, rather than an index of the old table beside the new one.
    a.index.reset();
    a.key.reset();
    RemoveIndexFile(index_path);
    SyncDirectoryOf(index_path);
    notify("index removed");
  }
  if (const int e = RenameDurably(temp, path); e != 0) write_failed(a.name, e);
  fresh->set_path(path);
  a.table = std::move(fresh);  // closes the old file and its lock; the new one is locked
  notify("table replaced");
  if (!index_path.empty()) {
    if (const int e = RenameDurably(index_temp, index_path); e != 0) WriteFailed(index_name, e);
    notify("index replaced");
    std::unique_ptr<KeyIndex> index;
    IndexStatus s = KeyIndex::Open(index_path, &index, &err);
    if (s != IndexStatus::kOk) failures_.ReportDb(kCorrupted, where_);
    a.key = KeyExpression::Compile(index->expression(), a.table->fields());
    a.index = std::move(index);
    a.index_appends = 0;
    a.index_rewritten = false;
  }
  SetEnd(a, true);
  GoTop();
}

}  // namespace tallimar
