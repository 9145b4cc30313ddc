// The references the scale benchmark measures the program against: programs that do the same
// work from the same input files and write the same bytes, in the least code that does it.
// They are written with plain POSIX calls and the SQLite C API alone and include nothing of the
// program, so what they cost says what the work costs, not what the program's own parts cost.
//
//   UpdateReference  reads a Telemate log, loads it into the staging table, finds the transfers
//                    with a plain parse of the staging records, appends the records to the
//                    transfer table and their keys to the index, and syncs once per 10 ms group
//                    (or once at the end)
//   ListReference    walks the index in key order, reads each record with one pread and writes
//                    the report through a 64 KiB buffer
//   IndexReference   reads the table, sorts its (key, record number) pairs in memory and inserts
//                    them in one transaction into a new index file
//   PackReference    copies the records outside a date range into a new table file
//
// Each leaves its result where the program leaves its own (or under a name given), for the run
// to compare byte for byte.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tallimar::bench::reference {

inline void Die(const std::string& why) { throw std::runtime_error("reference: " + why); }

inline double Clock() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline uint32_t Le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}
inline uint16_t Le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint16_t(u[0] | u[1] << 8);
}
inline void PutLe32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i));
}

inline void ReadAt(int fd, char* to, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t got = pread(fd, to, n, at);
    if (got <= 0) Die("read failed");
    to += got, at += got, n -= size_t(got);
  }
}
inline void WriteAt(int fd, const char* from, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t put = pwrite(fd, from, n, at);
    if (put <= 0) Die("write failed");
    from += put, at += put, n -= size_t(put);
  }
}

// A DBF table's header as the file holds it: record count, header and record lengths, and where
// each field starts in a record (the deletion mark is byte 0).
struct Header {
  std::string bytes;
  uint32_t count = 0;
  uint32_t header_length = 0, record_length = 0;
  struct Field {
    std::string name;
    uint32_t offset, width;
  };
  std::vector<Field> fields;

  const Field& field(std::string_view name) const {
    for (const Field& f : fields) {
      if (f.name == name) return f;
    }
    Die("no field " + std::string(name));
    return fields.front();
  }
  // The header for `n` records, with today's date as the last change.
  std::string With(uint32_t n) const {
    std::string h = bytes;
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    h[1] = char(local.tm_year % 100), h[2] = char(local.tm_mon + 1), h[3] = char(local.tm_mday);
    PutLe32(&h[4], n);
    return h;
  }
};

inline Header ReadHeader(int fd) {
  Header h;
  char fixed[32];
  ReadAt(fd, fixed, 32, 0);
  h.count = Le32(fixed + 4);
  h.header_length = Le16(fixed + 8);
  h.record_length = Le16(fixed + 10);
  h.bytes.resize(h.header_length);
  ReadAt(fd, h.bytes.data(), h.header_length, 0);
  uint32_t offset = 1;
  for (uint32_t at = 32; at + 32 <= h.header_length && h.bytes[at] != '\x0D'; at += 32) {
    const char* d = &h.bytes[at];
    const uint32_t width = static_cast<unsigned char>(d[16]);
    h.fields.push_back({std::string(d, strnlen(d, 11)), offset, width});
    offset += width;
  }
  return h;
}

inline int OpenOrDie(const char* path, int flags) {
  const int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) Die(std::string("cannot open ") + path);
  return fd;
}

// The transfer key of a record image: the board with a to z in capitals, then the date as
// stored (YYYYMMDD or eight blanks).
struct KeyMaker {
  uint32_t bbs_at, bbs_width, date_at;
  explicit KeyMaker(const Header& h)
      : bbs_at(h.field("BBS").offset), bbs_width(h.field("BBS").width),
        date_at(h.field("DATE").offset) {}
  size_t length() const { return bbs_width + 8; }
  void Make(const char* record, char* key) const {
    for (uint32_t i = 0; i < bbs_width; ++i) {
      const char c = record[bbs_at + i];
      key[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
    }
    std::memcpy(key + bbs_width, record + date_at, 8);
  }
};

// ---------------------------------------------------------------------------------------------
// Update.

// The date text conversion: month, day and year as the first three runs of digits; years 80 to
// 99 in the 1900s and 00 to 79 in the 2000s; anything not a date is the blank date.
inline void DateText(std::string_view text, char out[8]) {
  int n[3] = {0, 0, 0};
  size_t at = 0;
  for (int& v : n) {
    while (at < text.size() && (text[at] < '0' || text[at] > '9')) ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      v = v * 10 + (text[at] - '0');
      if (v > 100000) v = 100000;
      ++at;
    }
  }
  int month = n[0], day = n[1], year = n[2];
  std::memset(out, ' ', 8);
  if (month == 0 && day == 0 && year == 0) return;
  if (year < 100) year += year >= 80 ? 1900 : 2000;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 100 || year > 2999 || month < 1 || month > 12 || day < 1) return;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap)) return;
  const int parts[] = {year / 1000, year / 100 % 10, year / 10 % 10, year % 10,
                       month / 10,  month % 10,     day / 10,       day % 10};
  for (int i = 0; i < 8; ++i) out[i] = char('0' + parts[i]);
}

// Columns a..b (from 1) of a line read `word`.
inline bool Reads(std::string_view line, size_t a, std::string_view word) {
  return line.size() >= a - 1 + word.size() && line.compare(a - 1, word.size(), word) == 0;
}
// The substring from column s (from 1) of length n, shorter at the line's end.
inline std::string_view Sub(std::string_view line, size_t s, size_t n) {
  if (s < 1 || s > line.size()) return {};
  return line.substr(s - 1, n);
}

// A field cut or blank-filled to its width.
inline void Put(char* record, const Header::Field& f, std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), f.width);
  std::memcpy(record + f.offset, text.data(), n);
  std::memset(record + f.offset + n, ' ', f.width - n);
}

// Runs in a directory that holds the Telemate log TM.USE, the staging table BBUPDTE.DBF and the
// transfer table FLDWN.SID with its index FLDWN.SIX. `window` is the time after which the
// transfers found since the last commit are committed: the table's new records and header
// written and synced once; 0 commits once, at the end. The keys go into the index as each
// transfer is found and are committed at the end.
// Gives the number of commits.
inline uint64_t UpdateReference(double window) {
  // 1. The log into the staging table, one record a line.
  const int staging = OpenOrDie("BBUPDTE.DBF", O_RDWR);
  const Header sh = ReadHeader(staging);
  const uint32_t width = sh.record_length - 1;
  const int log = OpenOrDie("TM.USE", O_RDONLY);
  std::string out, block(1 << 20, '\0');
  out.reserve((1 << 20) + sh.record_length);
  std::string line;
  line.reserve(width);
  uint32_t lines = 0;
  off_t staged = sh.header_length;
  auto flush = [&](bool all) {
    if (out.size() < (1 << 20) && !all) return;
    WriteAt(staging, out.data(), out.size(), staged);
    staged += off_t(out.size());
    out.clear();
  };
  auto end_line = [&] {
    out += ' ';
    out += line;
    out.append(width - line.size(), ' ');
    line.clear();
    ++lines;
    flush(false);
  };
  bool stored = false, ended = false;
  ssize_t got;
  while (!ended && (got = read(log, block.data(), block.size())) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      const char c = block[size_t(i)];
      if (c == '\0' || c == '\n') continue;
      if (c == '\r') {
        end_line();
        stored = false;
      } else if (c == '\x1A') {
        if (stored) end_line();
        ended = true;
        break;
      } else {
        if (line.size() < width) line += c;
        stored = true;
      }
    }
  }
  if (!ended && stored) end_line();
  close(log);
  out += '\x1A';
  flush(true);
  const std::string sheader = sh.With(lines);
  WriteAt(staging, sheader.data(), sheader.size(), 0);
  if (ftruncate(staging, staged) != 0) Die("truncate failed");

  // 2. The transfer table and its index.
  const int table = OpenOrDie("FLDWN.SID", O_RDWR);
  const Header th = ReadHeader(table);
  const Header::Field &bbs = th.field("BBS"), &fle = th.field("FLE"), &updwn = th.field("UPDWN"),
                      &date = th.field("DATE"), &time = th.field("TIME");
  const KeyMaker keys(th);
  sqlite3* db = nullptr;
  if (sqlite3_open("FLDWN.SIX", &db) != SQLITE_OK) Die("cannot open FLDWN.SIX");
  // The index is derived from the table, which is the one file synced: a group is on disk once
  // its records and the table's header are, and the keys are caught up from the table if the
  // index lost its last ones. So the keys go into one transaction, committed at the end without
  // a sync of its own, and a group costs one sync, the table's.
  sqlite3_exec(db,
               "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               " BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt *insert = nullptr, *covered = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO keys (key, recno) VALUES (?1, ?2)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "UPDATE facts SET covered = ?1", -1, &covered, nullptr);
  if (insert == nullptr || covered == nullptr) Die("FLDWN.SIX is not an index");
  uint32_t count = th.count;
  std::string pending, record(th.record_length, ' '), key(keys.length(), ' ');
  uint64_t commits = 0;
  double last = Clock();
  auto commit = [&] {
    if (pending.empty()) return;
    const off_t at = off_t(th.header_length) + off_t(count) * th.record_length;
    pending += '\x1A';
    WriteAt(table, pending.data(), pending.size(), at);
    count += uint32_t((pending.size() - 1) / th.record_length);
    const std::string header = th.With(count);
    WriteAt(table, header.data(), header.size(), 0);
    if (fdatasync(table) != 0) Die("sync failed");
    pending.clear();
    ++commits;
    last = Clock();
  };
  auto store = [&](std::string_view board, std::string_view file, char direction,
                   const char* day, std::string_view clock) {
    Put(&record[0], bbs, board);
    Put(&record[0], fle, file);
    Put(&record[0], updwn, std::string_view(&direction, 1));
    Put(&record[0], date, std::string_view(day, 8));
    Put(&record[0], time, clock);
    pending += record;
    keys.Make(record.data(), key.data());
    const uint32_t recno = count + uint32_t(pending.size() / th.record_length);
    sqlite3_bind_blob(insert, 1, key.data(), int(key.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, recno);
    if (sqlite3_step(insert) != SQLITE_DONE) Die("insert failed");
    sqlite3_reset(insert);
    if (window > 0 && Clock() - last >= window) commit();
  };

  // 3. The Telemate lines, read back from the staging table.
  const std::string unknown = "UNKNOWN" + std::string(23, ' ');
  std::string board = unknown;
  std::string rows;
  uint32_t row = 0, have = 0;  // records in `rows`, the first of them numbered `row`
  off_t at = sh.header_length;
  const uint32_t per = std::max<uint32_t>(1, (1 << 20) / sh.record_length);
  auto line_at = [&](uint32_t n) -> std::string_view {  // record n (from 0), or the end's blanks
    static const std::string blanks(width, ' ');
    if (n >= lines) return blanks;
    if (n >= row + have) {
      row = n;
      have = std::min(per, lines - n);
      rows.resize(size_t(have) * sh.record_length);
      ReadAt(staging, rows.data(), rows.size(), at + off_t(n) * sh.record_length);
    }
    return std::string_view(rows).substr(size_t(n - row) * sh.record_length + 1, width);
  };
  for (uint32_t n = 0; n < lines;) {
    std::string_view l = line_at(n);
    if (Reads(l, 20, "Online")) board = unknown;
    if (Reads(l, 20, "Connect")) {
      board = std::string(Sub(l, 31, 30));
      l = line_at(++n);
    }
    const bool send = Reads(l, 20, "Send"), receive = Reads(l, 20, "Receive");
    std::string name;
    char day[8];
    std::string clock;
    if (send || receive) {
      const size_t start = send ? 27 : 30;
      const size_t dot = l.find('.');
      const size_t prd = dot == std::string_view::npos ? 0 : dot + 1;
      name = prd > start ? std::string(Sub(l, start, prd - start)) : std::string();
      name += '.';
      name += Sub(l, prd + 1, 3);
      std::string mdate(Sub(l, 10, 8));
      while (!mdate.empty() && mdate.back() == ' ') mdate.pop_back();
      if (mdate.size() < 8) mdate.insert(0, "0");
      DateText(mdate, day);
      clock = std::string(Sub(l, 1, 8));
    }
    ++n;
    if (send || receive) store(board, name, send ? 'U' : 'D', day, clock);
  }
  commit();
  sqlite3_bind_int64(covered, 1, count);
  sqlite3_step(covered);
  sqlite3_reset(covered);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Die("commit failed");
  sqlite3_finalize(insert);
  sqlite3_finalize(covered);
  sqlite3_close(db);
  close(table);
  close(staging);
  return commits;
}

// ---------------------------------------------------------------------------------------------
// List.

// The report file of the listing, written from FLDWN.SID through FLDWN.SIX to `path`.
inline void ListReference(const char* path) {
  const int table = OpenOrDie("FLDWN.SID", O_RDONLY);
  const Header h = ReadHeader(table);
  const Header::Field &bbs = h.field("BBS"), &fle = h.field("FLE"), &updwn = h.field("UPDWN"),
                      &date = h.field("DATE"), &time = h.field("TIME");
  const int out = OpenOrDie(path, O_WRONLY | O_CREAT | O_TRUNC);
  sqlite3* db = nullptr;
  sqlite3_stmt* walk = nullptr;
  if (sqlite3_open_v2("FLDWN.SIX", &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT recno FROM keys ORDER BY key, recno", -1, &walk, nullptr) !=
          SQLITE_OK) {
    Die("cannot walk FLDWN.SIX");
  }
  std::string buffer, record(h.record_length, ' '), board;
  buffer.reserve(80 * 1024);
  auto field = [&](const Header::Field& f) {
    return std::string_view(record).substr(f.offset, f.width);
  };
  auto line = [&](std::string_view text) {
    buffer += "\r\n";
    buffer += text;
  };
  int count = 99, page = 0;
  bool first = true, any = false;
  while (sqlite3_step(walk) == SQLITE_ROW) {
    const sqlite3_int64 recno = sqlite3_column_int64(walk, 0);
    ReadAt(table, record.data(), h.record_length,
           off_t(h.header_length) + off_t(recno - 1) * h.record_length);
    if (record[0] == '*') continue;
    if (!any) {
      board = field(bbs);
      any = true;
    } else if (field(bbs) != board) {
      board = field(bbs);
      line("");
      line(board);
      count += 2;
    }
    if (count > 57) {
      if (page > 0) line("\f");
      ++page;
      line("PAGE " + std::to_string(page));
      line("");
      line("BBS Name                        Date     Time     Uploads      Downloads");
      line(std::string(75, '='));
      first = true;
      count = 4;
    }
    if (first) {
      line(board);
      first = false;
      ++count;
    }
    buffer += "\r\n";
    buffer.append(32, ' ');
    const std::string_view d = field(date);
    if (d[0] == ' ') {
      buffer += "  /  /  ";
    } else {
      buffer.append(d.substr(4, 2)).append("/").append(d.substr(6, 2)).append("/");
      buffer.append(d.substr(2, 2));
    }
    buffer += ' ';
    buffer += field(time);
    buffer += ' ';
    if (field(updwn) != "U") buffer.append(13, ' ');
    buffer += field(fle);
    ++count;
    if (buffer.size() >= 64 * 1024) {
      if (write(out, buffer.data(), buffer.size()) != ssize_t(buffer.size())) Die("write failed");
      buffer.clear();
    }
  }
  line("\f");
  buffer += '\x1A';
  if (write(out, buffer.data(), buffer.size()) != ssize_t(buffer.size())) Die("write failed");
  sqlite3_finalize(walk);
  sqlite3_close(db);
  close(table);
  close(out);
}

// ---------------------------------------------------------------------------------------------
// ReIndex.

// The index of FLDWN.SID written to `path`: every record's (key, record number), sorted in
// memory, inserted in that order in one transaction into a new file of the index's shape
// (no journal while it is made, as a file that is renamed into place only when complete needs
// none), which is then synced and renamed to `path`.
inline void IndexReference(const char* path) {
  const int table = OpenOrDie("FLDWN.SID", O_RDONLY);
  const Header h = ReadHeader(table);
  const KeyMaker keys(h);
  const size_t length = keys.length();
  struct Pair {
    char key[40];
    uint32_t recno;
  };
  if (length > sizeof Pair::key) Die("key too long");
  std::vector<Pair> pairs(h.count);
  std::string block;
  const uint32_t per = (1 << 20) / h.record_length;
  for (uint32_t first = 0; first < h.count; first += per) {
    const uint32_t n = std::min(per, h.count - first);
    block.resize(size_t(n) * h.record_length);
    ReadAt(table, block.data(), block.size(), off_t(h.header_length) + off_t(first) * h.record_length);
    for (uint32_t i = 0; i < n; ++i) {
      Pair& p = pairs[first + i];
      keys.Make(&block[size_t(i) * h.record_length], p.key);
      p.recno = first + i + 1;
    }
  }
  close(table);
  std::sort(pairs.begin(), pairs.end(), [length](const Pair& a, const Pair& b) {
    const int c = std::memcmp(a.key, b.key, length);
    return c != 0 ? c < 0 : a.recno < b.recno;
  });
  const std::string temp = std::string(path) + ".new";
  unlink(temp.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(temp.c_str(), &db) != SQLITE_OK) Die("cannot create the index");
  sqlite3_exec(db,
               "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
               "CREATE TABLE keys (key BLOB NOT NULL, recno INTEGER NOT NULL,"
               " PRIMARY KEY (key, recno)) WITHOUT ROWID;"
               "CREATE TABLE facts (format INTEGER NOT NULL, expression TEXT NOT NULL,"
               " covered INTEGER NOT NULL); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO keys VALUES (?1, ?2)", -1, &insert, nullptr);
  for (const Pair& p : pairs) {
    sqlite3_bind_blob(insert, 1, p.key, int(length), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, p.recno);
    if (sqlite3_step(insert) != SQLITE_DONE) Die("insert failed");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  const std::string facts = "INSERT INTO facts VALUES (1, 'UPPER(BBS)+DTOS(DATE)', " +
                            std::to_string(h.count) + "); COMMIT; PRAGMA journal_mode=WAL";
  if (sqlite3_exec(db, facts.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Die("commit failed");
  sqlite3_close(db);
  const int fd = OpenOrDie(temp.c_str(), O_RDWR);
  if (fsync(fd) != 0) Die("sync failed");
  close(fd);
  if (rename(temp.c_str(), path) != 0) Die("rename failed");
}

// ---------------------------------------------------------------------------------------------
// Purge.

// FLDWN.SID without the records dated `from` to `to` (YYYYMMDD, both included; the blank date
// is before every date) written to `path` by copying the others in order, synced.
inline void PackReference(const char* path, std::string_view from, std::string_view to) {
  const int table = OpenOrDie("FLDWN.SID", O_RDONLY);
  const Header h = ReadHeader(table);
  const uint32_t date = h.field("DATE").offset;
  const int out = OpenOrDie(path, O_WRONLY | O_CREAT | O_TRUNC);
  std::string block, kept;
  const uint32_t per = (1 << 20) / h.record_length;
  uint32_t count = 0;
  off_t put = h.header_length;
  for (uint32_t first = 0; first < h.count; first += per) {
    const uint32_t n = std::min(per, h.count - first);
    block.resize(size_t(n) * h.record_length);
    ReadAt(table, block.data(), block.size(), off_t(h.header_length) + off_t(first) * h.record_length);
    kept.clear();
    for (uint32_t i = 0; i < n; ++i) {
      const char* r = &block[size_t(i) * h.record_length];
      const std::string_view d(r + date, 8);
      if (r[0] == '*' || (d[0] != ' ' && d >= from && d <= to)) continue;
      kept.append(r, h.record_length);
      ++count;
    }
    WriteAt(out, kept.data(), kept.size(), put);
    put += off_t(kept.size());
  }
  WriteAt(out, "\x1A", 1, put);
  const std::string header = h.With(count);
  WriteAt(out, header.data(), header.size(), 0);
  if (fsync(out) != 0) Die("sync failed");
  close(out);
  close(table);
}

}  // namespace tallimar::bench::reference
