// The batch commands: what the command line runs without a screen. Each runs on the same steps
// as its screen command (the same store, journal, group commits, locks and crash points); where
// the screen would show a message box or ask a question, a batch command writes one line to
// standard error and ends with an exit status instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "import/log_reader.h"
#include "records/dbf_table.h"
#include "screen/session.h"

namespace tallimar {

// The exit statuses of the command line.
enum ExitStatus : int {
  kExitDone = 0,            // done (an update that found no log included)
  kExitFailure = 1,         // a failure, told on standard error
  kExitUsage = 2,           // the command line is wrong
  kExitInUse = 3,           // another Tallimar holds the tables
  kExitNotSetUp = 4,        // no settings files: run the program once or `tallimar setup`
  kExitJournalDamaged = 5,  // UPDATE.JNL is damaged: nothing stored
};

struct BatchOptions {
  bool quiet = false;     // no progress and no notices on standard error
  bool progress = false;  // progress figures on standard error (it is a terminal)
};

// One batch command's run: the session it works in and its way of talking to the user.
class BatchRun {
 public:
  BatchRun(Session& s, BatchOptions options) : session(s), options_(options) {}

  Session& session;
  const BatchOptions& options() const { return options_; }

  // A notice on standard error, one line, unless quiet.
  void Notice(std::string_view line) const;
  // Ends the command: `line` on standard error (always) and the exit status `status`.
  [[noreturn]] void Fail(int status, std::string_view line) const;

 private:
  BatchOptions options_;
};

// While it lives, the record store's long work (or, with `from_store` false, what Report is
// given) shows as "tallimar: WHAT NN%" on standard error, rewritten in place, when the run shows
// progress; the line is wiped when it goes.
class BatchProgress {
 public:
  BatchProgress(BatchRun& run, std::string what, bool from_store = true);
  ~BatchProgress();
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  void Report(uint64_t done, uint64_t total);

 private:
  bool on() const { return run_.options().progress && !run_.options().quiet; }

  BatchRun& run_;
  std::string what_;
  bool from_store_;
  int shown_ = -1;  // the percentage on the line, -1 when none
};

// The settings in force (SETUP.SIM and MDRV.SIM read, DRV derived); without both files the
// command ends with kExitNotSetUp.
void LoadSettingsOrFail(BatchRun& run);
// What the program's start does before its first menu: the transfer table made from its
// template when missing, and its index built when missing.
void PrepareTables(BatchRun& run);
// Opens a table in the current work area as the screen's commands do (UseForCommand), ending
// the command when it cannot be had: kExitInUse when another program holds it, kExitFailure
// when it may not be written.
void UseOrFail(BatchRun& run, std::string_view file, std::string_view alias = {},
               DbfUse use = DbfUse::kLasting);

// Where a command's data goes: standard output (`path` empty or "-"), or a file written under
// a temporary name and renamed into place, replacing a file only when `force` is set and never
// one of the program's own files.
struct OutputTarget {
  std::string path;
  bool force = false;
};

// The transfers an export or a summary takes.
struct TransferFilter {
  std::string board;           // the board's name without regard to case; empty: every board
  std::optional<Date> from;    // first date, inclusive (the blank date is before every date)
  std::optional<Date> to;      // last date, inclusive
  char direction = 0;          // 'U', 'D' (every transfer that is no upload), 0: both
};

enum class ExportFormat { kCsv, kJsonLines };
enum class SummaryFormat { kText, kCsv, kJsonLines };

struct SetupChoice {
  LogProgram program = LogProgram::kTelemate;
  std::string log_dir;  // as typed (UTF-8)
  bool mono = false;
};

// The commands; each returns its exit status, or ends through Fail or a failure handler.
int BatchSetup(BatchRun& run, const SetupChoice& choice);
int BatchUpdate(BatchRun& run);
int BatchExport(BatchRun& run, ExportFormat format, const TransferFilter& filter,
                const OutputTarget& output);
int BatchSummary(BatchRun& run, SummaryFormat format, const TransferFilter& filter,
                 const OutputTarget& output);
int BatchList(BatchRun& run, const OutputTarget& output);
int BatchPurge(BatchRun& run, Date from, Date to, bool yes);
int BatchReindex(BatchRun& run);

}  // namespace tallimar
