// The Update run against a model of what it must store: seeded random sequences of steps over
// one data directory, each run of the program in a child process, and after every step the
// transfer table compared with the model. The steps: a program's log grows by new lines, is
// emptied, is replaced by a different log, is taken away and brought back; the log directory
// stops taking renames (the archive names are taken, as in a read-only directory) or takes them
// again; Setup switches the program; the staging table is torn as by a power failure; a purge of
// a date range, run to its end or killed; an Update run to its end, ended at a named crash point,
// or killed with SIGKILL at a random time; each run and purge either from the main menu or as
// the command line's batch command (tallimar update, tallimar purge --yes), which runs the same
// steps without a screen and must keep the same guarantees. The model: every transfer of a log's content is stored
// exactly once across the runs that read it, in log order, the purged ones gone, nothing from a
// log no run read; an Update that finds no log changes no file.
//
// Steps per sequence: TALLIMAR_MODEL_STEPS (default 200); the sequences: one for each program
// to start with, from TALLIMAR_MODEL_SEED (default 1991) on. scripts/kill_soak.sh runs thousands
// of steps. The cases the journal once got wrong are fixed sequences of the same steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "store/update_journal.h"
#include "support/program_lab.h"

namespace tallimar {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;
using testing::EnvNumber;
using testing::InKeyOrder;
using testing::kCompleted;
using testing::kEndedAtPoint;
using testing::kPrograms;
using testing::kUpdateKeys;
using testing::LogTransfers;
using testing::ProgramLab;
using testing::ProgramLog;
using testing::ReadTransferTable;
using testing::RecordCount;
using testing::RunBatch;
using testing::RunProgram;
using testing::TableOrder;
namespace program_child = testing::program_child;

enum class Kind {
  kGrow,           // the program's log grows by new lines (a new log when there is none)
  kEmpty,          // the log is emptied
  kReplace,        // the log is replaced by a different one
  kHide,           // the log is taken out of the log directory
  kUnhide,         // and put back
  kBlock,          // the log directory takes no rename
  kUnblock,        // and takes them again
  kSetup,          // Setup chooses `program`
  kTearStaging,    // the staging table is torn as by a power failure
  kPurge,          // a purge of [from, to]
  kPurgeKilled,    // the same, ended at its `count`-th point `point`
  kUpdate,         // an Update to its end
  kUpdateAtPoint,  // an Update ended at its `count`-th point `point`
  kUpdateAtTime,   // an Update killed after `after_us` microseconds
};

struct Step {
  explicit Step(Kind k, int p = 0, int n = 0) : kind(k), program(p), size(n) {}
  Kind kind;
  int program = 0;       // kGrow .. kUnhide, kSetup: which program's log or choice
  int size = 0;          // kGrow, kReplace: transfers written
  std::string from, to;  // kPurge*: the range as typed, MMDDYY
  std::string point;     // k*AtPoint, kPurgeKilled
  uint64_t count = 1;
  int64_t after_us = 0;
  double elapsed_step = 1.0;  // how long the child's clock takes each step of work
  bool batch = false;         // k*Update*, kPurge*: run as the command line's batch command

  std::string Describe() const {
    static const char* const kNames[] = {"grow",
                                         "empty",
                                         "replace",
                                         "hide",
                                         "unhide",
                                         "block",
                                         "unblock",
                                         "setup",
                                         "tear staging",
                                         "purge",
                                         "purge killed",
                                         "update",
                                         "update ended at",
                                         "update killed after"};
    std::ostringstream out;
    if (batch) out << "batch ";
    out << kNames[static_cast<int>(kind)];
    switch (kind) {
      case Kind::kGrow:
      case Kind::kReplace:
        out << " " << kPrograms[program].log << " by " << size;
        break;
      case Kind::kEmpty:
      case Kind::kHide:
      case Kind::kUnhide:
        out << " " << kPrograms[program].log;
        break;
      case Kind::kSetup:
        out << " " << kPrograms[program].log;
        break;
      case Kind::kPurge:
        out << " " << from << "-" << to;
        break;
      case Kind::kPurgeKilled:
        out << " " << from << "-" << to << " at " << point << " #" << count;
        break;
      case Kind::kUpdate:
        out << " (step " << elapsed_step << ")";
        break;
      case Kind::kUpdateAtPoint:
        out << " " << point << " #" << count << " (step " << elapsed_step << ")";
        break;
      case Kind::kUpdateAtTime:
        out << " " << after_us << " us (step " << elapsed_step << ")";
        break;
      default:
        break;
    }
    return out.str();
  }
};

Step Grow(int program, int size) { return Step(Kind::kGrow, program, size); }
Step Replace(int program, int size) { return Step(Kind::kReplace, program, size); }
Step Of(Kind kind, int program = 0) { return Step(kind, program); }
Step Choose(int program) { return Step(Kind::kSetup, program); }
Step Update(double elapsed_step = 1.0) {
  Step s(Kind::kUpdate);
  s.elapsed_step = elapsed_step;
  return s;
}
Step UpdateEndedAt(const char* point, uint64_t count, double elapsed_step = 1.0) {
  Step s(Kind::kUpdateAtPoint);
  s.point = point;
  s.count = count;
  s.elapsed_step = elapsed_step;
  return s;
}
// The same step as the command line's batch command.
Step Batch(Step s) {
  s.batch = true;
  return s;
}

// The crash points an Update passes, each a place where it may be ended.
const char* const kUpdatePoints[] = {
    "line loaded",     "archive erased",  "journal written", "journal saved",   "append marked",
    "records written", "header written",  "table synced",    "index committed", "transfers stored",
    "log renamed",     "journal removed", "table emptied"};
const char* const kPurgePoints[] = {"journal written", "journal saved", "copying",
                                    "copied",          "index built",   "index removed",
                                    "table replaced",  "index replaced"};

// One program's log as the model knows it.
struct LogState {
  bool present = false;  // in the log directory
  bool hidden = false;   // taken out, to come back
  std::string bytes;
  size_t stored = 0;  // transfers of this content in the table (purged or not)
};

// The data directory, the model, and the steps applied to both.
class ModelRun {
 public:
  ModelRun(int first_program, uint32_t seed) : chosen_(first_program), random_(seed) {
    lab_.SetProgram(kPrograms[first_program].program);
    // The first start makes the transfer table and its index.
    const ChildRun run = RunProgram("E");
    EXPECT_EQ(run.keys_status, kCompleted);
  }

  // Applies a step to the directory and the model, then compares them. False (with a test
  // failure) at the first difference.
  bool Apply(const Step& step) {
    history_.push_back(step.Describe());
    Run(step);
    if (::testing::Test::HasFailure()) return false;
    const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord);
    if (rows != table_) {
      ADD_FAILURE() << "the table (" << rows.size() << " records) is not the model's ("
                    << table_.size() << ")" << Trail();
      return false;
    }
    // (A purge cut short may leave no index, which the next start builds again.)
    if (++steps_ % 16 == 0 && fs::exists(lab_.path() / "FLDWN.SIX") &&
        ReadTransferTable(TableOrder::kKey) != InKeyOrder(table_)) {
      ADD_FAILURE() << "the index order is not the table's" << Trail();
      return false;
    }
    return true;
  }

  // A step chosen at random, weighted as a user's week might go, and so that most runs cut
  // short are cut short where there is something to cut.
  Step RandomStep() {
    auto pick = [this](uint64_t n) {
      return static_cast<int>(random_() % std::max<uint64_t>(n, 1));
    };
    Step s = RandomKind(pick);
    // A third of the runs and purges are the command line's.
    if (s.kind >= Kind::kPurge && pick(3) == 0) s.batch = true;
    return s;
  }

  template <class Pick>
  Step RandomKind(Pick pick) {
    const int program = pick(3);
    const double steps[] = {1.0, 0.004, 0.0007, 0.0};
    const double elapsed = steps[pick(4)];
    const LogState& log = logs_[chosen_];
    const size_t lines = log.present ? std::count(log.bytes.begin(), log.bytes.end(), '\r') : 0;
    const size_t pending =
        log.present ? LogTransfers(kPrograms[chosen_].program, log.bytes).size() - log.stored : 0;
    const int roll = pick(100);
    if (roll < 18) return Grow(pick(3) == 0 ? program : chosen_, 1 + pick(30));
    if (roll < 21) return Of(Kind::kEmpty, program);
    if (roll < 25) return Replace(program, 1 + pick(30));
    if (roll < 27) return Of(Kind::kHide, program);
    if (roll < 30) return Of(Kind::kUnhide, program);
    if (roll < 34) return Of(blocked_ ? Kind::kUnblock : Kind::kBlock);
    if (roll < 40) return Choose(program);
    if (roll < 42) return Of(Kind::kTearStaging);
    if (roll < 50) {
      Step s(pick(4) == 0 ? Kind::kPurgeKilled : Kind::kPurge);
      const int first = pick(11 * 12), length = pick(4 * 12);
      s.from = Typed(1989 + first / 12, 1 + first % 12, 1);
      s.to = Typed(std::min(1999, 1989 + (first + length) / 12), 1 + (first + length) % 12, 28);
      s.point = kPurgePoints[pick(std::size(kPurgePoints))];
      s.count = 1 + pick(2);
      return s;
    }
    // A run that has nothing to read is seldom worth a step of its own.
    if (roll >= 50 && pending == 0 && pick(3) != 0) {
      return log.hidden ? Of(Kind::kUnhide, chosen_) : Grow(chosen_, 1 + pick(30));
    }
    if (roll < 64) return Update(elapsed);
    if (roll < 88) {
      // Every kind of point in turn, at one of the times the run passes it.
      const std::string_view point = kUpdatePoints[next_point_++ % std::size(kUpdatePoints)];
      uint64_t count = 1 + pick(2);
      if (point == "archive erased" || point == "log renamed" || point == "journal removed") {
        count = 1;
      }
      if (point == "line loaded") count = 1 + pick(lines);
      if (point == "append marked" || point == "records written" || point == "header written" ||
          point == "table synced" || point == "transfers stored") {
        count = 1 + pick(elapsed >= 1.0 ? pending : pending / 3);
      }
      return UpdateEndedAt(point.data(), count, elapsed);
    }
    Step s(Kind::kUpdateAtTime);
    s.after_us = pick(static_cast<uint64_t>(update_us_ * 1.2) + 1);
    s.elapsed_step = elapsed;
    return s;
  }

  // The points at which runs were ended, and how often.
  const std::map<std::string, int>& ended_at() const { return ended_at_; }

  const std::vector<std::string>& history() const { return history_; }
  size_t stored_total() const { return table_.size(); }
  uint64_t kills() const { return kills_; }
  uint64_t batch_runs() const { return batch_runs_; }

 private:
  static std::string Typed(int year, int month, int day) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d%02d", month, day, year % 100);
    return text;
  }

  std::string Trail() const {
    std::string text = "\nsteps so far:";
    for (size_t i = 0; i < history_.size(); ++i) {
      text += "\n  " + std::to_string(i + 1) + ". " + history_[i];
    }
    return text;
  }

  fs::path LogPath(int program) const { return lab_.path() / "logs" / kPrograms[program].log; }
  fs::path HiddenPath(int program) const {
    return lab_.path() / (std::string("hidden.") + kPrograms[program].log);
  }

  // A log of a new lineage: a first line no other log has, then `size` transfers.
  std::string NewLog(int program, int size) {
    const LogProgram p = kPrograms[program].program;
    const Date start = Date::FromYmd(1990 + static_cast<int>(random_() % 9), 1, 1);
    const std::string body = ProgramLog(p, static_cast<uint32_t>(random_()), size, start);
    const std::string serial = "Log " + std::to_string(++lineages_);
    // A line the readers pass over, in each program's columns.
    if (p == LogProgram::kTelemate) return "07:00:00 01/01/90  " + serial + "\r\n" + body;
    if (p == LogProgram::kTelix) return "90-01-01  07:00:00  " + serial + "\r\n" + body;
    return "07:00:00  01-01-90  " + serial + "\r\n" + body;
  }

  void WriteLog(int program) const { testing::WriteFile(LogPath(program), logs_[program].bytes); }

  void Run(const Step& step) {
    if (step.batch) ++batch_runs_;
    LogState& log = logs_[step.program];
    switch (step.kind) {
      case Kind::kGrow:
        if (log.hidden) return;  // the communication program finds no log to add to
        if (!log.present) {
          log = LogState{true, false, NewLog(step.program, step.size), 0};
        } else if (log.bytes.empty()) {
          log.bytes = NewLog(step.program, step.size);
        } else {
          const LogProgram p = kPrograms[step.program].program;
          log.bytes += ProgramLog(p, static_cast<uint32_t>(random_()), step.size,
                                  Date::FromYmd(1990 + static_cast<int>(random_() % 9), 6, 1));
        }
        WriteLog(step.program);
        return;
      case Kind::kEmpty:
      case Kind::kReplace:
        if (log.hidden) return;
        log = LogState{true, false,
                       step.kind == Kind::kEmpty ? "" : NewLog(step.program, step.size), 0};
        WriteLog(step.program);
        return;
      case Kind::kHide:
        if (!log.present) return;
        fs::rename(LogPath(step.program), HiddenPath(step.program));
        log.present = false;
        log.hidden = true;
        return;
      case Kind::kUnhide:
        if (!log.hidden) return;
        fs::rename(HiddenPath(step.program), LogPath(step.program));
        log.present = true;
        log.hidden = false;
        return;
      case Kind::kBlock:
      case Kind::kUnblock:
        blocked_ = step.kind == Kind::kBlock;
        for (const auto& p : kPrograms) {
          const fs::path archive = lab_.path() / "logs" / p.archive;
          fs::remove_all(archive);
          if (blocked_) fs::create_directory(archive);
        }
        return;
      case Kind::kSetup: {
        // Setup from the menu: monochrome, the program's digit, the directory as it is.
        const std::string keys =
            std::string("SN") + kPrograms[step.program].setup_digit + "{Enter}E";
        EXPECT_EQ(RunProgram(keys).keys_status, kCompleted) << "Setup" << Trail();
        chosen_ = step.program;
        return;
      }
      case Kind::kTearStaging: {
        // A power failure during the loading: the header counts lines that never reached the
        // disk, and bytes of the last one are there.
        std::string bytes = lab_.dir().Read("BBUPDTE.DBF");
        bytes[4] = static_cast<char>(bytes[4] + 7);
        bytes += std::string(100, '\0');
        lab_.dir().Write("BBUPDTE.DBF", bytes);
        return;
      }
      case Kind::kPurge:
      case Kind::kPurgeKilled:
        RunPurge(step);
        return;
      case Kind::kUpdate:
      case Kind::kUpdateAtPoint:
      case Kind::kUpdateAtTime:
        RunUpdate(step);
        return;
    }
  }

  static bool InRange(const Transfer& r, const std::string& from, const std::string& to) {
    const std::string date = r.DATE.Dtos();
    return !r.DATE.blank() && from <= date && date <= to;
  }
  static std::string Dtos(const std::string& typed) {
    return "19" + typed.substr(4, 2) + typed.substr(0, 2) + typed.substr(2, 2);
  }

  void RunPurge(const Step& step) {
    const std::string keys = "P" + step.from + "{Enter}" + step.to + "{Enter}YE";
    std::vector<Transfer> purged = table_;
    const std::string from = Dtos(step.from), to = Dtos(step.to);
    std::erase_if(purged, [&](const Transfer& r) { return InRange(r, from, to); });
    program_child::end_kind = step.kind == Kind::kPurgeKilled ? step.point : "";
    program_child::end_kind_count = step.kind == Kind::kPurgeKilled ? step.count : 0;
    auto iso = [](const std::string& d) {
      return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
    };
    const ChildRun run =
        step.batch ? RunBatch({"purge", "--from=" + iso(from), "--to=" + iso(to), "--yes"})
                   : RunProgram(keys);
    program_child::end_kind_count = 0;
    const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord);
    if (run.keys_status == kEndedAtPoint) {
      ++kills_;
      // Cut short, the purge took place or not.
      EXPECT_TRUE(rows == table_ || rows == purged) << "a purge cut short" << Trail();
      table_ = rows;
      return;
    }
    EXPECT_EQ(run.keys_status, kCompleted) << "Purge" << Trail();
    table_ = purged;
  }

  void RunUpdate(const Step& step) {
    LogState& log = logs_[chosen_];
    const bool found = log.present;
    std::vector<Transfer> pending;
    if (found) {
      pending = LogTransfers(kPrograms[chosen_].program, log.bytes);
      EXPECT_LE(log.stored, pending.size()) << Trail();
      pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(log.stored));
    }
    // Without a log the run must change no file. A start first: it catches the index up with
    // records whose keys a cut run had not committed to it yet.
    if (!found) {
      EXPECT_EQ(RunProgram("E").keys_status, kCompleted) << "a start" << Trail();
    }
    const ProgramLab::Files files = found ? ProgramLab::Files{} : lab_.Snapshot();

    program_child::elapsed_step = step.elapsed_step;
    program_child::end_kind = step.point;
    program_child::end_kind_count = step.kind == Kind::kUpdateAtPoint ? step.count : 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t kill_after = step.kind == Kind::kUpdateAtTime ? step.after_us : -1;
    const ChildRun run = step.batch ? RunBatch({"update"}, kill_after)
                                    : RunProgram(kUpdateKeys, 0, {}, kill_after);
    const int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    program_child::end_kind_count = 0;
    program_child::elapsed_step = 1.0;
    const bool cut = run.killed || run.keys_status == kEndedAtPoint;
    if (cut) ++kills_;
    if (run.keys_status == kEndedAtPoint) ++ended_at_[step.point];
    if (run.killed) ++ended_at_["(a random time)"];
    if (!cut) {
      EXPECT_EQ(run.keys_status, kCompleted) << "Update" << Trail();
      if (found) update_us_ = std::max<int64_t>(update_us_ / 2, us);
    }

    if (!found) {
      // (A start that finds no index builds it, before any command: a purge cut short may have
      // left none.)
      const bool index_made = !files.count("FLDWN.SIX");
      const ProgramLab::Files now = lab_.Snapshot();
      std::string changed;
      for (const auto& [name, bytes] : now) {
        if (index_made && name.starts_with("FLDWN.SIX")) continue;
        if (!files.count(name) || files.at(name) != bytes) changed += " " + name;
      }
      for (const auto& [name, bytes] : files) {
        if (index_made && name.starts_with("FLDWN.SIX")) continue;
        if (!now.count(name)) changed += " " + name + " (gone)";
      }
      EXPECT_EQ(changed, "") << "an Update that found no log changed files" << Trail();
      return;
    }
    // The table holds the model's records and the first k of the pending transfers.
    const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord);
    if (rows.size() < table_.size() || rows.size() > table_.size() + pending.size()) {
      ADD_FAILURE() << rows.size() << " records, " << table_.size() << " + up to " << pending.size()
                    << " expected" << Trail();
      return;
    }
    const size_t k = rows.size() - table_.size();
    std::vector<Transfer> expected = table_;
    expected.insert(expected.end(), pending.begin(), pending.begin() + static_cast<ptrdiff_t>(k));
    if (rows != expected) {
      ADD_FAILURE() << "the table is not the model's records and the first " << k
                    << " pending transfers" << Trail();
      return;
    }
    table_ = rows;
    log.stored += k;
    if (!fs::exists(LogPath(chosen_))) {
      // The log took its archive name: the run had stored all of it.
      EXPECT_EQ(k, pending.size()) << "the log was archived with transfers not stored" << Trail();
      EXPECT_FALSE(blocked_) << Trail();
      log = LogState{};
    } else if (!cut) {
      EXPECT_EQ(k, pending.size()) << "a run to the end left transfers" << Trail();
      EXPECT_TRUE(blocked_) << "the log kept its name" << Trail();
      EXPECT_EQ(RecordCount("BBUPDTE.DBF"), 0) << "the staging table is not empty" << Trail();
    }
  }

  ProgramLab lab_;
  int chosen_;
  std::mt19937_64 random_;
  std::vector<Transfer> table_;
  LogState logs_[3];
  bool blocked_ = false;
  int lineages_ = 0;
  size_t next_point_ = 0;
  int64_t update_us_ = 20000;
  uint64_t steps_ = 0;
  uint64_t kills_ = 0;
  uint64_t batch_runs_ = 0;
  std::map<std::string, int> ended_at_;
  std::vector<std::string> history_;
};

void RunSequence(ModelRun& model, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (!model.Apply(step)) return;
  }
}

constexpr int kTelemate = 0, kTelix = 1, kQmodem = 2;

// Random sequences, one starting on each program.
TEST(UpdateModel, RandomSequencesOfRunsStoreEveryTransferExactlyOnce) {
  const uint64_t steps = EnvNumber("TALLIMAR_MODEL_STEPS", 200);
  const uint64_t seed = EnvNumber("TALLIMAR_MODEL_SEED", 1991);
  std::map<std::string, int> ended_at;
  for (int first : {kTelemate, kTelix, kQmodem}) {
    SCOPED_TRACE("seed " + std::to_string(seed + first) + ", starting on " + kPrograms[first].log);
    ModelRun model(first, static_cast<uint32_t>(seed + first));
    for (uint64_t i = 0; i < steps; ++i) {
      if (!model.Apply(model.RandomStep())) break;
    }
    std::cout << "[ model ] seed " << seed + first << ": " << model.history().size() << " steps, "
              << model.kills() << " runs cut short, " << model.batch_runs()
              << " runs and purges of the command line, " << model.stored_total()
              << " records in the table\n";
    if (steps >= 100) {
      EXPECT_GT(model.batch_runs(), 0u);
    }
    for (const auto& [point, n] : model.ended_at()) ended_at[point] += n;
  }
  // Most kinds of point have ended runs, and so have kills at random times.
  std::string seen;
  for (const auto& [point, n] : ended_at) seen += " " + point + " " + std::to_string(n) + ",";
  std::cout << "[ model ] runs ended at:" << seen << "\n";
  if (steps >= 100) {
    EXPECT_GE(ended_at.size(), std::size(kUpdatePoints) * 2 / 3) << seen;
    EXPECT_TRUE(ended_at.count("(a random time)")) << seen;
  }
}

// Each program's Update ended at the first and at a later time it passes each of its points,
// then run again: the log whole, once, whatever was cut.
TEST(UpdateModel, EndedAtEachNamedPointAndRunAgain) {
  for (int program : {kTelemate, kTelix, kQmodem}) {
    SCOPED_TRACE(kPrograms[program].log);
    ModelRun model(program, 6);
    std::vector<Step> steps = {Grow(program, 12), Update()};  // an archive to erase
    for (const char* point : kUpdatePoints) {
      for (uint64_t count : {1, 5}) {
        steps.push_back(Grow(program, 12));
        steps.push_back(UpdateEndedAt(point, count, 0.004));
        steps.push_back(Update());
      }
    }
    RunSequence(model, steps);
    for (const char* point : kUpdatePoints) {
      EXPECT_TRUE(model.ended_at().count(point)) << point << " ended no run";
    }
  }
}

// The same for the command line's update: ended at each point, then run again, by itself and
// by the screen's Update in turn, and a batch purge between a batch run cut short and its rerun.
TEST(UpdateModel, TheBatchUpdateEndedAtEachNamedPointAndRunAgain) {
  for (int program : {kTelemate, kTelix}) {
    SCOPED_TRACE(kPrograms[program].log);
    ModelRun model(program, 7);
    std::vector<Step> steps = {Grow(program, 12), Batch(Update())};
    bool screen_rerun = false;
    for (const char* point : kUpdatePoints) {
      for (uint64_t count : {1, 5}) {
        steps.push_back(Grow(program, 12));
        steps.push_back(Batch(UpdateEndedAt(point, count, 0.004)));
        steps.push_back(screen_rerun ? Update() : Batch(Update()));
        screen_rerun = !screen_rerun;
      }
    }
    Step purge(Kind::kPurgeKilled);
    purge.from = "010190";
    purge.to = "123194";
    purge.point = "copied";
    steps.push_back(Grow(program, 30));
    steps.push_back(Batch(UpdateEndedAt("transfers stored", 5, 0.004)));
    steps.push_back(Batch(purge));
    steps.push_back(Batch(Update()));
    RunSequence(model, steps);
    for (const char* point : kUpdatePoints) {
      EXPECT_TRUE(model.ended_at().count(point)) << point << " ended no run";
    }
  }
}

// A log imported while its archive name was taken (so it kept its name), then emptied, filled
// anew and replaced: every log's transfers once. (The journal of an empty log once matched any
// later log, and a resumed run never brought its fingerprint up to date.)
TEST(UpdateModel, AnEmptiedOrReplacedLogIsNeverTakenForTheOneBefore) {
  ModelRun model(kTelemate, 1);
  RunSequence(model, {Of(Kind::kBlock), Grow(kTelemate, 20), Update(), Of(Kind::kEmpty), Update(),
                      Grow(kTelemate, 15), Update(), Replace(kTelemate, 25), Update(),
                      Of(Kind::kUnblock), Update(), Grow(kTelemate, 5), Update()});
}

// Two runs cut short over an empty log, then a different log.
TEST(UpdateModel, RunsCutShortOverAnEmptyLogLeaveTheNextLogWhole) {
  ModelRun model(kTelix, 2);
  RunSequence(model, {Of(Kind::kEmpty, kTelix), UpdateEndedAt("journal saved", 1),
                      UpdateEndedAt("log renamed", 1), Of(Kind::kEmpty, kTelix),
                      UpdateEndedAt("table emptied", 1), Replace(kTelix, 30), Update()});
}

// Setup switches the program between a run cut short and its rerun, both ways and twice: the
// other program's log is no reason to forget or to store again.
TEST(UpdateModel, SetupBetweenARunCutShortAndItsRerunNeitherLosesNorDoubles) {
  for (int a : {kTelemate, kTelix, kQmodem}) {
    const int b = (a + 1) % 3;
    SCOPED_TRACE(std::string(kPrograms[a].log) + " then " + kPrograms[b].log);
    ModelRun model(a, 3);
    RunSequence(model, {Grow(a, 30),
                        Grow(b, 20),
                        UpdateEndedAt("transfers stored", 9),
                        Choose(b),
                        UpdateEndedAt("transfers stored", 4, 0.004),
                        Choose(a),
                        Grow(a, 3),
                        Update(),
                        Choose(b),
                        Update(0.0),
                        Of(Kind::kBlock),
                        Grow(b, 4),
                        Update(),
                        Choose(a),
                        Grow(a, 6),
                        UpdateEndedAt("records written", 2),
                        Choose(b),
                        Grow(b, 3),
                        Update(),
                        Choose(a),
                        Update()});
  }
}

// After a run cut short, and after a log kept its name, an Update that finds no log changes
// no file; when the log is back, the run goes on where the last one stopped.
TEST(UpdateModel, AnUpdateThatFindsNoLogChangesNoFile) {
  ModelRun model(kQmodem, 4);
  RunSequence(model, {Grow(kQmodem, 25), UpdateEndedAt("transfers stored", 6),
                      Of(Kind::kHide, kQmodem), Update(), Of(Kind::kTearStaging), Update(),
                      Of(Kind::kUnhide, kQmodem), Update(), Of(Kind::kBlock), Grow(kQmodem, 10),
                      Update(), Of(Kind::kHide, kQmodem), Update(), Of(Kind::kUnhide, kQmodem),
                      Grow(kQmodem, 7), Update(), Of(Kind::kUnblock), Update()});
}

// A purge between a run cut short and its rerun, itself cut short at each of its steps.
TEST(UpdateModel, APurgeCutShortBetweenTheRunsIsSettled) {
  ModelRun model(kTelemate, 5);
  std::vector<Step> steps;
  for (const char* point : kPurgePoints) {
    Step purge(Kind::kPurgeKilled);
    purge.from = "010190";
    purge.to = "123194";
    purge.point = point;
    steps.push_back(Grow(kTelemate, 30));
    steps.push_back(UpdateEndedAt("transfers stored", 5, 0.004));
    steps.push_back(purge);
    steps.push_back(Update());
  }
  RunSequence(model, steps);
}

}  // namespace
}  // namespace tallimar
