// The Update journal, and the proof that it does its job: an Update cut short anywhere (ended at
// every kind of crash point, killed at random times, cut short twice, with the log grown or a
// purge run in between) and then run again stores every transfer of its log exactly once, in log
// order.
//
// The number of kills is TALLIMAR_KILL_POINTS (default 48), their random choices follow
// TALLIMAR_KILL_SEED (default 1992); scripts/kill_soak.sh runs many more.
#include "store/update_journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include "support/program_lab.h"

namespace tallimar {
namespace {

using testing::ChildRun;
using testing::Concat;
using testing::InKeyOrder;
using testing::kCompleted;
using testing::kEndedAtPoint;
using testing::kUpdateKeys;
using testing::ProgramLab;
using testing::ReadTransfers;
using testing::RecordCount;
using testing::Row;
using testing::RunProgram;
using testing::TelemateLog;
using testing::TelemateTransfers;

class UpdateJournalFile : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir.path() / name).string(); }
  testing::DataDir dir;
};

TEST_F(UpdateJournalFile, SavesAndLoadsEveryField) {
  UpdateJournal j;
  j.state = UpdateJournal::State::kRenaming;
  j.skip = 12;
  j.base = 3000;
  j.log_size = 123456789012;
  j.log_hash = 0x0123456789ABCDEF;
  ASSERT_TRUE(j.Save(Path(UpdateJournal::kFileName)));
  EXPECT_EQ(dir.Read(UpdateJournal::kFileName),
            "TALLIMAR UPDATE JOURNAL 1\nstate renaming\nskip 12\nbase 3000\n"
            "logsize 123456789012\nloghash 0123456789abcdef\n");
  std::optional<UpdateJournal> back = UpdateJournal::Load(Path(UpdateJournal::kFileName));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->state, j.state);
  EXPECT_EQ(back->skip, 12u);
  EXPECT_EQ(back->base, 3000u);
  EXPECT_EQ(back->log_size, j.log_size);
  EXPECT_EQ(back->log_hash, j.log_hash);
  EXPECT_FALSE(back->pack_from);

  j.BeginPack(3010);
  ASSERT_TRUE(j.Save(Path(UpdateJournal::kFileName)));
  back = UpdateJournal::Load(Path(UpdateJournal::kFileName));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pack_from, std::optional<uint64_t>(3010));
  EXPECT_FALSE(dir.Exists(std::string(UpdateJournal::kFileName) + ".tmp"));
  UpdateJournal::Remove(Path(UpdateJournal::kFileName));
  EXPECT_FALSE(dir.Exists(UpdateJournal::kFileName));
}

TEST_F(UpdateJournalFile, RefusesAnythingButAWholeJournal) {
  const std::string good =
      "TALLIMAR UPDATE JOURNAL 1\nstate reading\nskip 0\nbase 7\nlogsize 10\n"
      "loghash 00000000000000ff\n";
  const std::string cases[] = {
      "",
      "TALLIMAR UPDATE JOURNAL 2\nstate reading\nskip 0\nbase 7\nlogsize 10\nloghash 1\n",
      good.substr(0, good.size() - 26),  // cut short before its last field
      "TALLIMAR UPDATE JOURNAL 1\nstate writing\nskip 0\nbase 7\nlogsize 10\nloghash 1\n",
      "TALLIMAR UPDATE JOURNAL 1\nstate reading\nskip x\nbase 7\nlogsize 10\nloghash 1\n",
      "TALLIMAR UPDATE JOURNAL 1\nstate reading\nskip 0\nbase 7\nlogsize 10\nloghash 1\nmore 1\n",
      std::string("\0\0\0\0", 4),
  };
  ASSERT_TRUE(UpdateJournal::Load((dir.Write("J", good), Path("J"))));
  for (const std::string& bytes : cases) {
    dir.Write("J", bytes);
    EXPECT_FALSE(UpdateJournal::Load(Path("J"))) << bytes;
  }
  EXPECT_FALSE(UpdateJournal::Load(Path("MISSING")));
}

// A log is the journal's while its first bytes are the ones it fingerprinted: grown behind them
// still, changed or cut short no more.
TEST_F(UpdateJournalFile, KnowsItsLogGrownButNotChanged) {
  dir.Write("TM.USE", "first line\r\nsecond line\r\n");
  const auto fp = FingerprintFile(Path("TM.USE"));
  ASSERT_TRUE(fp);
  UpdateJournal j;
  j.log_size = fp->size;
  j.log_hash = fp->hash;
  EXPECT_TRUE(j.MatchesLog(Path("TM.USE")));
  dir.Write("TM.USE", "first line\r\nsecond line\r\nthird line\r\n");
  EXPECT_TRUE(j.MatchesLog(Path("TM.USE")));
  dir.Write("TM.USE", "first line\r\nsecond line\r");
  EXPECT_FALSE(j.MatchesLog(Path("TM.USE")));
  dir.Write("TM.USE", "First line\r\nsecond line\r\nthird line\r\n");
  EXPECT_FALSE(j.MatchesLog(Path("TM.USE")));
  EXPECT_FALSE(j.MatchesLog(Path("MISSING.USE")));
}

// A purge between two runs: the transfers stored before it count as stored whether the purge
// removed them or not, and the count settles right whether its pack ran or not.
TEST(UpdateJournal, CountsStoredTransfersAcrossAPurgeCutShortAnywhere) {
  UpdateJournal j;
  j.base = 100;  // the table held 100 records when the run began
  EXPECT_EQ(j.Stored(130), 30u);

  UpdateJournal packed = j;  // the pack took 130 records to 90
  packed.BeginPack(130);
  packed.ResolvePack(90);
  EXPECT_EQ(packed.Stored(90), 30u);
  EXPECT_EQ(packed.Stored(95), 35u);

  UpdateJournal not_packed = j;  // cut short before its pack
  not_packed.BeginPack(130);
  EXPECT_TRUE(not_packed.ResolvePack(130));
  EXPECT_EQ(not_packed.Stored(130), 30u);

  UpdateJournal twice = j;  // a second purge finds the first one unsettled
  twice.BeginPack(130);
  twice.BeginPack(90);
  twice.ResolvePack(60);
  EXPECT_EQ(twice.Stored(60), 30u);
  EXPECT_FALSE(twice.ResolvePack(60));
}

// A log that cannot take its archive name (a directory of that name is in the way; the failed
// rename is not reported) is not imported again by the next run: only what was written after it.
TEST(UpdateJournalRun, ALogThatKeepsItsNameIsNotImportedTwice) {
  ProgramLab lab;
  std::filesystem::create_directories(lab.path() / "logs" / "TM.OLD" / "IN");
  const std::string log = TelemateLog(21, 30, Date::FromYmd(1991, 4, 1));
  lab.dir().Write("logs/TM.USE", log);
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  EXPECT_EQ(ReadTransfers(false), TelemateTransfers(log));
  ASSERT_EQ(lab.dir().Read("logs/TM.USE"), log);

  const std::string more = "07:00:00 05/01/91  Connect to Late Board\r\n" +
                           TelemateLog(22, 10, Date::FromYmd(1991, 5, 1));
  lab.dir().Write("logs/TM.USE", log + more);
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  const std::vector<Row> all = TelemateTransfers(log + more);
  EXPECT_EQ(ReadTransfers(false), all);

  std::filesystem::remove_all(lab.path() / "logs" / "TM.OLD");
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  EXPECT_EQ(ReadTransfers(false), all);
  EXPECT_EQ(ReadTransfers(true), InKeyOrder(all));
  EXPECT_FALSE(lab.dir().Exists("logs/TM.USE"));
  EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), log + more);
  EXPECT_FALSE(lab.dir().Exists(UpdateJournal::kFileName));
}

// --- The Update cut short and run again -------------------------------------------------------

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

bool InPurgeRange(const Row& r) { return r.DATE >= "19910101" && r.DATE <= "19911231"; }

std::vector<Row> WithoutPurged(std::vector<Row> rows) {
  std::erase_if(rows, InPurgeRange);
  return rows;
}

std::vector<Row> Head(const std::vector<Row>& rows, size_t n) {
  return std::vector<Row>(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(n));
}

std::vector<Row> Tail(const std::vector<Row>& rows, size_t n) {
  return std::vector<Row>(rows.begin() + static_cast<ptrdiff_t>(n), rows.end());
}

// Keys of a Purge of 1991 from the main menu: both dates typed, YES to the warning, then Exit.
constexpr const char* kPurgeKeys = "P010191{Enter}123191{Enter}YE";

class UpdateCutShort : public ::testing::Test {
 protected:
  void SetUp() override {
    // Earlier history: a finished Update of a short log.
    lab.dir().Write("logs/TM.USE", TelemateLog(7, 12, Date::FromYmd(1990, 6, 1)));
    ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
    before = ReadTransfers(false);
    ASSERT_EQ(before.size(), 12u);

    log = TelemateLog(1991, 300, Date::FromYmd(1990, 11, 1));
    transfers = TelemateTransfers(log);
    ASSERT_EQ(transfers.size(), 300u);
    lab.dir().Write("logs/TM.USE", log);
    start = lab.Snapshot();
    trace = (lab.path().parent_path() / (lab.path().filename().string() + ".trace")).string();

    // The run not cut short: the crash points it passes, how long it takes, what it leaves.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(RunProgram(kUpdateKeys, 0, trace).keys_status, kCompleted);
    run_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    std::istringstream names(ProgramLab::Read(trace));
    for (std::string name; std::getline(names, name);) points.push_back(name);
    ExpectFinished(Concat(before, transfers), log, "the run not cut short");
    finished_table = lab.dir().Read("FLDWN.SID");
  }
  void TearDown() override { std::filesystem::remove(trace); }

  // What a finished run leaves: the table in log order and in key order through its index, the
  // log under its archive name, an empty staging table, no journal.
  void ExpectFinished(const std::vector<Row>& expected, const std::string& archived,
                      const std::string& what) {
    size_t deleted = 0;
    EXPECT_EQ(ReadTransfers(false, &deleted), expected) << what;
    EXPECT_EQ(deleted, 0u) << what;
    EXPECT_EQ(ReadTransfers(true), InKeyOrder(expected)) << what;
    EXPECT_FALSE(lab.dir().Exists("logs/TM.USE")) << what;
    EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), archived) << what;
    EXPECT_EQ(RecordCount("BBUPDTE.DBF"), 0) << what;
    EXPECT_FALSE(lab.dir().Exists(UpdateJournal::kFileName)) << what;
  }

  // After a run cut short the table holds the history and the log's first transfers, each
  // once, in log order, and nothing else. Returns how many of the log's it holds.
  size_t ExpectStoredSoFar(const std::string& what) {
    size_t deleted = 0;
    const std::vector<Row> rows = ReadTransfers(false, &deleted);
    EXPECT_EQ(deleted, 0u) << what;
    if (rows.size() < before.size() || rows.size() > before.size() + transfers.size()) {
      ADD_FAILURE() << what << ": " << rows.size() << " records";
      return 0;
    }
    const size_t stored = rows.size() - before.size();
    EXPECT_EQ(rows, Concat(before, Head(transfers, stored))) << what;
    return stored;
  }

  // Ends the Update at crash point `n` (counted over the whole run) and checks what it left.
  size_t CutShortAt(uint64_t n, const std::string& what) {
    const ChildRun run = RunProgram(kUpdateKeys, n);
    EXPECT_EQ(run.keys_status, kEndedAtPoint) << what;
    ++kills;
    return ExpectStoredSoFar(what);
  }

  void RunToTheEnd(const std::string& what) {
    EXPECT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted) << what;
  }

  std::string Describe(uint64_t n) const {
    return "cut short at point " + std::to_string(n) + " (" + points[n - 1] + ")";
  }

  ProgramLab lab;
  std::vector<Row> before;     // the table's records before the run
  std::string log;             // the log the run imports
  std::vector<Row> transfers;  // its transfers, as the readers find them
  ProgramLab::Files start;     // every file before the run
  std::string trace;
  std::vector<std::string> points;  // the crash points of the run not cut short, in order
  int64_t run_us = 0;
  std::string finished_table;  // FLDWN.SID after the run not cut short
  uint64_t kills = 0;
};

// The kill points for single cuts: the first and the last time the run passes each kind of
// point, and points spread evenly over the whole run, `count` in all.
std::vector<uint64_t> ChoosePoints(const std::vector<std::string>& points, size_t count) {
  std::vector<uint64_t> firsts, lasts, chosen;
  std::set<std::string> seen;
  for (size_t i = 0; i < points.size(); ++i) {
    if (seen.insert(points[i]).second) firsts.push_back(i + 1);
  }
  seen.clear();
  for (size_t i = points.size(); i-- > 0;) {
    if (seen.insert(points[i]).second) lasts.push_back(i + 1);
  }
  std::set<uint64_t> taken;
  auto take = [&](uint64_t n) {
    if (chosen.size() < count && taken.insert(n).second) chosen.push_back(n);
  };
  for (uint64_t n : firsts) take(n);
  for (size_t i = 0; i < lasts.size(); ++i) {
    take(lasts[i]);
    // An evenly spread point after each last one, so a small count still reaches the middle.
    take(1 + (i * 2 + 1) * points.size() / (lasts.size() * 2));
  }
  for (size_t step = count; chosen.size() < count && step <= points.size() * 2; step *= 2) {
    for (size_t i = 0; i < step; ++i) take(1 + i * points.size() / step);
  }
  return chosen;
}

TEST_F(UpdateCutShort, StoresEveryTransferExactlyOnceWhereverItIsCutShort) {
  const uint64_t budget = std::max<uint64_t>(8, EnvNumber("TALLIMAR_KILL_POINTS", 48));
  const uint64_t seed = EnvNumber("TALLIMAR_KILL_SEED", 1992);
  std::mt19937_64 random(seed);
  auto any_point = [&] { return 1 + random() % points.size(); };
  std::set<std::string> kinds(points.begin(), points.end());
  for (const char* kind : {"line loaded", "records written", "table synced", "index committed",
                           "transfer stored", "journal written", "journal saved", "archive erased",
                           "log renamed", "copied", "table replaced", "journal removed"}) {
    EXPECT_TRUE(kinds.count(kind)) << "the run never passes " << kind;
  }

  // Cut short once at a chosen point, then run to the end: the same table as the run not cut
  // short, byte for byte.
  for (uint64_t n : ChoosePoints(points, budget / 2)) {
    lab.Restore(start);
    const std::string what = Describe(n);
    CutShortAt(n, what);
    RunToTheEnd(what);
    ExpectFinished(Concat(before, transfers), log, what);
    EXPECT_EQ(lab.dir().Read("FLDWN.SID"), finished_table) << what;
  }

  // Cut short twice, the second time in the run that resumes the first.
  for (uint64_t i = 0; i < budget / 8; ++i) {
    lab.Restore(start);
    const uint64_t first = any_point(), second = any_point();
    const std::string what =
        Describe(first) + ", then at point " + std::to_string(second) + " of the next run";
    CutShortAt(first, what);
    const ChildRun run = RunProgram(kUpdateKeys, second);
    if (run.keys_status == kEndedAtPoint) {
      ++kills;
      ExpectStoredSoFar(what);
      RunToTheEnd(what);
    } else {
      EXPECT_EQ(run.keys_status, kCompleted) << what;
    }
    ExpectFinished(Concat(before, transfers), log, what);
  }

  // Killed from outside at a random moment.
  for (uint64_t i = 0; i < budget / 8; ++i) {
    lab.Restore(start);
    const int64_t after = static_cast<int64_t>(random() % static_cast<uint64_t>(run_us + 1));
    const std::string what = "killed after " + std::to_string(after) + " us";
    const ChildRun run = RunProgram(kUpdateKeys, 0, {}, after);
    if (run.killed) ++kills;
    ExpectStoredSoFar(what);
    RunToTheEnd(what);
    ExpectFinished(Concat(before, transfers), log, what);
  }

  // The log grew before the next run (the communication program ran in between), or, when it
  // had already taken its archive name, a new log was started.
  const std::string more = "07:00:00 03/01/92  Connect to Late Board\r\n" +
                           TelemateLog(5, 20, Date::FromYmd(1992, 3, 1));
  for (uint64_t i = 0; i < budget / 8; ++i) {
    lab.Restore(start);
    const uint64_t n = any_point();
    const std::string what = Describe(n) + ", the log growing before the next run";
    CutShortAt(n, what);
    std::vector<Row> expected;
    std::string archived;
    if (lab.dir().Exists("logs/TM.USE")) {
      archived = log + more;
      expected = Concat(before, TelemateTransfers(archived));
    } else {
      archived = more;
      expected = Concat(Concat(before, transfers), TelemateTransfers(more));
    }
    lab.dir().Write("logs/TM.USE", archived);
    RunToTheEnd(what);
    ExpectFinished(expected, archived, what);
  }

  // A purge of 1991 between the runs, itself cut short at a random point or not at all. The
  // transfers stored before it are then purged or not as the pack ran or not; those stored
  // after it are all there.
  std::vector<std::string> purge_points;  // learnt from the first purge, which is not cut short
  std::vector<uint64_t> purge_plan;       // where the next purges are cut short
  for (uint64_t i = 0; i < budget - budget / 2 - 3 * (budget / 8); ++i) {
    lab.Restore(start);
    const uint64_t n = any_point();
    std::string what = Describe(n) + ", a purge in between";
    const size_t stored = CutShortAt(n, what);
    const std::vector<Row> cut = ReadTransfers(false);
    uint64_t purge_at = 0;
    if (purge_points.empty()) {
      ASSERT_EQ(RunProgram(kPurgeKeys, 0, trace).keys_status, kCompleted) << what;
      std::istringstream names(ProgramLab::Read(trace));
      for (std::string name; std::getline(names, name);) purge_points.push_back(name);
      // First right after the pack and before the journal learns of it, then the other steps
      // of the pack and the journal, then anywhere.
      for (const char* stage : {"table replaced", "journal saved", "index removed", "copied",
                                "journal written", "index replaced"}) {
        const auto at = std::find(purge_points.begin(), purge_points.end(), stage);
        if (at != purge_points.end()) purge_plan.push_back(1 + (at - purge_points.begin()));
      }
      std::reverse(purge_plan.begin(), purge_plan.end());
    } else {
      if (purge_plan.empty()) {
        purge_plan.push_back(1 + random() % (purge_points.size() + 2));  // beyond: not cut
      }
      purge_at = purge_plan.back();
      purge_plan.pop_back();
      what += " cut short at its point " + std::to_string(purge_at);
      const ChildRun purge = RunProgram(kPurgeKeys, purge_at);
      if (purge.keys_status == kEndedAtPoint) {
        ++kills;
      } else {
        EXPECT_EQ(purge.keys_status, kCompleted) << what;
        purge_at = 0;
      }
    }
    const std::vector<Row> purged = ReadTransfers(false);
    EXPECT_TRUE(purged == cut || purged == WithoutPurged(cut)) << what;
    if (purge_at == 0) {
      EXPECT_EQ(purged, WithoutPurged(cut)) << what;
    }
    RunToTheEnd(what);
    EXPECT_EQ(ReadTransfers(false), Concat(purged, Tail(transfers, stored))) << what;
    EXPECT_EQ(ReadTransfers(true), InKeyOrder(ReadTransfers(false))) << what;
    EXPECT_FALSE(lab.dir().Exists(UpdateJournal::kFileName)) << what;
  }

  std::cout << "[ kill points ] " << kills << " kills over a run of " << points.size()
            << " crash points (" << kinds.size() << " kinds), seed " << seed << "\n";
  RecordProperty("kills", static_cast<int>(kills));
}

}  // namespace
}  // namespace tallimar
