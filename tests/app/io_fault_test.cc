// I/O faults: each command (Update, List to a file, Purge, ReIndex, Setup, and the start-up that
// builds a missing index) is run once to count its I/Os, then again for every N up to the last
// of them with the Nth failing (support/io_faults.h: an open, a read, a write, a truncation, a
// sync, a rename or a removal, the program's own or SQLite's on the index), with EIO, ENOSPC and
// EACCES in turn (all three at every N with TALLIMAR_IO_FAULTS_ALL set). After each run the
// table opens and holds what the command may have left (the records before it, a prefix of the
// Update's, the table before or after the purge), the journal reads, the next start has the
// index covering the table, and running the command again does its work once: every transfer
// stored exactly once, the purge made, the report whole.
#include "support/io_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "disk/file_ops.h"
#include "store/update_journal.h"
#include "support/program_lab.h"
#include "support/program_run.h"

namespace tallimar {
namespace {

using testing::Concat;
using testing::ExpectTransferTable;
using testing::FaultFs;
using testing::kCompleted;
using testing::kEndedByFailure;
using testing::kPurgeKeys;
using testing::kUpdateKeys;
using testing::ProgramLab;
using testing::ProgramRun;
using testing::ReadTransferTable;
using testing::RunProgram;
using testing::TableOrder;
using testing::TelemateLog;
using testing::TelemateTransfers;
using testing::WithoutPurged;

enum class Command { kUpdate, kList, kPurge, kReIndex, kSetup, kStartUp };

struct CommandCase {
  Command command;
  const char* name;
  const char* keys;
};

const CommandCase kCommands[] = {
    {Command::kUpdate, "Update", kUpdateKeys},
    {Command::kList, "ListToAFile", "LFREPORT{Enter}TXT{Enter}{Enter}E"},
    {Command::kPurge, "Purge", kPurgeKeys},
    {Command::kReIndex, "ReIndex", "RE"},
    {Command::kSetup, "Setup", "SY2{Ctrl-Y}/var/spool/telix{Enter}E"},
    {Command::kStartUp, "StartUpBuildingTheIndex", "E"},
};

constexpr int kErrors[] = {EIO, ENOSPC, EACCES};

class IoFault : public ::testing::TestWithParam<CommandCase> {
 protected:
  IoFault() { trace_ = lab.path().string() + ".trace"; }
  ~IoFault() override { std::filesystem::remove(trace_); }

  // Runs the program on `keys` with the fault layer behind it: the `n`-th I/O failing with `err`
  // (none when 0), or traced. Gives the exit status and sets *met when the fault was met.
  int Run(const std::string& keys, uint64_t n, int err, bool traced = false, bool* met = nullptr) {
    const std::string met_path = trace_ + ".met";
    std::filesystem::remove(met_path);
    const testing::ChildRun run = RunProgram(keys, 0, {}, -1, [&](ProgramRun&) {
      auto* fs = new FaultFs;
      fs->FailAt(n, err);
      if (traced) fs->TraceTo(::open(trace_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
      fs->MarkMetIn(met_path);
      SetFileOps(fs);
    });
    if (met != nullptr) *met = std::filesystem::exists(met_path);
    std::filesystem::remove(met_path);
    return run.keys_status;
  }
  // The I/Os of a run of `keys` without a fault, which must complete, one line each.
  std::vector<std::string> Trace(const std::string& keys) {
    EXPECT_EQ(Run(keys, 0, 0, true), kCompleted) << keys;
    std::vector<std::string> lines;
    std::istringstream in(testing::ReadFile(trace_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::optional<std::string> Read(const char* name) const {
    return lab.dir().Exists(name) ? std::optional(lab.dir().Read(name)) : std::nullopt;
  }

  ProgramLab lab;
  std::string trace_;
};

TEST_P(IoFault, EveryIoOfTheCommandFailingLeavesItsFilesWholeAndTheRerunDoesItsWorkOnce) {
  const CommandCase& c = GetParam();
  // The table of a first Update, and the next log waiting.
  lab.dir().Write("logs/TM.USE", TelemateLog(11, 6, Date::FromYmd(1990, 12, 28)));
  ASSERT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted);
  const std::vector<Transfer> before = ReadTransferTable(TableOrder::kRecord);
  ASSERT_EQ(before.size(), 6u);
  const std::string log = TelemateLog(1995, 5, Date::FromYmd(1991, 6, 1));
  lab.dir().Write("logs/TM.USE", log);
  if (c.command == Command::kStartUp) std::filesystem::remove(lab.path() / "FLDWN.SIX");
  const std::vector<Transfer> all = Concat(before, TelemateTransfers(log));
  const std::vector<Transfer> purged = WithoutPurged(before);
  ASSERT_NE(purged.size(), before.size());
  const ProgramLab::Files start = lab.Snapshot();
  const std::optional<std::string> setup = Read("SETUP.SIM"), mdrv = Read("MDRV.SIM");

  const std::vector<std::string> ios = Trace(c.keys);
  ASSERT_FALSE(ios.empty());
  if (std::getenv("TALLIMAR_IO_FAULTS_SHOW") != nullptr) {
    for (const std::string& io : ios) std::cout << "  " << io << "\n";
  }
  const std::optional<std::string> report = Read("REPORT.TXT");
  const std::optional<std::string> new_setup = Read("SETUP.SIM"), new_mdrv = Read("MDRV.SIM");
  if (c.command == Command::kList) {
    ASSERT_TRUE(report);
  }
  const bool every_error = std::getenv("TALLIMAR_IO_FAULTS_ALL") != nullptr;
  uint64_t runs = 0;
  for (uint64_t n = 1; n <= ios.size(); ++n) {
    for (size_t e = 0; e < std::size(kErrors); ++e) {
      if (!every_error && e != (n + static_cast<size_t>(c.command)) % std::size(kErrors)) continue;
      const int err = kErrors[e];
      ++runs;
      lab.Restore(start);
      const std::string what = std::string(c.name) + ", I/O " + ios[n - 1] + " failing with " +
                               std::strerror(err);
      bool met = false;
      const int status = Run(c.keys, n, err, false, &met);
      EXPECT_TRUE(met) << what << ": the run did not come to it";
      EXPECT_TRUE(status == kCompleted || status == kEndedByFailure) << what << ": " << status;

      // The table opens and holds what the command may have left.
      const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord);
      switch (c.command) {
        case Command::kUpdate:
          EXPECT_GE(rows.size(), before.size()) << what;
          EXPECT_LE(rows.size(), all.size()) << what;
          if (rows.size() <= all.size()) {
            EXPECT_EQ(rows, std::vector<Transfer>(all.begin(), all.begin() + rows.size())) << what;
          }
          break;
        case Command::kPurge:
          EXPECT_TRUE(rows == before || rows == purged) << what << ": " << rows.size();
          break;
        default:
          EXPECT_EQ(rows, before) << what;
      }
      // The journal reads.
      if (lab.dir().Exists(UpdateJournal::kFileName)) {
        UpdateJournal journal;
        EXPECT_NE(UpdateJournal::Load(UpdateJournal::kFileName, &journal, "TM.USE"),
                  UpdateJournal::LoadResult::kDamaged)
            << what;
      }
      // Each settings file is the old or the new one.
      const std::optional<std::string> s = Read("SETUP.SIM"), m = Read("MDRV.SIM");
      EXPECT_TRUE(s == setup || s == new_setup) << what;
      EXPECT_TRUE(m == mdrv || m == new_mdrv) << what;
      if (c.command != Command::kSetup) {
        // The next start has the index covering the table.
        EXPECT_EQ(RunProgram("E").keys_status, kCompleted) << what;
        ExpectTransferTable(rows, what + ", after the next start");
      }

      // The command again does its work once (a report file the failed run made is
      // overwritten, as the user answers when asked).
      const std::string again = c.command == Command::kList && lab.dir().Exists("REPORT.TXT")
                                    ? "LFREPORT{Enter}TXT{Enter}o{Enter}E"
                                    : c.keys;
      EXPECT_EQ(RunProgram(again).keys_status, kCompleted) << what << ", run again";
      switch (c.command) {
        case Command::kUpdate:
          ExpectTransferTable(all, what + ", Update again");
          EXPECT_EQ(Read("logs/TM.OLD"), log) << what;
          EXPECT_FALSE(lab.dir().Exists("logs/TM.USE")) << what;
          break;
        case Command::kPurge:
          ExpectTransferTable(purged, what + ", Purge again");
          break;
        case Command::kList:
          EXPECT_EQ(Read("REPORT.TXT"), report) << what << ", List again";
          ExpectTransferTable(before, what + ", List again");
          break;
        case Command::kSetup:
          EXPECT_EQ(Read("SETUP.SIM"), new_setup) << what << ", Setup again";
          EXPECT_EQ(Read("MDRV.SIM"), new_mdrv) << what << ", Setup again";
          ExpectTransferTable(before, what + ", Setup again");
          break;
        default:
          ExpectTransferTable(before, what + ", again");
      }
      // Then the Update of the log waiting stores it once, whatever the command left.
      if (c.command != Command::kUpdate && c.command != Command::kSetup && n % 5 == 0) {
        EXPECT_EQ(RunProgram(kUpdateKeys).keys_status, kCompleted) << what;
        ExpectTransferTable(
            Concat(c.command == Command::kPurge ? purged : before, TelemateTransfers(log)),
            what + ", then Update");
      }
      if (HasFailure() && std::getenv("TALLIMAR_IO_FAULTS_GO_ON") == nullptr) return;
    }
  }
  std::cout << "[ I/O faults ] " << c.name << ": " << runs << " runs over " << ios.size()
            << " I/Os\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, IoFault, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tallimar
