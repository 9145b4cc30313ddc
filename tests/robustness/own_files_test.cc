// The program's own files with something else under their names: a FIFO, a symbolic link that
// leads nowhere, a symbolic link in a loop, a directory. Every command that opens the file meets
// it: the run neither waits for ever nor crashes, the failure is the path of that file (its open
// error on row 0, its message box, the damaged journal's notice, the printer not ready), and
// nothing is made in its place: what stood there stands there still.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "output/printer.h"
#include "support/data_dir.h"
#include "support/program_lab.h"
#include "support/program_run.h"
#include "support/settings.h"
#include "support/transfer_table.h"

namespace tallimar {
namespace {

using testing::DataDir;
using testing::ProgramRun;

enum class Kind { kFifo, kDanglingLink, kLinkLoop, kDirectory };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kFifo:
      return "a FIFO";
    case Kind::kDanglingLink:
      return "a symbolic link to nothing";
    case Kind::kLinkLoop:
      return "a symbolic link in a loop";
    case Kind::kDirectory:
      return "a directory";
  }
  return "?";
}

// The DOS error an open of each kind gives: 12 (invalid access) for what is no file, 2 for a
// link to a file that is not there, 3 for a path that cannot be followed, 5 for a directory.
int DosErrorOf(Kind kind) {
  switch (kind) {
    case Kind::kFifo:
      return 12;
    case Kind::kDanglingLink:
      return 2;
    case Kind::kLinkLoop:
      return 3;
    case Kind::kDirectory:
      return 5;
  }
  return 0;
}

// Puts `kind` under `name` in `dir`, in place of what was there.
void Plant(const std::filesystem::path& dir, const std::string& name, Kind kind) {
  const std::filesystem::path path = dir / name;
  std::filesystem::remove_all(path);
  switch (kind) {
    case Kind::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      break;
    case Kind::kDanglingLink:
      std::filesystem::create_symlink(dir / "unmounted" / name, path);
      break;
    case Kind::kLinkLoop:
      std::filesystem::create_symlink(name + ".LNK", path);
      std::filesystem::create_symlink(name, dir / (name + ".LNK"));
      break;
    case Kind::kDirectory:
      std::filesystem::create_directory(path);
      break;
  }
}

// True when `kind` still stands under `name`, as planted.
bool StillThere(const std::filesystem::path& dir, const std::string& name, Kind kind) {
  const std::filesystem::path path = dir / name;
  const std::filesystem::file_status st = std::filesystem::symlink_status(path);
  switch (kind) {
    case Kind::kFifo:
      return st.type() == std::filesystem::file_type::fifo;
    case Kind::kDanglingLink:
      return st.type() == std::filesystem::file_type::symlink &&
             std::filesystem::read_symlink(path) == dir / "unmounted" / name;
    case Kind::kLinkLoop:
      return st.type() == std::filesystem::file_type::symlink &&
             std::filesystem::read_symlink(path) == name + ".LNK";
    case Kind::kDirectory:
      return st.type() == std::filesystem::file_type::directory &&
             std::filesystem::is_empty(path);
  }
  return false;
}

// Ends the test process if a run waits for ever: a hang is a crash here, not a stuck test run.
struct Watchdog {
  Watchdog() { alarm(30); }
  ~Watchdog() { alarm(0); }
};

// What the user must be shown, anywhere on the screen at some wait.
using Expected = std::string (*)(const std::string& file, Kind kind);

std::string OpenError(const std::string& file, Kind kind) {
  return "open error " + file + " (" + std::to_string(DosErrorOf(kind)) + ")";
}

// When the odd entry is put under the name: before the program starts, or once the main menu
// is there, so that the command is the first to meet it.
enum class When { kBeforeStart, kAtTheMenu };

struct Case {
  const char* file;
  const char* command;  // what meets it, for the trace
  When when;
  const char* keys;  // from the main menu (or the start) to the failure's answer
  Expected expected;
  // The report file replaces a symbolic link of its name by a file of its own when told to
  // overwrite it, never writing through it: the link goes, what it named is untouched.
  bool replaces_links = false;
};

// A table refused as a directory is access denied (DOS error 5), which the command tells in its
// own message box.
std::string TableOpenError(const std::string& file, Kind kind) {
  if (kind == Kind::kDirectory) return "ERROR FILE " + file + " | ACCESS DENIED";
  return OpenError(file, kind);
}
std::string JournalDamaged(const std::string&, Kind) {
  return "ERROR FILE UPDATE.JNL IS DAMAGED: NOTHING STORED | DELETE IT TO STORE ALL OF TM.USE "
         "AGAIN";
}
std::string ReportOpenError(const std::string& file, Kind kind) {
  if (kind == Kind::kDanglingLink || kind == Kind::kLinkLoop) return "Report is conplete";
  return OpenError(file, kind);
}
std::string PrinterNotReady(const std::string&, Kind) { return "printer not ready"; }
// Nothing to tell: the command does not need the file, or (Purge) leaves a journal it cannot
// read as it is, for the next Update to report.
std::string NothingToSay(const std::string&, Kind) { return {}; }

const Case kCases[] = {
    // The start opens the table only to build a missing index: the table is not made anew.
    {"FLDWN.SID", "the start", When::kBeforeStart, "", NothingToSay},
    {"FLDWN.SID", "Update", When::kAtTheMenu, "U{Enter}n", TableOpenError},
    {"FLDWN.SID", "List", When::kAtTheMenu, "L{Enter}n", TableOpenError},
    {"FLDWN.SID", "ReIndex", When::kAtTheMenu, "Rn", TableOpenError},
    {"FLDWN.SID", "Purge", When::kAtTheMenu, "P{Enter}{Enter}Yn", TableOpenError},
    {"FLDWN.SIX", "the start", When::kBeforeStart, "L{Enter}n", OpenError},
    {"FLDWN.SIX", "List", When::kAtTheMenu, "L{Enter}n", OpenError},
    {"FLDWN.SIX", "Update", When::kAtTheMenu, "U{Enter}n", OpenError},
    {"FLDWN.SIX", "ReIndex", When::kAtTheMenu, "Rn", OpenError},
    {"FLDWN.SIX", "Purge", When::kAtTheMenu, "P{Enter}{Enter}Yn", OpenError},
    {"BBUPDTE.DBF", "Update", When::kAtTheMenu, "U{Enter}n", TableOpenError},
    {"SETUP.SIM", "the start", When::kBeforeStart, "n", OpenError},
    {"MDRV.SIM", "the start", When::kBeforeStart, "n", OpenError},
    {"SETUP.SIM", "Setup", When::kAtTheMenu, "S{Enter}{Enter}n", OpenError},
    {"MDRV.SIM", "Setup", When::kAtTheMenu, "S{Enter}{Enter}{Enter}n", OpenError},
    {"UPDATE.JNL", "Update", When::kAtTheMenu, "U{Enter}{Enter}", JournalDamaged},
    {"UPDATE.JNL", "Purge", When::kAtTheMenu, "P{Enter}{Enter}Y", NothingToSay},
    {"REPORT.TXT", "List to a file", When::kAtTheMenu, "LFREPORT{Enter}TXT{Enter}O{Enter}n",
     ReportOpenError, true},
    {"PRINTER.PRN", "List to the printer", When::kAtTheMenu, "LP{Enter}n", PrinterNotReady},
};

// Every row the run showed at a wait, and at its end.
std::vector<std::string> RowsShown(const ProgramRun& run) {
  std::vector<std::string> rows;
  for (int i = 0; i <= run.waits(); ++i) {
    const Screen shown = i < run.waits() ? run.Shown(i) : run.screen();
    for (int row = 0; row < 25; ++row) rows.push_back(shown.TextAt(row, 0));
  }
  return rows;
}

// The printer setting for the run: the fallback file, PRINTER.PRN.
class FallbackPrinter {
 public:
  FallbackPrinter() {
    if (const char* value = std::getenv(Printer::kEnvironmentVariable)) saved_ = value;
    setenv(Printer::kEnvironmentVariable, Printer::kFallbackFile, 1);
  }
  ~FallbackPrinter() {
    if (saved_) {
      setenv(Printer::kEnvironmentVariable, saved_->c_str(), 1);
    } else {
      unsetenv(Printer::kEnvironmentVariable);
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(OwnFiles, AnythingButAFileUnderAnOwnNameIsItsFailureAndStaysAsItWas) {
  for (const Case& c : kCases) {
    for (Kind kind : {Kind::kFifo, Kind::kDanglingLink, Kind::kLinkLoop, Kind::kDirectory}) {
      SCOPED_TRACE(std::string(c.file) + " as " + KindName(kind) + ", met by " + c.command);
      DataDir dir;
      dir.SupplyTables();
      std::filesystem::create_directory(dir.path() / "logs");
      testing::WriteSettings(dir.path(), "N", LogProgram::kTelemate, dir.path().string() + "/logs");
      testing::WriteTransferTable(
          testing::TelemateTransfers(testing::TelemateLog(3, 6, Date::FromYmd(1991, 2, 1))));
      dir.Write("logs/TM.USE", testing::TelemateLog(4, 6, Date::FromYmd(1991, 6, 1)));
      const FallbackPrinter printer;
      ProgramRun run;
      if (c.when == When::kBeforeStart) {
        Plant(dir.path(), c.file, kind);
      } else {
        run.Then([&] { Plant(dir.path(), c.file, kind); });
      }
      {
        Watchdog watchdog;
        run.Keys(c.keys).Keys("{Esc}{Esc}{Esc}E");
        run.Run();
      }
      const std::vector<std::string> rows = RowsShown(run);
      const std::string expected = c.expected(c.file, kind);
      if (expected.empty()) {
        EXPECT_EQ(run.platform().failures().last().info, "");
        for (const std::string& row : rows) EXPECT_EQ(row.find("ERROR"), std::string::npos) << row;
      }
      // Each part of the expected text ("A | B": a message box's two lines) is shown.
      for (size_t from = 0; from < expected.size();) {
        const size_t bar = expected.find(" | ", from);
        const std::string part = expected.substr(from, bar - from);
        from = bar == std::string::npos ? expected.size() : bar + 3;
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
          return row.find(part) != std::string::npos;
        })) << part << "\n" << run.screen().Dump();
      }
      if (c.replaces_links && kind != Kind::kFifo && kind != Kind::kDirectory) {
        EXPECT_EQ(std::filesystem::symlink_status(dir.path() / c.file).type(),
                  std::filesystem::file_type::regular);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "unmounted"));
        if (kind == Kind::kLinkLoop) {
          EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / (std::string(c.file) + ".LNK")));
        }
      } else {
        EXPECT_TRUE(StillThere(dir.path(), c.file, kind)) << "something was made in its place";
      }
      run.platform().store().CloseAll();
    }
  }
}

}  // namespace
}  // namespace tallimar
