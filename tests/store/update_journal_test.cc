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
using testing::EnvNumber;
using testing::ExpectTransferTable;
using testing::InKeyOrder;
using testing::kCompleted;
using testing::kEndedAtPoint;
using testing::kPurgeKeys;
using testing::kUpdateKeys;
using testing::ProgramLab;
using testing::ReadTransferTable;
using testing::RecordCount;
using testing::RunProgram;
using testing::TableOrder;
using testing::TelemateLog;
using testing::TelemateTransfers;
using testing::WithoutPurged;

class UpdateJournalFile : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir.path() / name).string(); }
  UpdateJournal::LoadResult Load(const char* name, UpdateJournal* j,
                                 std::string_view first_format_log = "TM.USE") {
    return UpdateJournal::Load(Path(name), j, first_format_log);
  }
  testing::DataDir dir;
};

// Two programs' entries: one whose run is in progress (with a purge begun), one settled.
UpdateJournal TwoEntries() {
  UpdateJournal j;
  LogEntry& telix = j.entries.emplace_back();
  telix.log = "TELIX.USE";
  telix.stored = 12;
  telix.base = 3000;
  telix.pack_from = 3010;
  telix.log_size = 123456789012;
  telix.log_hash = 0x0123456789ABCDEF;
  telix.dir = "/home/me/t\x82l ix%";  // a blank, "%" and a byte beyond ASCII
  telix.file = FileId{2049, 1234567};
  LogEntry& tm = j.entries.emplace_back();
  tm.log = "TM.USE";
  tm.dir = "/home/me/tm";
  tm.stored = 7;
  tm.log_size = 0;
  tm.log_hash = HashBytes("");
  return j;
}

TEST_F(UpdateJournalFile, SavesAndLoadsEveryField) {
  const UpdateJournal j = TwoEntries();
  ASSERT_TRUE(j.Save(Path(UpdateJournal::kFileName)));
  const std::string body =
      "TALLIMAR UPDATE JOURNAL 3\n"
      "log TELIX.USE\ndir /home/me/t%82l%20ix%25\nstored 12\nbase 3000\npackfrom 3010\n"
      "logsize 123456789012\nloghash 0123456789abcdef\nfile 2049:1234567\n"
      "log TM.USE\ndir /home/me/tm\nstored 7\nlogsize 0\nloghash " +
      [] {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(HashBytes("")));
        return std::string(hex);
      }() +
      "\n";
  char check[17];
  std::snprintf(check, sizeof check, "%016llx", static_cast<unsigned long long>(HashBytes(body)));
  EXPECT_EQ(dir.Read(UpdateJournal::kFileName), body + "end " + check + "\n");
  EXPECT_FALSE(dir.Exists(std::string(UpdateJournal::kFileName) + ".tmp"));

  UpdateJournal back;
  ASSERT_EQ(Load(UpdateJournal::kFileName, &back), UpdateJournal::LoadResult::kLoaded);
  ASSERT_EQ(back.entries.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const LogEntry &a = j.entries[i], &b = back.entries[i];
    EXPECT_EQ(a.log, b.log);
    EXPECT_EQ(a.stored, b.stored);
    EXPECT_EQ(a.base, b.base);
    EXPECT_EQ(a.pack_from, b.pack_from);
    EXPECT_EQ(a.log_size, b.log_size);
    EXPECT_EQ(a.log_hash, b.log_hash);
    EXPECT_EQ(a.dir, b.dir);
    EXPECT_EQ(a.file, b.file);
    EXPECT_EQ(b.hash_kind, 0);
  }
  // A journal without entries is no file.
  ASSERT_TRUE(UpdateJournal().Save(Path(UpdateJournal::kFileName)));
  EXPECT_FALSE(dir.Exists(UpdateJournal::kFileName));
  EXPECT_EQ(Load(UpdateJournal::kFileName, &back), UpdateJournal::LoadResult::kNone);
  EXPECT_TRUE(back.entries.empty());
}

// Whatever is not a whole journal is damaged, never taken as no journal or in part: cut at any
// byte, any byte changed, fields out of place, an entry twice; and a journal that cannot be read.
TEST_F(UpdateJournalFile, TakesOnlyAWholeJournal) {
  const std::string good = TwoEntries().Format();
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"another version", "TALLIMAR UPDATE JOURNAL 4" + good.substr(25)},
      {"NUL bytes", std::string(16, '\0')},
  };
  for (size_t n = 1; n < good.size(); ++n)
    cases.push_back({"cut to " + std::to_string(n), good.substr(0, n)});
  for (size_t at = 0; at < good.size(); ++at) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    cases.push_back({"byte " + std::to_string(at) + " changed", flipped});
  }
  // Well formed with the right check, and still wrong.
  auto checked = [](std::string body) {
    char check[17];
    std::snprintf(check, sizeof check, "%016llx", static_cast<unsigned long long>(HashBytes(body)));
    return body + "end " + check + "\n";
  };
  const std::string head = "TALLIMAR UPDATE JOURNAL 3\n";
  const std::string tm = "log TM.USE\ndir /l\nstored 1\nlogsize 5\nloghash 00000000000000ff\n";
  cases.push_back({"an entry twice", checked(head + tm + tm)});
  const std::string at = "log TM.USE\ndir /l\n";
  const std::string hash = "loghash 00000000000000ff\n";
  cases.push_back({"packfrom without base",
                   checked(head + at + "stored 1\npackfrom 4\nlogsize 5\n" + hash)});
  cases.push_back({"fields out of order", checked(head + at + "logsize 5\nstored 1\n" + hash)});
  cases.push_back({"a field missing", checked(head + at + "stored 1\nlogsize 5\n")});
  cases.push_back({"a number that is none", checked(head + at + "stored -1\nlogsize 5\n" + hash)});
  cases.push_back({"a field of no entry", checked(head + "stored 1\n" + tm)});
  cases.push_back({"two blanks", checked(head + "log  TM.USE\ndir /l\nstored 1\nlogsize 5\n" +
                                         hash)});
  cases.push_back({"no directory", checked(head + "log TM.USE\nstored 1\nlogsize 5\n" + hash)});
  cases.push_back({"a directory cut in an escape",
                   checked(head + "log TM.USE\ndir /l%2\nstored 1\nlogsize 5\n" + hash)});
  cases.push_back({"an escape that is no number",
                   checked(head + "log TM.USE\ndir /l%zz\nstored 1\nlogsize 5\n" + hash)});
  cases.push_back({"a file that is no device and inode",
                   checked(head + at + "stored 1\nlogsize 5\n" + hash + "file 77\n")});
  cases.push_back({"the second format with a directory",
                   checked("TALLIMAR UPDATE JOURNAL 2\n" + tm)});
  cases.push_back({"an entry twice in one directory named alike",
                   checked(head + tm + "log TM.USE\ndir /l\nstored 2\nlogsize 6\n" + hash)});
  cases.push_back({"more after the check", good + "log TM.USE\n"});
  UpdateJournal scratch;
  const std::string other_dir = "log TM.USE\ndir /m\nstored 2\nlogsize 6\n" + hash;
  for (const std::string& whole : {good, checked(head + tm), checked(head + tm + other_dir)}) {
    dir.Write("J", whole);
    ASSERT_EQ(Load("J", &scratch), UpdateJournal::LoadResult::kLoaded) << whole;
  }
  for (const auto& [what, bytes] : cases) {
    dir.Write("J", bytes);
    scratch.entries.assign(1, LogEntry{});
    EXPECT_EQ(Load("J", &scratch), UpdateJournal::LoadResult::kDamaged) << what;
    EXPECT_TRUE(scratch.entries.empty()) << what;
  }
  std::filesystem::create_directory(dir.path() / "DIR");
  EXPECT_EQ(Load("DIR", &scratch), UpdateJournal::LoadResult::kDamaged);
  EXPECT_EQ(Load("MISSING", &scratch), UpdateJournal::LoadResult::kNone);
}

// A journal of the first format, as a run cut short under an earlier version left it, is the
// chosen program's entry, its hash the byte-wise one of that format; read by a purge, whose
// program is not known, it is the unassigned entry.
TEST_F(UpdateJournalFile, ReadsTheFirstFormatAsTheChosenProgramsEntry) {
  dir.Write("J",
            "TALLIMAR UPDATE JOURNAL 1\nstate reading\nskip 4\nbase 100\nlogsize 10\n"
            "loghash 00000000000000ff\npackfrom 130\n");
  UpdateJournal j;
  ASSERT_EQ(Load("J", &j, "TELIX.USE"), UpdateJournal::LoadResult::kLoaded);
  ASSERT_EQ(j.entries.size(), 1u);
  const LogEntry& e = j.entries[0];
  EXPECT_EQ(e.log, "TELIX.USE");
  EXPECT_EQ(e.stored, 4u);
  EXPECT_EQ(e.base, std::optional<uint64_t>(100));
  EXPECT_EQ(e.pack_from, std::optional<uint64_t>(130));
  EXPECT_EQ(e.log_size, 10u);
  EXPECT_EQ(e.log_hash, 0xFFu);
  EXPECT_EQ(e.hash_kind, 1);
  EXPECT_EQ(e.Stored(120), 24u);
  // Saved again, it keeps its hash's kind until a run reads its log anew.
  ASSERT_EQ(Load("J", &j, UpdateJournal::kUnassignedLog), UpdateJournal::LoadResult::kLoaded);
  ASSERT_TRUE(j.Save(Path("J")));
  UpdateJournal back;
  ASSERT_EQ(Load("J", &back), UpdateJournal::LoadResult::kLoaded);
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries[0].log, "*");
  EXPECT_EQ(back.entries[0].hash_kind, 1);
  EXPECT_EQ(back.entries[0].log_hash, 0xFFu);
  for (const char* bad : {"TALLIMAR UPDATE JOURNAL 1\nstate writing\nskip 0\nbase 7\nlogsize 10\n"
                          "loghash 1\n",
                          "TALLIMAR UPDATE JOURNAL 1\nstate reading\nskip 0\nbase 7\n"}) {
    dir.Write("J", bad);
    EXPECT_EQ(Load("J", &j), UpdateJournal::LoadResult::kDamaged) << bad;
  }
}

// A journal of the second format, as a run cut short under the version before left it: each
// entry is one of the log directory the settings name when it is read (that version knew one
// directory only), without a file; saved again, it is of this format.
TEST_F(UpdateJournalFile, ReadsTheSecondFormatAsEntriesOfTheSettingsDirectory) {
  const std::string body =
      "TALLIMAR UPDATE JOURNAL 2\n"
      "log TELIX.USE\nstored 12\nbase 3000\npackfrom 3010\nlogsize 99\nloghash 0123456789abcdef\n"
      "log TM.USE\nstored 7\nlogsize 5\nfnvhash 00000000000000ff\n";
  char check[17];
  std::snprintf(check, sizeof check, "%016llx", static_cast<unsigned long long>(HashBytes(body)));
  dir.Write("J", body + "end " + check + "\n");
  UpdateJournal j;
  ASSERT_EQ(UpdateJournal::Load(Path("J"), &j, "QMODEM.LOG", "/home/me/logs"),
            UpdateJournal::LoadResult::kLoaded);
  ASSERT_EQ(j.entries.size(), 2u);
  EXPECT_EQ(j.entries[0].log, "TELIX.USE");
  EXPECT_EQ(j.entries[0].stored, 12u);
  EXPECT_EQ(j.entries[0].base, std::optional<uint64_t>(3000));
  EXPECT_EQ(j.entries[0].pack_from, std::optional<uint64_t>(3010));
  EXPECT_EQ(j.entries[0].log_size, 99u);
  EXPECT_EQ(j.entries[0].log_hash, 0x0123456789ABCDEFu);
  EXPECT_EQ(j.entries[1].hash_kind, 1);
  for (const LogEntry& e : j.entries) {
    EXPECT_EQ(e.dir, "/home/me/logs");
    EXPECT_FALSE(e.file);
  }
  EXPECT_NE(j.Find("TM.USE", "/home/me/logs"), nullptr);
  EXPECT_EQ(j.Find("TM.USE", "/home/me/other"), nullptr);
  ASSERT_TRUE(j.Save(Path("J")));
  EXPECT_TRUE(dir.Read("J").starts_with("TALLIMAR UPDATE JOURNAL 3\nlog TELIX.USE\ndir /home/me/logs\n"));
}

// The hash of a log read block by block, however the blocks fall, and of its first bytes.
TEST(LogHasher, HashesTheSameInAnyBlocks) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37 + 11);
  for (int kind : {0, 1}) {
    for (uint64_t prefix : {0u, 1u, 7u, 8u, 9u, 150u, 300u, 301u}) {
      LogHasher whole(prefix, kind);
      whole.Feed(bytes);
      LogHasher head(std::nullopt, kind);
      head.Feed(bytes.substr(0, std::min<uint64_t>(prefix, bytes.size())));
      if (prefix <= bytes.size()) {
        EXPECT_EQ(whole.PrefixHash(), std::optional(head.Hash())) << kind << " " << prefix;
      } else {
        EXPECT_FALSE(whole.PrefixHash()) << kind << " " << prefix;
      }
      for (size_t cut1 = 0; cut1 <= bytes.size(); cut1 += 13) {
        for (size_t cut2 = cut1; cut2 <= bytes.size(); cut2 += 29) {
          LogHasher split(prefix, kind);
          split.Feed(bytes.substr(0, cut1));
          split.Feed(bytes.substr(cut1, cut2 - cut1));
          split.Feed(bytes.substr(cut2));
          ASSERT_EQ(split.Hash(), whole.Hash()) << cut1 << " " << cut2;
          ASSERT_EQ(split.PrefixHash(), whole.PrefixHash()) << cut1 << " " << cut2;
          ASSERT_EQ(split.size(), bytes.size());
        }
      }
    }
  }
  LogHasher fnv(std::nullopt, 1);
  fnv.Feed("a");
  EXPECT_EQ(fnv.Hash(), 4953267810257967366ULL);  // "a" as journals of the first format hash it
  EXPECT_NE(HashBytes(std::string(8, '\0')), HashBytes(std::string(9, '\0')));
  EXPECT_NE(HashBytes("ab"), HashBytes("ba"));
}

// An entry's log is one that begins with the bytes the entry knows: grown behind them still;
// changed, cut short or emptied no more. An entry of no bytes is an empty log's only.
TEST(LogEntry, KnowsItsLogGrownButNotChangedOrEmptied) {
  const std::string first = "first line\r\nsecond line\r\n";
  LogEntry e;
  e.log_size = first.size();
  e.log_hash = HashBytes(first);
  auto read = [](const LogEntry& entry, const std::string& log) {
    LogHasher h(entry.log_size, entry.hash_kind);
    h.Feed(log);
    return entry.Matches(h);
  };
  EXPECT_TRUE(read(e, first));
  EXPECT_TRUE(read(e, first + "third line\r\n"));
  EXPECT_FALSE(read(e, first.substr(0, first.size() - 1)));
  EXPECT_FALSE(read(e, "First line\r\nsecond line\r\nthird line\r\n"));
  EXPECT_FALSE(read(e, ""));
  LogEntry empty;
  empty.log_size = 0;
  empty.log_hash = HashBytes("");
  EXPECT_TRUE(read(empty, ""));
  EXPECT_FALSE(read(empty, first));
}

// A purge between two runs: the transfers stored before it count as stored whether the purge
// removed them or not, and the count settles right whether its pack ran or not. Only the entry
// in progress moves with the table; a settled entry keeps its count whatever is appended after.
TEST(UpdateJournal, CountsStoredTransfersAcrossAPurgeCutShortAnywhere) {
  UpdateJournal j;
  j.entries.push_back({"TM.USE", 0, 100, std::nullopt, 0, 0, 0, "/logs", std::nullopt});  // 100 records when it began
  j.entries.push_back({"TELIX.USE", 9, std::nullopt, std::nullopt, 0, 0, 0, "/logs", std::nullopt});
  EXPECT_EQ(j.entries[0].Stored(130), 30u);
  EXPECT_EQ(j.entries[1].Stored(130), 9u);

  UpdateJournal packed = j;  // the pack took 130 records to 90
  EXPECT_TRUE(packed.BeginPack(130));
  EXPECT_TRUE(packed.ResolvePack(90));
  EXPECT_EQ(packed.entries[0].Stored(90), 30u);
  EXPECT_EQ(packed.entries[0].Stored(95), 35u);
  EXPECT_EQ(packed.entries[1].Stored(95), 9u);

  UpdateJournal not_packed = j;  // cut short before its pack
  not_packed.BeginPack(130);
  EXPECT_TRUE(not_packed.ResolvePack(130));
  EXPECT_EQ(not_packed.entries[0].Stored(130), 30u);

  UpdateJournal twice = j;  // a second purge finds the first one unsettled
  twice.BeginPack(130);
  twice.BeginPack(90);
  twice.ResolvePack(60);
  EXPECT_EQ(twice.entries[0].Stored(60), 30u);
  EXPECT_FALSE(twice.ResolvePack(60));

  UpdateJournal settled = j;  // a run of Telix begins with a purge of 130 to 90 cut short
  settled.BeginPack(130);
  settled.Settle(90);
  EXPECT_EQ(settled.entries[0].Stored(500), 30u);
  EXPECT_FALSE(settled.entries[0].base);
  EXPECT_FALSE(settled.BeginPack(500));  // nothing in progress: a purge need not save

  UpdateJournal none;
  EXPECT_FALSE(none.BeginPack(10));
}

// A log that cannot take its archive name (a directory of that name is in the way; the failed
// rename is not reported) is not imported again by the next run: only what was written after it.
TEST(UpdateJournalRun, ALogThatKeepsItsNameIsNotImportedTwice) {
  ProgramLab lab;
  std::filesystem::create_directories(lab.path() / "logs" / "TM.OLD" / "IN");
  const std::string log = TelemateLog(21, 30, Date::FromYmd(1991, 4, 1));
  lab.dir().Write("logs/TM.USE", log);
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  EXPECT_EQ(ReadTransferTable(TableOrder::kRecord), TelemateTransfers(log));
  ASSERT_EQ(lab.dir().Read("logs/TM.USE"), log);

  const std::string more = "07:00:00 05/01/91  Connect to Late Board\r\n" +
                           TelemateLog(22, 10, Date::FromYmd(1991, 5, 1));
  lab.dir().Write("logs/TM.USE", log + more);
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  const std::vector<Transfer> all = TelemateTransfers(log + more);
  EXPECT_EQ(ReadTransferTable(TableOrder::kRecord), all);

  std::filesystem::remove_all(lab.path() / "logs" / "TM.OLD");
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  EXPECT_EQ(ReadTransferTable(TableOrder::kRecord), all);
  EXPECT_EQ(ReadTransferTable(TableOrder::kKey), InKeyOrder(all));
  EXPECT_FALSE(lab.dir().Exists("logs/TM.USE"));
  EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), log + more);
  EXPECT_FALSE(lab.dir().Exists(UpdateJournal::kFileName));
}

// --- The Update cut short and run again -------------------------------------------------------

std::vector<Transfer> Head(const std::vector<Transfer>& rows, size_t n) {
  return std::vector<Transfer>(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(n));
}

std::vector<Transfer> Tail(const std::vector<Transfer>& rows, size_t n) {
  return std::vector<Transfer>(rows.begin() + static_cast<ptrdiff_t>(n), rows.end());
}

// A table file's bytes without its header's group mark, which names the last group committed
// and so differs between runs that stored the same records in other groups.
std::string WithoutGroupMark(std::string bytes) {
  if (bytes.size() >= 28) bytes.replace(16, 12, 12, '.');
  return bytes;
}

// Keys of a Purge of 1991 from the main menu: both dates typed, YES to the warning, then Exit.
class UpdateCutShort : public ::testing::Test {
 protected:
  void SetUp() override {
    // Earlier history: a finished Update of a short log.
    lab.dir().Write("logs/TM.USE", TelemateLog(7, 12, Date::FromYmd(1990, 6, 1)));
    ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
    before = ReadTransferTable(TableOrder::kRecord);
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
    std::istringstream names(testing::ReadFile(trace));
    for (std::string name; std::getline(names, name);) points.push_back(name);
    ExpectFinished(Concat(before, transfers), log, "the run not cut short");
    finished_table = lab.dir().Read("FLDWN.SID");
  }
  void TearDown() override { std::filesystem::remove(trace); }

  // What a finished run leaves: the table in log order and in key order through its index, the
  // log under its archive name, an empty staging table, no journal. (After a run that was cut
  // short once the log had its archive name, the next run finds no log and changes no file,
  // which Rerun checks: the staging table and the journal stay as the cut left them.)
  void ExpectFinished(const std::vector<Transfer>& expected, const std::string& archived,
                      const std::string& what) {
    ExpectTransferTable(expected, what);
    EXPECT_FALSE(lab.dir().Exists("logs/TM.USE")) << what;
    EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), archived) << what;
    if (!last_found_no_log) {
      EXPECT_EQ(RecordCount("BBUPDTE.DBF"), 0) << what;
      EXPECT_FALSE(lab.dir().Exists(UpdateJournal::kFileName)) << what;
    }
  }

  // After a run cut short the table holds the history and the log's first transfers, each
  // once, in log order, and nothing else. Returns how many of the log's it holds.
  size_t ExpectStoredSoFar(const std::string& what) {
    size_t deleted = 0;
    const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord, &deleted);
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

  // Runs the Update again, ended at point `end_at` (0: not at all). A run that finds no log
  // changes no file.
  ChildRun Rerun(uint64_t end_at, const std::string& what) {
    last_found_no_log = !lab.dir().Exists("logs/TM.USE");
    // A start catches the index up with records whose keys a cut run had not committed to it.
    if (last_found_no_log) {
      EXPECT_EQ(RunProgram("E").keys_status, kCompleted) << what;
    }
    const ProgramLab::Files files = lab.Snapshot();
    const ChildRun run = RunProgram(kUpdateKeys, end_at);
    if (last_found_no_log) {
      EXPECT_EQ(run.keys_status, kCompleted) << what;
      EXPECT_TRUE(lab.Snapshot() == files) << what << ": the run that found no log changed files";
    }
    return run;
  }

  void RunToTheEnd(const std::string& what) {
    EXPECT_EQ(Rerun(0, what).keys_status, kCompleted) << what;
  }

  std::string Describe(uint64_t n) const {
    return "cut short at point " + std::to_string(n) + " (" + points[n - 1] + ")";
  }

  ProgramLab lab;
  std::vector<Transfer> before;     // the table's records before the run
  std::string log;                  // the log the run imports
  std::vector<Transfer> transfers;  // its transfers, as the readers find them
  ProgramLab::Files start;          // every file before the run
  std::string trace;
  std::vector<std::string> points;  // the crash points of the run not cut short, in order
  int64_t run_us = 0;
  std::string finished_table;  // FLDWN.SID after the run not cut short
  uint64_t kills = 0;
  bool last_found_no_log = false;  // the last Rerun found no log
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
  for (const char* kind :
       {"line loaded", "archive erased", "journal written", "journal saved", "append marked",
        "records written", "header written", "table synced", "index committed", "transfers stored",
        "log renamed", "journal removed", "table emptied"}) {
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
    EXPECT_EQ(WithoutGroupMark(lab.dir().Read("FLDWN.SID")), WithoutGroupMark(finished_table))
        << what;
  }

  // Cut short twice, the second time in the run that resumes the first.
  for (uint64_t i = 0; i < budget / 8; ++i) {
    lab.Restore(start);
    const uint64_t first = any_point(), second = any_point();
    const std::string what =
        Describe(first) + ", then at point " + std::to_string(second) + " of the next run";
    CutShortAt(first, what);
    const ChildRun run = Rerun(second, what);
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
    std::vector<Transfer> expected;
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
    const std::vector<Transfer> cut = ReadTransferTable(TableOrder::kRecord);
    uint64_t purge_at = 0;
    if (purge_points.empty()) {
      ASSERT_EQ(RunProgram(kPurgeKeys, 0, trace).keys_status, kCompleted) << what;
      std::istringstream names(testing::ReadFile(trace));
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
    const std::vector<Transfer> purged = ReadTransferTable(TableOrder::kRecord);
    EXPECT_TRUE(purged == cut || purged == WithoutPurged(cut)) << what;
    if (purge_at == 0) {
      EXPECT_EQ(purged, WithoutPurged(cut)) << what;
    }
    RunToTheEnd(what);
    EXPECT_EQ(ReadTransferTable(TableOrder::kRecord), Concat(purged, Tail(transfers, stored)))
        << what;
    EXPECT_EQ(ReadTransferTable(TableOrder::kKey),
              InKeyOrder(ReadTransferTable(TableOrder::kRecord)))
        << what;
    EXPECT_FALSE(lab.dir().Exists(UpdateJournal::kFileName)) << what;
  }

  std::cout << "[ kill points ] " << kills << " kills over a run of " << points.size()
            << " crash points (" << kinds.size() << " kinds), seed " << seed << "\n";
  RecordProperty("kills", static_cast<int>(kills));
}

}  // namespace
}  // namespace tallimar
