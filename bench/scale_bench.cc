// The scale benchmark: the program's commands against references that do the same work from the
// same files (bench/references.h), each checked to give the same bytes, and the program's own
// figures at ten million records against one million. Prints one table: case, program,
// reference, ratio, target, met.
//
//   scale_bench --data DIR --supplied SRC/data --program PATH [--quick] [--only CASE]
//
// DIR must be an empty directory on the disk to be measured; the tables and the log are made
// there and removed when no longer needed. SRC/data holds the supplied FLDWN.DBF and
// BBUPDTE.DBF; PATH is the tallimar binary. --quick leaves out the ten-million-record cases;
// --only runs one case at 1,000,000 (and 10,000,000 without --quick): browse, list, store
// (ReIndex and Purge) or update.
//
// How each case is timed:
//   Update, List, browse  the real program in a pseudo-terminal (80 x 25, xterm-256color), from
//                         the key that starts the work to the text that says it is over as the
//                         terminal receives it: "Press any key to continue..." after an Update,
//                         "Report is conplete" after a listing (so its tones are inside); a
//                         browse key from its bytes sent to the last byte of its repaint
//   ReIndex, Purge        the command headless, from the menu's choice to the command's return
//                         (the screen in memory; what a terminal would add is a few frames of a
//                         box, the same at every size, and the target compares the program with
//                         itself)
// The references run in processes of their own, in turn with the program, round by round, on
// copies of the same starting files; every file of the disk is flushed before each run. Peak
// memory is the largest resident set wait4 reports for the program's process.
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

#include "base/keys.h"
#include "commands/maintenance.h"
#include "records/dbf_table.h"
#include "references.h"
#include "scale_data.h"
#include "screen/session.h"
#include "support/headless/headless_platform.h"

namespace tallimar::bench {
namespace {

namespace fs = std::filesystem;

using reference::Clock;

// The fake clock's today for the headless commands: after every generated date.
const Date kToday = Date::FromYmd(2000, 1, 1);

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Fail(const std::string& why) { throw std::runtime_error(why); }

// Flushes every dirty page of the disk that holds `dir`, so no run pays for an earlier one's
// writes.
void Quiesce(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

void Copy(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A directory made afresh as a copy of the files of `from`.
void CopyDir(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (entry.is_regular_file()) Copy(entry.path(), to / entry.path().filename());
  }
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file's bytes, hashed as they are read (the run holds no table, so the processes it
// starts begin small); of a DBF table, with the date of its last change (bytes 1 to 3) and the header's reserved
// bytes (12 to 31) left out: the program takes the date from its clock, a reference from the
// system's, and the program keeps marks of its own in the reserved bytes. The record count, the
// field descriptors, every record and the end-of-file byte count.
struct FileDigest {
  uint64_t size = 0, hash = 1469598103934665603ull;
  bool operator==(const FileDigest&) const = default;
};
FileDigest TableDigest(const fs::path& path, bool table = true) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read " + path.string());
  FileDigest d;
  std::string block(1 << 20, '\0');
  ssize_t n;
  while ((n = read(fd, block.data(), block.size())) > 0) {
    for (ssize_t i = 0; i < n; ++i, ++d.size) {
      const bool masked = table && ((d.size >= 1 && d.size <= 3) || (d.size >= 12 && d.size <= 31));
      d.hash = (d.hash ^ (masked ? 0 : static_cast<unsigned char>(block[size_t(i)]))) *
               1099511628211ull;
    }
  }
  close(fd);
  return d;
}

// The (key, recno) pairs of an index file in key order and the count it covers, hashed as they
// are read (ten million pairs are not held), with their number.
struct IndexDigest {
  uint64_t pairs = 0, hash = 1469598103934665603ull, covered = 0;
  bool operator==(const IndexDigest&) const = default;
};
IndexDigest DigestIndex(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* walk = nullptr;
  sqlite3_stmt* facts = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT key, recno FROM keys ORDER BY key, recno", -1, &walk,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT covered FROM facts", -1, &facts, nullptr) != SQLITE_OK) {
    Fail("cannot read the index " + path.string());
  }
  IndexDigest d;
  auto mix = [&d](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) d.hash = (d.hash ^ b[i]) * 1099511628211ull;
  };
  while (sqlite3_step(walk) == SQLITE_ROW) {
    mix(sqlite3_column_blob(walk, 0), size_t(sqlite3_column_bytes(walk, 0)));
    const int64_t recno = sqlite3_column_int64(walk, 1);
    mix(&recno, sizeof recno);
    ++d.pairs;
  }
  if (sqlite3_step(facts) == SQLITE_ROW) d.covered = uint64_t(sqlite3_column_int64(facts, 0));
  sqlite3_finalize(walk);
  sqlite3_finalize(facts);
  sqlite3_close(db);
  return d;
}

void WriteSettings(const fs::path& dir) {
  std::ofstream setup(dir / "SETUP.SIM", std::ios::binary);
  setup << "TALLIMAR SETTINGS 1\nZCLR C \"Y\"\nZTM L .T.\nZTX L .F.\nZQ L .F.\nEND 4\n";
  std::ofstream drive(dir / "MDRV.SIM", std::ios::binary);
  drive << "TALLIMAR SETTINGS 1\nXZDRV C \"." << std::string(39, ' ') << "\"\nEND 1\n";
}

// ---------------------------------------------------------------------------------------------
// The real program in a pseudo-terminal.

class Terminal {
 public:
  Terminal(const std::string& program, const fs::path& dir) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) Fail("forkpty failed");
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap();
    }
    if (master_ >= 0) close(master_);
  }

  // Reads what the program wrote, waiting up to `ms` for it: true when something came.
  bool Read(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char chunk[65536];
    const ssize_t n = read(master_, chunk, sizeof chunk);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    last_byte_ = Clock();
    window_.append(chunk, size_t(n));
    return true;
  }
  void Send(std::string_view keys) {
    if (write(master_, keys.data(), keys.size()) != ssize_t(keys.size())) Fail("pty write failed");
  }
  // Reads until `text` has come, and gives the time it came at.
  double WaitFor(std::string_view text, double timeout = 600) {
    const double deadline = Clock() + timeout;
    window_.clear();
    while (true) {
      if (window_.find(text) != std::string::npos) return last_byte_;
      if (window_.size() > (1u << 16)) window_.erase(0, window_.size() - text.size());
      Read(20);
      if (ended_) Fail("the program ended before showing \"" + std::string(text) + "\"");
      if (Clock() > deadline) Fail("\"" + std::string(text) + "\" did not show in the terminal");
    }
  }
  // Reads until nothing has come for `ms`.
  void Quiet(int ms) {
    while (Read(ms)) {
    }
  }
  // The main menu, shown and then quiet.
  void Menu() {
    WaitFor("ReIndex", 900);
    Quiet(100);
  }
  // Sends `keys` and gives the time from them to the last byte of what they made the program
  // write (nothing more for 15 ms).
  double Repaint(std::string_view keys) {
    Quiet(40);
    const double t0 = Clock();
    Send(keys);
    if (!Read(5000)) Fail("no repaint after the key " + std::string(keys.substr(1)));
    Quiet(15);
    return last_byte_ - t0;
  }
  // Exit from the main menu; gives the program's peak resident memory in MB.
  double Exit() {
    Send("e");
    const double deadline = Clock() + 30;
    while (!ended_ && Clock() < deadline) Read(50);
    if (!ended_) kill(pid_, SIGKILL);
    return Reap();
  }

 private:
  double Reap() {
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    return double(usage.ru_maxrss) / 1024.0;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  double last_byte_ = 0;
  std::string window_;
};

// ---------------------------------------------------------------------------------------------
// Runs in processes of their own: this program started again with --child in a directory.

void Print(const char* name, double value) { std::printf("%s %.9g\n", name, value); }

struct Headless {
  HeadlessPlatform hp{kToday};
  Session session{hp.platform()};
  Headless() {
    hp.clock().set_real_elapsed(true);
    session.DRV = fs::current_path().string() + "/";
    session.MSCRN = hp.screen().Save();
  }
};

int RunChild(const std::vector<std::string>& args) {
  const std::string& what = args.at(0);
  const double t0 = Clock();
  if (what == "reindex") {
    Headless h;
    ReindexCommand(h.session);
    h.hp.platform().store().CloseAll();
  } else if (what == "purge") {
    // 01/01/90 to 12/31/94, half of the generated table; the warning answered YES.
    Headless h;
    h.hp.keys().AddCode(key::kEnter);
    for (char c : std::string("123194")) h.hp.keys().AddCode(static_cast<unsigned char>(c));
    for (int k : {key::kEnter, key::kHome, key::kEnter}) h.hp.keys().AddCode(k);
    PurgeCommand(h.session);
    h.hp.platform().store().CloseAll();
  } else if (what == "update-grouped") {
    Print("commits", double(reference::UpdateReference(0.010)));
  } else if (what == "update-once") {
    Print("commits", double(reference::UpdateReference(0)));
  } else if (what == "list") {
    reference::ListReference("REF.LST");
  } else if (what == "index") {
    reference::IndexReference("REF.SIX");
  } else if (what == "pack") {
    reference::PackReference("REF.SID", "19900101", "19941231");
  } else {
    Fail("unknown child " + what);
  }
  Print("seconds", Clock() - t0);
  std::fflush(stdout);
  return 0;
}

std::string self_path;

struct Measured {
  std::map<std::string, double> values;
  double rss_mb = 0;
  double at(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) Fail("a run did not report " + name);
    return it->second;
  }
};

Measured RunChildIn(const fs::path& dir, const std::string& what) {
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
    execl(self_path.c_str(), self_path.c_str(), "--child", what.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the run failed: " + what);
  Measured m;
  m.rss_mb = double(usage.ru_maxrss) / 1024.0;
  std::istringstream lines(text);
  std::string name;
  double value;
  while (lines >> name >> value) m.values[name] = value;
  return m;
}

// ---------------------------------------------------------------------------------------------
// The table.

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
    std::snprintf(text, sizeof text, "%.0f us", s * 1e6);
  } else if (s < 1) {
    std::snprintf(text, sizeof text, "%.1f ms", s * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", s);
  }
  return text;
}

struct Row {
  std::string name, program, reference, ratio, target, met;
};

class Report {
 public:
  void Ratio(std::string name, double program, double reference, double limit,
             std::string reference_text = {}) {
    char ratio[32], target[32];
    const double r = reference > 0 ? program / reference : 0;
    std::snprintf(ratio, sizeof ratio, "%.2f", r);
    std::snprintf(target, sizeof target, "<= %gx", limit);
    Add({std::move(name), Seconds(program),
         reference_text.empty() ? Seconds(reference) : std::move(reference_text), ratio,
         limit > 0 ? target : "-", limit > 0 ? (r <= limit ? "yes" : "NO") : "-"});
  }
  void Memory(std::string name, double mb) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", mb);
    Add({std::move(name), text, "-", "-", "< 64 MB", mb < 64 ? "yes" : "NO"});
  }
  void Add(Row row) {
    std::fprintf(stderr, "  %-52s %10s %10s %6s %s\n", row.name.c_str(), row.program.c_str(),
                 row.reference.c_str(), row.ratio.c_str(), row.met.c_str());
    rows_.push_back(std::move(row));
  }
  void Print() const {
    const Row heading{"case", "program", "reference", "ratio", "target", "met"};
    size_t w[6] = {};
    auto cells = [](const Row& r) {
      return std::vector<const std::string*>{&r.name,  &r.program, &r.reference,
                                             &r.ratio, &r.target,  &r.met};
    };
    for (const Row* r : {&heading}) {
      for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], cells(*r)[size_t(i)]->size());
    }
    for (const Row& r : rows_) {
      for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], cells(r)[size_t(i)]->size());
    }
    auto line = [&](const Row& r) {
      std::printf("| %-*s | %*s | %*s | %*s | %-*s | %-*s |\n", int(w[0]), r.name.c_str(),
                  int(w[1]), r.program.c_str(), int(w[2]), r.reference.c_str(), int(w[3]),
                  r.ratio.c_str(), int(w[4]), r.target.c_str(), int(w[5]), r.met.c_str());
    };
    line(heading);
    std::printf("|%s|%s:|%s:|%s:|%s|%s|\n", std::string(w[0] + 2, '-').c_str(),
                std::string(w[1] + 1, '-').c_str(), std::string(w[2] + 1, '-').c_str(),
                std::string(w[3] + 1, '-').c_str(), std::string(w[4] + 2, '-').c_str(),
                std::string(w[5] + 2, '-').c_str());
    for (const Row& r : rows_) line(r);
  }
  int misses() const {
    return int(std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.met == "NO"; }));
  }

 private:
  std::vector<Row> rows_;
};

// ---------------------------------------------------------------------------------------------
// The cases.

class Run {
 public:
  Run(fs::path data, fs::path supplied, std::string program, bool quick, std::string only)
      : data_(std::move(data)), supplied_(std::move(supplied)), program_(std::move(program)),
        quick_(quick), only_(std::move(only)), start_(Clock()) {
    std::string why;
    std::optional<DbfHeader> header = ParseDbfHeader(ReadBytes(supplied_ / "FLDWN.DBF"), &why);
    if (!header) Fail("FLDWN.DBF: " + why);
    fields_ = header->fields;
  }

  void All() {
    // The tables first made by the program at its start: their index built before the menu
    // shows, outside every timed part.
    auto wanted = [this](const char* name) { return only_.empty() || only_ == name; };
    if (only_ == "list") {
      const fs::path large = Table(1000000);
      List(large);
      fs::remove_all(large);
      return;
    }
    if (only_ == "update") return Update(1000000);
    const fs::path small = Table(1000);
    const fs::path large = Table(1000000);
    if (wanted("browse")) Browse(small, large, quick_ ? 1000000 : 0);
    if (wanted("list")) List(large);
    if (wanted("store")) ReindexAndPurge(large, 1000000);
    fs::remove_all(large);
    if (wanted("update")) Update(1000000);
    if (!quick_ && (wanted("browse") || wanted("store"))) {
      const fs::path huge = Table(10000000);
      if (wanted("browse")) Browse(small, huge, 10000000);
      if (wanted("store")) ReindexAndPurge(huge, 10000000);
      fs::remove_all(huge);
    }
    fs::remove_all(small);
    for (const auto& [command, mb] : peak_mb_) report_.Memory("memory " + command + ", largest", mb);
  }

  void Print() {
    std::printf("\nTallimar scale benchmark%s: %s\n\n", quick_ ? " (quick)" : "",
                Seconds(Clock() - start_).c_str());
    report_.Print();
    std::printf("\n%d target(s) missed\n", report_.misses());
  }

 private:
  void Progress(const std::string& what) {
    std::fprintf(stderr, "scale [%6.1f s] %s\n", Clock() - start_, what.c_str());
  }

  // The settings and supplied tables, in a directory of its own.
  fs::path Fresh(const std::string& name) {
    const fs::path dir = data_ / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    Copy(supplied_ / "FLDWN.DBF", dir / "FLDWN.DBF");
    Copy(supplied_ / "BBUPDTE.DBF", dir / "BBUPDTE.DBF");
    WriteSettings(dir);
    return dir;
  }

  // Starts the program in `dir` up to its main menu and ends it: it makes what is missing of the
  // transfer table and its index.
  void Prepare(const fs::path& dir) {
    Terminal t(program_, dir);
    t.Menu();
    Note("start-up (index built)", t.Exit());
  }

  fs::path Table(uint32_t n) {
    Progress("table " + Grouped(n) + ": generating, and its index made by the program");
    const fs::path dir = Fresh("t" + std::to_string(n));
    WriteTransferTable((dir / "FLDWN.SID").string(), fields_, n);
    Prepare(dir);
    return dir;
  }

  // The program's peak resident memory in a case.
  void Note(const std::string& command, double mb) {
    peak_mb_[command] = std::max(peak_mb_[command], mb);
  }

  // Update of a Telemate log into an empty table: the program in the terminal against the
  // grouped reference and the one with a single sync, in turn, three rounds, each on a fresh
  // copy of the same files. The records, the keys and the staging table of every run are
  // compared with the program's.
  void Update(uint64_t lines) {
    Progress("Update of " + Grouped(lines) + " lines");
    const fs::path base = Fresh("update-base");
    Prepare(base);  // the empty transfer table and its index, as the program makes them
    const uint64_t transfers = WriteLog((base / "TM.USE").string(), LogKind::kTelemate, lines);
    const fs::path run = data_ / "update";
    std::vector<double> program, grouped, once;
    double commits = 0;
    FileDigest records, staging;
    IndexDigest keys;
    auto check = [&](const std::string& who, const fs::path& dir) {
      if (TableDigest(dir / "FLDWN.SID") != records) Fail(who + ": the records differ");
      if (!(DigestIndex(dir / "FLDWN.SIX") == keys)) Fail(who + ": the index keys differ");
      if (TableDigest(dir / "BBUPDTE.DBF") != staging) Fail(who + ": the staging table differs");
    };
    for (int round = 0; round < 3; ++round) {
      CopyDir(base, run);
      Quiesce(run);
      {
        Terminal t(program_, run);
        t.Menu();
        const double t0 = Clock();
        t.Send("u");
        program.push_back(t.WaitFor("Press any key to continue...") - t0);
        Copy(run / "BBUPDTE.DBF", run / "STAGING.DBF");
        t.Send("\r");
        t.Menu();
        Note("Update", t.Exit());
      }
      if (round == 0) {
        records = TableDigest(run / "FLDWN.SID");
        staging = TableDigest(run / "STAGING.DBF");
        keys = DigestIndex(run / "FLDWN.SIX");
        if (keys.pairs != transfers) {
          Fail("the program stored " + std::to_string(keys.pairs) + " of the " +
               std::to_string(transfers) + " transfers of the log");
        }
      } else if (TableDigest(run / "FLDWN.SID") != records) {
        Fail("the program stored other records in another round");
      }
      for (auto* kind : {"update-grouped", "update-once"}) {
        CopyDir(base, run);
        const Measured m = RunChildIn(run, kind);
        (kind == std::string("update-grouped") ? grouped : once).push_back(m.at("seconds"));
        if (kind == std::string("update-grouped")) commits = m.at("commits");
        check(kind, run);
      }
    }
    fs::remove_all(run);
    fs::remove_all(base);
    const std::string name = "Update " + Grouped(lines) + " lines (" + Grouped(transfers) +
                             " transfers) vs a reference";
    report_.Ratio(name + ", a sync a 10 ms group (" + Grouped(uint64_t(commits)) + ")",
                  Median(program), Median(grouped), 1.2);
    report_.Ratio("  the same vs the reference with one sync at the end", Median(program),
                  Median(once), 0);
  }

  // List to a report file in the terminal against the minimal index walk, in turn, three
  // rounds; the reports compared byte for byte.
  void List(const fs::path& dir) {
    Progress("List of 1,000,000 records");
    std::vector<double> program, walk;
    for (int round = 0; round < 3; ++round) {
      fs::remove(dir / "BENCH.LST");
      Quiesce(dir);
      {
        Terminal t(program_, dir);
        t.Menu();
        const double t0 = Clock();
        t.Send("lfBENCH\rLST\r");
        program.push_back(t.WaitFor("Report is conplete") - t0);
        t.Send("\r");
        t.Menu();
        Note("List", t.Exit());
      }
      walk.push_back(RunChildIn(dir, "list").at("seconds"));
      if (TableDigest(dir / "REF.LST", false) != TableDigest(dir / "BENCH.LST", false)) {
        Fail("the index walk's report differs from the program's");
      }
    }
    fs::remove(dir / "BENCH.LST");
    fs::remove(dir / "REF.LST");
    report_.Ratio("List 1,000,000 records to a file vs the minimal index walk", Median(program),
                  Median(walk), 1.2);
  }

  // ReIndex and the reference's sort and bulk insert, then Purge of 1990 to 1994 and the
  // reference's plain copy; the reference's index and table compared with the program's.
  void ReindexAndPurge(const fs::path& dir, uint32_t n) {
    const std::string size = Grouped(n);
    const int rounds = n >= 10000000 ? 1 : 3;
    Progress("ReIndex of " + size + " records");
    std::vector<double> reindex, sort;
    for (int round = 0; round < rounds; ++round) {
      const Measured m = RunChildIn(dir, "reindex");
      reindex.push_back(m.at("seconds"));
      Note("ReIndex", m.rss_mb);
      sort.push_back(RunChildIn(dir, "index").at("seconds"));
    }
    if (!(DigestIndex(dir / "REF.SIX") == DigestIndex(dir / "FLDWN.SIX"))) {
      Fail("the sort and bulk insert gave other keys than ReIndex");
    }
    for (const char* name : {"REF.SIX", "REF.SIX-wal", "REF.SIX-shm"}) fs::remove(dir / name);
    report_.Ratio("ReIndex " + size + " vs a sort and one bulk insert", Median(reindex),
                  Median(sort), 0);
    if (n == 1000000) reindex_1m_ = Median(reindex);
    if (n == 10000000) {
      report_.Ratio("ReIndex 10,000,000 vs its 1,000,000 time", Median(reindex), reindex_1m_, 11);
    }

    Progress("Purge of half of " + size + " records");
    const fs::path work = data_ / "purge";
    std::vector<double> purge, copy;
    for (int round = 0; round < rounds; ++round) {
      CopyDir(dir, work);
      copy.push_back(RunChildIn(work, "pack").at("seconds"));
      const Measured m = RunChildIn(work, "purge");
      purge.push_back(m.at("seconds"));
      Note("Purge", m.rss_mb);
      if (TableDigest(work / "REF.SID") != TableDigest(work / "FLDWN.SID")) {
        Fail("the plain copy kept other records than Purge");
      }
    }
    fs::remove_all(work);
    report_.Ratio("Purge half of " + size + " vs a pack by plain copy", Median(purge),
                  Median(copy), 0);
    if (n == 1000000) purge_1m_ = Median(purge);
    if (n == 10000000) {
      report_.Ratio("Purge half of 10,000,000 vs its 1,000,000 time", Median(purge), purge_1m_, 11);
    }
  }

  // The browse in the terminal on the 1,000-record table and on a large one, in turn, two
  // rounds: each key from its bytes sent to the last byte of its repaint. `target_size` is the
  // size whose ratios carry the target (0: none here).
  void Browse(const fs::path& small, const fs::path& large, uint32_t target_size) {
    if (target_size == 0) return;
    const std::string size = Grouped(target_size);
    Progress("browse keys at " + size + " and at 1,000");
    struct Key {
      const char* label;
      const char* bytes;
    };
    const Key keys[] = {{"Down", "\x1b[B"}, {"Up", "\x1b[A"},  {"PgDn", "\x1b[6~"},
                        {"PgUp", "\x1b[5~"}, {"End", "\x1b[F"}, {"Home", "\x1b[H"}};
    const char* boards[] = {"northern", "MIDNIGHT", "xanadu", "octal outpost w", "harbor"};
    std::map<std::string, std::vector<double>> times[2];
    for (int round = 0; round < 2; ++round) {
      for (int which = 0; which < 2; ++which) {
        Terminal t(program_, which == 0 ? small : large);
        t.Menu();
        t.Send("ls");
        t.WaitFor("F10 - Locate");
        t.Quiet(100);
        auto& into = times[which];
        // Down and Up, PgDn and PgUp each eight times from the top; End and Home in turn, so
        // that every key changes the page.
        for (const Key& k : {keys[0], keys[1], keys[2], keys[3]}) {
          for (int i = 0; i < 8; ++i) into[k.label].push_back(t.Repaint(k.bytes));
        }
        for (int i = 0; i < 8; ++i) {
          for (const Key& k : {keys[4], keys[5]}) into[k.label].push_back(t.Repaint(k.bytes));
        }
        for (const char* board : boards) {
          t.Send("\x1b[21~");
          t.WaitFor("Enter BBS name to Locate");
          t.Quiet(40);
          t.Send(board);
          t.Quiet(40);
          into["Locate"].push_back(t.Repaint("\r"));
          t.Repaint("\x1b[6~");
        }
        t.Send("\x1b");
        t.Menu();
        Note("browse", t.Exit());
      }
    }
    for (const char* label : {"Down", "Up", "PgDn", "PgUp", "End", "Home", "Locate"}) {
      report_.Ratio(std::string("browse ") + label + " at " + size + " vs at 1,000",
                    Median(times[1][label]), Median(times[0][label]),
                    target_size >= 10000000 ? 1.2 : 0);
    }
  }

  fs::path data_, supplied_;
  std::string program_;
  bool quick_;
  std::string only_;  // one case alone: browse, list, store (ReIndex and Purge) or update
  double start_;
  std::vector<DbfField> fields_;
  Report report_;
  std::map<std::string, double> peak_mb_;
  double reindex_1m_ = 0, purge_1m_ = 0;
};

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--child") {
    return RunChild(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  std::string data, supplied, program;
  bool quick = false;
  std::string only;
  for (size_t i = 0; i < args.size(); ++i) {
    auto value = [&] {
      if (i + 1 >= args.size()) Fail(args[i] + " needs a value");
      return args[++i];
    };
    if (args[i] == "--data") {
      data = value();
    } else if (args[i] == "--supplied") {
      supplied = value();
    } else if (args[i] == "--program") {
      program = fs::absolute(value()).string();
    } else if (args[i] == "--quick") {
      quick = true;
    } else if (args[i] == "--only") {
      only = value();
    } else {
      Fail("unknown option " + args[i]);
    }
  }
  if (data.empty() || supplied.empty() || program.empty()) {
    std::fprintf(stderr,
                 "usage: scale_bench --data DIR --supplied SRC/data --program PATH [--quick]\n");
    return 2;
  }
  self_path = fs::read_symlink("/proc/self/exe").string();
  Run run(fs::absolute(data), fs::absolute(supplied), program, quick, only);
  run.All();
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
  }
}
