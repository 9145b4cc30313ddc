// The List command on a table of 1,000,000 transfers against smaller and simpler work.
//
// Browse: every key (Down, Up, PgDn, PgUp, Home, End, a locate) is timed from the wait that took
// it to the next wait, that is its store movements, the key-help line and the repaint of its
// page, on tables of 1,000 and 1,000,000 transfers; the larger may take at most 2 x the smaller.
//
// Listing: the List command writing 1,000,000 transfers into a report file, the screen echo
// included, against
//   (a) the sum of one walk of the index in key order with one read of each record at its place
//       in the table file, and one buffered write of the report's bytes (at most 2 x), and
//   (b) the sqlite3 command-line tool writing the same rows in the same order from an SQLite copy
//       of the table with an index on the same key (at most 0.6 x).
//
// Tables: 2,000 boards (40 for the small one) with one transfer a day each, stored day by day,
// so that key order (board, then date) jumps through the table file as a real log would.
// Prints every measured value and the ratios, and MISS for a target that is not met.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "listing/browse.h"
#include "commands/list.h"
#include "support/headless/headless_platform.h"
#include "records/dbf_table.h"
#include "records/key_index.h"
#include "screen/session.h"
#include "store/transfer_store.h"

namespace tallimar {
namespace {

namespace fs = std::filesystem;
using WallClock = std::chrono::steady_clock;

double Seconds(WallClock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs `f` `runs` times and returns the median time in seconds.
double TimeMedian(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = WallClock::now();
    f();
    t.push_back(Seconds(WallClock::now() - start));
  }
  return Median(t);
}

std::string BoardName(int b) {
  char name[32];
  std::snprintf(name, sizeof name, "Board Number %04d", b);
  return name;
}

// A directory of its own, removed with its files at the end.
class WorkDir {
 public:
  WorkDir() {
    std::string pattern = (fs::temp_directory_path() / "tallimar-browse-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~WorkDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Makes a directory current while it lives (the program works in its current directory).
class InDir {
 public:
  explicit InDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

struct Table {
  int boards = 0;
  int days = 0;
  int64_t count() const { return int64_t{boards} * days; }
};

// Writes FLDWN.SID (from the supplied template) and FLDWN.SIX in the current directory.
void BuildTable(const Table& t, const std::string& source_dir) {
  fs::copy_file(fs::path(source_dir) / "data" / "FLDWN.DBF", "FLDWN.DBF");
  HeadlessPlatform hp;
  Platform& p = hp.platform();
  EnsureTable(p);
  RecordStore& store = p.store();
  store.Use(kTransferFile);
  const int64_t first_day = Date::FromYmd(1990, 1, 1).DayNumber();
  for (int d = 0; d < t.days; ++d) {
    const Date date = Date::FromDayNumber(first_day + d);
    for (int b = 0; b < t.boards; ++b) {
      store.Append();
      store.Replace("BBS", BoardName(b));
      store.Replace("FLE", "F" + std::to_string(d) + "_" + std::to_string(b) + ".ZIP");
      store.Replace("UPDWN", (b + d) % 3 == 0 ? "U" : "D");
      store.Replace("DATE", date);
      store.Replace("TIME", "12:34:56");
    }
  }
  store.Commit();
  store.IndexOn(kTransferKey, kIndexFile);
  store.CloseAll();
}

// One key kind of the browse script: its keys, and how many waits they take.
struct KeyBlock {
  std::string name;
  std::string keys;
  int waits;
};

// Times every key of the browse script on the table in the current directory: for each block
// name, the median of its keys' times in seconds.
std::map<std::string, double> TimeBrowseKeys(const Table& t) {
  const std::string early = BoardName(t.boards / 3), late = BoardName(2 * t.boards / 3);
  std::vector<KeyBlock> blocks;
  auto repeat = [&](const std::string& name, const std::string& key, int waits_per_key, int n) {
    for (int i = 0; i < n; ++i) blocks.push_back({name, key, waits_per_key});
  };
  const std::string locate_early = "{F10}" + early + "{Enter}";
  const std::string locate_late = "{F10}" + late + "{Enter}";
  const int locate_waits = static_cast<int>(early.size()) + 2;
  blocks.push_back({"", locate_early, locate_waits});  // to the middle of the table
  repeat("Down", "{Down}", 1, 100);
  repeat("Up", "{Up}", 1, 100);
  repeat("PgDn", "{PgDn}", 1, 20);
  repeat("PgUp", "{PgUp}", 1, 20);
  for (int i = 0; i < 50; ++i) {
    blocks.push_back({"End", "{End}", 1});
    blocks.push_back({"Home", "{Home}", 1});
  }
  for (int i = 0; i < 50; ++i) {
    blocks.push_back({"Locate", locate_late, locate_waits});
    blocks.push_back({"Locate", locate_early, locate_waits});
  }

  std::map<std::string, double> result;
  for (int pass = 0; pass < 2; ++pass) {  // the first pass warms the caches
    HeadlessPlatform hp;
    Session session(hp.platform());
    std::vector<WallClock::time_point> waits;
    hp.keyboard().SetBeforeWait([&] { waits.push_back(WallClock::now()); });
    std::string script;
    for (const KeyBlock& b : blocks) script += b.keys;
    hp.Type(script + "{Esc}");
    OpenWithIndex(hp.platform(), "MAIN");
    BBPRNT1(session);
    hp.platform().store().CloseAll();

    std::map<std::string, std::vector<double>> times;
    size_t at = 0;  // the wait that took the block's first key
    for (const KeyBlock& b : blocks) {
      const size_t next = at + static_cast<size_t>(b.waits);
      if (!b.name.empty()) times[b.name].push_back(Seconds(waits[next] - waits[at]));
      at = next;
    }
    for (auto& [name, v] : times) result[name] = Median(v);
  }
  return result;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The List command to the report file BENCH.LST, from the main menu's view: dialog, listing,
// completion message, the key that returns.
void ListToFile() {
  std::filesystem::remove("BENCH.LST");  // so that the dialog does not ask to overwrite it
  HeadlessPlatform hp;
  hp.clock().set_real_elapsed(true);  // the listing's key checks by the machine's time
  Session session(hp.platform());
  hp.Type("fbench{Enter}lst{Enter}{Enter}");
  PRTLST(session);
}

// One walk of the index in key order with one read of each record at its place in the table
// file: what any program must do to list the transfers in key order (the records of a board lie
// far apart in a table that grows day by day).
double TimeIndexWalkWithReads(int runs) {
  return TimeMedian(runs, [] {
    std::unique_ptr<KeyIndex> index;
    int err = 0;
    if (KeyIndex::Open(std::string(kIndexFile), &index, &err) != IndexStatus::kOk) std::abort();
    std::unique_ptr<DbfTable> table = DbfTable::Open(std::string(kTransferFile), &err);
    if (!table) std::abort();
    const size_t length = table->record_length();
    const off_t start = table->header().header_length;
    std::string record(length, ' ');
    IndexEntry e, next;
    int64_t n = 0;
    IndexStatus s = index->First(&e);
    while (s == IndexStatus::kOk) {
      if (pread(table->fd(), record.data(), length, start + off_t(e.recno - 1) * off_t(length)) !=
          ssize_t(length)) {
        std::abort();
      }
      n += record[0] == '*';
      s = index->Next(e, &next);
      std::swap(e, next);
    }
    if (n < 0) std::abort();
  });
}

double TimeReportWrite(int runs, const std::string& bytes) {
  return TimeMedian(runs, [&] {
    std::FILE* f = std::fopen("PLAIN.LST", "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  });
}

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error);
    std::exit(2);
  }
}

// The transfer lines of the listing, in key order (equal keys in record order).
constexpr const char* kSqliteQuery =
    "SELECT '                                ' || substr(date, 5, 2) || '/' || substr(date, 7, 2)"
    " || '/' || substr(date, 3, 2) || ' ' || time || ' ' ||"
    " CASE WHEN updwn = 'U' THEN fle ELSE '             ' || fle END"
    " FROM transfers ORDER BY upper(bbs) || date";

// An SQLite copy of the table in the current directory, rows in record order, with an index on
// the transfer key. Prints the query plan, which must walk that index.
void BuildSqliteCopy() {
  HeadlessPlatform hp;
  RecordStore& store = hp.platform().store();
  store.Use(kTransferFile);
  sqlite3* db = nullptr;
  sqlite3_open("COPY.DB", &db);
  Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  Exec(db,
       "CREATE TABLE transfers (bbs TEXT, fle TEXT, updwn TEXT, date TEXT, time TEXT);"
       "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO transfers VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
  for (store.GoTop(); !store.Eof(); store.Skip(1)) {
    const std::string fields[] = {store.FieldText("BBS"), store.FieldText("FLE"),
                                  store.FieldText("UPDWN"), store.FieldDate("DATE").Dtos(),
                                  store.FieldText("TIME")};
    for (int i = 0; i < 5; ++i) {
      sqlite3_bind_text(insert, i + 1, fields[i].data(), static_cast<int>(fields[i].size()),
                        SQLITE_TRANSIENT);
    }
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT; CREATE INDEX transfer_key ON transfers (upper(bbs) || date); ANALYZE;");
  sqlite3_stmt* plan = nullptr;
  sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + kSqliteQuery).c_str(), -1, &plan,
                     nullptr);
  while (sqlite3_step(plan) == SQLITE_ROW) {
    std::printf("  sqlite3 plan: %s\n", sqlite3_column_text(plan, 3));
  }
  sqlite3_finalize(plan);
  sqlite3_close(db);
}

double TimeSqliteCli(int runs) {
  const std::string command =
      std::string("sqlite3 -batch -noheader COPY.DB \"") + kSqliteQuery + "\" > SQLITE.LST";
  return TimeMedian(runs, [&] {
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "the sqlite3 command failed: %s\n", command.c_str());
      std::exit(2);
    }
  });
}

int misses = 0;

// Whether the sqlite3 output (LF lines) holds exactly the report's transfer lines, in order.
bool SameTransferLines(const std::string& report, const std::string& sqlite_out) {
  std::string expected;
  const std::string lead(32, ' ');
  size_t at = 0;
  while ((at = report.find("\r\n", at)) != std::string::npos) {
    at += 2;
    const size_t end = std::min(report.find("\r\n", at), report.size());
    if (report.compare(at, lead.size(), lead) == 0) {
      expected.append(report, at, end - at);
      expected += '\n';
    }
  }
  return expected == sqlite_out;
}

// 1000000 as "1,000,000".
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void Verdict(const char* what, double ratio, double target) {
  const bool ok = ratio <= target;
  misses += !ok;
  std::printf("  %-58s %6.2f x  (target <= %g x)  %s\n", what, ratio, target, ok ? "ok" : "MISS");
}

}  // namespace
}  // namespace tallimar

int main(int argc, char** argv) {
  using namespace tallimar;
  namespace fs = std::filesystem;
  // The source tree, for the supplied template: --source=DIR, else TALLIMAR_SOURCE_DIR, else
  // the directory above the one that holds this program (the build directory's parent).
  std::string source_dir;
  if (const char* env = std::getenv("TALLIMAR_SOURCE_DIR")) source_dir = env;
  if (source_dir.empty()) {
    source_dir = fs::absolute(fs::path(argv[0])).parent_path().parent_path().string();
  }
  int64_t large_count = 1000000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--transfers=", 0) == 0) large_count = std::stoll(arg.substr(12));
    if (arg.rfind("--source=", 0) == 0) source_dir = arg.substr(9);
  }
  const Table small{40, 25};
  const Table large{2000, static_cast<int>(large_count / 2000)};

  WorkDir small_dir, large_dir;
  {
    InDir in(small_dir.path());
    BuildTable(small, source_dir);
  }
  std::printf("building a table of %s transfers...\n", Grouped(large.count()).c_str());
  {
    InDir in(large_dir.path());
    const auto build_start = WallClock::now();
    BuildTable(large, source_dir);
    std::printf("  built in %.1f s\n", Seconds(WallClock::now() - build_start));
  }
  // Rounds on the two tables in turn; per key the best round, so that a burst of other work on
  // the machine does not decide a ratio.
  std::map<std::string, double> small_keys, large_keys;
  for (int round = 0; round < 3; ++round) {
    for (auto [dir, table, best] : {std::tuple(&small_dir, &small, &small_keys),
                                    std::tuple(&large_dir, &large, &large_keys)}) {
      InDir in(dir->path());
      for (const auto& [name, t] : TimeBrowseKeys(*table)) {
        auto [it, added] = best->emplace(name, t);
        if (!added) it->second = std::min(it->second, t);
      }
    }
  }
  double small_listing;
  {
    InDir in(small_dir.path());
    small_listing = TimeMedian(5, ListToFile);
  }
  InDir in(large_dir.path());

  std::printf("\nBrowse keys: median time per key, its store movements, help line and repaint\n");
  std::printf("  %-8s %12s %14s %8s\n", "key", Grouped(small.count()).c_str(),
              Grouped(large.count()).c_str(), "ratio");
  for (const auto& [name, t_small] : small_keys) {
    const double t_large = large_keys[name];
    std::printf("  %-8s %10.1f us %12.1f us %7.2f x\n", name.c_str(), t_small * 1e6, t_large * 1e6,
                t_large / t_small);
  }
  for (const auto& [name, t_small] : small_keys) {
    Verdict((name + " on " + Grouped(large.count()) + " vs " + Grouped(small.count())).c_str(),
            large_keys[name] / t_small, 2);
  }

  std::printf("\nListing %s transfers into a report file\n", Grouped(large.count()).c_str());
  const double listing = TimeMedian(3, ListToFile);
  const std::string report = ReadAll("BENCH.LST");
  const double walk = TimeIndexWalkWithReads(3);
  const double report_write = TimeReportWrite(3, report);
  const double floor = walk + report_write;
  BuildSqliteCopy();
  const double sqlite_cli = TimeSqliteCli(3);
  std::printf("  List command (dialog, listing with screen echo, report file)  %8.3f s\n", listing);
  std::printf("    the same on %-6s transfers                                %8.3f s\n",
              Grouped(small.count()).c_str(), small_listing);
  std::printf("  index walk in key order, one read a record (%5.1f MB table)   %8.3f s\n",
              static_cast<double>(fs::file_size(std::string(kTransferFile))) / 1e6, walk);
  std::printf("  buffered write of the report's bytes (%5.1f MB)               %8.3f s\n",
              static_cast<double>(report.size()) / 1e6, report_write);
  std::printf("    sum                                                         %8.3f s\n", floor);
  std::printf("  sqlite3 command-line tool, same rows in the same order (%5.1f MB) %6.3f s\n",
              static_cast<double>(fs::file_size("SQLITE.LST")) / 1e6, sqlite_cli);
  std::printf("  the sqlite3 rows are the report's transfer lines in the same order: %s\n",
              SameTransferLines(report, ReadAll("SQLITE.LST")) ? "yes" : "NO");
  Verdict("listing vs index walk with record reads + report write", listing / floor, 2);
  Verdict("listing vs the sqlite3 command-line tool", listing / sqlite_cli, 0.6);
  return misses == 0 ? 0 : 1;
}
