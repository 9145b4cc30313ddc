// The Update run against a model of what it must store: seeded random sequences of steps over
// one data directory, each run of the program in a child process, and after every step the
// transfer table compared with the model. The steps: a program's log grows by new lines, is
// emptied, is replaced by a different log, is taken away and brought back, or after it took its
// archive name comes back as a new log that begins with the bytes of the archived one; the log
// directory stops taking renames (the archive names are taken, as in a read-only directory) or
// takes them again; Setup switches the program, and the log directory between two that hold
// logs of the same names (each directory named in two ways); the staging table is torn as by a
// power failure; a purge of a date range, run to its end or killed; an Update run to its end,
// ended at a named crash point, killed with SIGKILL at a random time, or run while the
// communication program adds lines to the log (as the run loads it, stores it, or waits for its
// last key); each run and purge either from the main menu or as the command line's batch
// command (tallimar update, tallimar purge --yes), which runs the same steps without a screen
// and must keep the same guarantees. The model: every transfer of a log's content is gone through exactly once across
// the runs that read it, in log order, and stored unless the table holds the same transfer
// already (then it is a deleted record, which the next purge drops); the purged ones gone,
// nothing from a log no run read; an Update that finds no log changes no file.
//
// Steps per sequence: TALLIMAR_MODEL_STEPS (default 200); the sequences: one for each program
// to start with, from TALLIMAR_MODEL_SEED (default 1991) on. scripts/kill_soak.sh runs thousands
// of steps. The cases the journal once got wrong are fixed sequences of the same steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
  kRenew,          // an archived log's bytes and new lines, as a new log under the log's name
  kBlock,          // the log directories take no rename
  kUnblock,        // and take them again
  kSetup,          // Setup chooses `program` and the log directory `dir`
  kTearStaging,    // the staging table is torn as by a power failure
  kPurge,          // a purge of [from, to]
  kPurgeKilled,    // the same, ended at its `count`-th point `point`
  kUpdate,         // an Update to its end
  kUpdateAtPoint,  // an Update ended at its `count`-th point `point`
  kUpdateAtTime,   // an Update killed after `after_us` microseconds
  kUpdateGrowing,  // an Update to its end, the log growing by `size` transfers amid it: at
                   // the `count`-th time it passes `point`, or (none) at its last key
};

// The two log directories, each named in two ways in Setup: by its full path and relative to the
// data directory.
constexpr const char* kLogDirs[] = {"logs", "logs2"};

struct Step {
  explicit Step(Kind k, int p = 0, int n = 0) : kind(k), program(p), size(n) {}
  Kind kind;
  int program = 0;       // kGrow .. kRenew, kSetup: which program's log or choice
  int size = 0;          // kGrow, kReplace, kRenew, kUpdateGrowing: transfers written
  int dir = -1;          // kGrow .. kRenew, kSetup: which log directory (-1: the settings')
  bool relative = false;  // kSetup: the directory typed relative to the data directory
  bool renumber = false;  // kRenew: the archive first made a new file of the same bytes, as a
                          // FAT or network disk may number it anew after a power cut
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
                                         "renew",
                                         "block",
                                         "unblock",
                                         "setup",
                                         "tear staging",
                                         "purge",
                                         "purge killed",
                                         "update",
                                         "update ended at",
                                         "update killed after",
                                         "update, the log growing by"};
    std::ostringstream out;
    if (batch) out << "batch ";
    out << kNames[static_cast<int>(kind)];
    const std::string where = dir < 0 ? "" : std::string(" in ") + kLogDirs[dir];
    switch (kind) {
      case Kind::kGrow:
      case Kind::kReplace:
      case Kind::kRenew:
        out << " " << kPrograms[program].log << where << " by " << size;
        if (renumber) out << " (the archive renumbered)";
        break;
      case Kind::kEmpty:
      case Kind::kHide:
      case Kind::kUnhide:
        out << " " << kPrograms[program].log << where;
        break;
      case Kind::kSetup:
        out << " " << kPrograms[program].log << where << (relative ? " (typed relative)" : "");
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
      case Kind::kUpdateGrowing:
        out << " " << size;
        if (!point.empty()) out << " at " << point << " #" << count;
        out << " (step " << elapsed_step << ")";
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
// Setup choosing the program and the log directory `dir`, typed in full or relative.
Step ChooseIn(int program, int dir, bool relative = false) {
  Step s(Kind::kSetup, program);
  s.dir = dir;
  s.relative = relative;
  return s;
}
Step Renew(int program, int size, bool renumber = false) {
  Step s(Kind::kRenew, program, size);
  s.renumber = renumber;
  return s;
}
// A step on a log of the log directory `dir` rather than the settings'.
Step In(int dir, Step s) {
  s.dir = dir;
  return s;
}
Step UpdateGrowing(int size, double elapsed_step = 1.0) {
  Step s(Kind::kUpdateGrowing, 0, size);
  s.elapsed_step = elapsed_step;
  return s;
}
// The same, the log growing at the `count`-th time the run passes `point`.
Step UpdateGrowingAt(const char* point, uint64_t count, int size, double elapsed_step = 1.0) {
  Step s = UpdateGrowing(size, elapsed_step);
  s.point = point;
  s.count = count;
  return s;
}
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
  size_t stored = 0;  // transfers of this content gone through by runs (stored or found held)
};

// The data directory, the model, and the steps applied to both.
class ModelRun {
 public:
  ModelRun(int first_program, uint32_t seed) : chosen_(first_program), random_(seed) {
    lab_.SetProgram(kPrograms[first_program].program);
    fs::create_directory(lab_.path() / kLogDirs[1]);
    // The first start makes the transfer table and its index.
    const ChildRun run = RunProgram("E");
    EXPECT_EQ(run.keys_status, kCompleted);
  }
  ~ModelRun() { fs::remove(GrewMark()); }

  // Applies a step to the directory and the model, then compares them. False (with a test
  // failure) at the first difference.
  bool Apply(const Step& step) {
    history_.push_back(step.Describe());
    Run(step);
    if (::testing::Test::HasFailure()) return false;
    size_t deleted = 0;
    const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord, &deleted);
    if (rows != table_ || rows.size() + deleted != records_) {
      ADD_FAILURE() << "the table (" << rows.size() << " records and " << deleted
                    << " deleted) is not the model's (" << table_.size() << " of " << records_
                    << ")" << Trail();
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
    // A log just archived by a run cut short before its entry went: often the communication
    // program starts a new log that begins with the same bytes.
    if (cut_after_rename_) {
      cut_after_rename_ = false;
      if (pick(2) == 0) return Renew(chosen_, pick(3) == 0 ? 0 : 1 + pick(20), pick(2) == 0);
    }
    // A run cut short with part of its log stored: now and then Setup to the other directory,
    // whose log of the same name the next run reads, before coming back.
    if (cut_with_stored_) {
      cut_with_stored_ = false;
      if (pick(3) == 0) return ChooseIn(chosen_, 1 - dir_, pick(2) == 0);
    }
    // A log archived by a run that went to its end: now and then the communication program
    // starts its new log with the archived bytes too (a copy put back, an old log kept), whose
    // transfers the table holds already. Chosen here, where it can happen, rather than left to
    // the one roll in fifty that would mostly find a log in the way.
    const LogState& current = logs_[dir_][chosen_];
    if (!current.present && !current.hidden && !archived_[dir_][chosen_].empty() &&
        pick(4) == 0) {
      return Renew(chosen_, pick(3) == 0 ? 0 : 1 + pick(20), pick(2) == 0);
    }
    Step s = RandomKind(pick);
    // A third of the runs and purges are the command line's (which waits for no key).
    if (s.kind >= Kind::kPurge && (s.kind != Kind::kUpdateGrowing || !s.point.empty()) &&
        pick(3) == 0) {
      s.batch = true;
    }
    return s;
  }

  template <class Pick>
  Step RandomKind(Pick pick) {
    const int program = pick(3);
    // A step on a log: mostly in the settings' directory, now and then in the other one.
    auto on_log = [&](Step s) { return pick(4) == 0 ? In(1 - dir_, s) : s; };
    const double steps[] = {1.0, 0.004, 0.0007, 0.0};
    const double elapsed = steps[pick(4)];
    const LogState& log = logs_[dir_][chosen_];
    const size_t lines = log.present ? std::count(log.bytes.begin(), log.bytes.end(), '\r') : 0;
    const size_t pending =
        log.present ? LogTransfers(kPrograms[chosen_].program, log.bytes).size() - log.stored : 0;
    const int roll = pick(100);
    if (roll < 18) return on_log(Grow(pick(3) == 0 ? program : chosen_, 1 + pick(30)));
    if (roll < 20) return on_log(Of(Kind::kEmpty, program));
    if (roll < 24) return on_log(Replace(program, 1 + pick(30)));
    if (roll < 26) return on_log(Of(Kind::kHide, program));
    if (roll < 28) return on_log(Of(Kind::kUnhide, program));
    if (roll < 30) return on_log(Renew(pick(2) == 0 ? program : chosen_, pick(20), pick(2) == 0));
    if (roll < 33) return Of(blocked_ ? Kind::kUnblock : Kind::kBlock);
    if (roll < 36) return Choose(program);
    // Setup to the other directory (or to this one named the other way), the same program
    // most often: the other directory's log of the same name is another log.
    if (roll < 40) {
      return ChooseIn(pick(3) == 0 ? program : chosen_, pick(4) == 0 ? dir_ : 1 - dir_,
                      pick(2) == 0);
    }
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
    if (roll < 59) return Update(elapsed);
    if (roll < 64) {
      // At the last key (two times in five: a run cut short never gets there), or amid the
      // loading, the storing or their journal's saving.
      const int more = pick(3) == 0 ? 0 : 1 + pick(20);
      switch (pick(5)) {
        case 0:
          return UpdateGrowingAt("line loaded", 1 + pick(lines), more, elapsed);
        case 1:
          return UpdateGrowingAt("journal saved", 1, more, elapsed);
        case 2:
          return UpdateGrowingAt("transfers stored", 1 + pick(elapsed >= 1.0 ? pending : 2), more,
                                 elapsed);
        default:
          return UpdateGrowing(more, elapsed);
      }
    }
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
  // How often each of the kinds of step that bring their own trouble did it: a log grown at
  // the last key, a Setup to another directory, a log renewed after a run cut at its rename,
  // a transfer found held already.
  const std::map<std::string, int>& seen() const { return seen_; }
  int Seen(const std::string& what) const {
    const auto at = seen_.find(what);
    return at == seen_.end() ? 0 : at->second;
  }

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

  fs::path LogDir(int dir) const { return lab_.path() / kLogDirs[dir]; }
  fs::path LogPath(int dir, int program) const { return LogDir(dir) / kPrograms[program].log; }
  fs::path ArchivePath(int dir, int program) const {
    return LogDir(dir) / kPrograms[program].archive;
  }
  fs::path HiddenPath(int dir, int program) const {
    return lab_.path() / (std::string("hidden.") + kLogDirs[dir] + "." + kPrograms[program].log);
  }
  // Whether the log cannot take its archive name.
  bool Blocked(int dir, int program) const {
    return fs::is_directory(ArchivePath(dir, program));
  }
  // Outside the data directory: the child's word that it grew the log at the last key.
  fs::path GrewMark() const { return lab_.path().string() + ".grew"; }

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
  // Lines the communication program adds to a log: `size` more transfers (none: an empty line).
  std::string MoreLines(int program, int size) {
    if (size == 0) return "\r\n";
    return ProgramLog(kPrograms[program].program, static_cast<uint32_t>(random_()), size,
                      Date::FromYmd(1990 + static_cast<int>(random_() % 9), 6, 1));
  }

  void WriteLog(int dir, int program) const {
    testing::WriteFile(LogPath(dir, program), logs_[dir][program].bytes);
  }

  void Run(const Step& step) {
    if (step.batch) ++batch_runs_;
    const int d = step.dir < 0 ? dir_ : step.dir;
    LogState& log = logs_[d][step.program];
    switch (step.kind) {
      case Kind::kGrow:
        if (log.hidden) return;  // the communication program finds no log to add to
        if (!log.present) {
          log = LogState{true, false, NewLog(step.program, step.size), 0};
        } else if (log.bytes.empty()) {
          log.bytes = NewLog(step.program, step.size);
        } else {
          log.bytes += MoreLines(step.program, std::max(step.size, 1));
        }
        WriteLog(d, step.program);
        return;
      case Kind::kEmpty:
      case Kind::kReplace:
        if (log.hidden) return;
        log = LogState{true, false,
                       step.kind == Kind::kEmpty ? "" : NewLog(step.program, step.size), 0};
        WriteLog(d, step.program);
        return;
      case Kind::kHide:
        if (!log.present) return;
        fs::rename(LogPath(d, step.program), HiddenPath(d, step.program));
        log.present = false;
        log.hidden = true;
        return;
      case Kind::kUnhide:
        if (!log.hidden) return;
        fs::rename(HiddenPath(d, step.program), LogPath(d, step.program));
        log.present = true;
        log.hidden = false;
        return;
      case Kind::kRenew: {
        // The communication program starts its log anew, and what it writes first is what
        // the log held when it took its archive name: the same bytes, a new file, a new log.
        const std::string& archived = archived_[d][step.program];
        if (log.present || log.hidden || archived.empty() ||
            !fs::is_regular_file(ArchivePath(d, step.program)) ||
            testing::ReadFile(ArchivePath(d, step.program)) != archived) {
          return;
        }
        if (step.renumber) {
          const fs::path archive = ArchivePath(d, step.program), copy = archive.string() + ".new";
          fs::copy_file(archive, copy);
          fs::rename(copy, archive);
        }
        log = LogState{true, false, archived + MoreLines(step.program, step.size), 0};
        WriteLog(d, step.program);
        ++seen_["renewed"];
        if (entry_may_remain_[d][step.program]) ++seen_["renewed after a cut at the rename"];
        return;
      }
      case Kind::kBlock:
      case Kind::kUnblock:
        // A directory under each archive name: the log cannot take it. Save where a run was cut
        // after the log took the name and its entry may be there still, to be recognised by the
        // archive's file: that archive stays (and its log's next rename goes through).
        blocked_ = step.kind == Kind::kBlock;
        for (int dir = 0; dir < 2; ++dir) {
          for (int p = 0; p < 3; ++p) {
            const fs::path archive = ArchivePath(dir, p);
            if (fs::is_directory(archive)) fs::remove(archive);
            if (!blocked_ || entry_may_remain_[dir][p]) continue;
            fs::remove(archive);
            fs::create_directory(archive);
          }
        }
        return;
      case Kind::kSetup: {
        // Setup from the menu: monochrome, the program's digit, the directory as it is or
        // typed over it.
        std::string keys = std::string("SN") + kPrograms[step.program].setup_digit;
        if (step.dir >= 0) {
          keys += "{Ctrl-Y}" + (step.relative ? std::string(kLogDirs[step.dir])
                                               : LogDir(step.dir).string());
          if (step.dir != dir_) ++seen_["setups to the other directory"];
        }
        keys += "{Enter}E";
        EXPECT_EQ(RunProgram(keys).keys_status, kCompleted) << "Setup" << Trail();
        chosen_ = step.program;
        dir_ = d;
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
      case Kind::kUpdateGrowing:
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
    size_t deleted = 0;
    const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord, &deleted);
    if (run.keys_status == kEndedAtPoint) {
      ++kills_;
      // Cut short, the purge took place (its pack dropping the deleted records) or not.
      const bool packed = rows == purged && deleted == 0;
      EXPECT_TRUE(packed || (rows == table_ && rows.size() + deleted == records_))
          << "a purge cut short" << Trail();
      table_ = rows;
      records_ = rows.size() + deleted;
      return;
    }
    EXPECT_EQ(run.keys_status, kCompleted) << "Purge" << Trail();
    table_ = purged;
    records_ = purged.size();
  }

  // The transfers of `pending` a run stores when it goes through them in order: each one the
  // table does not hold yet (visible, or stored earlier in the run).
  std::vector<Transfer> NotHeld(const std::vector<Transfer>& pending) const {
    std::vector<Transfer> held = table_, stored;
    for (const Transfer& t : pending) {
      if (std::find(held.begin(), held.end(), t) != held.end()) continue;
      held.push_back(t);
      stored.push_back(t);
    }
    return stored;
  }

  void RunUpdate(const Step& step) {
    LogState& log = logs_[dir_][chosen_];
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

    // The lines the communication program adds amid the run: while the run waits at "Press any
    // key to continue..." (after the log was read and stored, before it would take its archive
    // name), or at a point of the run.
    const bool growing = step.kind == Kind::kUpdateGrowing;
    const std::string more = growing ? MoreLines(chosen_, step.size) : std::string();
    std::function<void(testing::ProgramRun&)> prepare;
    const std::string log_path = LogPath(dir_, chosen_).string(), mark = GrewMark().string();
    if (growing) fs::remove(GrewMark());
    if (growing && !step.point.empty()) {
      program_child::step_kind = step.point;
      program_child::step_kind_count = step.count;
      program_child::step = [more, log_path, mark] {
        std::ofstream(log_path, std::ios::binary | std::ios::app) << more;
        testing::WriteFile(mark, "");
      };
    } else if (growing) {
      prepare = [more, log_path, mark](testing::ProgramRun& program) {
        program.OnWait([&program, more, log_path, mark](int) {
          if (fs::exists(mark)) return;
          const Screen& screen = program.platform().screen();
          bool pausing = false;
          for (int row = 0; row < 25 && !pausing; ++row) {
            pausing = screen.TextAt(row, 0).find("Press any key to continue...") !=
                      std::string::npos;
          }
          if (!pausing) return;
          std::ofstream(log_path, std::ios::binary | std::ios::app) << more;
          testing::WriteFile(mark, "");
        });
      };
    }

    program_child::elapsed_step = step.elapsed_step;
    program_child::end_kind = step.kind == Kind::kUpdateAtPoint ? step.point : "";
    program_child::end_kind_count = step.kind == Kind::kUpdateAtPoint ? step.count : 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t kill_after = step.kind == Kind::kUpdateAtTime ? step.after_us : -1;
    const ChildRun run = step.batch ? RunBatch({"update"}, kill_after)
                                    : RunProgram(kUpdateKeys, 0, {}, kill_after, prepare);
    const int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    program_child::end_kind_count = 0;
    program_child::step_kind_count = 0;
    program_child::step = nullptr;
    program_child::elapsed_step = 1.0;
    const bool cut = run.killed || run.keys_status == kEndedAtPoint;
    const bool grew = growing && fs::exists(GrewMark());
    if (growing && step.point.empty()) {
      EXPECT_EQ(grew, found) << "the run did not wait at its last key" << Trail();
    }
    // A run to its end stores at least what the log held when it started.
    const size_t held_at_start = pending.size();
    if (grew) {
      // What the run may have read of the log: its lines then, and those added, when they came
      // while it was loading.
      log.bytes += more;
      pending = LogTransfers(kPrograms[chosen_].program, log.bytes);
      pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(log.stored));
      EXPECT_GE(pending.size(), held_at_start) << Trail();
      ++seen_[step.point.empty() ? "logs grown at the last key" : "logs grown amid the run"];
    }
    if (cut) ++kills_;
    if (run.keys_status == kEndedAtPoint) ++ended_at_[step.point];
    if (run.killed) ++ended_at_["(a random time)"];
    if (!cut) {
      EXPECT_EQ(run.keys_status, kCompleted) << "Update" << Trail();
      if (found) update_us_ = std::max<int64_t>(update_us_ / 2, us);
      // (Its start found the entry and the archive, and dropped the entry.)
      if (found) entry_may_remain_[dir_][chosen_] = false;
    }

    if (!found) {
      // (A start that finds no index builds it, before any command: a purge cut short may have
      // left none.)
      // A run killed while its start had the index open leaves the index's write-ahead log as
      // the open made it, for the next open to take up; the index itself reads as before.
      const bool index_made = !files.count("FLDWN.SIX");
      auto exempt = [&](const std::string& name) {
        return (index_made && name.starts_with("FLDWN.SIX")) ||
               (run.killed && (name == "FLDWN.SIX-wal" || name == "FLDWN.SIX-shm"));
      };
      const ProgramLab::Files now = lab_.Snapshot();
      std::string changed;
      for (const auto& [name, bytes] : now) {
        if (exempt(name)) continue;
        if (!files.count(name) || files.at(name) != bytes) changed += " " + name;
      }
      for (const auto& [name, bytes] : files) {
        if (exempt(name)) continue;
        if (!now.count(name)) changed += " " + name + " (gone)";
      }
      EXPECT_EQ(changed, "") << "an Update that found no log changed files" << Trail();
      if (run.killed && fs::exists(lab_.path() / "FLDWN.SIX")) {
        EXPECT_EQ(ReadTransferTable(TableOrder::kKey), InKeyOrder(table_))
            << "the index after a run killed at its start" << Trail();
      }
      return;
    }
    // The run went through the first k of the pending transfers, each a record appended: the
    // table holds the model's records and those of the k the table did not hold already.
    size_t deleted = 0;
    const std::vector<Transfer> rows = ReadTransferTable(TableOrder::kRecord, &deleted);
    const size_t records = rows.size() + deleted;
    if (records < records_ || records > records_ + pending.size()) {
      ADD_FAILURE() << records << " records, " << records_ << " + up to " << pending.size()
                    << " expected" << Trail();
      return;
    }
    const size_t k = records - records_;
    const std::vector<Transfer> stored =
        NotHeld(std::vector<Transfer>(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(k)));
    const std::vector<Transfer> expected = testing::Concat(table_, stored);
    if (rows != expected) {
      size_t at = 0;
      while (at < rows.size() && at < expected.size() && rows[at] == expected[at]) ++at;
      std::ostringstream where;
      where << rows.size() << " records against " << expected.size() << "; the first difference at "
            << at + 1 << " of them (" << table_.size() << " before the run)";
      if (at < rows.size()) where << ", the table's " << ::testing::PrintToString(rows[at]);
      if (at < expected.size()) where << ", the model's " << ::testing::PrintToString(expected[at]);
      ADD_FAILURE() << "the table is not the model's records and those of the first " << k
                    << " pending transfers it did not hold: " << where.str() << Trail();
      return;
    }
    if (stored.size() < k) seen_["transfers found held"] += static_cast<int>(k - stored.size());
    table_ = rows;
    records_ = records;
    log.stored += k;
    if (!fs::exists(LogPath(dir_, chosen_))) {
      // The log took its archive name: the run had stored all of it, and read all of it.
      EXPECT_EQ(k, pending.size()) << "the log was archived with transfers not stored" << Trail();
      EXPECT_FALSE(Blocked(dir_, chosen_)) << Trail();
      EXPECT_FALSE(grew) << "the log was archived with lines the run never read" << Trail();
      archived_[dir_][chosen_] = testing::ReadFile(ArchivePath(dir_, chosen_));
      // A run cut short after the rename may have left the log's entry: ended at the point
      // between the two, or killed at any time after the rename (its journal's removal or
      // saving not yet done).
      const bool ended = run.keys_status == kEndedAtPoint;
      const bool cut_at_rename = ended && step.point == "log renamed";
      entry_may_remain_[dir_][chosen_] =
          cut && !(ended && (step.point == "journal removed" || step.point == "table emptied"));
      cut_after_rename_ = cut_at_rename;
      log = LogState{};
    } else if (cut) {
      cut_with_stored_ = log.stored > 0;
    } else {
      if (grew) {
        EXPECT_GE(k, held_at_start) << "a run to the end left transfers" << Trail();
      } else {
        EXPECT_EQ(k, pending.size()) << "a run to the end left transfers" << Trail();
      }
      EXPECT_TRUE(Blocked(dir_, chosen_) || grew) << "the log kept its name" << Trail();
      EXPECT_EQ(RecordCount("BBUPDTE.DBF"), 0) << "the staging table is not empty" << Trail();
    }
  }

  ProgramLab lab_;
  int chosen_;
  int dir_ = 0;  // the settings' log directory
  std::mt19937_64 random_;
  std::vector<Transfer> table_;  // the visible records, in record order
  size_t records_ = 0;           // and the deleted ones with them
  LogState logs_[2][3];          // by directory and program
  std::string archived_[2][3];   // what the log last held when it took its archive name
  // A run was cut after the log took its archive name, and no run of the log's name in that
  // directory has gone to its end since.
  bool entry_may_remain_[2][3] = {};
  bool cut_after_rename_ = false;  // the last step was a run cut after the log's rename
  bool cut_with_stored_ = false;   // the last step was a run cut short with transfers stored
  bool blocked_ = false;  // the last of kBlock and kUnblock was kBlock
  int lineages_ = 0;
  size_t next_point_ = 0;
  int64_t update_us_ = 20000;
  uint64_t steps_ = 0;
  uint64_t kills_ = 0;
  uint64_t batch_runs_ = 0;
  std::map<std::string, int> ended_at_;
  std::map<std::string, int> seen_;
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
  std::map<std::string, int> ended_at, troubles;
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
    if (steps >= 100 && !::testing::Test::HasFailure()) {
      EXPECT_GT(model.batch_runs(), 0u);
    }
    for (const auto& [point, n] : model.ended_at()) ended_at[point] += n;
    for (const auto& [what, n] : model.seen()) troubles[what] += n;
  }
  // The steps that bring trouble of their own came, and did what they are for.
  std::string kinds;
  for (const auto& [what, n] : troubles) kinds += " " + what + " " + std::to_string(n) + ",";
  std::cout << "[ model ] seen:" << kinds << "\n";
  if (steps >= 100 && !::testing::Test::HasFailure()) {
    for (const char* what : {"logs grown at the last key", "logs grown amid the run",
                             "setups to the other directory",
                             "renewed", "transfers found held"}) {
      EXPECT_GT(troubles[what], 0) << what << ";" << kinds;
    }
  }
  // Most kinds of point have ended runs, and so have kills at random times.
  std::string seen;
  for (const auto& [point, n] : ended_at) seen += " " + point + " " + std::to_string(n) + ",";
  std::cout << "[ model ] runs ended at:" << seen << "\n";
  if (steps >= 100 && !::testing::Test::HasFailure()) {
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

// The communication program adds lines to the log while Update waits at its last key, or amid
// the run: the log keeps its name and its entry, and the next run stores only the lines the
// last one did not read, whether it runs to its end, is cut short (after the lines are read, or
// before), or grows the log again.
TEST(UpdateModel, ALogThatGrowsDuringARunKeepsItsNameAndOnlyWhatWasNotReadIsStoredNext) {
  for (int program : {kTelemate, kTelix, kQmodem}) {
    SCOPED_TRACE(kPrograms[program].log);
    ModelRun model(program, 8);
    RunSequence(model, {Grow(program, 20), UpdateGrowing(10), Update(),
                        Grow(program, 12), UpdateGrowing(0, 0.004), Update(),
                        Grow(program, 9), UpdateGrowing(7), UpdateEndedAt("line loaded", 3),
                        UpdateEndedAt("transfers stored", 2), Update(),
                        Grow(program, 5), UpdateGrowing(6, 0.0), UpdateGrowing(4), Batch(Update()),
                        UpdateGrowing(3), UpdateEndedAt("log renamed", 1), Update(),
                        // and amid a run: while it loads, as it saves its journal, between
                        // groups of transfers, by the screen's and the command line's run
                        Grow(program, 14), UpdateGrowingAt("line loaded", 5, 6), Update(),
                        Grow(program, 8), Batch(UpdateGrowingAt("line loaded", 2, 3)), Update(),
                        Grow(program, 10), UpdateGrowingAt("journal saved", 1, 5), Update(),
                        Grow(program, 10), Batch(UpdateGrowingAt("transfers stored", 4, 5)),
                        Batch(Update()), Grow(program, 6),
                        UpdateGrowingAt("transfers stored", 1, 4, 0.0), Update()});
    EXPECT_EQ(model.Seen("logs grown at the last key"), 5);
    EXPECT_EQ(model.Seen("logs grown amid the run"), 5);
  }
}

// A log of the same name in a second log directory is another log: a run cut short in one,
// Setup to the other and a run there (cut short too), Setup back (the directory typed the
// other way) and the rest of the first stored, each transfer once.
TEST(UpdateModel, ALogOfTheSameNameInAnotherDirectoryIsAnotherLog) {
  for (int program : {kTelemate, kTelix, kQmodem}) {
    SCOPED_TRACE(kPrograms[program].log);
    ModelRun model(program, 9);
    RunSequence(model, {Grow(program, 25),
                        In(1, Grow(program, 18)),
                        UpdateEndedAt("transfers stored", 7),
                        ChooseIn(program, 1),
                        UpdateEndedAt("transfers stored", 4),
                        ChooseIn(program, 0, /*relative=*/true),
                        Update(),
                        ChooseIn(program, 1, /*relative=*/true),
                        Update(),
                        ChooseIn(program, 0),
                        Grow(program, 6),
                        In(1, Grow(program, 8)),
                        UpdateEndedAt("log renamed", 1),
                        ChooseIn(program, 1),
                        UpdateEndedAt("journal saved", 1),
                        ChooseIn(program, 0),
                        Update(),
                        ChooseIn(program, 1),
                        Update()});
  }
}

// A run cut short after the log took its archive name and before its entry went, then a new log
// that begins with the bytes of the archived one: the new log is stored from its first transfer
// (those the table holds found there, those purged meanwhile stored again), nothing skipped,
// also when the archive's file has been numbered anew since.
TEST(UpdateModel, ANewLogThatBeginsLikeTheArchivedOneIsReadFromItsStart) {
  Step purge(Kind::kPurge);
  purge.from = "010189";
  purge.to = "122899";
  for (int program : {kTelemate, kTelix, kQmodem}) {
    SCOPED_TRACE(kPrograms[program].log);
    ModelRun model(program, 10);
    RunSequence(model, {Grow(program, 15), UpdateEndedAt("log renamed", 1), Renew(program, 6),
                        Update(), Grow(program, 10), UpdateEndedAt("log renamed", 1), purge,
                        Renew(program, 4), UpdateEndedAt("transfers stored", 3), Update(),
                        // the archive a new file after the cut, as a FAT disk may make it
                        Grow(program, 9), UpdateEndedAt("log renamed", 1), purge,
                        Renew(program, 3, /*renumber=*/true), Update(),
                        Grow(program, 8), Batch(UpdateEndedAt("log renamed", 1)), purge,
                        Renew(program, 0), Batch(Update()), Grow(program, 3),
                        UpdateEndedAt("journal removed", 1), Renew(program, 2), Update()});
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
