#include "records/dbf_table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/ascii_case.h"
#include "disk/crash_point.h"
#include "disk/durable_file.h"
#include "disk/file_ops.h"
#include "disk/files.h"

namespace tallimar {
namespace {

constexpr uint8_t kTerminator = 0x0D;
constexpr char kEndOfFile = 0x1A;
constexpr size_t kReadBlock = 64 * 1024;       // bytes read at once for a sequential scan
constexpr size_t kPendingLimit = 1024 * 1024;  // pending bytes that go to the file at once
constexpr size_t kSlotBytes = 1024 * 1024;     // the cache of records read out of order

uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
void PutLe16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v);
  p[1] = static_cast<char>(v >> 8);
}

bool KnownVersion(uint8_t v) { return (v & 0x07) == 0x03 || v == 0x30 || v == 0x31 || v == 0x32; }

// Where the group mark stands in the header, and what tells it from other bytes there.
constexpr size_t kMarkOffset = 16;
constexpr size_t kMarkLength = 12;
constexpr char kMarkTag[] = "TGM";

std::optional<DbfGroupMark> ParseGroupMark(const unsigned char* b) {
  const unsigned char* m = b + kMarkOffset;
  if (std::memcmp(m + 8, kMarkTag, 3) != 0 || (m[11] != 'A' && m[11] != 'C' && m[11] != 'S')) {
    return std::nullopt;
  }
  DbfGroupMark mark{Le32(m), Le32(m + 4), static_cast<DbfGroupMark::State>(m[11])};
  if (mark.from > mark.to) return std::nullopt;
  return mark;
}

bool ReadAll(int fd, char* buf, size_t n, uint64_t offset) {
  while (n > 0) {
    ssize_t got = file_ops::Pread(fd, buf, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    buf += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

void Today(int* year, int* month, int* day) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  *year = tm.tm_year + 1900;
  *month = tm.tm_mon + 1;
  *day = tm.tm_mday;
}

}  // namespace

std::optional<DbfHeader> ParseDbfHeader(std::string_view bytes, std::string* error) {
  auto fail = [error](const char* why) -> std::optional<DbfHeader> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  if (bytes.size() < 32) return fail("file shorter than a table header");
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  DbfHeader h;
  h.version = b[0];
  if (!KnownVersion(h.version)) return fail("not a DBF table (unknown version byte)");
  h.year = 1900 + b[1];
  h.month = b[2];
  h.day = b[3];
  h.record_count = Le32(b + 4);
  h.header_length = Le16(b + 8);
  h.record_length = Le16(b + 10);
  h.language_driver = b[29];
  h.group = ParseGroupMark(b);
  if (h.header_length < 32 + 32 + 1) return fail("header too short to hold a field");
  if (bytes.size() < h.header_length) return fail("header cut short");
  if (h.record_length < 2) return fail("record length too small");
  uint32_t offset = 1;
  size_t pos = 32;
  while (true) {
    if (pos >= h.header_length) return fail("field list has no end mark");
    if (b[pos] == kTerminator) break;
    if (pos + 32 > h.header_length) return fail("field descriptor cut short");
    const unsigned char* d = b + pos;
    DbfField f;
    size_t len = 0;
    while (len < 11 && d[len] != 0) ++len;
    f.name.assign(reinterpret_cast<const char*>(d), len);
    if (f.name.empty()) return fail("field without a name");
    f.type = AsciiUpper(static_cast<char>(d[11]));
    f.width = d[16];
    f.decimals = d[17];
    if (f.type == 'C') {
      f.width = static_cast<uint16_t>(f.width + 256 * f.decimals);
      f.decimals = 0;
    }
    if (f.width == 0) return fail("field without a width");
    f.offset = offset;
    offset += f.width;
    if (offset > h.record_length) return fail("fields wider than the record");
    h.fields.push_back(std::move(f));
    pos += 32;
  }
  if (h.fields.empty()) return fail("table without fields");
  if (offset != h.record_length) return fail("record length does not match the fields");
  return h;
}

std::string EncodeDbfGroupMark(const DbfGroupMark& mark) {
  std::string out(kMarkLength, '\0');
  PutLe32(&out[0], mark.from);
  PutLe32(&out[4], mark.to);
  std::memcpy(&out[8], kMarkTag, 3);
  out[11] = static_cast<char>(mark.state);
  return out;
}

std::string EncodeDbfHeader(const DbfHeader& header) {
  std::string out(32 + 32 * header.fields.size() + 1, '\0');
  out[0] = static_cast<char>(header.version);
  out[1] = static_cast<char>(header.year - 1900);
  out[2] = static_cast<char>(header.month);
  out[3] = static_cast<char>(header.day);
  PutLe32(&out[4], header.record_count);
  PutLe16(&out[8], static_cast<uint16_t>(out.size()));
  uint32_t length = 1;
  for (const DbfField& f : header.fields) length += f.width;
  PutLe16(&out[10], static_cast<uint16_t>(length));
  if (header.group) out.replace(kMarkOffset, kMarkLength, EncodeDbfGroupMark(*header.group));
  out[29] = static_cast<char>(header.language_driver);
  size_t pos = 32;
  for (const DbfField& f : header.fields) {
    // Up to the whole 11-byte name area: a name read from a file is written back as it was.
    std::memcpy(&out[pos], f.name.data(), std::min<size_t>(f.name.size(), 11));
    out[pos + 11] = f.type;
    out[pos + 16] = static_cast<char>(f.width & 0xFF);
    out[pos + 17] = static_cast<char>(f.type == 'C' ? f.width >> 8 : f.decimals);
    pos += 32;
  }
  out[pos] = static_cast<char>(kTerminator);
  return out;
}

DbfHeader MakeDbfHeader(const std::vector<DbfField>& fields) {
  DbfHeader h;
  Today(&h.year, &h.month, &h.day);
  h.fields = fields;
  uint32_t offset = 1;
  for (DbfField& f : h.fields) {
    f.offset = offset;
    offset += f.width;
  }
  h.record_length = static_cast<uint16_t>(offset);
  h.header_length = static_cast<uint16_t>(32 + 32 * fields.size() + 1);
  return h;
}

int FindDbfField(const std::vector<DbfField>& fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& n = fields[i].name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) same = AsciiUpper(n[k]) == AsciiUpper(name[k]);
    if (same) return static_cast<int>(i);
  }
  return -1;
}

DbfTable::DbfTable(int fd, std::string path, DbfHeader header, uint32_t count, uint64_t file_size,
                   std::string prefix, DbfUse use)
    : fd_(fd),
      path_(std::move(path)),
      header_(std::move(header)),
      count_(count),
      count_on_disk_(header_.record_count),
      committed_(count),
      file_size_(file_size),
      prefix_(std::move(prefix)),
      use_(use) {
  // A file that holds more or less than the records taken (a commit cut short, a torn scratch
  // table) is set right at the first write; a table only read is left exactly as it was.
  // A lasting table is also set right when its header is not that of a table at rest (the
  // count the one taken, the mark naming the group that ends there as committed): a mark left
  // 'A', or none, would name none of the records the next group's writes may leave past the
  // count when the power takes that group's own mark.
  const bool whole_file =
      file_size_ == header_.header_length + uint64_t{count} * header_.record_length + 1;
  const std::optional<DbfGroupMark>& mark = header_.group;
  const bool at_rest = header_.record_count == count && mark &&
                       mark->state != DbfGroupMark::State::kAppending && mark->to == count;
  set_right_ = !whole_file || (use == DbfUse::kLasting && !at_rest);
  size_t slots = 1;
  while (slots * 2 * header_.record_length <= kSlotBytes) slots *= 2;
  slot_recno_.assign(slots, 0);
}

DbfTable::~DbfTable() {
  Flush();
  close(fd_);
}

std::unique_ptr<DbfTable> DbfTable::Open(const std::string& path, int* err, std::string* detail,
                                         DbfUse use) {
  // Never a FIFO, a device or a directory: they could hold the open up or be no table at all.
  int fd = OpenOwnFile(path, O_RDWR);
  if (fd < 0) {
    *err = errno;
    return nullptr;
  }
  auto fail = [&](int e, const char* why) -> std::unique_ptr<DbfTable> {
    close(fd);
    *err = e;
    if (detail != nullptr && why != nullptr) *detail = why;
    return nullptr;
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(errno, nullptr);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EINTR ? EWOULDBLOCK : errno, nullptr);
  std::string head(32, '\0');
  if (static_cast<uint64_t>(st.st_size) < 32 || !ReadAll(fd, head.data(), 32, 0)) {
    return fail(EINVAL, "file shorter than a table header");
  }
  if (!KnownVersion(static_cast<uint8_t>(head[0]))) {
    return fail(EINVAL, "not a DBF table (unknown version byte)");
  }
  uint16_t header_length = Le16(reinterpret_cast<const unsigned char*>(head.data()) + 8);
  if (header_length > 32) {
    if (static_cast<uint64_t>(st.st_size) < header_length) return fail(EINVAL, "header cut short");
    head.resize(header_length);
    if (!ReadAll(fd, head.data(), header_length, 0)) return fail(errno, nullptr);
  }
  std::string why;
  std::optional<DbfHeader> header = ParseDbfHeader(head, &why);
  if (!header) {
    if (detail != nullptr) *detail = why;
    return fail(EINVAL, nullptr);
  }
  // The header's count against the records the file holds whole (an end-of-file byte or the
  // start of a record cut short after them make no record).
  const uint64_t data = static_cast<uint64_t>(st.st_size) - header->header_length;
  const uint64_t whole = data / header->record_length;
  uint32_t count = header->record_count;
  const std::optional<DbfGroupMark>& mark = header->group;
  if (whole > count) {
    // Records past the count: only the group being appended when the process stopped, or, after
    // a power failure, a group whose mark did not reach the disk before the power went (the
    // mark names the group that ends at the count, and the records after it were never synced).
    const bool own_group =
        mark && ((mark->state == DbfGroupMark::State::kAppending && mark->from == count &&
                  whole <= mark->to) ||
                 (mark->state != DbfGroupMark::State::kAppending && mark->to == count));
    if (!own_group && use == DbfUse::kLasting) {
      return fail(EINVAL, "records beyond the header's record count");
    }
  } else if (count > whole) {
    // The count reached the disk, the records did not all: the commit of the last group is not
    // made.
    const bool own_group = mark && mark->state == DbfGroupMark::State::kCommitted &&
                           mark->to == count && mark->from <= whole;
    if (own_group) {
      count = mark->from;
    } else if (use == DbfUse::kScratch) {
      count = static_cast<uint32_t>(whole);
    } else {
      return fail(EINVAL, "record count beyond the end of the file");
    }
  } else if (mark && mark->state == DbfGroupMark::State::kCommitted && mark->to == count &&
             mark->from < count) {
    // The count reached the disk and the file is as long as it says, but a power failure before
    // the sync may have kept the length and lost some of the records' bytes, which then read as
    // zeros (or as the end-of-file byte that stood there): a group with a record that is not
    // whole (a deletion byte other than " " or "*", or a NUL byte, which no record the program
    // writes holds) is the commit not made.
    std::string group(size_t{count - mark->from} * header->record_length, '\0');
    if (!ReadAll(fd, group.data(), group.size(),
                 header->header_length + uint64_t{mark->from} * header->record_length)) {
      return fail(errno, nullptr);
    }
    for (size_t at = 0; at < group.size(); at += header->record_length) {
      const char deleted = group[at];
      if ((deleted != ' ' && deleted != '*') ||
          std::memchr(&group[at], '\0', header->record_length) != nullptr) {
        count = mark->from;
        break;
      }
    }
  }
  return std::unique_ptr<DbfTable>(new DbfTable(fd, path, std::move(*header), count,
                                                static_cast<uint64_t>(st.st_size),
                                                head.substr(0, 32), use));
}

std::unique_ptr<DbfTable> DbfTable::CreateLocked(const std::string& path,
                                                 const std::vector<DbfField>& fields, int* err) {
  int fd = OpenOwnFile(path, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0) {
    *err = errno;
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *err = errno;
    close(fd);
    return nullptr;
  }
  DbfHeader header = MakeDbfHeader(fields);
  std::string bytes = EncodeDbfHeader(header);
  bytes += kEndOfFile;
  if (const int e = WriteAllAt(fd, bytes, 0); e != 0) {
    *err = e;
    close(fd);
    file_ops::Unlink(path.c_str());
    return nullptr;
  }
  auto table = std::unique_ptr<DbfTable>(new DbfTable(fd, path, std::move(header), 0, bytes.size(),
                                                      bytes.substr(0, 32), DbfUse::kLasting));
  table->unsynced_ = true;
  return table;
}

bool DbfTable::Create(const std::string& path, const std::vector<DbfField>& fields, int* err) {
  int existing = file_ops::Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (existing >= 0) {
    bool held = flock(existing, LOCK_EX | LOCK_NB) != 0;
    close(existing);
    if (held) {
      *err = EWOULDBLOCK;
      return false;
    }
  }
  std::string temp = TemporaryPathFor(path);
  std::unique_ptr<DbfTable> table = CreateLocked(temp, fields, err);
  if (!table) return false;
  int renamed = 0;
  if (!table->Sync() || (renamed = RenameDurably(temp, path)) != 0) {
    *err = table->last_errno() != 0 ? table->last_errno() : renamed;
    file_ops::Unlink(temp.c_str());
    return false;
  }
  table->set_path(path);
  return true;
}

bool DbfTable::Fail(int err) {
  last_errno_ = err;
  return false;
}

bool DbfTable::Read(uint32_t recno, std::string* out) {
  const uint32_t length = header_.record_length;
  if (recno < 1 || recno > count_) return Fail(EINVAL);
  if (!pending_.empty() && recno >= pending_first_ &&
      recno < pending_first_ + pending_.size() / length) {
    out->assign(pending_, size_t{recno - pending_first_} * length, length);
    return true;
  }
  if (!cache_.empty() && recno >= cache_first_ && recno < cache_first_ + cache_.size() / length) {
    out->assign(cache_, size_t{recno - cache_first_} * length, length);
    last_read_ = recno;
    return true;
  }
  // Only records already in the file are read from it; the others are all pending.
  uint32_t in_file = static_cast<uint32_t>(
      std::min<uint64_t>(count_, (file_size_ - header_.header_length) / length));
  uint32_t per_block = std::max<uint32_t>(1, static_cast<uint32_t>(kReadBlock / length));
  if (recno > in_file) return Fail(EIO);
  uint32_t first = recno, n = 1;
  if (recno == last_read_ + 1) {
    n = std::min(per_block, in_file - recno + 1);
  } else if (recno + 1 == last_read_) {
    n = std::min(per_block, recno);
    first = recno - n + 1;
  } else {
    // Out of order: one record, through the slot cache.
    const size_t slot = Slot(recno);
    if (slot_recno_[slot] != recno) {
      if (slots_.empty()) slots_.resize(slot_recno_.size() * length);
      if (!ReadAll(fd_, &slots_[slot * length], length,
                   header_.header_length + uint64_t{recno - 1} * length)) {
        slot_recno_[slot] = 0;
        return Fail(errno);
      }
      slot_recno_[slot] = recno;
    }
    out->assign(slots_, slot * length, length);
    last_read_ = recno;
    return true;
  }
  cache_.resize(size_t{n} * length);
  if (!ReadAll(fd_, cache_.data(), cache_.size(),
               header_.header_length + uint64_t{first - 1} * length)) {
    cache_.clear();
    return Fail(errno);
  }
  cache_first_ = first;
  // Pending writes are newer than the file: the block takes them over.
  if (!pending_.empty()) {
    uint32_t lo = std::max(first, pending_first_);
    uint32_t hi =
        std::min(first + n, pending_first_ + static_cast<uint32_t>(pending_.size() / length));
    if (lo < hi) {
      std::memcpy(&cache_[size_t{lo - first} * length],
                  &pending_[size_t{lo - pending_first_} * length], size_t{hi - lo} * length);
    }
  }
  out->assign(cache_, size_t{recno - first} * length, length);
  last_read_ = recno;
  return true;
}

bool DbfTable::ReadRun(uint32_t first, uint32_t n, std::string* out) {
  if (first < 1 || n > count_ || first > count_ - n + 1) return Fail(EINVAL);
  if (!WritePending()) return false;
  out->resize(size_t{n} * header_.record_length);
  if (!ReadAll(fd_, out->data(), out->size(),
               header_.header_length + uint64_t{first - 1} * header_.record_length)) {
    return Fail(errno);
  }
  return true;
}

bool DbfTable::Write(uint32_t recno, std::string_view image) {
  const uint32_t length = header_.record_length;
  if (recno < 1 || recno > count_ || image.size() != length) return Fail(EINVAL);
  unsynced_ = true;
  header_dirty_ = true;
  if (!cache_.empty() && recno >= cache_first_ && recno < cache_first_ + cache_.size() / length) {
    std::memcpy(&cache_[size_t{recno - cache_first_} * length], image.data(), length);
  }
  if (const size_t slot = Slot(recno); slot_recno_[slot] == recno) {
    std::memcpy(&slots_[slot * length], image.data(), length);
  }
  uint32_t pending_end = pending_first_ + static_cast<uint32_t>(pending_.size() / length);
  if (!pending_.empty() && recno >= pending_first_ && recno < pending_end) {
    std::memcpy(&pending_[size_t{recno - pending_first_} * length], image.data(), length);
    return true;
  }
  if (!pending_.empty() && recno != pending_end && !WritePending()) return false;
  if (pending_.empty()) {
    pending_.reserve(kPendingLimit + length + 1);
    pending_first_ = recno;
  }
  pending_.append(image);
  if (pending_.size() >= kPendingLimit) return WritePending();
  return true;
}

bool DbfTable::Append(std::string_view image) {
  if (image.size() != header_.record_length) return Fail(EINVAL);
  ++count_;
  if (Write(count_, image)) return true;
  if (pending_.empty() || pending_first_ + pending_.size() / header_.record_length <= count_ - 1) {
    --count_;  // the record never reached the buffer
  }
  return false;
}

char* DbfTable::AppendBlank() {
  const uint32_t length = header_.record_length;
  uint32_t pending_end = pending_first_ + static_cast<uint32_t>(pending_.size() / length);
  if (!pending_.empty() && (pending_end != count_ + 1 || pending_.size() >= kPendingLimit)) {
    if (!WritePending()) return nullptr;
  }
  ++count_;
  unsynced_ = true;
  header_dirty_ = true;
  if (pending_.empty()) {
    pending_.reserve(kPendingLimit + length + 1);
    pending_first_ = count_;
  }
  size_t at = pending_.size();
  pending_.resize(at + length, ' ');
  return &pending_[at];
}

bool DbfTable::MarkAppending(uint32_t last) {
  if (use_ == DbfUse::kScratch) return true;
  const std::optional<DbfGroupMark>& m = header_.group;
  if (m && m->state == DbfGroupMark::State::kAppending && m->from == committed_ && m->to >= last &&
      count_on_disk_ == committed_) {
    return true;
  }
  // With the mark goes the count of the records before the group, which differs from the
  // header's when the table was opened with a commit not made that the header counted.
  if (!WriteCountAndMark(committed_,
                         DbfGroupMark{committed_, count_, DbfGroupMark::State::kAppending})) {
    return false;
  }
  CrashPoint("append marked");
  return true;
}

bool DbfTable::WriteCountAndMark(uint32_t count, const DbfGroupMark& mark) {
  PutLe32(&prefix_[4], count);
  prefix_.replace(kMarkOffset, kMarkLength, EncodeDbfGroupMark(mark));
  if (const int e =
          WriteAllAt(fd_, std::string_view(prefix_).substr(4, kMarkOffset + kMarkLength - 4), 4);
      e != 0) {
    return Fail(e);
  }
  header_.group = mark;
  count_on_disk_ = count;
  return true;
}

bool DbfTable::SetFileRight() {
  if (!set_right_) return true;
  // The bytes past the records taken are what a commit cut short left: records of its group,
  // whole or in part, zeros where the power took them. They go, and for a lasting table the cut
  // is on the disk before the next group's first byte is written, so that the opener never
  // takes a record of the old group for one of the new (the mark of the new group names only
  // the records it appends), nor meets more records past the count than that mark names.
  const uint64_t end = header_.header_length + uint64_t{committed_} * header_.record_length;
  if (const int e = WriteAllAt(fd_, std::string_view(&kEndOfFile, 1), end); e != 0) {
    return Fail(e);
  }
  if (file_size_ > end + 1 && file_ops::Ftruncate(fd_, static_cast<off_t>(end + 1)) != 0) {
    return Fail(errno);
  }
  file_size_ = end + 1;
  if (use_ == DbfUse::kLasting) {
    // The header says so too, with the same sync: it counts the records taken, and its mark
    // names no group past them, so that whatever the next group's writes leave of the file's
    // length before its own sync, the mark that names them is the next group's.
    if (!WriteCountAndMark(committed_,
                           DbfGroupMark{committed_, committed_, DbfGroupMark::State::kSynced})) {
      return false;
    }
    header_.record_count = committed_;
    if (const int e = DataSyncFd(fd_); e != 0) return Fail(e);
    CrashPoint("table set right");
  }
  set_right_ = false;
  return true;
}

bool DbfTable::WritePending() {
  if (pending_.empty()) return true;
  if (!SetFileRight()) return false;
  const uint32_t length = header_.record_length;
  uint32_t last = pending_first_ + static_cast<uint32_t>(pending_.size() / length) - 1;
  // Records past the header's count are marked as the group being appended before any of them
  // is in the file.
  if (last > committed_ && !MarkAppending(last)) return false;
  if (last == count_) pending_ += kEndOfFile;
  uint64_t offset = header_.header_length + uint64_t{pending_first_ - 1} * length;
  if (const int err = WriteAllAt(fd_, pending_, offset); err != 0) {
    // A write cut short past the end of the file (a full disk) may have left the first part of
    // a record there: the file gets its old length back, and the end-of-file byte its place when
    // the write began on it, so it holds only whole records until the write is made again.
    if (offset + pending_.size() > file_size_ && file_ops::Ftruncate(fd_, file_size_) == 0 &&
        offset + 1 == file_size_) {
      WriteAllAt(fd_, std::string_view(&kEndOfFile, 1), offset);
    }
    if (last == count_) pending_.pop_back();
    return Fail(err);
  }
  file_size_ = std::max<uint64_t>(file_size_, offset + pending_.size());
  pending_.clear();
  return true;
}

bool DbfTable::Flush() {
  if (!WritePending()) return false;
  if (!header_dirty_) return true;
  if (!SetFileRight()) return false;
  CrashPoint("records written");
  const uint64_t expected = header_.header_length + uint64_t{count_} * header_.record_length + 1;
  if (file_size_ != expected) {
    // The file ends early (a tool that leaves the end-of-file byte out) or holds bytes after
    // the last record (a write cut short): it ends with the end-of-file byte right after it.
    if (const int e = WriteAllAt(fd_, std::string_view(&kEndOfFile, 1), expected - 1); e != 0) {
      return Fail(e);
    }
    if (file_size_ > expected && file_ops::Ftruncate(fd_, static_cast<off_t>(expected)) != 0) {
      return Fail(errno);
    }
  }
  file_size_ = expected;
  // The date and the count, and with them the mark of a group being appended turned into the
  // mark of the group committed: one write, so the header never counts a group still marked as
  // being appended.
  const bool commits_group = header_.group &&
                             header_.group->state == DbfGroupMark::State::kAppending &&
                             use_ == DbfUse::kLasting;
  if (commits_group) {
    header_.group = DbfGroupMark{header_.group->from, count_, DbfGroupMark::State::kCommitted};
    prefix_.replace(kMarkOffset, kMarkLength, EncodeDbfGroupMark(*header_.group));
  }
  if (!WriteCount(commits_group ? kMarkOffset + kMarkLength : 8)) return false;
  CrashPoint("header written");
  return true;
}

bool DbfTable::WriteCount(size_t end) {
  Today(&header_.year, &header_.month, &header_.day);
  prefix_[1] = static_cast<char>(header_.year - 1900);
  prefix_[2] = static_cast<char>(header_.month);
  prefix_[3] = static_cast<char>(header_.day);
  PutLe32(&prefix_[4], count_);
  if (const int e = WriteAllAt(fd_, std::string_view(prefix_).substr(1, end - 1), 1); e != 0) {
    return Fail(e);
  }
  header_.record_count = count_;
  count_on_disk_ = committed_ = count_;
  header_dirty_ = false;
  unsynced_ = true;
  return true;
}

bool DbfTable::Truncate() {
  if (count_ == 0 && count_on_disk_ == 0 && pending_.empty() && !header_dirty_ &&
      file_size_ == header_.header_length + uint64_t{1}) {
    return true;  // empty already: nothing is written
  }
  pending_.clear();
  cache_.clear();
  std::fill(slot_recno_.begin(), slot_recno_.end(), 0);
  last_read_ = 0;
  count_ = 0;
  // The count first: cut short after it, the file holds records past the count, which only a
  // scratch table is opened with.
  if (!WriteCount(8)) return false;
  if (file_ops::Ftruncate(fd_, static_cast<off_t>(header_.header_length)) != 0) return Fail(errno);
  file_size_ = header_.header_length;
  if (const int e = WriteAllAt(fd_, std::string_view(&kEndOfFile, 1), file_size_); e != 0) {
    return Fail(e);
  }
  ++file_size_;
  set_right_ = false;
  CrashPoint("table emptied");
  return true;
}

bool DbfTable::Sync() {
  if (!Flush()) return false;
  if (!unsynced_) return true;
  if (use_ == DbfUse::kLasting) {
    if (const int e = DataSyncFd(fd_); e != 0) return Fail(e);
    mark_unsynced_ = false;
    // The group is on the disk now: from here on a count beyond the file is damage, not a
    // commit cut short. The mark reaches the disk with a later sync or not at all, which
    // changes nothing while the file holds the group. (A failure here leaves the 'C'.)
    if (header_.group && header_.group->state == DbfGroupMark::State::kCommitted) {
      const char synced = static_cast<char>(DbfGroupMark::State::kSynced);
      if (WriteAllAt(fd_, std::string_view(&synced, 1), kMarkOffset + kMarkLength - 1) == 0) {
        header_.group->state = DbfGroupMark::State::kSynced;
        prefix_[kMarkOffset + kMarkLength - 1] = synced;
        mark_unsynced_ = true;
      }
    }
  }
  unsynced_ = false;
  return true;
}

bool DbfTable::SyncAtRest() {
  if (!Sync()) return false;
  if (!mark_unsynced_) return true;
  if (const int e = DataSyncFd(fd_); e != 0) return Fail(e);
  mark_unsynced_ = false;
  CrashPoint("mark synced");
  return true;
}

RecordScan::RecordScan(DbfTable& table, uint32_t first)
    : table_(table),
      first_(std::max<uint32_t>(first, 1)),
      last_(table.record_count()),
      per_block_(std::max<uint32_t>(1, static_cast<uint32_t>(kBlockBytes / table.record_length()))),
      block_first_(first_) {}

bool RecordScan::Next(uint32_t* recno, std::string_view* image) {
  if (failed_) return false;
  if (at_ == block_count_) {
    if (block_count_ > 0) {
      block_first_ += block_count_;
      block_count_ = at_ = 0;
      if (after_block_) after_block_(block_first_ - first_);
    }
    if (block_first_ > last_) return false;
    const uint32_t n = std::min(per_block_, last_ - block_first_ + 1);
    if (!table_.ReadRun(block_first_, n, &block_)) {
      failed_ = true;
      return false;
    }
    block_count_ = n;
  }
  const size_t length = table_.record_length();
  *recno = block_first_ + at_;
  *image = std::string_view(block_).substr(size_t{at_} * length, length);
  ++at_;
  return true;
}

}  // namespace tallimar
