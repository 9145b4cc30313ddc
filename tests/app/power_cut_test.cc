// Power cuts: the program is cut short at a file step (every sync, rename, directory sync and
// removal of an Update, a Purge, a ReIndex and a Setup, and random writes between them) by the
// simulated power cut of support/power_cut.h, which loses what was not synced: every unsynced
// write, none, or a random part of them in 512-byte or 4096-byte blocks, and every creation,
// rename and removal whose directory was not synced. Then the program starts on the files as
// the cut left them and runs what a user would run next.
//
// The number of cuts is TALLIMAR_POWER_CUTS (default 400, 200 in the sanitizer build), their
// random choices follow TALLIMAR_POWER_SEED (default 1992); scripts/power_cut_soak.sh runs many
// more.
#include "support/power_cut.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include "disk/durable_file.h"
#include "disk/file_ops.h"
#include "support/program_lab.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using testing::ChildRun;
using testing::Concat;
using testing::EnvNumber;
using testing::ExpectTransferTable;
using testing::kCompleted;
using testing::kPowerCut;
using testing::kPurgeKeys;
using testing::kUpdateKeys;
using testing::Loss;
using testing::LossName;
using testing::PowerCutFs;
using testing::ProgramLab;
using testing::ProgramRun;
using testing::ReadTransferTable;
using testing::RecordCount;
using testing::RunProgram;
using testing::TableOrder;
using testing::TelemateLog;
using testing::TelemateTransfers;
using testing::WithoutPurged;

// --- The layer itself --------------------------------------------------------------------

// Opens (creating) `path`, writes `bytes` at `offset` through the file steps, syncs when asked.
void Put(const std::string& path, const std::string& bytes, off_t offset, bool sync) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid()) << path;
  ASSERT_EQ(WriteAllAt(fd.get(), bytes, static_cast<uint64_t>(offset)), 0);
  if (sync) {
    ASSERT_EQ(file_ops::Fsync(fd.get()), 0);
  }
}

class PowerCutLayer : public ::testing::Test {
 public:
  void SetUp() override { testing::WriteFile(dir.path() / "OLD", "old bytes"); }
  // The layer over the directory as it is now, behind the file steps.
  void Start() {
    fs.emplace(std::vector<std::string>{dir.path().string()}, dir.path().string() + ".keep");
    SetFileOps(&*fs);
  }
  void TearDown() override {
    SetFileOps(nullptr);
    fs.reset();
  }
  std::string P(const char* name) const { return (dir.path() / name).string(); }
  // The directory's files after a cut with `loss`, by name.
  std::map<std::string, std::string> CutWith(Loss loss, uint64_t seed = 1) {
    SetFileOps(nullptr);
    fs->CutBefore(0, loss, seed);
    fs->Cut();
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      files[e.path().filename().string()] = testing::ReadFile(e.path());
    }
    return files;
  }

  testing::TempDir dir;
  std::optional<PowerCutFs> fs;
};

using Files = std::map<std::string, std::string>;

TEST_F(PowerCutLayer, KeepsWhatWasSyncedAndDropsTheRest) {
  struct Case {
    const char* what;
    std::function<void(PowerCutLayer&)> steps;
    Files all_lost, none_lost;
  };
  const Case cases[] = {
      {"a write after the file's last sync",
       [](PowerCutLayer& t) {
         Put(t.P("OLD"), "synced", 0, true);
         Put(t.P("OLD"), "unsynced", 6, false);
       },
       {{"OLD", "syncedtes"}},
       {{"OLD", "syncedunsynced"}}},
      {"a new file synced, its directory not",
       [](PowerCutLayer& t) { Put(t.P("NEW"), "new", 0, true); },
       {{"OLD", "old bytes"}},
       {{"OLD", "old bytes"}}},
      {"a new file and its directory synced, its bytes not",
       [](PowerCutLayer& t) {
         Put(t.P("NEW"), "new", 0, false);
         ASSERT_EQ(SyncDirectoryOf(t.P("NEW")), 0);
       },
       {{"NEW", ""}, {"OLD", "old bytes"}},
       {{"NEW", "new"}, {"OLD", "old bytes"}}},
      {"a synced file renamed over another, the directory not synced",
       [](PowerCutLayer& t) {
         Put(t.P("OLD.tmp"), "new bytes", 0, true);
         ASSERT_EQ(file_ops::Rename(t.P("OLD.tmp").c_str(), t.P("OLD").c_str()), 0);
       },
       {{"OLD", "old bytes"}},
       {{"OLD", "old bytes"}}},
      {"the same with the directory synced",
       [](PowerCutLayer& t) { ASSERT_EQ(ReplaceFileAtomically(t.P("OLD"), "new bytes"), 0); },
       {{"OLD", "new bytes"}},
       {{"OLD", "new bytes"}}},
      {"a removal, the directory not synced",
       [](PowerCutLayer& t) {
         Put(t.P("OLD"), "synced bytes", 0, true);
         ASSERT_EQ(file_ops::Unlink(t.P("OLD").c_str()), 0);
       },
       {{"OLD", "synced bytes"}},
       {{"OLD", "synced bytes"}}},
      {"a removal made durable",
       [](PowerCutLayer& t) { ASSERT_EQ(RemoveDurably(t.P("OLD")), 0); },
       {},
       {}},
      {"a truncation after the last sync",
       [](PowerCutLayer& t) {
         UniqueFd fd(::open(t.P("OLD").c_str(), O_RDWR | O_CLOEXEC));
         ASSERT_EQ(file_ops::Ftruncate(fd.get(), 3), 0);
       },
       {{"OLD", "old bytes"}},
       {{"OLD", "old"}}},
  };
  for (const Case& c : cases) {
    for (Loss loss : {Loss::kAll, Loss::kNone}) {
      TearDown();
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        std::filesystem::remove(e.path());
      }
      SetUp();
      Start();
      c.steps(*this);
      EXPECT_EQ(CutWith(loss), loss == Loss::kAll ? c.all_lost : c.none_lost)
          << c.what << ", " << LossName(loss);
    }
  }
}

// A random part lost: every block that changed holds its old or its new bytes (a 4096-byte
// block may be torn after some 512-byte sectors), the length is the old or the new one, and
// a block never written reads as zeros.
TEST_F(PowerCutLayer, LosesARandomPartInWholeBlocks) {
  const std::string old_bytes(8192, 'a');
  testing::WriteFile(dir.path() / "OLD", old_bytes);
  std::set<std::string> seen;
  for (Loss loss : {Loss::kBlocks512, Loss::kBlocks4096}) {
    const size_t sector = 512, block = loss == Loss::kBlocks512 ? 512 : 4096;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
      TearDown();
      testing::WriteFile(dir.path() / "OLD", old_bytes);
      Start();
      Put(P("OLD"), std::string(8192 + 3000, 'b'), 0, false);
      const std::string after = CutWith(loss, seed).at("OLD");
      ASSERT_TRUE(after.size() == 8192 || after.size() == 8192 + 3000) << after.size();
      for (size_t at = 0; at < after.size(); at += block) {
        const std::string part = after.substr(at, block);
        const size_t b = part.find_first_not_of('b');
        // New bytes, then from a sector boundary on the old ones (zeros past the old end).
        const char rest = at >= 8192 ? '\0' : 'a';
        if (b != std::string::npos) {
          EXPECT_EQ(b % sector, 0u) << LossName(loss) << " seed " << seed << " at " << at;
          EXPECT_EQ(part.find_first_not_of(rest, b), std::string::npos)
              << LossName(loss) << " seed " << seed << " at " << at;
        }
        if (block == 512 && b != std::string::npos) {
          EXPECT_EQ(b, 0u);
        }
      }
      seen.insert(after);
    }
  }
  EXPECT_GT(seen.size(), 10u);  // the part lost changes with the seed
}

// Torn writes: each unsynced write split at the 512-byte block boundaries, and every subset of
// the pieces kept. Two writes, each across a boundary, one of them past the durable end: bit 0
// of the mask keeps the length at the cut, bits 1 to 4 the pieces in order.
TEST_F(PowerCutLayer, TearsUnsyncedWritesAtBlockBoundaries) {
  const std::string old_bytes(1024, 'a');
  std::set<std::string> seen;
  for (uint64_t mask = 0; mask < 32; ++mask) {
    TearDown();
    testing::WriteFile(dir.path() / "OLD", old_bytes);
    Start();
    Put(P("OLD"), std::string(100, 'b'), 500, false);   // pieces 500-512 and 512-600
    Put(P("OLD"), std::string(100, 'c'), 1000, false);  // pieces 1000-1024 and 1024-1100
    const std::string after = CutWith(Loss::kTornMask, mask).at("OLD");
    EXPECT_EQ(fs->pieces(), 4u);
    std::string expected = old_bytes;
    auto put = [&expected](size_t at, size_t n, char c) {
      if (expected.size() < at + n) expected.resize(at + n, '\0');
      expected.replace(at, n, n, c);
    };
    if (mask & 2) put(500, 12, 'b');
    if (mask & 4) put(512, 88, 'b');
    if (mask & 8) put(1000, 24, 'c');
    if (mask & 16) put(1024, 76, 'c');
    if (mask & 1) expected.resize(1100, '\0');
    EXPECT_EQ(after, expected) << "mask " << mask;
    seen.insert(after);
  }
  EXPECT_EQ(seen.size(), 24u);  // the length bit makes no difference once the last piece is kept
  // A truncation is a piece of its own, kept or not.
  for (uint64_t mask : {0, 2}) {
    TearDown();
    testing::WriteFile(dir.path() / "OLD", old_bytes);
    Start();
    UniqueFd fd(::open(P("OLD").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(file_ops::Ftruncate(fd.get(), 10), 0);
    EXPECT_EQ(CutWith(Loss::kTornMask, mask).at("OLD"), mask ? old_bytes.substr(0, 10) : old_bytes);
  }
}

// The index's files, cut by the same rules through the VFS: a WAL commit that was not synced
// may go, and the database opens either way with everything that was synced.
TEST_F(PowerCutLayer, CutsSqliteFilesThroughTheVfs) {
  testing::InstallPowerCutVfs();
  auto exec = [](sqlite3* db, const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  auto rows = [this]() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(P("I.DB").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  };
  std::set<int> counts;
  for (Loss loss : {Loss::kAll, Loss::kNone, Loss::kBlocks512, Loss::kBlocks4096,
                    Loss::kTornWrites}) {
    for (uint64_t seed = 1; seed <= 5; ++seed) {
      TearDown();
      std::filesystem::remove(dir.path() / "I.DB");
      {  // the durable start: one row, checkpointed and synced
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(P("I.DB").c_str(), &db), SQLITE_OK);
        exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
        sqlite3_close(db);
      }
      Start();
      testing::g_power_cut = &*fs;
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(P("I.DB").c_str(), &db), SQLITE_OK);
      exec(db,
           "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
           " INSERT INTO t VALUES (2);");
      testing::g_power_cut = nullptr;
      CutWith(loss, seed);
      sqlite3_close(db);  // a connection of the process that "lost power" writes nothing more
      const int n = rows();
      EXPECT_TRUE(n == 1 || n == 2) << LossName(loss) << " seed " << seed << ": " << n;
      if (loss == Loss::kAll) {
        EXPECT_EQ(n, 1);
      }
      if (loss == Loss::kNone) {
        EXPECT_EQ(n, 2);
      }
      counts.insert(n);
    }
  }
  EXPECT_EQ(counts.size(), 2u);
}

// --- The program cut short by power cuts ---------------------------------------------------

// The cuts of the test command; the sanitizer build, several times slower, makes half of them.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kDefaultCuts = 200;
#else
constexpr uint64_t kDefaultCuts = 400;
#endif

// Every console line of the program, as a test reads them afterwards.
class EchoTee : public ConsoleTee {
 public:
  explicit EchoTee(int fd) : fd_(fd) {}
  void ConsoleBytes(std::string_view bytes, SourceLocation) override {
    (void)!::write(fd_, bytes.data(), bytes.size());
  }

 private:
  int fd_;
};

// One step the program made: its kind ("write", "sync", "dirsync", "rename", "remove",
// "truncate", "point") and the file's name.
struct Step {
  std::string kind, name;
};

bool Durable(const Step& s) {
  return s.kind == "sync" || s.kind == "dirsync" || s.kind == "rename" || s.kind == "remove" ||
         s.kind == "point";
}

struct Cut {
  uint64_t at;  // the step before which the power goes
  Loss loss;
  uint64_t seed;
};

class PowerCut : public ::testing::Test {
 protected:
  PowerCut() {
    testing::InstallPowerCutVfs();
    const std::string base = lab.path().string();
    keep_ = base + ".keep";
    trace_ = base + ".trace";
    echo_ = base + ".echo";
  }
  ~PowerCut() override {
    std::cout << "[ power cuts ] " << cuts_ << " cuts over runs of " << steps_ << " steps ("
              << points_ << " of them durable), seed " << EnvNumber("TALLIMAR_POWER_SEED", 1992)
              << "\n";
    for (const std::string& p : {keep_, trace_, echo_}) std::filesystem::remove_all(p);
  }

  // Runs the program on `keys` with the power-cut layer behind it: cut short at `cut` (none when
  // its step is 0) or traced. Gives the exit status.
  int Run(const std::string& keys, const Cut& cut, bool traced = false) {
    std::filesystem::remove(echo_);
    // The data directory and the log directories in it.
    std::vector<std::string> dirs{lab.path().string(), (lab.path() / "logs").string()};
    if (std::filesystem::is_directory(lab.path() / "logs2")) {
      dirs.push_back((lab.path() / "logs2").string());
    }
    const ChildRun run = RunProgram(keys, 0, {}, -1, [&](ProgramRun& program) {
      auto* fs = new PowerCutFs(dirs, keep_);
      fs->CutBefore(cut.at, cut.loss, cut.seed);
      if (traced) fs->TraceTo(::open(trace_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
      testing::g_power_cut = fs;
      SetFileOps(fs);
      g_crash_hook = [](const char* point) { testing::g_power_cut->Point(point); };
      program.platform().screen().AddTee(
          new EchoTee(::open(echo_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)));
    });
    std::filesystem::remove_all(keep_);
    return run.keys_status;
  }
  // The steps of a run of `keys` not cut short, which must complete.
  std::vector<Step> Trace(const std::string& keys) {
    EXPECT_EQ(Run(keys, {0, Loss::kAll, 0}, true), kCompleted) << keys;
    std::vector<Step> steps;
    std::istringstream lines(testing::ReadFile(trace_));
    for (std::string line; std::getline(lines, line);) {
      const size_t space = line.find(' ');
      steps.push_back({line.substr(0, space), line.substr(space + 1)});
    }
    return steps;
  }
  // The echo lines the last run wrote: its counts and "Press any key to continue..." left out.
  std::vector<std::string> Echoes() const {
    std::vector<std::string> lines;
    const std::string bytes = testing::ReadFile(echo_);
    for (size_t at = 0; at < bytes.size();) {
      size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(at, end - at);
      const bool count = line.find(" stored from ") != std::string::npos ||
                         line.ends_with(" not stored again") || line.ends_with(" cut short");
      if (!line.empty() && !count && line != "Press any key to continue...") lines.push_back(line);
      at = end + 2;
    }
    return lines;
  }

  // Where to cut, `count` cuts in all: before the first of every kind of durable step (sync,
  // directory sync, rename, removal, named point) on each file with a random loss; then before
  // those again with the other losses and before the last of each kind; then before durable steps
  // spread evenly over the run and before random steps of any kind, each with a random loss.
  std::vector<Cut> Plan(const std::vector<Step>& steps, size_t count) {
    static constexpr Loss kLosses[] = {Loss::kAll, Loss::kNone, Loss::kBlocks512,
                                       Loss::kBlocks4096, Loss::kTornWrites};
    constexpr size_t kKinds = std::size(kLosses);
    std::map<std::string, std::pair<uint64_t, uint64_t>> kinds;  // first and last of each
    std::vector<uint64_t> durable;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (!Durable(steps[i])) continue;
      durable.push_back(i + 1);
      auto [at, fresh] = kinds.try_emplace(steps[i].kind + " " + steps[i].name, i + 1, i + 1);
      if (!fresh) at->second.second = i + 1;
    }
    std::vector<Cut> cuts;
    auto add = [&](uint64_t n, Loss loss) {
      if (cuts.size() < count) cuts.push_back({n, loss, random_()});
    };
    std::vector<std::pair<uint64_t, size_t>> firsts;  // each kind's first step, its first loss
    for (const auto& [kind, ends] : kinds) firsts.push_back({ends.first, random_() % kKinds});
    for (const auto& [n, loss] : firsts) add(n, kLosses[loss]);
    for (const auto& [n, loss] : firsts) {
      for (size_t other = 1; other < kKinds; ++other) add(n, kLosses[(loss + other) % kKinds]);
    }
    for (const auto& [kind, ends] : kinds) {
      if (ends.second != ends.first) add(ends.second, kLosses[random_() % kKinds]);
    }
    const size_t spread = count > cuts.size() ? (count - cuts.size()) * 2 / 3 : 0;
    for (size_t i = 0; i < spread && !durable.empty(); ++i) {
      add(durable[i * durable.size() / spread], kLosses[random_() % kKinds]);
    }
    while (cuts.size() < count) add(1 + random_() % steps.size(), kLosses[random_() % kKinds]);
    return cuts;
  }
  std::string Describe(const std::vector<Step>& steps, const Cut& c) const {
    const Step& s = steps.at(c.at - 1);
    return "cut before step " + std::to_string(c.at) + " (" + s.kind + " " + s.name + "), " +
           LossName(c.loss) + ", seed " + std::to_string(c.seed);
  }
  void Count(const std::vector<Step>& steps, const std::vector<Cut>& cuts) {
    cuts_ += cuts.size();
    steps_ += steps.size();
    for (const Step& s : steps) points_ += Durable(s);
  }

  ProgramLab lab;
  std::string keep_, trace_, echo_;
  std::mt19937_64 random_{EnvNumber("TALLIMAR_POWER_SEED", 1992)};
  const uint64_t budget_ = std::max<uint64_t>(20, EnvNumber("TALLIMAR_POWER_CUTS", kDefaultCuts));
  uint64_t cuts_ = 0, steps_ = 0, points_ = 0;
};

// The program started and left again: builds an index that is missing.
constexpr const char* kStartKeys = "E";

// The table, in record order and through its index as List reads it, after the program started
// (which builds an index that is missing) when `start` is set.
void ExpectTable(const std::vector<Transfer>& expected, const std::string& what,
                 bool start = true) {
  if (start) {
    EXPECT_EQ(RunProgram(kStartKeys).keys_status, kCompleted) << what;
  }
  ExpectTransferTable(expected, what);
}

TEST_F(PowerCut, UpdateStoresEveryTransferOnceWhereverThePowerGoes) {
  lab.dir().Write("logs/TM.USE", TelemateLog(7, 6, Date::FromYmd(1990, 6, 1)));
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  const std::vector<Transfer> before = ReadTransferTable(TableOrder::kRecord);
  ASSERT_EQ(before.size(), 6u);
  const std::string log = TelemateLog(1991, 40, Date::FromYmd(1990, 11, 1));
  const std::vector<Transfer> transfers = TelemateTransfers(log);
  lab.dir().Write("logs/TM.USE", log);
  const ProgramLab::Files start = lab.Snapshot();
  const std::vector<Transfer> all = Concat(before, transfers);
  const std::string more =
      "07:00:00 03/01/92  Connect to Late Board\r\n" + TelemateLog(5, 6, Date::FromYmd(1992, 3, 1));
  // Each transfer committed on its own (the child's clock moving a second at each reading), and
  // transfers committed in groups of a few (3 ms at each reading, against a window of 10 ms).
  uint64_t follow_ups = 0, renewals = 0;
  for (const double clock_step : {1.0, 0.003}) {
    testing::program_child::elapsed_step = clock_step;
    lab.Restore(start);
    const std::vector<Step> steps = Trace(kUpdateKeys);
    EXPECT_EQ(ReadTransferTable(TableOrder::kRecord), all);
    const auto groups = std::count_if(steps.begin(), steps.end(), [](const Step& s) {
      return s.kind == "point" && s.name == "transfers stored";
    });
    if (clock_step < 0.01) {
      EXPECT_LT(groups * 2, static_cast<ptrdiff_t>(transfers.size())) << "groups of several";
    } else {
      EXPECT_EQ(groups, static_cast<ptrdiff_t>(transfers.size())) << "a group for each";
    }
    const std::vector<Cut> cuts = Plan(steps, budget_ / 4);  // of two
    Count(steps, cuts);
    for (const Cut& c : cuts) {
      lab.Restore(start);
      const std::string what =
          Describe(steps, c) + ", the clock at " + std::to_string(clock_step) + " s a reading";
      EXPECT_EQ(Run(kUpdateKeys, c), kPowerCut) << what;
      const size_t echoed = Echoes().size();
      // Every transfer echoed is in the table, once, in log order, and nothing else is.
      const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord);
      EXPECT_GE(rows.size(), before.size() + echoed) << what;
      EXPECT_LE(rows.size(), all.size()) << what;
      if (rows.size() <= all.size()) {
        EXPECT_EQ(rows, std::vector<Transfer>(all.begin(), all.begin() + rows.size())) << what;
      }
      // Every other time the log took its archive name before the power went (its entry may
      // be left): the communication program starts a new log that begins with the same bytes,
      // the user purges 1991, and the Update reads the new log from its first transfer: those
      // the purge removed are stored again, the others found in the table, nothing skipped.
      if (!lab.dir().Exists("logs/TM.USE") && ++renewals % 2 == 0) {
        EXPECT_EQ(rows, all) << what;
        EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), log) << what;
        const std::string renewed = log + more;
        lab.dir().Write("logs/TM.USE", renewed);
        EXPECT_EQ(RunProgram(kPurgeKeys).keys_status, kCompleted) << what;
        std::vector<Transfer> expected = WithoutPurged(all);
        for (const Transfer& t : TelemateTransfers(renewed)) {
          if (std::find(expected.begin(), expected.end(), t) == expected.end()) {
            expected.push_back(t);
          }
        }
        EXPECT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted) << what;
        EXPECT_EQ(ReadTransferTable(TableOrder::kRecord), expected) << what << ", renewed";
        EXPECT_EQ(ReadTransferTable(TableOrder::kKey), testing::InKeyOrder(expected)) << what;
        EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), renewed) << what;
        if (HasFailure() && std::getenv("TALLIMAR_POWER_ALL") == nullptr) break;
        continue;
      }
      // The user runs Update again: the rest is stored, once.
      EXPECT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted) << what;
      ExpectTable(all, what, /*start=*/false);
      EXPECT_FALSE(lab.dir().Exists("logs/TM.USE")) << what;
      EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), log) << what;
      // After every fourth cut: the communication program writes a new log, and the next Update
      // stores it, once (the staging table that the cut may have left is emptied first).
      if (++follow_ups % 4 == 0) {
        lab.dir().Write("logs/TM.USE", more);
        EXPECT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted) << what;
        ExpectTable(Concat(all, TelemateTransfers(more)), what, /*start=*/false);
        EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), more) << what;
        EXPECT_EQ(RecordCount("BBUPDTE.DBF"), 0) << what;
      }
      if (HasFailure() && std::getenv("TALLIMAR_POWER_ALL") == nullptr) break;
    }
  }
  testing::program_child::elapsed_step = 1.0;
}

// A small Update (a table of four records, whose header and records share the file's first
// 512-byte block, and groups of a few transfers across the block boundaries) cut at every one of
// its steps with its unsynced writes torn: a random subset of their 512-byte pieces kept,
// TALLIMAR_POWER_TORN subsets at each step (default 2, 1 in the sanitizer build). The table
// opens as the table of the last synced commit or with the commit whole, never refused; the
// rerun stores the rest, once.
TEST_F(PowerCut, UpdateTornAtEveryStepOfASmallRun) {
#if defined(__SANITIZE_ADDRESS__)
  const uint64_t subsets = EnvNumber("TALLIMAR_POWER_TORN", 1);
#else
  const uint64_t subsets = EnvNumber("TALLIMAR_POWER_TORN", 2);
#endif
  lab.dir().Write("logs/TM.USE", TelemateLog(7, 4, Date::FromYmd(1990, 6, 1)));
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  const std::vector<Transfer> before = ReadTransferTable(TableOrder::kRecord);
  ASSERT_EQ(before.size(), 4u);
  const std::string log = TelemateLog(1993, 14, Date::FromYmd(1990, 11, 1));
  lab.dir().Write("logs/TM.USE", log);
  const ProgramLab::Files start = lab.Snapshot();
  const std::vector<Transfer> all = Concat(before, TelemateTransfers(log));
  testing::program_child::elapsed_step = 0.004;
  const std::vector<Step> steps = Trace(kUpdateKeys);
  std::vector<Cut> cuts;
  for (uint64_t n = 1; n <= steps.size(); ++n) {
    for (uint64_t k = 0; k < subsets; ++k) cuts.push_back({n, Loss::kTornWrites, random_()});
  }
  Count(steps, cuts);
  const uint64_t second = std::max<uint64_t>(1, EnvNumber("TALLIMAR_POWER_TORN_SECOND", 2));
  uint64_t rerun_cuts = 0;
  for (const Cut& c : cuts) {
    lab.Restore(start);
    const std::string what = Describe(steps, c);
    EXPECT_EQ(Run(kUpdateKeys, c), kPowerCut) << what;
    const size_t echoed = Echoes().size();
    const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord);
    EXPECT_GE(rows.size(), before.size() + echoed) << what;
    EXPECT_LE(rows.size(), all.size()) << what;
    if (rows.size() <= all.size()) {
      EXPECT_EQ(rows, std::vector<Transfer>(all.begin(), all.begin() + rows.size())) << what;
    }
    // Every `second`-th time the rerun too is cut short, at a random step with its writes torn
    // (the table it repairs still torn on the disk), before the user runs Update again.
    if (++rerun_cuts % second == 0) {
      // Its groups of one transfer each, or all of it one group: smaller and larger than the
      // torn group it writes over.
      const ProgramLab::Files cut = lab.Snapshot();
      testing::program_child::elapsed_step = (rerun_cuts / second) % 2 ? 1.0 : 0.0;
      const std::vector<Step> rerun = Trace(kUpdateKeys);
      lab.Restore(cut);
      // Half the time before its first sync of the table, where its first group's writes are
      // all in the air over what the first cut left.
      uint64_t at = 1 + random_() % rerun.size();
      if (random_() % 2 == 0) {
        for (size_t i = 0; i < rerun.size(); ++i) {
          if (rerun[i].kind == "sync" && rerun[i].name == "FLDWN.SID") {
            at = i + 1;
            break;
          }
        }
      }
      const Cut again{at, Loss::kTornWrites, random_()};
      const std::string twice = what + ", then the rerun " + Describe(rerun, again);
      EXPECT_EQ(Run(kUpdateKeys, again), kPowerCut) << twice;
      testing::program_child::elapsed_step = 0.004;
      EXPECT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted) << twice;
      ExpectTable(all, twice, /*start=*/false);
    } else {
      EXPECT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted) << what;
      ExpectTable(all, what, /*start=*/false);
    }
    EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), log) << what;
    if (HasFailure() && std::getenv("TALLIMAR_POWER_ALL") == nullptr) break;
  }
  testing::program_child::elapsed_step = 1.0;
}

// A Purge cut short, with no Update pending and between an Update cut short and its rerun
// (whose journal learns of the pack before it starts).
TEST_F(PowerCut, PurgeHappensOrNotWhereverThePowerGoes) {
  const std::string log = TelemateLog(1991, 40, Date::FromYmd(1990, 11, 1));
  lab.dir().Write("logs/TM.USE", log);
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  const ProgramLab::Files finished = lab.Snapshot();
  // The next log, its Update killed right after its tenth transfer was stored (the child's clock
  // makes every transfer a group of its own).
  const std::string next = "07:00:00 06/01/91  Connect to Late Board\r\n" +
                           TelemateLog(6, 20, Date::FromYmd(1991, 6, 1));
  const std::vector<Transfer> next_transfers = TelemateTransfers(next);
  lab.dir().Write("logs/TM.USE", next);
  const ProgramLab::Files before_next = lab.Snapshot();
  ASSERT_EQ(RunProgram(kUpdateKeys, 0, trace_).keys_status, kCompleted);
  uint64_t tenth = 0;
  {
    std::istringstream names(testing::ReadFile(trace_));
    int stored = 0;
    uint64_t n = 0;
    for (std::string name; std::getline(names, name) && tenth == 0;) {
      ++n;
      if (name == "transfers stored" && ++stored == 10) tenth = n;
    }
  }
  ASSERT_GT(tenth, 0u);
  lab.Restore(before_next);
  ASSERT_EQ(RunProgram(kUpdateKeys, tenth).keys_status, testing::kEndedAtPoint);
  const ProgramLab::Files pending = lab.Snapshot();

  for (const ProgramLab::Files* start : {&finished, &pending}) {
    lab.Restore(*start);
    const bool update_pending = start == &pending;
    const std::vector<Transfer> all = ReadTransferTable(TableOrder::kRecord);
    ASSERT_EQ(all.size(), 40u + (update_pending ? 10 : 0));
    ASSERT_NE(WithoutPurged(all).size(), all.size());
    const std::vector<Step> steps = Trace(kPurgeKeys);
    EXPECT_EQ(ReadTransferTable(TableOrder::kRecord), WithoutPurged(all));
    const std::vector<Cut> cuts = Plan(steps, budget_ / 10);  // of two
    Count(steps, cuts);
    for (const Cut& c : cuts) {
      lab.Restore(*start);
      const std::string what =
          Describe(steps, c) + (update_pending ? ", an Update cut short before it" : "");
      EXPECT_EQ(Run(kPurgeKeys, c), kPowerCut) << what;
      const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord);
      EXPECT_TRUE(rows == all || rows == WithoutPurged(all)) << what << ": " << rows.size();
      if (update_pending) {
        // The user runs Update again: the transfers not stored before the purge, once.
        EXPECT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted) << what;
        ExpectTable(
            Concat(rows, std::vector<Transfer>(next_transfers.begin() + 10, next_transfers.end())),
            what);
      } else {
        ExpectTable(rows, what);
        // The user purges again.
        EXPECT_EQ(RunProgram(kPurgeKeys).keys_status, kCompleted) << what;
        ExpectTable(WithoutPurged(all), what);
      }
      if (HasFailure() && std::getenv("TALLIMAR_POWER_ALL") == nullptr) break;
    }
  }
}

TEST_F(PowerCut, ReIndexHappensOrNotWhereverThePowerGoes) {
  const std::string log = TelemateLog(1991, 40, Date::FromYmd(1990, 11, 1));
  lab.dir().Write("logs/TM.USE", log);
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  const std::vector<Transfer> all = ReadTransferTable(TableOrder::kRecord);
  const ProgramLab::Files start = lab.Snapshot();
  const std::vector<Step> steps = Trace("RE");
  const std::vector<Cut> cuts = Plan(steps, budget_ / 8);
  Count(steps, cuts);
  for (const Cut& c : cuts) {
    lab.Restore(start);
    const std::string what = Describe(steps, c);
    EXPECT_EQ(Run("RE", c), kPowerCut) << what;
    ExpectTable(all, what);
    if (HasFailure() && std::getenv("TALLIMAR_POWER_ALL") == nullptr) break;
  }
}

// Setup, and the first run's questions, cut short: each settings file is the old one (or none on
// the first run) or the new one, never a mix.
TEST_F(PowerCut, SetupLeavesTheOldOrTheNewSettingsWhereverThePowerGoes) {
  struct Variant {
    const char* what;
    bool first_run;    // no settings files before
    std::string keys;  // the questions answered, then Exit
  };
  const Variant variants[] = {
      // Colour, Telix, another log directory.
      {"Setup", false, "SY2{Ctrl-Y}/var/spool/telix{Enter}E"},
      // Monochrome, Telemate, a log directory.
      {"the first run", true, "N1/var/spool/telix{Enter}E"},
  };
  const ProgramLab::Files initial = lab.Snapshot();
  for (const Variant& v : variants) {
    lab.Restore(initial);
    if (v.first_run) {
      std::filesystem::remove(lab.path() / "SETUP.SIM");
      std::filesystem::remove(lab.path() / "MDRV.SIM");
    }
    auto read = [this](const char* name) {
      return lab.dir().Exists(name) ? std::optional(lab.dir().Read(name)) : std::nullopt;
    };
    const std::optional<std::string> setup = read("SETUP.SIM"), mdrv = read("MDRV.SIM");
    const ProgramLab::Files start = lab.Snapshot();
    const std::vector<Step> steps = Trace(v.keys);
    const std::optional<std::string> new_setup = read("SETUP.SIM"), new_mdrv = read("MDRV.SIM");
    ASSERT_TRUE(new_setup && new_mdrv) << v.what;
    ASSERT_NE(new_setup, setup) << v.what;
    ASSERT_NE(new_mdrv->find("/var/spool/telix"), std::string::npos) << v.what;
    const std::vector<Cut> cuts =
        Plan(steps, (budget_ - budget_ / 2 - 2 * (budget_ / 10) - budget_ / 8) / 2);  // of two
    Count(steps, cuts);
    for (const Cut& c : cuts) {
      lab.Restore(start);
      const std::string what = Describe(steps, c) + ", " + v.what;
      EXPECT_EQ(Run(v.keys, c), kPowerCut) << what;
      const std::optional<std::string> s = read("SETUP.SIM"), m = read("MDRV.SIM");
      EXPECT_TRUE(s == setup || s == new_setup) << what;
      EXPECT_TRUE(m == mdrv || m == new_mdrv) << what;
      // SETUP.SIM is saved before the directory question, MDRV.SIM after it.
      if (m == new_mdrv) {
        EXPECT_EQ(s, new_setup) << what;
      }
      if (s && m) {
        // The program starts on them without asking anything.
        EXPECT_EQ(RunProgram(kStartKeys).keys_status, kCompleted) << what;
        EXPECT_EQ(read("SETUP.SIM"), s) << what;
        EXPECT_EQ(read("MDRV.SIM"), m) << what;
      } else {
        // It asks again what it has no answer to.
        const std::string again = s ? "/var/spool/telix{Enter}E" : v.keys;
        EXPECT_EQ(RunProgram(again).keys_status, kCompleted) << what;
        EXPECT_EQ(read("SETUP.SIM"), new_setup) << what;
        EXPECT_EQ(read("MDRV.SIM"), new_mdrv) << what;
      }
      if (HasFailure() && std::getenv("TALLIMAR_POWER_ALL") == nullptr) break;
    }
  }
}

// Purge, ReIndex and Setup cut at every one of their steps with their unsynced writes torn (a
// random subset of the 512-byte pieces kept, TALLIMAR_POWER_TORN subsets at each step, as for
// the small Update), most of them between an Update cut short and its rerun. After each torn
// state the program starts on the files as the cut left them without a refusal: the table and
// its index open (the index built again when the cut took it), the settings are the old or the
// new ones, a purge removed its whole range or nothing; then the user's Update stores every
// transfer of the log not stored yet, once.
TEST_F(PowerCut, PurgeReIndexAndSetupTornAtEveryStep) {
#if defined(__SANITIZE_ADDRESS__)
  const uint64_t subsets = EnvNumber("TALLIMAR_POWER_TORN", 1);
#else
  const uint64_t subsets = EnvNumber("TALLIMAR_POWER_TORN", 2);
#endif
  const std::string first = TelemateLog(1991, 40, Date::FromYmd(1990, 11, 1));
  lab.dir().Write("logs/TM.USE", first);
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  const std::vector<Transfer> all = ReadTransferTable(TableOrder::kRecord);
  ASSERT_NE(WithoutPurged(all).size(), all.size());
  const ProgramLab::Files finished = lab.Snapshot();
  // The next log, its Update ended right after its tenth transfer was stored; and a log of the
  // same name in a second log directory.
  const std::string next = "07:00:00 06/01/91  Connect to Late Board\r\n" +
                           TelemateLog(6, 20, Date::FromYmd(1991, 6, 1));
  const std::vector<Transfer> rest = [&] {
    const std::vector<Transfer> t = TelemateTransfers(next);
    return std::vector<Transfer>(t.begin() + 10, t.end());
  }();
  const std::string other = "07:00:00 01/02/92  Connect to Far Board\r\n" +
                            TelemateLog(17, 12, Date::FromYmd(1992, 1, 2));
  lab.dir().Write("logs/TM.USE", next);
  std::filesystem::create_directory(lab.path() / "logs2");
  lab.dir().Write("logs2/TM.USE", other);
  testing::program_child::end_kind = "transfers stored";
  testing::program_child::end_kind_count = 10;
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, testing::kEndedAtPoint);
  testing::program_child::end_kind_count = 0;
  const ProgramLab::Files pending = lab.Snapshot();
  const std::vector<Transfer> stored = ReadTransferTable(TableOrder::kRecord);
  ASSERT_EQ(stored.size(), all.size() + 10);
  const std::string logs = (lab.path() / "logs").string(), logs2 = (lab.path() / "logs2").string();
  auto setup_to = [](const std::string& dir) { return "SY1{Ctrl-Y}" + dir + "{Enter}E"; };

  auto read = [this](const char* name) {
    return lab.dir().Exists(name) ? std::optional(lab.dir().Read(name)) : std::nullopt;
  };
  enum class Command { kPurge, kReIndex, kSetup };
  struct Variant {
    const char* what;
    Command command;
    const ProgramLab::Files* start;
    std::string keys;
  };
  const Variant variants[] = {
      {"Purge", Command::kPurge, &finished, kPurgeKeys},
      {"Purge, an Update cut short before it", Command::kPurge, &pending, kPurgeKeys},
      {"ReIndex, an Update cut short before it", Command::kReIndex, &pending, "RE"},
      {"Setup to a second log directory, an Update cut short before it", Command::kSetup,
       &pending, setup_to(logs2)},
  };
  for (const Variant& v : variants) {
    lab.Restore(*v.start);
    const std::vector<Transfer> before = ReadTransferTable(TableOrder::kRecord);
    const std::optional<std::string> setup = read("SETUP.SIM"), mdrv = read("MDRV.SIM");
    const std::vector<Step> steps = Trace(v.keys);
    const std::optional<std::string> new_setup = read("SETUP.SIM"), new_mdrv = read("MDRV.SIM");
    if (v.command == Command::kSetup) {
      ASSERT_NE(new_setup, setup) << v.what;
      ASSERT_NE(new_mdrv, mdrv) << v.what;
    }
    std::vector<Cut> cuts;
    for (uint64_t n = 1; n <= steps.size(); ++n) {
      for (uint64_t k = 0; k < subsets; ++k) cuts.push_back({n, Loss::kTornWrites, random_()});
    }
    Count(steps, cuts);
    for (const Cut& c : cuts) {
      lab.Restore(*v.start);
      const std::string what = Describe(steps, c) + ", " + v.what;
      EXPECT_EQ(Run(v.keys, c), kPowerCut) << what;
      // The program starts and leaves again, asking nothing: the table and its index open.
      const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord);
      if (v.command == Command::kPurge) {
        EXPECT_TRUE(rows == before || rows == WithoutPurged(before)) << what << ": " << rows.size();
      } else {
        EXPECT_EQ(rows, before) << what;
      }
      ExpectTable(rows, what);
      // Each settings file the old one or the new one (SETUP.SIM saved before MDRV.SIM), and
      // the start read them as they are.
      const std::optional<std::string> s = read("SETUP.SIM"), m = read("MDRV.SIM");
      EXPECT_TRUE(s == setup || s == new_setup) << what;
      EXPECT_TRUE(m == mdrv || m == new_mdrv) << what;
      if (m != mdrv) {
        EXPECT_EQ(s, new_setup) << what;
      }
      // The user runs Update: what the log directory in force holds and no run stored yet, once.
      std::vector<Transfer> expected = rows;
      if (v.start == &finished) {
        lab.dir().Write("logs/TM.USE", other);
        expected = Concat(expected, TelemateTransfers(other));
      } else if (v.command == Command::kSetup && m != mdrv) {
        expected = Concat(expected, TelemateTransfers(other));
      } else {
        expected = Concat(expected, rest);
      }
      EXPECT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted) << what;
      ExpectTable(expected, what, /*start=*/false);
      // After a Setup: to the other directory, and the log there too.
      if (v.command == Command::kSetup) {
        const bool in_second = m != mdrv;
        EXPECT_EQ(RunProgram(setup_to(in_second ? logs : logs2)).keys_status, kCompleted) << what;
        EXPECT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted) << what;
        ExpectTable(Concat(expected, in_second ? rest : TelemateTransfers(other)), what,
                    /*start=*/false);
      }
      if (HasFailure() && std::getenv("TALLIMAR_POWER_ALL") == nullptr) break;
    }
    if (HasFailure() && std::getenv("TALLIMAR_POWER_ALL") == nullptr) break;
  }
}

}  // namespace
}  // namespace tallimar
