// The whole program in a data directory of its own: the supplied tables, settings for Telemate
// with a log directory, generated Telemate logs, the program run in a child process with
// scripted keys (and ended there at a chosen crash point), and the transfer table read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "import/log_reader.h"
#include "import/staging_cursor.h"
#include "disk/crash_point.h"
#include "records/dbf_table.h"
#include "records/line_loader.h"
#include "records/record_store.h"
#include "vars/settings_file.h"
#include "support/data_dir.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/settings.h"
#include "support/text.h"
#include "support/transfer_table.h"

namespace tallimar::testing {

// The width of BBSLOG in the supplied staging table.
inline size_t SuppliedLogWidth() {
  const std::filesystem::path path = SuppliedPath("BBUPDTE.DBF");
  const std::optional<DbfHeader> header = ParseDbfHeader(ReadFile(path));
  EXPECT_TRUE(header) << path;
  return header ? header->fields.at(0).width : 0;
}

// The transfers that `program`'s reader finds in a log's bytes, as the store step stores them:
// the lines by the line rules at the staging table's width, read from the first.
inline std::vector<Transfer> LogTransfers(LogProgram program, std::string_view log) {
  const size_t width = SuppliedLogWidth();
  LinesCursor cursor(SplitLines(log, width), width);
  ReaderVars vars;
  std::vector<Transfer> transfers;
  ReadLog(program, cursor, vars, [&transfers](const ReaderVars& v) {
    transfers.push_back(AsStored({v.MBBS, v.MFLE, v.MUPDWN, v.TDATE, v.MTIME}));
  });
  return transfers;
}

inline std::vector<Transfer> TelemateTransfers(std::string_view log) {
  return LogTransfers(LogProgram::kTelemate, log);
}

// A Telemate log of `transfers` uploads and downloads in sessions on several boards (names that
// differ only in case, a name that is the start of another, one longer than the field), from
// `start` on over the following months, with lines that are no transfer between them: "Online"
// lines, empty lines, other events, now and then a date that does not convert. The first session
// names no board. Every line ends in CR LF; the last line is no connection line.
inline std::string TelemateLog(uint32_t seed, int transfers, Date start) {
  static const char* const kBoards[] = {"Gone Fishing BBS",
                                        "abc bbs",
                                        "ABC BBS",
                                        "ABC",
                                        "ABCD",
                                        "Night Owl",
                                        "The Software Creations BBS of Massachusetts"};
  static const char* const kFiles[] = {"GAME", "PKZ204G", "TELIX", "QMODEM", "UTIL", "DOOM"};
  static const char* const kExtensions[] = {"ZIP", "ARJ", "EXE", "TXT", "LZH"};
  std::mt19937 random(seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  std::string log;
  int64_t day = start.DayNumber();
  int seconds = 8 * 3600;
  auto line = [&](const std::string& text, bool bad_date = false) {
    const Date d = Date::FromDayNumber(day);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d %02d/%02d/%02d  ", seconds / 3600,
                  seconds / 60 % 60, seconds % 60, bad_date ? 13 : d.month(), d.day(),
                  d.year() % 100);
    log += prefix + text + "\r\n";
    seconds = std::min(seconds + 1 + pick(900), 23 * 3600);
  };
  int stored = 0;
  bool first = true;
  while (stored < transfers) {
    seconds = 8 * 3600 + pick(8 * 3600);
    if (pick(4) == 0) line("Online at 2400 baud");
    if (!first) line(std::string("Connect to ") + kBoards[pick(7)]);
    first = false;
    const int in_session = 1 + pick(5);
    for (int i = 0; i < in_session && stored < transfers; ++i, ++stored) {
      const std::string file =
          std::string(kFiles[pick(6)]) + std::to_string(pick(100)) + "." + kExtensions[pick(5)];
      line(pick(2) == 0 ? "Send   " + file : "Receive   " + file, pick(40) == 0);
      if (pick(6) == 0) log += "\r\n";
      if (pick(5) == 0) line("Error in transfer, retrying");
    }
    line("Hangup");
    day += pick(10);
  }
  return log;
}

// A Telix or Qmodem log of `transfers` uploads and downloads in connections to several boards
// (names that differ only in case, one longer than the field), from `start` on over the following
// weeks: a start line, a call, the connection line, Download or Upload headers each with one to
// three files and their protocol lines, now and then a header whose file did not come, the end
// of the connection. Every line ends in CR LF.
inline std::string DetailLog(LogProgram program, uint32_t seed, int transfers, Date start) {
  static const char* const kBoards[] = {"Harbor Lights BBS", "harbor lights bbs", "Cedar Hollow",
                                        "Cedar Hollow RBBS",
                                        "The Software Creations BBS of Massachusetts"};
  const bool qmodem = program == LogProgram::kQmodem;
  std::mt19937 random(seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  std::string log;
  int64_t day = start.DayNumber();
  int seconds = 8 * 3600;
  auto line = [&](const std::string& text) {
    const Date d = Date::FromDayNumber(day);
    char date[16], time[16];
    if (qmodem) {
      std::snprintf(date, sizeof date, "%02d-%02d-%02d", d.month(), d.day(), d.year() % 100);
    } else {
      std::snprintf(date, sizeof date, "%02d-%02d-%02d", d.year() % 100, d.month(), d.day());
    }
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    log += (qmodem ? std::string(time) + "  " + date : std::string(date) + "  " + time) + "  " +
           text + "\r\n";
    seconds = std::min(seconds + 1 + pick(600), 23 * 3600);
  };
  const char* const program_name = qmodem ? "Qmodem 4.2" : "Telix 3.15";
  int stored = 0;
  while (stored < transfers) {
    seconds = 8 * 3600 + pick(8 * 3600);
    line(std::string(program_name) + " started");
    const std::string board = kBoards[pick(5)];
    line((qmodem ? "Dialing  " : "Calling  ") + board);
    line((qmodem ? "Connected at 2400 " : "Connected  2400  ") + board);
    for (int header = 1 + pick(3); header > 0 && stored < transfers; --header) {
      const bool up = pick(2) == 0;
      line(up ? "Upload" : "Download");
      for (int files = pick(4); files > 0 && stored < transfers; --files, ++stored) {
        line(std::string("++ File  C:\\COMM\\") + (up ? "UP" : "DL") + "\\F" +
             std::to_string(pick(100000)) + ".ZIP");
        line("++ Zmodem  " + std::to_string(1000 + pick(900000)) + " bytes  236 cps");
      }
    }
    line("Disconnected  00:27:39");
    line(std::string(program_name) + " ended");
    day += pick(12);
  }
  return log;
}

// A log of `program` (Telemate by TelemateLog, the others by DetailLog).
inline std::string ProgramLog(LogProgram program, uint32_t seed, int transfers, Date start) {
  return program == LogProgram::kTelemate ? TelemateLog(seed, transfers, start)
                                          : DetailLog(program, seed, transfers, start);
}

// The log file and its archive name of each program.
struct ProgramFiles {
  LogProgram program;
  const char* log;
  const char* archive;
  const char* setup_digit;  // its answer to Setup's program question
};
inline constexpr ProgramFiles kPrograms[] = {
    {LogProgram::kTelemate, "TM.USE", "TM.OLD", "1"},
    {LogProgram::kTelix, "TELIX.USE", "TELIX.OLD", "2"},
    {LogProgram::kQmodem, "QMODEM.LOG", "QMODEM.OLD", "3"},
};

// A data directory (on tmpfs when the machine has one, since every stored transfer is synced)
// with the supplied tables, SETUP.SIM for Telemate on a monochrome monitor, and MDRV.SIM naming
// the directory "logs" inside it as the log directory.
class ProgramLab {
 public:
  ProgramLab() : dir_(TmpfsOrTemp()) {
    dir_.SupplyTables();
    std::filesystem::create_directory(dir_.path() / "logs");
    SetProgram(LogProgram::kTelemate);
  }

  const DataDir& dir() const { return dir_; }
  std::filesystem::path path() const { return dir_.path(); }

  // Writes the settings files with `program` chosen, as Setup would.
  void SetProgram(LogProgram program) const {
    WriteSettings(path(), "N", program, (path() / "logs").string());
  }

  // Every file in the data directory and below, by its path relative to it.
  using Files = std::map<std::string, std::string>;
  Files Snapshot() const {
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path())) {
      if (!entry.is_regular_file()) continue;
      files[std::filesystem::relative(entry.path(), path()).string()] = ReadFile(entry.path());
    }
    return files;
  }
  // Makes the data directory hold exactly `files` (and the log directory), each in the
  // directory it was in.
  void Restore(const Files& files) const {
    for (const auto& entry : std::filesystem::directory_iterator(path())) {
      std::filesystem::remove_all(entry.path());
    }
    std::filesystem::create_directory(path() / "logs");
    for (const auto& [name, bytes] : files) {
      std::filesystem::create_directories((path() / name).parent_path());
      dir_.Write(name, bytes);
    }
  }

 private:
  // /dev/shm when it is a directory that may be written, else the temporary directory.
  static std::filesystem::path TmpfsOrTemp() {
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0) {
      return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
  }

  DataDir dir_;
};

// A count or seed from the environment (the soak scripts set them); `fallback` when unset.
inline uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// The exit statuses of a program run in a child process.
inline constexpr int kCompleted = 0;       // the keys ran out at the main menu's Exit
inline constexpr int kEndedAtPoint = 77;   // ended at the chosen crash point
inline constexpr int kEndedByFailure = 3;  // a failure handler ended the program

namespace program_child {
inline uint64_t points_passed = 0;
inline uint64_t end_at = 0;
inline int trace_fd = -1;
// The child ends at the `end_kind_count`-th point named `end_kind` as well.
inline std::string end_kind;
inline uint64_t end_kind_count = 0;
// At the `step_kind_count`-th point named `step_kind` the child runs `step` and goes on (a
// communication program writing to its log amid a run, for one).
inline std::string step_kind;
inline uint64_t step_kind_count = 0;
inline std::function<void()> step;
// How long the child's clock says each step of work takes (FakeClock::set_elapsed_step): an
// Update commits a group once 10 ms have passed, so 1.0 stores every transfer on its own and 0
// the whole log in one group.
inline double elapsed_step = 1.0;

inline void AtPoint(const char* point) {
  ++points_passed;
  if (trace_fd >= 0) {
    std::string line = std::string(point) + "\n";
    (void)!write(trace_fd, line.data(), line.size());
  }
  if (points_passed == end_at) _exit(kEndedAtPoint);
  if (step_kind_count > 0 && step_kind == point && --step_kind_count == 0 && step) step();
  if (end_kind_count > 0 && end_kind == point && --end_kind_count == 0) _exit(kEndedAtPoint);
}
}  // namespace program_child

struct ChildRun {
  int keys_status = -1;  // the exit status, or -1 when a signal ended it
  bool killed = false;   // ended by SIGKILL from the parent
};

// Runs the whole program (start-up, the main menu loop) in a child process with the current
// directory as its data directory and `keys` as the keyboard. With `end_at` n > 0 the child ends
// at once (as if killed) at the n-th crash point it passes; with a `trace_path` it writes the
// name of every point passed there, one a line; with `kill_after_us` the parent kills it with
// SIGKILL after that many microseconds. `prepare`, when given, runs in the child right before the
// program starts (to put a file layer behind it, for instance).
inline ChildRun RunProgram(const std::string& keys, uint64_t end_at = 0,
                           const std::string& trace_path = {}, int64_t kill_after_us = -1,
                           const std::function<void(ProgramRun&)>& prepare = {}) {
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  if (child == 0) {
    program_child::end_at = end_at;
    if (!trace_path.empty()) {
      program_child::trace_fd =
          open(trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    }
    g_crash_hook = program_child::AtPoint;
    int status = kCompleted;
    try {
      ProgramRun run;
      run.clock().set_elapsed_step(program_child::elapsed_step);
      run.Keys(keys);
      if (prepare) prepare(run);
      // The keys running out before the program ends counts as a failure's end too.
      if (run.Run() != ProgramRun::End::kNormal || !run.platform().failures().last().info.empty()) {
        status = kEndedByFailure;
      }
      run.EndProgram();  // the tables closed, as the program's own end closes them
    } catch (...) {
      status = 4;
    }
    _exit(status);
  }
  if (kill_after_us >= 0) {
    usleep(static_cast<useconds_t>(kill_after_us));
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ChildRun run;
  if (WIFEXITED(status)) run.keys_status = WEXITSTATUS(status);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return run;
}

// Runs a batch command of the command line (`args` as after the program's name, "update" for
// one) in a child process with the current directory as its data directory, quiet, on the
// headless platform with its fake clock (program_child::elapsed_step) and the crash points of
// RunProgram (program_child::end_kind, end_kind_count); with `kill_after_us` the parent kills it
// with SIGKILL after that many microseconds. keys_status is the command's exit status.
inline ChildRun RunBatch(const std::vector<std::string>& args, int64_t kill_after_us = -1) {
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  if (child == 0) {
    g_crash_hook = program_child::AtPoint;
    int status = 0;
    try {
      ProgramRun run;
      run.clock().set_elapsed_step(program_child::elapsed_step);
      CommandLine line;
      std::string error;
      if (!ParseCommandLine(args, &line, &error)) _exit(kExitUsage);
      BatchOptions options;
      options.quiet = true;
      status = RunBatchCommand(run.platform(), line, options);
    } catch (...) {
      status = 4;
    }
    _exit(status);
  }
  if (kill_after_us >= 0) {
    usleep(static_cast<useconds_t>(kill_after_us));
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ChildRun run;
  if (WIFEXITED(status)) run.keys_status = WEXITSTATUS(status);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return run;
}

// The keys of one Update from the main menu: U, a key at "Press any key to continue..." (or
// for the missing-log notice), then Exit.
inline constexpr const char* kUpdateKeys = "U{Enter}E";

// The keys of a purge of 1991 from the main menu, then Exit, and what it leaves of a table.
inline constexpr const char* kPurgeKeys = "P010191{Enter}123191{Enter}YE";
inline std::vector<Transfer> WithoutPurged(std::vector<Transfer> transfers) {
  return WithoutDated(std::move(transfers), Date::FromYmd(1991, 1, 1), Date::FromYmd(1991, 12, 31));
}

}  // namespace tallimar::testing
