// The index at 1,000 and at 1,000,000 records: attaching it, painting a page of 20 records in
// key order, a seek, and moving back 20, each measured in a process of its own (so its
// resident memory is its own), and the build over 1,000,000 records against an in-memory sort
// of the same keys plus a bulk insert into an empty SQLite table of the same shape. Prints the
// figures and the ratios (targets: at most 2 between the sizes, 1.5 for the build, resident
// memory under 64 MB).
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "disk/files.h"
#include "records/key_expression.h"
#include "records/record_store.h"
#include "store_bench_util.h"

using namespace tallimar;
using namespace tallimar::bench;

namespace {

constexpr const char* kKey = "UPPER(BBS)+DTOS(DATE)";

struct Figures {
  double attach = 0, paint = 0, seek = 0, back = 0;
  long rss_kb = 0;
};

std::string Padded(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s.resize(30, ' ');
  return s;
}

// Runs in a process of its own: the table and index in `dir` are there already.
int Child(const std::string& dir) {
  FileSystem files("", dir);
  FailureDispatch failures;
  RecordStore store(files, failures);
  std::vector<double> attach, paint, seek, back;
  for (int i = 0; i < 50; ++i) {
    store.Use("FLDWN.SID", "MAIN");
    double t0 = NowUs();
    store.SetIndex("FLDWN.SIX");
    attach.push_back(NowUs() - t0);
    if (i < 49) store.Close();
  }
  std::vector<std::string> boards = BoardNames();
  std::mt19937 rng(11);
  std::string sink;
  for (int i = 0; i < 2000; ++i) {
    // A locate as the browse does it: exact, then soft. Half the texts name no board.
    std::string text = Padded(boards[rng() % boards.size()]);
    if (i % 2) text[3] = 'Q';
    double t0 = NowUs();
    store.Seek(text, false);
    if (store.Eof()) store.Seek(text, true);
    seek.push_back(NowUs() - t0);
    if (store.Eof()) store.GoTop();

    t0 = NowUs();
    for (int row = 0; row < 20 && !store.Eof(); ++row) {
      sink += store.FieldText("BBS");
      sink += store.FieldDate("DATE").Display();
      sink += store.FieldText("TIME");
      sink += store.FieldText("UPDWN");
      sink += store.FieldText("FLE");
      store.Skip();
    }
    paint.push_back(NowUs() - t0);
    sink.clear();

    t0 = NowUs();
    store.Skip(-20);
    back.push_back(NowUs() - t0);
  }
  std::printf("%f %f %f %f %ld\n", Median(attach), Median(paint), Median(seek), Median(back),
              MaxRssKb());
  return 0;
}

Figures Measure(const std::string& self, const std::string& dir) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    execl(self.c_str(), self.c_str(), "--child", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buf[256] = {};
  ssize_t n = read(out[0], buf, sizeof buf - 1);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  Figures f;
  if (n > 0)
    std::sscanf(buf, "%lf %lf %lf %lf %ld", &f.attach, &f.paint, &f.seek, &f.back, &f.rss_kb);
  return f;
}

// Sorts the keys in memory and bulk-inserts them into an empty SQLite table of the index's
// shape, in one transaction.
double ReferenceBuild(const std::string& path, std::vector<std::array<unsigned char, 48>> slots) {
  double t0 = NowUs();
  std::sort(slots.begin(), slots.end());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE keys (key BLOB NOT NULL, recno INTEGER NOT NULL,"
               " PRIMARY KEY (key, recno)) WITHOUT ROWID; BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO keys VALUES (?1, ?2)", -1, &insert, nullptr);
  for (const auto& s : slots) {
    sqlite3_bind_blob(insert, 1, s.data(), 38, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, (s[38] << 24) | (s[39] << 16) | (s[40] << 8) | s[41]);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return NowUs() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2]);
  const std::string self = "/proc/self/exe";
  char exe[4096] = {};
  if (readlink(self.c_str(), exe, sizeof exe - 1) <= 0) return 1;

  ScratchDir dir;
  Figures small, large;
  double build_us = 0, reference_us = 0;
  for (uint32_t n : {1000u, 1000000u}) {
    std::string sub = dir / std::to_string(n);
    std::filesystem::create_directory(sub);
    MakeTransferTable(sub + "/FLDWN.SID", n);
    {
      FileSystem files("", sub);
      FailureDispatch failures;
      RecordStore store(files, failures);
      store.Use("FLDWN.SID", "MAIN");
      double t0 = NowUs();
      store.IndexOn(kKey, "FLDWN.SIX");
      build_us = NowUs() - t0;
    }
  }
  // Other programs share this machine, and a burst of their work can double a median. The two
  // sizes are measured in turns, five times each, and each figure is the best of its five.
  auto best = [](Figures* into, const Figures& f, bool first) {
    if (first) {
      *into = f;
      return;
    }
    into->attach = std::min(into->attach, f.attach);
    into->paint = std::min(into->paint, f.paint);
    into->seek = std::min(into->seek, f.seek);
    into->back = std::min(into->back, f.back);
    into->rss_kb = std::max(into->rss_kb, f.rss_kb);
  };
  for (int round = 0; round < 5; ++round) {
    best(&small, Measure(exe, dir / "1000"), round == 0);
    best(&large, Measure(exe, dir / "1000000"), round == 0);
  }
  {
    // The same keys, computed before the clock starts.
    int err = 0;
    std::unique_ptr<DbfTable> t = DbfTable::Open(dir / "1000000/FLDWN.SID", &err);
    auto key = KeyExpression::Compile(kKey, t->fields());
    std::vector<std::array<unsigned char, 48>> slots(t->record_count());
    std::string run;
    t->ReadRun(1, t->record_count(), &run);
    for (uint32_t r = 0; r < t->record_count(); ++r) {
      std::string k = key->Evaluate(std::string_view(run).substr(size_t{r} * 60, 60));
      auto& s = slots[r];
      s.fill(0);
      std::memcpy(s.data(), k.data(), 38);
      uint32_t recno = r + 1;
      s[38] = static_cast<unsigned char>(recno >> 24);
      s[39] = static_cast<unsigned char>(recno >> 16);
      s[40] = static_cast<unsigned char>(recno >> 8);
      s[41] = static_cast<unsigned char>(recno);
    }
    std::string().swap(run);
    reference_us = ReferenceBuild(dir / "REFERENCE.DB", std::move(slots));
  }

  std::printf("%-28s %12s %12s %8s\n", "", "1,000", "1,000,000", "ratio");
  auto row = [](const char* what, double a, double b) {
    std::printf("%-28s %10.1fus %10.1fus %8.2f\n", what, a, b, b / a);
  };
  row("attach index (SET INDEX)", small.attach, large.attach);
  row("paint 20 rows in key order", small.paint, large.paint);
  row("seek (exact, then soft)", small.seek, large.seek);
  row("move back 20", small.back, large.back);
  std::printf("resident memory (max RSS): %.1f MB at 1,000, %.1f MB at 1,000,000 (target < 64)\n",
              small.rss_kb / 1024.0, large.rss_kb / 1024.0);
  std::printf(
      "index build over 1,000,000: %.0f ms; in-memory sort + bulk insert %.0f ms;"
      " ratio %.2f (target <= 1.5)\n",
      build_us / 1000, reference_us / 1000, build_us / reference_us);
  return 0;
}
