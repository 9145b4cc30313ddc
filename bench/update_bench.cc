// The Update run against the floors it is measured by, every number from the same run:
//
// 1. The log readers walking a staging table of 1,000,000 lines through the record store,
//    against one sequential read of the same table file's bytes. Target: the readers at no less
//    than a third of that speed.
// 2. A whole Update (title and progress boxes, loading, the reader, 20,000 appends each
//    committed and echoed on a headless screen, the rename and the emptied staging table) of a
//    log of 100,000 lines and 20,000 transfers, against 20,000 single appends each with its
//    commit plus the loading of the same log. Target: at most 1.5 times that sum. And the same
//    Update committing its transfers in groups, as the program does: at most 0.05 times the
//    first.
//
// Plain main: each measurement is the best of a few repetitions, printed with its ratio. Build
// with -DCMAKE_BUILD_TYPE=Release for numbers that mean something.
// Usage: update_bench [--readers | --update] [directory]
//   --readers, --update: only that part; directory: where the files go (default: a new
//   directory under the temporary directory, removed afterwards).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "import/log_reader.h"
#include "import/staging_cursor.h"
#include "commands/update.h"
#include "support/headless/headless_platform.h"
#include "records/dbf_table.h"
#include "records/key_index.h"
#include "screen/scheme.h"
#include "screen/session.h"
#include "store/transfer_store.h"

namespace tallimar {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best (shortest) of `n` runs of `work`, each after `prepare` (not timed).
double Best(int n, const std::function<void()>& prepare, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < n; ++i) {
    prepare();
    best = std::min(best, Seconds(work));
  }
  return best;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// The supplied tables, with the layouts of the files that come with the program.
void SupplyTables() {
  int err = 0;
  if (!DbfTable::Create("BBUPDTE.DBF", {{"BBSLOG", 'C', 254, 0, 0}}, &err) ||
      !DbfTable::Create("FLDWN.DBF",
                        {{"BBS", 'C', 30, 0, 0},
                         {"FLE", 'C', 12, 0, 0},
                         {"UPDWN", 'C', 1, 0, 0},
                         {"DATE", 'D', 8, 0, 0},
                         {"TIME", 'C', 8, 0, 0}},
                        &err)) {
    std::fprintf(stderr, "cannot create the supplied tables: errno %d\n", err);
    std::exit(1);
  }
}

// Two digits of n (0 to 99 after the remainder).
std::string Two(int n) {
  n %= 100;
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// A Telemate log: blocks of five lines (a connection, one transfer, the end of the connection,
// a dial and a busy line), so `lines` / 5 transfers, uploads and downloads in turn.
std::string TelemateLog(int lines) {
  std::string log;
  log.reserve(static_cast<size_t>(lines) * 60);
  for (int i = 0; i < lines / 5; ++i) {
    const std::string when = Two(i / 3600) + ":" + Two(i / 60) + ":" + Two(i) + " " +
                             Two(i % 12 + 1) + "/" + Two(i % 28 + 1) + "/91  ";
    log += when + "Connect to Board Number " + std::to_string(i % 97) + "       2400 baud\r\n";
    log += when + (i % 2 == 0 ? "Receive   FILE" : "Send   FILE") + std::to_string(i % 9999) +
           ".ZIP    155,632 bytes   236 cps  Zmodem\r\n";
    log += when + "Online   0:27:39\r\n";
    log += when + "Dial     Board Number " + std::to_string((i + 1) % 97) + "\r\n";
    log += when + "Busy\r\n";
  }
  return log;
}

// A Telix or Qmodem log of the same shape: a connection, a download header, a file line and a
// detail line, and a line the reader passes over.
std::string TelixQmodemLog(int lines, bool qmodem) {
  std::string log;
  log.reserve(static_cast<size_t>(lines) * 60);
  for (int i = 0; i < lines / 5; ++i) {
    const std::string date = Two(91) + "-" + Two(i % 12 + 1) + "-" + Two(i % 28 + 1);
    const std::string time = Two(i / 3600) + ":" + Two(i / 60) + ":" + Two(i);
    const std::string when = (qmodem ? time + "  " + date : date + "  " + time) + "  ";
    log += when + (qmodem ? "Connected at 2400 " : "Connected  2400  ") + "Board Number " +
           std::to_string(i % 97) + "\r\n";
    log += when + "Download\r\n";
    log += when + "++ File  C:\\COMM\\DL\\FILE" + std::to_string(i % 9999) + ".ZIP\r\n";
    log += when + "++ Zmodem  155632 bytes  236 cps\r\n";
    log += when + "Disconnected  00:27:39\r\n";
  }
  return log;
}

// Reads the whole file front to back in large blocks and folds every byte into a sum, so the
// bytes are really touched.
uint64_t ReadSequentially(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::exit(1);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  uint64_t sum = 0;
  ssize_t got;
  while ((got = ::read(fd, block.data(), block.size() * sizeof(uint64_t))) > 0) {
    const size_t words = static_cast<size_t>(got) / sizeof(uint64_t);
    for (size_t i = 0; i < words; ++i) sum += block[i];
  }
  ::close(fd);
  return sum;
}

void EmptyStaging(RecordStore& store) {
  store.Use("BBUPDTE.DBF");
  store.DeleteAll();
  store.Pack();
  store.CloseAll();
}

// Part 1: the readers over 1,000,000 staging records against one read of the table's bytes.
void ReadersBenchmark() {
  constexpr int kLines = 1000000;
  struct Case {
    const char* name;
    LogProgram program;
    std::string log;
  };
  const Case cases[] = {
      {"Telemate", LogProgram::kTelemate, TelemateLog(kLines)},
      {"Telix", LogProgram::kTelix, TelixQmodemLog(kLines, false)},
      {"Qmodem", LogProgram::kQmodem, TelixQmodemLog(kLines, true)},
  };
  std::printf("Readers walking a staging table of %d lines (BBSLOG 254 wide)\n", kLines);
  bool all_met = true;
  for (const Case& c : cases) {
    WriteFile("BENCH.LOG", c.log);
    HeadlessPlatform hp;
    RecordStore& store = hp.platform().store();
    store.Use("BBUPDTE.DBF");
    const double load = Seconds([&] { store.AppendFromText("BENCH.LOG"); });
    const uint32_t records = store.RecCount();
    store.CloseAll();
    const double table_mb = static_cast<double>(fs::file_size("BBUPDTE.DBF")) / 1e6;

    // The two sides in turn, the best of each: a machine busy with other work slows both alike.
    uint64_t sink = ReadSequentially("BBUPDTE.DBF");  // the page cache warm for both sides
    int64_t transfers = 0;
    double sequential = 1e300, readers = 1e300;
    for (int round = 0; round < 7; ++round) {
      sequential = std::min(sequential, Seconds([&] { sink += ReadSequentially("BBUPDTE.DBF"); }));
      store.Use("BBUPDTE.DBF", "NEW");
      readers =
          std::min(readers, Seconds([&] {
                     StagingTable staging(store);
                     ReaderVars vars;
                     transfers = 0;
                     ReadLog(c.program, staging, vars, [&](const ReaderVars&) { ++transfers; });
                   }));
      store.CloseAll();
    }
    const double ratio = sequential / readers;
    all_met = all_met && ratio >= 1.0 / 3.0;
    std::printf(
        "  %-8s %u records, %lld transfers: loading %.3f s; sequential read %.1f MB in %.3f s "
        "(%.0f MB/s); readers %.3f s (%.0f MB/s, %.0f ns a record); readers / sequential "
        "speed = %.2f (target >= 0.33) %s [%llu]\n",
        c.name, records, static_cast<long long>(transfers), load, table_mb, sequential,
        table_mb / sequential, readers, table_mb / readers, readers / records * 1e9, ratio,
        ratio >= 1.0 / 3.0 ? "met" : "NOT MET", static_cast<unsigned long long>(sink % 10));
    EmptyStaging(store);
  }
  std::printf("  readers target %s\n\n", all_met ? "met" : "NOT MET");
}

void RemoveTransferTable() {
  fs::remove("FLDWN.SID");
  RemoveIndexFile("FLDWN.SIX");
}

// A fresh, empty transfer table with its index, as the first start leaves it.
void FreshTransferTable() {
  RemoveTransferTable();
  HeadlessPlatform hp;
  EnsureTable(hp.platform());
  hp.platform().store().Use("FLDWN.SID");
  EnsureIndex(hp.platform());
  hp.platform().store().CloseAll();
}

// Part 2: a whole Update of 100,000 lines and 20,000 transfers.
void UpdateBenchmark() {
  constexpr int kLines = 100000;
  constexpr int kTransfers = kLines / 5;
  const std::string log = TelemateLog(kLines);
  std::printf("Whole Update of a Telemate log of %d lines and %d transfers\n", kLines, kTransfers);

  // 20,000 single appends into the transfer table with its index, each committed.
  const double appends = Best(3, FreshTransferTable, [&] {
    HeadlessPlatform hp;
    RecordStore& store = hp.platform().store();
    store.Use("FLDWN.SID", "MAIN");
    store.SetIndex("FLDWN.SIX");
    const Date date = Date::FromYmd(1991, 9, 2);
    for (int i = 0; i < kTransfers; ++i) {
      store.Append();
      store.Replace("BBS", "Board Number " + std::to_string(i % 97));
      store.Replace("FLE", "FILE" + std::to_string(i % 9999) + ".ZIP");
      store.Replace("UPDWN", i % 2 == 0 ? "D" : "U");
      store.Replace("DATE", date);
      store.Replace("TIME", "19:03:48");
      store.Commit();
    }
    store.CloseAll();
  });

  // The loading of the same log into the empty staging table.
  const double loading = Best(
      3,
      [&] {
        HeadlessPlatform hp;
        EmptyStaging(hp.platform().store());
        WriteFile("TM.USE", log);
      },
      [&] {
        HeadlessPlatform hp;
        RecordStore& store = hp.platform().store();
        store.Use("BBUPDTE.DBF", "NEW");
        store.AppendFromText("TM.USE");
        store.CloseAll();
      });

  // The echo alone: 20,000 echo lines on the headless screen.
  const double echo = Best(
      3, [] {},
      [&] {
        HeadlessPlatform hp;
        for (int i = 0; i < kTransfers; ++i) {
          hp.screen().ConsoleLine(
              "Board Number 17                 09/02/91 19:03:48 Downloaded FILE1234.ZIP");
        }
      });

  // The whole command, as the menu runs it: committing every transfer on its own (the clock's
  // window always passed), and in groups, one commit a window of real time.
  size_t stored = 0;
  auto whole_update = [&](bool grouped) {
    return Best(
        3,
        [&] {
          FreshTransferTable();
          HeadlessPlatform hp;
          EmptyStaging(hp.platform().store());
          fs::remove("TM.OLD");
          WriteFile("TM.USE", log);
        },
        [&] {
          HeadlessPlatform hp;
          hp.clock().set_real_elapsed(grouped);
          Platform& p = hp.platform();
          Session s(p);
          s.colours = ColourScheme::Colour();
          s.DRV = fs::current_path().string() + "\\";
          p.vars().Set("DRV", s.DRV);
          p.vars().Set("ZTM", true);
          p.vars().Set("ZTX", false);
          p.vars().Set("ZQ", false);
          hp.screen().SetColour(s.colours.MENUCOLOR);
          hp.screen().DrawFrame(0, 0, 24, 79, SHAD);
          s.MSCRN = hp.screen().Save();
          hp.Type("x");
          UpdateCommand(s);
          p.store().CloseAll();
        });
  };
  const double update = whole_update(false);
  const double grouped = whole_update(true);
  {
    int err = 0;
    auto table = DbfTable::Open("FLDWN.SID", &err);
    stored = table ? table->record_count() : 0;
  }
  const double floor = appends + loading;
  const double ratio = update / floor;
  std::printf(
      "  %d appends with commit %.3f s (%.1f us each); loading %.3f s; sum %.3f s\n"
      "  echo alone %.4f s (%.2f us a line)\n"
      "  whole Update committing each transfer %.3f s, %zu transfers stored; Update / (appends + "
      "loading) = %.2f (target <= 1.5) %s\n"
      "  whole Update in groups %.3f s; / committing each = %.3f (target <= 0.05) %s\n",
      kTransfers, appends, appends / kTransfers * 1e6, loading, floor, echo,
      echo / kTransfers * 1e6, update, stored, ratio, ratio <= 1.5 ? "met" : "NOT MET", grouped,
      grouped / update, grouped / update <= 0.05 ? "met" : "NOT MET");
}

}  // namespace
}  // namespace tallimar

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  bool readers = true, update = true;
  fs::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--readers") {
      update = false;
    } else if (arg == "--update") {
      readers = false;
    } else {
      dir = arg;
    }
  }
  const bool keep = !dir.empty();
  if (keep) {
    fs::create_directories(dir);
  } else {
    std::string pattern = (fs::temp_directory_path() / "tallimar-update-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    dir = pattern;
  }
  fs::current_path(dir);
  tallimar::SupplyTables();
  if (readers) tallimar::ReadersBenchmark();
  if (update) tallimar::UpdateBenchmark();
  if (!keep) {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
  }
  return 0;
}
