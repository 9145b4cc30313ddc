// The scale benchmark: every figure of the program at every size, from a table of a thousand
// transfers to one of ten million, printed as one table with the reference each figure is
// compared with, measured in the same run.
//
//   scale_bench --data DIR --supplied SRC/data [--max N] [--only tables|logs] [--program PATH]
//
// DIR must be an empty directory on the disk to be measured; everything is generated there
// (a transfer table per size, logs of the three programs) and removed again as soon as it is no
// longer needed. SRC/data holds the supplied tables FLDWN.DBF and BBUPDTE.DBF. --max leaves out
// every table and log larger than N; --only runs the figures of the tables or of the logs alone
// (the logs' Updates go into the 1,000-record table, which is always made first). --program
// names the tallimar binary, for the List figure in a pseudo-terminal; without it that figure
// is left out.
//
// Each figure runs in a process of its own (this program started again with --child), so that
// its peak resident memory is its own: the maximum resident set that wait4 reports for it.
// Before each one every file of the disk is flushed, so no earlier write is paid for inside a
// figure. Times are medians over several rounds at the small sizes and a single round at ten
// million; an Update is the better of two runs up to 100,000 lines.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/update.h"
#include "listing/browse.h"
#include "commands/list.h"
#include "disk/crash_point.h"
#include "support/headless/headless_platform.h"
#include "base/keys.h"
#include "records/dbf_table.h"
#include "records/key_expression.h"
#include "scale_data.h"
#include "screen/session.h"
#include "commands/maintenance.h"
#include "store/transfer_store.h"

namespace tallimar::bench {
namespace {

namespace fs = std::filesystem;

// The fake clock's today: after every generated date, so Purge's default range covers them.
const Date kToday = Date::FromYmd(2000, 1, 1);

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / double(v.size());
}

void Fail(const std::string& why) { throw std::runtime_error(why); }

// Flushes every dirty page of the disk that holds `dir`, so the next figure starts on a quiet
// disk.
void Quiesce(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

void Copy(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Copies the transfer table and its index (and the supplied tables) from one directory to
// another.
void CopyTable(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const char* name : {"FLDWN.DBF", "BBUPDTE.DBF", "FLDWN.SID", "FLDWN.SIX"}) {
    if (fs::exists(from / name)) Copy(from / name, to / name);
  }
}

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// ---------------------------------------------------------------------------------------------
// The figures, each run in a process of its own. Each prints "name value" lines on stdout.

void Print(const char* name, double value) { std::printf("%s %.9g\n", name, value); }

// A headless session in the current directory, with the fake clock at kToday.
struct Headless {
  HeadlessPlatform hp{kToday};
  Session session{hp.platform()};
  Headless() {
    session.DRV = fs::current_path().string() + "/";
    session.MSCRN = hp.screen().Save();
  }
  // Work that looks at how long it has run (the listing's key checks, the progress display)
  // sees the machine's time, as in the program.
  void RealTime() { hp.clock().set_real_elapsed(true); }
  Platform& p() { return hp.platform(); }
  void Keys(std::initializer_list<int> codes) {
    for (int c : codes) hp.keys().AddCode(c);
  }
  void Text(std::string_view text) {
    for (char c : text) hp.keys().AddCode(static_cast<unsigned char>(c));
  }
};

// ReIndex from the main menu, `rounds` times.
void ChildReindex(int rounds) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    Headless h;
    h.RealTime();
    const double t0 = Now();
    ReindexCommand(h.session);
    h.p().store().CloseAll();
    t.push_back(Now() - t0);
  }
  Print("seconds", Median(t));
}

// The floor for building the index: the keys of every record already in memory, sorted, then
// inserted in order into an empty SQLite table of the index's shape in a new file, which is
// closed and synced (the index is built the same way: no journal, synced once at the end).
void ChildSortInsert(int rounds) {
  int err = 0;
  std::unique_ptr<DbfTable> table = DbfTable::Open("FLDWN.SID", &err);
  if (!table) Fail("cannot open FLDWN.SID");
  std::optional<KeyExpression> key = KeyExpression::Compile(kTransferKey, table->fields());
  const size_t length = key->length();
  struct Pair {
    char key[40];
    uint32_t recno;
  };
  if (length > sizeof Pair::key) Fail("key too long");
  std::vector<Pair> keys(table->record_count());
  std::string block, k;
  const uint32_t per = 16384;
  for (uint32_t first = 1; first <= table->record_count(); first += per) {
    const uint32_t n = std::min(per, table->record_count() - first + 1);
    if (!table->ReadRun(first, n, &block)) Fail("read failed");
    for (uint32_t i = 0; i < n; ++i) {
      key->Evaluate(std::string_view(block).substr(size_t{i} * table->record_length(),
                                                   table->record_length()),
                    &k);
      Pair& pair = keys[first - 1 + i];
      std::memcpy(pair.key, k.data(), length);
      pair.recno = first + i;
    }
  }
  table.reset();
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    std::vector<Pair> work = keys;
    unlink("SORTED.DB");
    const double t0 = Now();
    std::sort(work.begin(), work.end(), [length](const Pair& a, const Pair& b) {
      const int c = std::memcmp(a.key, b.key, length);
      return c != 0 ? c < 0 : a.recno < b.recno;
    });
    sqlite3* db = nullptr;
    sqlite3_open("SORTED.DB", &db);
    sqlite3_exec(db,
                 "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 " PRAGMA cache_size=-8192;"
                 "CREATE TABLE keys (key BLOB NOT NULL, recno INTEGER NOT NULL,"
                 " PRIMARY KEY (key, recno)) WITHOUT ROWID; BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO keys VALUES (?1, ?2)", -1, &insert, nullptr);
    for (const Pair& pair : work) {
      sqlite3_bind_blob(insert, 1, pair.key, static_cast<int>(length), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 2, pair.recno);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail("insert failed");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const int fd = open("SORTED.DB", O_RDWR);
    fsync(fd);
    close(fd);
    t.push_back(Now() - t0);
  }
  unlink("SORTED.DB");
  Print("seconds", Median(t));
}

using Samples = std::map<std::string, std::vector<double>>;

// One browse session in the current directory, adding to `samples`: opening the table with its
// index ("open"), then the browse, each key's time from the key to its page repainted.
void BrowseSession(Samples& samples) {
  Headless h;
  RecordStore& store = h.p().store();
  for (int i = 0; i < 5; ++i) {
    store.CloseAll();
    const double t0 = Now();
    OpenWithIndex(h.p(), "MAIN");
    samples["open"].push_back(Now() - t0);
  }
  // Boards to locate, from the table itself: the board at evenly spread records.
  std::vector<std::string> boards;
  for (int i = 1; i <= 10; ++i) {
    store.SetIndex("");
    store.Goto(static_cast<uint32_t>(uint64_t{store.RecCount()} * i / 11));
    std::string name = store.FieldText("BBS");
    while (!name.empty() && name.back() == ' ') name.pop_back();
    boards.push_back(name);
  }
  store.CloseAll();
  OpenWithIndex(h.p(), "MAIN");

  // One label per key; the typed text of a locate is unlabelled, its Enter is the locate.
  std::vector<std::string> labels;
  auto key = [&](const char* label, int code) {
    labels.push_back(label);
    h.hp.keys().AddCode(code);
  };
  constexpr int kPresses = 20;
  const struct {
    const char* label;
    int code;
  } moves[] = {{"Down", key::kDown}, {"Up", key::kUp}, {"PgDn", key::kPgDn}, {"PgUp", key::kPgUp}};
  for (const auto& m : moves) {
    for (int i = 0; i < kPresses; ++i) key(m.label, m.code);
  }
  for (int i = 0; i < kPresses; ++i) {
    key("End", key::kEnd);
    key("Home", key::kHome);
  }
  for (const std::string& board : boards) {
    key("", key::F(10));
    for (char c : board) key("", static_cast<unsigned char>(c));
    key("Locate", key::kEnter);
    key("PgDn", key::kPgDn);
  }
  key("", key::kEsc);

  std::vector<double> stamps;
  h.hp.keyboard().SetBeforeWait([&stamps] { stamps.push_back(Now()); });
  BBPRNT1(h.session);
  stamps.push_back(Now());
  if (stamps.size() != labels.size() + 1) Fail("the browse did not take every key");
  for (size_t i = 0; i < labels.size(); ++i) {
    if (!labels[i].empty()) samples[labels[i]].push_back(stamps[i + 1] - stamps[i]);
  }
}

// Browse sessions on this table and, in turn with them, on the table in `reference` (unless
// that is this directory), so that both see the machine in the same state. Prints the medians
// of each, the reference's with "ref_" in front.
void ChildBrowse(const std::string& reference, int rounds) {
  const fs::path here = fs::current_path();
  const bool compare = fs::canonical(reference) != fs::canonical(here);
  Samples own, ref;
  for (int r = 0; r < rounds; ++r) {
    fs::current_path(here);
    BrowseSession(own);
    if (!compare) continue;
    fs::current_path(reference);
    BrowseSession(ref);
  }
  fs::current_path(here);
  for (const auto& [label, times] : own) {
    Print(label.c_str(), Median(times));
    Print(("ref_" + label).c_str(), Median(compare ? ref.at(label) : times));
  }
}

// List to a report file from the main menu's List command: the destination dialog (File,
// BENCH.LST), the listing with its screen echo, the key that ends it.
void ChildList(int rounds) {
  std::vector<double> t;
  double bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    unlink("BENCH.LST");
    Headless h;
    h.RealTime();
    h.Keys({key::kDown, key::kDown, key::kEnter});
    h.Text("BENCH");
    h.Keys({key::kEnter});
    h.Text("LST");
    h.Keys({key::kEnter, key::kEnter});
    const double t0 = Now();
    PRTLST(h.session);
    t.push_back(Now() - t0);
    if (!fs::exists("BENCH.LST")) Fail("no report file written");
    bytes = static_cast<double>(fs::file_size("BENCH.LST"));
  }
  // BENCH.LST stays for the references to be compared with; the run removes it.
  Print("seconds", Median(t));
  Print("bytes", bytes);
}

// The DBF header of FLDWN.SID: its field places.
DbfHeader TransferHeader() {
  std::ifstream in("FLDWN.SID", std::ios::binary);
  std::string bytes(4096, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  std::string why;
  std::optional<DbfHeader> header = ParseDbfHeader(bytes, &why);
  if (!header) Fail("FLDWN.SID: " + why);
  return *header;
}

const DbfField& FieldNamed(const DbfHeader& header, std::string_view name) {
  const int i = FindDbfField(header.fields, name);
  if (i < 0) Fail("FLDWN.SID has no field " + std::string(name));
  return header.fields[static_cast<size_t>(i)];
}

// The floor of a listing, the least a program can do to write the same report: one SQLite
// statement stepped over the index in key order, each record read from the table file at its
// place (one pread), the report's bytes (headings, board lines, transfer lines, page breaks, the
// end-of-file byte) made by plain appends into a 64 KiB buffer and written with write(2).
// Writes FLOOR.LST, which the run compares with the program's report byte for byte.
void ChildListFloor(int rounds) {
  const DbfHeader header = TransferHeader();
  const DbfField& bbs = FieldNamed(header, "BBS");
  const DbfField& fle = FieldNamed(header, "FLE");
  const DbfField& updwn = FieldNamed(header, "UPDWN");
  const DbfField& date = FieldNamed(header, "DATE");
  const DbfField& time = FieldNamed(header, "TIME");
  const size_t length = header.record_length;
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    unlink("FLOOR.LST");
    Quiesce(".");
    const double t0 = Now();
    const int table = open("FLDWN.SID", O_RDONLY | O_CLOEXEC);
    const int out = open("FLOOR.LST", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    sqlite3* db = nullptr;
    sqlite3_stmt* walk = nullptr;
    if (table < 0 || out < 0 || sqlite3_open("FLDWN.SIX", &db) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT recno FROM keys ORDER BY key, recno", -1, &walk, nullptr) !=
            SQLITE_OK) {
      Fail("the listing floor cannot open its files");
    }
    std::string buffer, record(length, ' '), board;
    buffer.reserve(80 * 1024);
    auto flush = [&](bool all) {
      if (!all && buffer.size() < 64 * 1024) return;
      if (write(out, buffer.data(), buffer.size()) != ssize_t(buffer.size())) Fail("write failed");
      buffer.clear();
    };
    auto field = [&](const DbfField& f) {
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
      if (pread(table, record.data(), length,
                off_t(header.header_length + uint64_t(recno - 1) * length)) != ssize_t(length)) {
        Fail("read failed");
      }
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
      flush(false);
    }
    line("\f");
    buffer += '\x1A';
    flush(true);
    sqlite3_finalize(walk);
    sqlite3_close(db);
    close(table);
    close(out);
    t.push_back(Now() - t0);
  }
  Print("seconds", Median(t));
}

// The transfer lines of the listing as an SQLite query: each line with its CR LF in front, as
// the report holds it, in key order (equal keys in record order, the rowid order of the copy).
constexpr const char* kSqliteListQuery =
    "SELECT char(13) || char(10) || '                                ' || CASE WHEN date = '       "
    " '"
    " THEN '  /  /  ' ELSE substr(date, 5, 2) || '/' || substr(date, 7, 2) || '/' ||"
    " substr(date, 3, 2) END || ' ' || time || ' ' ||"
    " CASE WHEN updwn = 'U' THEN fle ELSE '             ' || fle END"
    " FROM transfers WHERE deleted = 0 ORDER BY upper(bbs) || date";

// An SQLite copy of FLDWN.SID as COPY.DB: one row per record in record order (every field as
// stored, the date as YYYYMMDD or 8 blanks, so upper(bbs) || date is the transfer key byte for
// byte) and an index on that key, for the sqlite3
// tool to write the listing's transfer lines from. Fails unless the query walks that index.
void ChildSqliteCopy() {
  unlink("COPY.DB");
  const DbfHeader header = TransferHeader();
  const DbfField* fields[] = {&FieldNamed(header, "BBS"), &FieldNamed(header, "FLE"),
                              &FieldNamed(header, "UPDWN"), &FieldNamed(header, "DATE"),
                              &FieldNamed(header, "TIME")};
  int err = 0;
  std::unique_ptr<DbfTable> table = DbfTable::Open("FLDWN.SID", &err);
  if (!table) Fail("cannot open FLDWN.SID");
  sqlite3* db = nullptr;
  sqlite3_open("COPY.DB", &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
               "CREATE TABLE transfers (bbs TEXT, fle TEXT, updwn TEXT, date TEXT, time TEXT,"
               " deleted INTEGER); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO transfers VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &insert,
                     nullptr);
  RecordScan scan(*table);
  uint32_t recno;
  std::string_view image;
  while (scan.Next(&recno, &image)) {
    for (int i = 0; i < 5; ++i) {
      const std::string_view text = image.substr(fields[i]->offset, fields[i]->width);
      sqlite3_bind_text(insert, i + 1, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(insert, 6, image[0] == '*');
    if (sqlite3_step(insert) != SQLITE_DONE) Fail("cannot fill COPY.DB");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT; CREATE INDEX transfer_key ON transfers (upper(bbs) || date); ANALYZE;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* plan = nullptr;
  sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + kSqliteListQuery).c_str(), -1, &plan,
                     nullptr);
  bool uses_index = false;
  while (sqlite3_step(plan) == SQLITE_ROW) {
    const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
    uses_index = uses_index || detail.find("transfer_key") != std::string::npos;
  }
  sqlite3_finalize(plan);
  sqlite3_close(db);
  if (!uses_index) Fail("the sqlite3 query does not walk the key index");
}

// The sqlite3 command-line tool writing the listing's transfer lines from COPY.DB into
// SQLITE.LST: the rows of the report in its order, as a general tool gives them.
void ChildListSqlite(int rounds) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    unlink("SQLITE.LST");
    Quiesce(".");
    const double t0 = Now();
    const pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
      const int out = open("SQLITE.LST", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
      execlp("sqlite3", "sqlite3", "-batch", "-noheader", "-newline", "", "COPY.DB",
             kSqliteListQuery, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the sqlite3 tool failed");
    t.push_back(Now() - t0);
  }
  Print("seconds", Median(t));
}

// List to a report file in the real program through a pseudo-terminal (80 x 25,
// xterm-256color): the program started in the table's directory, LIST, File, BENCH.LST typed
// at once when the main menu shows, timed from those keys to the report file closed with its
// end-of-file byte; then Enter and Exit. The terminal's output is read all the while, as a
// terminal would.
void ChildListPty(const std::string& program, int rounds) {
  {
    std::ofstream setup("SETUP.SIM", std::ios::binary);
    setup << "TALLIMAR SETTINGS 1\nZCLR C \"Y\"\nZTM L .T.\nZTX L .F.\nZQ L .F.\nEND 4\n";
    std::ofstream drive("MDRV.SIM", std::ios::binary);
    drive << "TALLIMAR SETTINGS 1\nXZDRV C \"." << std::string(39, ' ') << "\"\nEND 1\n";
  }
  std::vector<double> t;
  double rss = 0;
  for (int r = 0; r < rounds; ++r) {
    unlink("BENCH.LST");
    Quiesce(".");
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) Fail("forkpty failed");
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string seen;
    // Reads what the program wrote, waiting up to `ms` milliseconds for it: 1 when something
    // came, 0 when nothing did, -1 once the program has ended.
    auto drain = [&](int ms) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return 0;
      char chunk[65536];
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) return -1;
      seen.append(chunk, size_t(n));
      if (seen.size() > (1u << 16)) seen.erase(0, seen.size() - 4096);
      return 1;
    };
    auto send = [&](std::string_view keys) {
      if (write(master, keys.data(), keys.size()) != ssize_t(keys.size())) Fail("pty write failed");
    };
    // The main menu, drawn and then quiet for 100 ms.
    auto await_menu = [&] {
      const double deadline = Now() + 60;
      while (seen.find("ReIndex") == std::string::npos) {
        if (drain(10) < 0 || Now() > deadline) Fail("the main menu did not show in the terminal");
      }
      while (drain(100) > 0) {
      }
    };
    await_menu();
    const double t0 = Now();
    send("lfBENCH\rLST\r");
    double t1 = 0;
    while (t1 == 0) {
      if (drain(1) < 0) Fail("the program ended during the listing");
      struct stat st {};
      if (stat("BENCH.LST", &st) == 0 && st.st_size > 0) {
        const int fd = open("BENCH.LST", O_RDONLY | O_CLOEXEC);
        char last = 0;
        if (fd >= 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last == 26) t1 = Now();
        if (fd >= 0) close(fd);
      }
      if (Now() > t0 + 900) Fail("the listing in the terminal did not end");
    }
    t.push_back(t1 - t0);
    seen.clear();
    send("\r");
    await_menu();
    send("e");
    const double end_deadline = Now() + 30;
    while (drain(20) >= 0) {
      if (Now() > end_deadline) {
        kill(pid, SIGKILL);
        break;
      }
    }
    close(master);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    rss = std::max(rss, double(usage.ru_maxrss) / 1024.0);
  }
  unlink("SETUP.SIM");
  unlink("MDRV.SIM");
  Print("seconds", Median(t));
  Print("rss", rss);
}

// A copy of the file in 1 MiB blocks, synced: the floor for a pack.
double CopyTableFile(const char* from, const char* to) {
  const double t0 = Now();
  const int in = open(from, O_RDONLY);
  const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) Fail("cannot copy the table");
  std::string buffer(1 << 20, '\0');
  ssize_t n;
  while ((n = read(in, buffer.data(), buffer.size())) > 0) {
    if (write(out, buffer.data(), size_t(n)) != n) Fail("copy failed");
  }
  fsync(out);
  close(in);
  close(out);
  const double t = Now() - t0;
  unlink(to);
  return t;
}

// Packing the whole table (nothing to remove: every record is copied) against copying its file:
// once without an index, and once with FLDWN.SIX attached, as the pack at the end of a Purge
// runs, which also builds the new index. Each round starts from a fresh copy of `source`.
void ChildPack(const std::string& source, int rounds) {
  std::vector<double> pack, indexed, copy;
  for (int r = 0; r < rounds; ++r) {
    Copy(fs::path(source) / "FLDWN.SID", "FLDWN.SID");
    Quiesce(".");
    copy.push_back(CopyTableFile("FLDWN.SID", "COPY.SID"));
    Quiesce(".");
    {
      Headless h;
      RecordStore& store = h.p().store();
      store.Use("FLDWN.SID");
      const double t0 = Now();
      store.Pack();
      pack.push_back(Now() - t0);
      store.CloseAll();
    }
    CopyTable(source, ".");
    Quiesce(".");
    {
      Headless h;
      RecordStore& store = h.p().store();
      store.Use("FLDWN.SID");
      store.SetIndex("FLDWN.SIX");
      const double t0 = Now();
      store.Pack();
      indexed.push_back(Now() - t0);
      store.CloseAll();
    }
  }
  Print("seconds", Median(pack));
  Print("indexed", Median(indexed));
  Print("copy", Median(copy));
}

// Purge from the main menu: the range 01/01/90 to 12/31/94 (half the generated table), the
// warning answered YES. Each round starts from a fresh copy of the table and index in `source`.
void ChildPurge(const std::string& source, int rounds) {
  std::vector<double> t;
  double left = 0;
  for (int r = 0; r < rounds; ++r) {
    CopyTable(source, ".");
    Quiesce(".");
    Headless h;
    h.RealTime();
    h.Keys({key::kEnter});
    h.Text("123194");
    h.Keys({key::kEnter, key::kHome, key::kEnter});
    const double t0 = Now();
    PurgeCommand(h.session);
    h.p().store().CloseAll();
    t.push_back(Now() - t0);
    h.p().store().Use("FLDWN.SID");
    left = h.p().store().RecCount();
    h.p().store().CloseAll();
  }
  Print("seconds", Median(t));
  Print("left", left);
}

// Appending one transfer and committing it, against one bare write of a record's bytes to the
// end of a file followed by fdatasync, one after the other so that all see the same disk.
// The same append to a table without an index (an empty copy of the table's structure) shows
// what the table's own write costs and what the index adds.
void ChildAppend(int count) {
  Headless h;
  RecordStore& store = h.p().store();
  store.Select(1);
  OpenWithIndex(h.p(), "MAIN");
  store.CopyStructure("PLAIN.DBF");
  store.Select(2);
  store.Use("PLAIN.DBF");
  const int fd = open("BARE.DAT", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string record(60, 'x');
  std::vector<double> indexed, plain, bare;
  auto append = [&store](int area) {
    store.Select(area);
    store.Append();
    store.Replace("BBS", "Harbor Lights BBS");
    store.Replace("FLE", "PKZ110.EXE");
    store.Replace("UPDWN", "D");
    store.Replace("DATE", Date::FromYmd(1995, 6, 1));
    store.Replace("TIME", "19:03:48");
    store.Commit();
  };
  auto bare_write = [&] {
    if (write(fd, record.data(), record.size()) != ssize_t(record.size())) Fail("write failed");
    fdatasync(fd);
  };
  // One of each in turn, in a rotating order, so that a disk busy for a moment weighs on all
  // three alike.
  const std::function<void()> kinds[] = {bare_write, [&] { append(1); }, [&] { append(2); }};
  std::vector<double>* times[] = {&bare, &indexed, &plain};
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int kind = (i + k) % 3;
      const double t0 = Now();
      kinds[kind]();
      times[kind]->push_back(Now() - t0);
    }
  }
  close(fd);
  unlink("BARE.DAT");
  store.CloseAll();
  unlink("PLAIN.DBF");
  Print("seconds", Mean(indexed));
  Print("plain", Mean(plain));
  Print("bare", Mean(bare));
}

// Loading a log into the empty staging table, as the Update run does it; the median of
// `rounds`, each into the staging table as it was at the start.
void ChildLoad(const std::string& log, int rounds) {
  const std::string empty = ReadFileBytes("BBUPDTE.DBF");
  std::vector<double> t;
  double lines = 0;
  for (int r = 0; r < rounds; ++r) {
    std::ofstream("BBUPDTE.DBF", std::ios::binary | std::ios::trunc) << empty;
    Quiesce(".");
    Headless h;
    h.RealTime();
    RecordStore& store = h.p().store();
    store.Select(1);
    store.Use("BBUPDTE.DBF", "NEW", DbfUse::kScratch);
    std::string error;
    const double t0 = Now();
    if (!store.AppendFromText(log, &error)) Fail(error);
    t.push_back(Now() - t0);
    lines = store.RecCount();
    store.CloseAll();
  }
  std::ofstream("BBUPDTE.DBF", std::ios::binary | std::ios::trunc) << empty;
  Print("lines", lines);
  Print("seconds", Median(t));
}

// The floor for loading: reading the log in 64 KiB blocks and splitting it at CR; the median of
// `rounds`.
void ChildReadSplit(const std::string& log, int rounds) {
  std::vector<double> t;
  uint64_t lines = 0, longest = 0;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = Now();
    const int fd = open(log.c_str(), O_RDONLY);
    if (fd < 0) Fail("cannot read " + log);
    std::string buffer(64 * 1024, '\0');
    uint64_t length = 0;
    lines = longest = 0;
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
      const char* p = buffer.data();
      const char* end = p + n;
      while (const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)))) {
        length += size_t(cr - p);
        longest = std::max(longest, length);
        length = 0;
        ++lines;
        p = cr + 1;
      }
      length += size_t(end - p);
    }
    close(fd);
    t.push_back(Now() - t0);
  }
  Print("lines", double(lines));
  Print("longest", double(longest));
  Print("seconds", Median(t));
}

// What loading the log must write at least: as many bytes as its staging table takes (one
// record per line at the table's record length), written in 1 MiB blocks; the median of
// `rounds`. (The staging table is not synced: a power failure's torn table is emptied by the next
// Update.)
void ChildWriteFloor(uint64_t lines, int rounds) {
  int err = 0;
  std::unique_ptr<DbfTable> table = DbfTable::Open("BBUPDTE.DBF", &err);
  if (!table) Fail("cannot open BBUPDTE.DBF");
  const uint64_t bytes = table->header().header_length + lines * table->record_length() + 1;
  table.reset();
  const std::string block(1 << 20, ' ');
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    Quiesce(".");
    uint64_t left = bytes;
    const double t0 = Now();
    const int fd = open("FLOOR.DBF", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot create FLOOR.DBF");
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
      if (write(fd, block.data(), n) != ssize_t(n)) Fail("write failed");
      left -= n;
    }
    close(fd);
    t.push_back(Now() - t0);
    unlink("FLOOR.DBF");
  }
  Print("seconds", Median(t));
}

// The floor of a whole Update: reading the log once in 1 MiB blocks, writing the bytes of its
// staging table once (as ChildWriteFloor), and writing the bytes of the `stored` records of the
// transfer table in `syncs` pieces, each followed by fdatasync: one sync per window, as the
// grouped commits need, and nothing else (no parsing, no index, no screen).
void ChildUpdateFloor(const std::string& log, uint64_t lines, uint64_t stored, uint64_t syncs) {
  int err = 0;
  std::unique_ptr<DbfTable> staging = DbfTable::Open("BBUPDTE.DBF", &err);
  std::unique_ptr<DbfTable> transfers = DbfTable::Open("FLDWN.SID", &err);
  if (!staging || !transfers) Fail("cannot open the tables");
  const uint64_t staging_bytes =
      staging->header().header_length + lines * staging->record_length() + 1;
  const uint64_t record_bytes = stored * transfers->record_length();
  staging.reset();
  transfers.reset();
  syncs = std::max<uint64_t>(syncs, 1);
  std::string block(1 << 20, ' ');
  const double t0 = Now();
  const int in = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("cannot read " + log);
  uint64_t sum = 0;
  ssize_t got;
  while ((got = read(in, block.data(), block.size())) > 0)
    sum += static_cast<unsigned char>(block[0]);
  close(in);
  const int out = open("FLOOR.DBF", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int rec = open("FLOOR.SID", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || rec < 0) Fail("cannot create the floor's files");
  for (uint64_t left = staging_bytes; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    if (write(out, block.data(), n) != ssize_t(n)) Fail("write failed");
    left -= n;
  }
  for (uint64_t i = 0; i < syncs; ++i) {
    uint64_t left = record_bytes * (i + 1) / syncs - record_bytes * i / syncs;
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
      if (write(rec, block.data(), n) != ssize_t(n)) Fail("write failed");
      left -= n;
    }
    fdatasync(rec);
  }
  close(out);
  close(rec);
  const double t = Now() - t0;
  unlink("FLOOR.DBF");
  unlink("FLOOR.SID");
  Print("seconds", t);
  Print("sum", double(sum % 7));
}

// A whole Update run of the log of `program` in the current directory, from the title box to
// the emptied staging table, the key after "Press any key to continue..." included. `commits`
// "grouped": as the program runs, one commit per window of real time; "each": every transfer
// committed on its own (a window that has always passed), the reference of one sync per
// transfer. Prints the commits made ("groups").
void ChildUpdate(const std::string& program, const std::string& commits) {
  Headless h;
  if (commits == "grouped") h.hp.clock().set_real_elapsed(true);
  static int groups = 0;
  g_crash_hook = [](const char* point) {
    if (std::strcmp(point, "transfers stored") == 0) ++groups;
  };
  Memvars& vars = h.p().vars();
  vars.Set("ZTM", program == "telemate");
  vars.Set("ZTX", program == "telix");
  vars.Set("ZQ", program == "qmodem");
  vars.Set("DRV", h.session.DRV);
  RecordStore& store = h.p().store();
  store.Use("FLDWN.SID");
  const double before = store.RecCount();
  store.CloseAll();
  h.Keys({key::kEnter});
  const double t0 = Now();
  UpdateCommand(h.session);
  const double t = Now() - t0;
  store.Use("FLDWN.SID");
  Print("stored", store.RecCount() - before);
  store.CloseAll();
  Print("seconds", t);
  Print("groups", groups);
}

// Writes a transfer table of `count` records as FLDWN.SID, with the fields of FLDWN.DBF.
void ChildGenerate(uint32_t count) {
  std::ifstream in("FLDWN.DBF", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string why;
  std::optional<DbfHeader> header = ParseDbfHeader(bytes, &why);
  if (!header) Fail("FLDWN.DBF: " + why);
  WriteTransferTable("FLDWN.SID", header->fields, count);
}

int RunChild(const std::vector<std::string>& args) {
  auto text = [&](size_t i) { return args.at(i); };
  auto number = [&](size_t i) { return std::stoi(args.at(i)); };
  auto rounds = [&](size_t i) { return i < args.size() ? std::stoi(args[i]) : 1; };
  const std::map<std::string, std::function<void()>> figures = {
      {"reindex", [&] { ChildReindex(number(1)); }},
      {"sortinsert", [&] { ChildSortInsert(number(1)); }},
      {"browse", [&] { ChildBrowse(text(1), number(2)); }},
      {"list", [&] { ChildList(number(1)); }},
      {"listfloor", [&] { ChildListFloor(number(1)); }},
      {"sqlitecopy", [&] { ChildSqliteCopy(); }},
      {"listsqlite", [&] { ChildListSqlite(number(1)); }},
      {"listpty", [&] { ChildListPty(text(1), number(2)); }},
      {"pack", [&] { ChildPack(text(1), number(2)); }},
      {"purge", [&] { ChildPurge(text(1), number(2)); }},
      {"append", [&] { ChildAppend(number(1)); }},
      {"load", [&] { ChildLoad(text(1), rounds(2)); }},
      {"readsplit", [&] { ChildReadSplit(text(1), rounds(2)); }},
      {"writefloor", [&] { ChildWriteFloor(std::stoull(text(1)), rounds(2)); }},
      {"update", [&] { ChildUpdate(text(1), text(2)); }},
      {"updatefloor",
       [&] {
         ChildUpdateFloor(text(1), std::stoull(text(2)), std::stoull(text(3)),
                          std::stoull(text(4)));
       }},
      {"generate", [&] { ChildGenerate(static_cast<uint32_t>(std::stoul(text(1)))); }},
      // Not a figure: writes the log of a program (telemate, telix, qmodem) of some lines, for
      // looking closer at one.
      {"writelog",
       [&] {
         const LogKind kind = text(2) == "telix"    ? LogKind::kTelix
                              : text(2) == "qmodem" ? LogKind::kQmodem
                                                    : LogKind::kTelemate;
         Print("transfers", double(WriteLog(text(1), kind, std::stoull(text(3)))));
       }},
  };
  auto figure = figures.find(args.at(0));
  if (figure == figures.end()) Fail("unknown figure " + args.at(0));
  figure->second();
  std::fflush(stdout);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The run: data, figures, table.

struct Measured {
  std::map<std::string, double> values;
  double rss_mb = 0;
  double at(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) Fail("figure did not report " + name);
    return it->second;
  }
};

std::string self_path;

// Runs this program with --child `args` in `dir` and collects what it prints and its peak
// resident memory.
Measured RunFigure(const std::string& dir, const std::vector<std::string>& args) {
  Quiesce(dir);
  int out[2];
  if (pipe(out) != 0) Fail("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<std::string> all = {self_path, "--child"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(self_path.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string what;
    for (const std::string& a : args) what += " " + a;
    Fail("figure failed:" + what);
  }
  Measured m;
  m.rss_mb = double(usage.ru_maxrss) / 1024.0;
  std::istringstream lines(text);
  std::string name;
  double value;
  while (lines >> name >> value) m.values[name] = value;
  return m;
}

std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Seconds(double s) {
  char text[32];
  if (s < 1e-3) {
    std::snprintf(text, sizeof text, "%.1f us", s * 1e6);
  } else if (s < 1) {
    std::snprintf(text, sizeof text, "%.1f ms", s * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", s);
  }
  return text;
}

// The transfer lines of a report, each with the CR LF before it, in their order.
std::string TransferLines(const std::string& report) {
  std::string lines;
  const std::string lead(32, ' ');
  for (size_t at = report.find("\r\n"); at != std::string::npos;) {
    const size_t next = report.find("\r\n", at + 2);
    const size_t end = next == std::string::npos ? report.size() : next;
    if (report.compare(at + 2, lead.size(), lead) == 0) lines.append(report, at, end - at);
    at = next;
  }
  return lines;
}

std::string Megabytes(double mb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", mb);
  return text;
}

struct Row {
  std::string figure, size, measured, reference, ratio, target, holds;
};

class Report {
 public:
  // A time against a reference time; `limit` <= 0 means no target at this size.
  void Ratio(std::string figure, std::string size, double measured, double reference, double limit,
             std::string reference_text = {}) {
    Row row{std::move(figure),
            std::move(size),
            Seconds(measured),
            reference_text.empty() ? Seconds(reference) : std::move(reference_text),
            "",
            "",
            ""};
    const double ratio = reference > 0 ? measured / reference : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    row.ratio = text;
    if (limit > 0) {
      std::snprintf(text, sizeof text, "<= %gx", limit);
      row.target = text;
      row.holds = ratio <= limit ? "yes" : "NO";
    } else {
      row.target = row.holds = "-";
    }
    Add(std::move(row));
  }
  // Peak resident memory against an absolute limit.
  void Memory(std::string figure, std::string size, double mb, double limit) {
    Row row{std::move(figure), std::move(size), Megabytes(mb), "-", "-", "", ""};
    char text[32];
    std::snprintf(text, sizeof text, "< %g MB", limit);
    row.target = text;
    row.holds = mb < limit ? "yes" : "NO";
    Add(std::move(row));
  }
  void Plain(std::string figure, std::string size, double seconds) {
    Add(Row{std::move(figure), std::move(size), Seconds(seconds), "-", "-", "-", "-"});
  }

  void Add(Row row) {
    std::fprintf(stderr, "  %-34s %-12s %-10s %-10s %s\n", row.figure.c_str(), row.size.c_str(),
                 row.measured.c_str(), row.reference.c_str(), row.holds.c_str());
    rows_.push_back(std::move(row));
  }

  void Print() const {
    const Row heading{"figure", "size", "measured", "reference", "ratio", "target", "holds"};
    size_t w[7] = {};
    auto widen = [&w](const Row& r) {
      const std::string* cells[] = {&r.figure, &r.size,   &r.measured, &r.reference,
                                    &r.ratio,  &r.target, &r.holds};
      for (int i = 0; i < 7; ++i) w[i] = std::max(w[i], cells[i]->size());
    };
    widen(heading);
    for (const Row& r : rows_) widen(r);
    auto line = [&w](const Row& r) {
      std::printf("| %-*s | %*s | %*s | %*s | %*s | %-*s | %-*s |\n", int(w[0]), r.figure.c_str(),
                  int(w[1]), r.size.c_str(), int(w[2]), r.measured.c_str(), int(w[3]),
                  r.reference.c_str(), int(w[4]), r.ratio.c_str(), int(w[5]), r.target.c_str(),
                  int(w[6]), r.holds.c_str());
    };
    line(heading);
    std::printf("|%s|%s:|%s:|%s:|%s:|%s|%s|\n", std::string(w[0] + 2, '-').c_str(),
                std::string(w[1] + 1, '-').c_str(), std::string(w[2] + 1, '-').c_str(),
                std::string(w[3] + 1, '-').c_str(), std::string(w[4] + 1, '-').c_str(),
                std::string(w[5] + 2, '-').c_str(), std::string(w[6] + 2, '-').c_str());
    for (const Row& r : rows_) line(r);
  }

  int misses() const {
    int n = 0;
    for (const Row& r : rows_) n += r.holds == "NO";
    return n;
  }

 private:
  std::vector<Row> rows_;
};

const char* ProgramName(LogKind kind) {
  switch (kind) {
    case LogKind::kTelemate:
      return "telemate";
    case LogKind::kTelix:
      return "telix";
    case LogKind::kQmodem:
      return "qmodem";
  }
  return "";
}

const char* ProgramTitle(LogKind kind) {
  switch (kind) {
    case LogKind::kTelemate:
      return "Telemate";
    case LogKind::kTelix:
      return "Telix";
    case LogKind::kQmodem:
      return "Qmodem";
  }
  return "";
}

class Run {
 public:
  Run(fs::path data, fs::path supplied, uint64_t max) : data_(data), supplied_(supplied) {
    for (uint32_t n : {1000u, 100000u, 1000000u, 10000000u}) {
      if (n <= max) tables_.push_back(n);
    }
    for (uint64_t n : {10000u, 100000u, 1000000u}) {
      if (n <= max) logs_.push_back(n);
    }
    std::string why;
    std::ifstream in(supplied_ / "FLDWN.DBF", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::optional<DbfHeader> header = ParseDbfHeader(bytes, &why);
    if (!header) Fail("FLDWN.DBF: " + why);
    fields_ = header->fields;
    start_ = Now();
  }

  void Print() {
    std::printf("\nTallimar scale benchmark: %s\n\n", Seconds(Now() - start_).c_str());
    report_.Print();
    std::printf("\n%d target(s) missed\n", report_.misses());
  }

  // The smallest table first (the logs' Updates go into it), then the logs, then the larger
  // tables: a large table removed keeps the disk busy for a while (its blocks are discarded),
  // which the logs' syncs would pay for.
  void All(const std::string& only) {
    Table(tables_.front());
    if (only != "tables") Logs();
    if (only == "logs") return;
    for (size_t i = 1; i < tables_.size(); ++i) Table(tables_[i]);
  }

 private:
  void Logs() {
    const fs::path logs = data_ / "logs";
    const fs::path base = data_ / "base";
    fs::create_directories(logs);
    for (uint64_t lines : logs_) {
      for (LogKind kind : {LogKind::kTelemate, LogKind::kTelix, LogKind::kQmodem}) {
        const std::string size = Grouped(lines) + " lines";
        const std::string title = ProgramTitle(kind);
        Progress("log " + title + " " + size);
        const fs::path log = logs / LogFileName(kind);
        const uint64_t transfers = WriteLog(log.string(), kind, lines);
        const fs::path dir = data_ / "update";
        Remove(dir);
        CopyTable(base, dir);
        Copy(supplied_ / "BBUPDTE.DBF", dir / "BBUPDTE.DBF");
        // Medians, like every other figure: 5 rounds, 3 at a million lines.
        const std::string rounds = lines >= 1000000 ? "3" : "5";
        const Measured split = RunFigure(dir, {"readsplit", log.string(), rounds});
        const Measured load = RunFigure(dir, {"load", log.string(), rounds});
        const Measured floor = RunFigure(dir, {"writefloor", std::to_string(lines), rounds});
        // The best of two runs up to 100,000 lines (one at a million), against the floor of
        // its work measured after each with the commits it made, and up to 100,000 lines
        // against the same Update with one commit (one sync) per transfer.
        const int attempts = lines < 1000000 ? 2 : 1;
        Measured update;
        double update_seconds = 1e9, floor_seconds = 1e9, each_seconds = 0, rss = 0;
        auto fresh = [&] {
          Remove(dir);
          CopyTable(base, dir);
          Copy(supplied_ / "BBUPDTE.DBF", dir / "BBUPDTE.DBF");
          Copy(log, dir / LogFileName(kind));
        };
        for (int attempt = 0; attempt < attempts; ++attempt) {
          fresh();
          update = RunFigure(dir, {"update", ProgramName(kind), "grouped"});
          update_seconds = std::min(update_seconds, update.at("seconds"));
          rss = std::max(rss, update.rss_mb);
          const Measured floor_run =
              RunFigure(dir, {"updatefloor", log.string(), std::to_string(lines),
                              std::to_string(uint64_t(update.at("stored"))),
                              std::to_string(uint64_t(update.at("groups")))});
          floor_seconds = std::min(floor_seconds, floor_run.at("seconds"));
        }
        if (lines <= 100000) {
          fresh();
          each_seconds = RunFigure(dir, {"update", ProgramName(kind), "each"}).at("seconds");
        }
        if (update.at("stored") != double(transfers)) {
          std::fprintf(stderr, "scale: %s stored %.0f transfers of the %llu in its log\n",
                       title.c_str(), update.at("stored"),
                       static_cast<unsigned long long>(transfers));
        }
        report_.Ratio("load " + title + " log", size, load.at("seconds"), split.at("seconds"),
                      lines >= 1000000 ? 3 : 0);
        report_.Ratio("  the same vs writing its staging table", size, load.at("seconds"),
                      floor.at("seconds"), 0);
        report_.Ratio("Update " + title + " (" + Grouped(uint64_t(update.at("stored"))) +
                          " transfers, " + Grouped(uint64_t(update.at("groups"))) +
                          " commits) vs its floor",
                      size, update_seconds, floor_seconds, 3);
        if (each_seconds > 0) {
          report_.Ratio("  the same vs one sync per transfer", size, update_seconds, each_seconds,
                        0.05);
        }
        report_.Memory("memory Update " + title, size, rss, 64);
        Remove(dir);
        fs::remove(log);
      }
    }
  }

  static std::string TableDir(uint32_t n) { return "t" + std::to_string(n); }

  // List to a report file, headless (the List command with its screen echo) and, with
  // --program, in the real program through a pseudo-terminal. Up to 1,000,000 transfers it runs
  // in turn, round by round, with its two references: the sqlite3 tool writing the report's
  // transfer lines from an SQLite copy of the table with an index on the key, and the minimal
  // program writing the same report (one walk of the index, one read a record, the report's
  // bytes). Both references are checked to give the very bytes they stand for.
  void List(uint32_t n, const std::string& d) {
    const std::string size = Grouped(n);
    const bool refs = n <= 1000000;
    const int rounds = Rounds(n, 5);
    if (refs) RunFigure(d, {"sqlitecopy"});
    std::vector<double> list, minimal, tool, terminal;
    double list_rss = 0, terminal_rss = 0;
    for (int r = 0; r < (refs ? rounds : 1); ++r) {
      const Measured m = RunFigure(d, {"list", std::to_string(refs ? 1 : rounds)});
      list.push_back(m.at("seconds"));
      list_rss = std::max(list_rss, m.rss_mb);
      if (!refs) break;
      minimal.push_back(RunFigure(d, {"listfloor", "1"}).at("seconds"));
      tool.push_back(RunFigure(d, {"listsqlite", "1"}).at("seconds"));
      if (!program_.empty()) {
        const Measured t = RunFigure(d, {"listpty", program_, "1"});
        terminal.push_back(t.at("seconds"));
        terminal_rss = std::max(terminal_rss, t.at("rss"));
      }
    }
    const fs::path dir(d);
    if (refs) {
      const std::string report = ReadFileBytes(dir / "BENCH.LST");
      if (ReadFileBytes(dir / "FLOOR.LST") != report) {
        Fail("the minimal program's report differs from the program's");
      }
      if (ReadFileBytes(dir / "SQLITE.LST") != TransferLines(report)) {
        Fail("the sqlite3 tool's lines differ from the report's transfer lines");
      }
      for (const char* name : {"FLOOR.LST", "SQLITE.LST", "COPY.DB"}) fs::remove(dir / name);
    }
    fs::remove(dir / "BENCH.LST");
    const double seconds = Median(list);
    if (n == 1000000) list_1m_ = seconds;
    const double tool_target = n == 1000000 ? 0.6 : 0, minimal_target = n == 1000000 ? 2 : 0;
    if (refs) {
      report_.Ratio("List to file vs the sqlite3 tool", size, seconds, Median(tool), tool_target);
      report_.Ratio("  the same vs the minimal program", size, seconds, Median(minimal),
                    minimal_target);
      if (!terminal.empty()) {
        report_.Ratio("List in a terminal vs the sqlite3 tool", size, Median(terminal),
                      Median(tool), tool_target);
        report_.Ratio("  the same vs the minimal program", size, Median(terminal), Median(minimal),
                      minimal_target);
      }
    } else if (n == 10000000 && list_1m_ > 0) {
      report_.Ratio("List to file vs its 1,000,000 time", size, seconds, list_1m_, 12);
    } else {
      report_.Plain("List to file", size, seconds);
    }
    report_.Memory("memory List", size, list_rss, 64);
    if (!terminal.empty()) report_.Memory("memory List in a terminal", size, terminal_rss, 64);
  }

  void Progress(const std::string& what) {
    std::fprintf(stderr, "scale [%6.1f s] %s\n", Now() - start_, what.c_str());
  }

  int Rounds(uint32_t n, int small) const {
    if (n >= 10000000) return 1;
    if (n >= 1000000) return std::min(small, 3);
    if (n >= 100000) return std::min(small, 5);
    return small;
  }

  void Table(uint32_t n) {
    if (small_log_transfers_ == 0) {
      // The 10,000-line Telemate log the Update at every table size imports.
      fs::create_directories(data_ / "small-log");
      small_log_transfers_ =
          WriteLog((data_ / "small-log" / "TM.USE").string(), LogKind::kTelemate, 10000);
    }
    const std::string size = Grouped(n);
    const fs::path dir = data_ / TableDir(n);
    const std::string d = dir.string();
    fs::create_directories(dir);
    Copy(supplied_ / "FLDWN.DBF", dir / "FLDWN.DBF");
    Copy(supplied_ / "BBUPDTE.DBF", dir / "BBUPDTE.DBF");
    Progress("table " + size + ": generating");
    WriteTransferTable((dir / "FLDWN.SID").string(), fields_, n);

    Progress("table " + size + ": ReIndex");
    const Measured reindex = RunFigure(d, {"reindex", std::to_string(Rounds(n, 9))});
    const Measured sort = RunFigure(d, {"sortinsert", std::to_string(Rounds(n, 9))});
    report_.Ratio("ReIndex vs sort + bulk insert", size, reindex.at("seconds"), sort.at("seconds"),
                  n >= 1000000 ? 1.5 : 0);
    if (n == 1000000) reindex_1m_ = reindex.at("seconds");
    if (n == 10000000 && reindex_1m_ > 0) {
      report_.Ratio("ReIndex vs its 1,000,000 time", size, reindex.at("seconds"), reindex_1m_, 15);
    }

    // The 1,000-record table as it is here, before any figure adds to it: the reference of the
    // browse at every size, and the table the logs' Updates go into.
    if (n == 1000) CopyTable(dir, data_ / "base");
    Progress("table " + size + ": browse");
    const Measured browse = RunFigure(d, {"browse", (data_ / "base").string(), "5"});
    for (const char* label : {"open", "Down", "Up", "PgDn", "PgUp", "Home", "End", "Locate"}) {
      const std::string figure =
          std::string(label) == "open" ? "open with index" : std::string("browse ") + label;
      report_.Ratio(figure + " vs 1,000", size, browse.at(label),
                    browse.at(std::string("ref_") + label), 2);
    }
    report_.Memory("memory browse", size, browse.rss_mb, 64);

    Progress("table " + size + ": List");
    List(n, d);

    const fs::path work = data_ / "work";
    Progress("table " + size + ": pack");
    Remove(work);
    CopyTable(dir, work);
    const Measured pack = RunFigure(work.string(), {"pack", d, std::to_string(Rounds(n, 5))});
    report_.Ratio("pack vs file copy", size, pack.at("seconds"), pack.at("copy"),
                  n >= 1000000 ? 3 : 0);

    Progress("table " + size + ": Purge");
    const Measured purge = RunFigure(work.string(), {"purge", d, std::to_string(Rounds(n, 5))});
    Remove(work);
    if (n == 1000000) purge_1m_ = purge.at("seconds");
    // A pack alone: the pack step of a Purge, every record copied and the index built anew;
    // and for scale the pack without an index, which builds none.
    report_.Ratio("Purge half vs pack alone", size, purge.at("seconds"), pack.at("indexed"),
                  n == 1000000 ? 2 : 0);
    report_.Ratio("  the same vs a pack without index", size, purge.at("seconds"),
                  pack.at("seconds"), 0);
    if (n == 10000000 && purge_1m_ > 0) {
      report_.Ratio("Purge half vs its 1,000,000 time", size, purge.at("seconds"), purge_1m_, 11);
    }
    report_.Memory("memory Purge", size, purge.rss_mb, 64);

    Progress("table " + size + ": append with commit");
    const Measured append = RunFigure(d, {"append", "1000"});
    report_.Ratio("append with commit vs write + fdatasync", size, append.at("seconds"),
                  append.at("bare"), 1.5);
    report_.Ratio("  the same, table without index", size, append.at("plain"), append.at("bare"),
                  0);

    Progress("table " + size + ": Update");
    const fs::path log = data_ / "small-log" / "TM.USE";
    // The better of two runs; at the larger tables against the same Update into the
    // 1,000-record table, since a group's commit costs the same at any size.
    Measured update;
    double update_seconds = 1e9;
    for (int attempt = 0; attempt < 2; ++attempt) {
      Copy(supplied_ / "BBUPDTE.DBF", dir / "BBUPDTE.DBF");
      Copy(log, dir / "TM.USE");
      update = RunFigure(d, {"update", "telemate", "grouped"});
      update_seconds = std::min(update_seconds, update.at("seconds"));
      if (update.at("stored") != double(small_log_transfers_)) {
        std::fprintf(stderr, "scale: Telemate stored %.0f transfers of the %llu in its log\n",
                     update.at("stored"), static_cast<unsigned long long>(small_log_transfers_));
      }
    }
    if (n == 1000) {
      update_1k_ = update_seconds;
      report_.Plain("Update 10,000-line log into table", size, update_seconds);
    } else {
      report_.Ratio("Update 10,000-line log into table vs 1,000", size, update_seconds, update_1k_,
                    2);
    }
    report_.Memory("memory Update", size, update.rss_mb, 64);
    Remove(dir);
  }

  fs::path data_, supplied_;
  std::vector<uint32_t> tables_;
  std::vector<uint64_t> logs_;
  std::vector<DbfField> fields_;
  Report report_;
  double start_ = 0;
  uint64_t small_log_transfers_ = 0;
  double reindex_1m_ = 0, list_1m_ = 0, purge_1m_ = 0, update_1k_ = 0;

 public:
  std::string program_;  // the tallimar binary, for the figures in a pseudo-terminal
};

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--child") {
    return RunChild(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  std::string data, supplied;
  uint64_t max = 10000000;
  std::string only, program;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--data")
      data = args[i + 1];
    else if (args[i] == "--supplied")
      supplied = args[i + 1];
    else if (args[i] == "--max")
      max = std::stoull(args[i + 1]);
    else if (args[i] == "--only")
      only = args[i + 1];
    else if (args[i] == "--program")
      program = fs::absolute(args[i + 1]).string();
    else
      Fail("unknown option " + args[i]);
  }
  if (data.empty() || supplied.empty()) {
    std::fprintf(stderr, "usage: scale_bench --data DIR --supplied SRC/data [--max N]\n");
    return 2;
  }
  self_path = fs::read_symlink("/proc/self/exe").string();
  Run run(fs::absolute(data), fs::absolute(supplied), max);
  run.program_ = program;
  run.All(only);
  run.Print();
  return 0;
}

}  // namespace
}  // namespace tallimar::bench

int main(int argc, char** argv) {
  try {
    return tallimar::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scale_bench: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "scale_bench: the program ended on a failure\n");
    return 1;
  }
}
