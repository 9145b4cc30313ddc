// The failure handlers reached through the program's own paths: start-up, the main menu and the
// commands, on a headless platform in a data directory made for each case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "output/printer.h"
#include "robustness/row_zero.h"
#include "support/source_files.h"
#include "support/data_dir.h"
#include "support/program_run.h"
#include "support/screen_expect.h"
#include "support/transfer_table.h"

namespace tallimar {
namespace {

using testing::DataDir;
using testing::ParseRowZero;
using testing::ProgramRun;
using testing::SourceLine;
using testing::TextAt;
using testing::WriteSettings;
using testing::WriteTransferTable;

constexpr size_t kAlarmTones = 20;

// Transfers on three boards, in record order; record 1 comes first in key order.
std::vector<Transfer> SomeTransfers(int count) {
  const char* boards[] = {"AARDVARK BBS", "MIDNIGHT EXPRESS", "THE BOARD ROOM"};
  std::vector<Transfer> out;
  for (int i = 0; i < count; ++i) {
    char file[16];
    std::snprintf(file, sizeof file, "F%05d.ZIP", i + 1);
    out.push_back({boards[i % 3], file, i % 2 ? "U" : "D",
                   Date::FromYmd(1991, 1 + i % 12, 1 + i % 28), "21:05:00"});
  }
  return out;
}

// The row-0 message of the last screen, checked to name `proc` and a line of `source` that
// holds `call`: LINE is the line of the program's call, not one inside the platform.
void ExpectMessage(const ProgramRun& run, const std::string& proc, const std::string& source,
                   const std::string& call, const std::string& text, bool retry) {
  const auto message = ParseRowZero(run.Row(0));
  ASSERT_TRUE(message) << run.screen().Dump();
  EXPECT_EQ(message->proc, proc);
  EXPECT_EQ(message->text, text);
  EXPECT_NE(SourceLine(source, message->line).find(call), std::string::npos)
      << "line " << message->line << " of " << source << ": " << SourceLine(source, message->line);
  if (retry) {
    EXPECT_TRUE(TextAt(run.screen(), 0, 65, "Retry? (Y/N)"));
  } else {
    EXPECT_EQ(run.Row(0).find("Retry"), std::string::npos);
  }
}

bool MainMenuShown(const ProgramRun& run) {
  return run.Row(10).find("  Update   ") != std::string::npos &&
         run.Row(15).find("  Exit     ") != std::string::npos;
}

TEST(FailurePaths, MissingTemplateWhenTheTableMustBeCreatedIsRetriedOnceTheFileIsBack) {
  DataDir dir;
  dir.Supply("BBUPDTE.DBF");
  WriteSettings(dir.path(), "N", LogProgram::kTelemate);
  ProgramRun run;
  std::string shown;
  const auto unchanged = [&](const char* after) {
    return [&, after] {
      EXPECT_EQ(run.Row(0), shown) << after;
      EXPECT_EQ(run.tones().tones().size(), kAlarmTones) << after;
      EXPECT_FALSE(dir.Exists("FLDWN.SID")) << after;
    };
  };
  run.Then([&] {
       shown = run.Row(0);
       ExpectMessage(run, "TALLIMAR", testing::kTransferStoreSource, "Use(kTemplateFile)",
                     "open error FLDWN.DBF (2)", true);
     })
      .Keys("x")
      .Then(unchanged("x"))
      .Keys("{Enter}")
      .Then(unchanged("Enter"))
      .Keys("{F1}")
      .Then(unchanged("F1"))
      .Then([&] { dir.Supply("FLDWN.DBF"); })
      .Keys("y")
      .Then([&] {
        // On as if nothing had happened: the table and its index made, the main menu shown.
        EXPECT_TRUE(MainMenuShown(run)) << run.screen().Dump();
        EXPECT_TRUE(dir.Exists("FLDWN.SID"));
        EXPECT_TRUE(dir.Exists("FLDWN.SIX"));
        EXPECT_EQ(run.tones().tones().size(), kAlarmTones);
      });
  EXPECT_EQ(run.RunAndEnd(), ProgramRun::kScriptEnded);
  EXPECT_EQ(run.steps_left(), 0u);
}

TEST(FailurePaths, DecliningTheRetryEndsTheProgramWithTheMessageKept) {
  DataDir dir;
  dir.Supply("BBUPDTE.DBF");
  WriteSettings(dir.path(), "N", LogProgram::kTelemate);
  ProgramRun run;
  run.Keys("n");
  EXPECT_EQ(run.RunAndEnd(), 1);
  EXPECT_FALSE(run.clear_screen());
  ExpectMessage(run, "TALLIMAR", testing::kTransferStoreSource, "Use(kTemplateFile)",
                "open error FLDWN.DBF (2)", true);
  EXPECT_FALSE(dir.Exists("FLDWN.SID"));
}

// Start-up belongs to the main procedure: its failures name it.
TEST(FailurePaths, ADamagedSettingsFileAtStartIsAnOpenFailureThatCanBeRetried) {
  DataDir dir;
  dir.SupplyTables();
  WriteSettings(dir.path(), "N", LogProgram::kTelemate);
  const std::string settings = dir.Read("SETUP.SIM");
  dir.Write("SETUP.SIM", settings.substr(0, settings.size() / 2));  // cut short
  ProgramRun run;
  run.Then([&] {
       ExpectMessage(run, "TALLIMAR", testing::kStartupSource,
                     "RestoreSettings(vars, p.files(), kSetupFile)", "open error SETUP.SIM (13)",
                     true);
       dir.Write("SETUP.SIM", settings);
     })
      .Keys("y")
      .Then([&] { EXPECT_TRUE(MainMenuShown(run)) << run.screen().Dump(); });
  EXPECT_EQ(run.RunAndEnd(), ProgramRun::kScriptEnded);
  EXPECT_EQ(run.steps_left(), 0u);
}

TEST(FailurePaths, SettingsWithoutZtmAreReportedAtTheFirstUseOfZtm) {
  DataDir dir;
  dir.SupplyTables();
  WriteSettings(dir.path(), "N", LogProgram::kTelemate);
  dir.Write("SETUP.SIM", FormatSettingsFile({{"ZCLR", "N"}, {"ZQ", false}, {"ZTX", false}}));
  ProgramRun run;
  run.Keys("Y");  // any key ends the program, Y too
  EXPECT_EQ(run.RunAndEnd(), 1);
  EXPECT_FALSE(run.clear_screen());
  // The main menu's Update message is the first use.
  ExpectMessage(run, "TALLIMAR", testing::kCommandLoopSource, "GetLogical(\"ZTM\")",
                "undefined identifier ZTM", false);
  EXPECT_EQ(run.tones().tones().size(), kAlarmTones);
}

// Failures that reach no handler are reported by the platform in its own words on row 0, and
// the program ends after any key with the report kept.
TEST(FailurePaths, FailuresThatReachNoHandlerAreReportedByThePlatform) {
  struct Case {
    const char* text;
    std::function<void(ProgramRun&)> fail;  // runs while the program waits for a key
  };
  const Case cases[] = {
      {"out of memory", [](ProgramRun&) { throw std::bad_alloc(); }},
      // The open error's handler is waiting when the record store refuses an operation.
      {"multiple errors", [](ProgramRun& run) { run.platform().store().GoTop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DataDir dir;
    dir.Supply("BBUPDTE.DBF");
    WriteSettings(dir.path(), "N", LogProgram::kTelemate);
    ProgramRun run;
    run.Then([&] {
         ASSERT_NE(run.Row(0).find("open error FLDWN.DBF (2)"), std::string::npos);
         run.tones().Clear();
         c.fail(run);
       })
        .Keys("y");
    EXPECT_EQ(run.RunAndEnd(), 1);
    EXPECT_FALSE(run.clear_screen());
    EXPECT_EQ(run.steps_left(), 0u);  // the report waited for a key
    EXPECT_TRUE(TextAt(run.screen(), 0, 0,
                       std::string(c.text) + std::string(80 - std::strlen(c.text), ' ')));
    EXPECT_TRUE(run.tones().tones().empty());
    EXPECT_FALSE(dir.Exists("FLDWN.SID"));
  }
}

// Gives a record another board name without telling the index.
void ChangeBehindTheIndex(uint32_t recno) {
  FileSystem files("");
  FailureDispatch failures;
  RecordStore store(files, failures);
  store.Use("FLDWN.SID");  // without its index
  store.Goto(recno);
  store.Replace("BBS", "ZEPPELIN BOARD");
}

// The record of SomeTransfers(30) that comes last in key order: THE BOARD ROOM, latest date.
constexpr uint32_t kLastInKeyOrder = 24;

// A damaged index is met where the program first reads it; the table is left as it was.
TEST(FailurePaths, ADamagedIndexEndsTheProgramWithIndexFileCorrupted) {
  struct Case {
    const char* what;
    std::function<void(DataDir&)> damage;
    const char* keys;
    const char* proc;
    const char* source;
    const char* call;
  };
  const Case cases[] = {
      {"a record changed behind the index's back, met while the browse paints its page",
       [](DataDir&) { ChangeBehindTheIndex(5); }, "LS", "RPTPAINT", testing::kBrowseSource,
       "store_."},
      {"the same, met by the browse's own move to the last transfer",
       [](DataDir&) { ChangeBehindTheIndex(kLastInKeyOrder); }, "LS{End}", "BBPRNT1",
       testing::kBrowseSource, "store_.GoBottom()"},
      {"an index file that is no index, met when the list opens it",
       [](DataDir& dir) { dir.Write("FLDWN.SIX", std::string(4096, 'x')); }, "L", "PRTLST",
       testing::kTransferStoreSource, "SetIndex(kIndexFile, kTransferKey)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataDir dir;
    dir.SupplyTables();
    WriteSettings(dir.path(), "N", LogProgram::kTelemate);
    WriteTransferTable(SomeTransfers(30));  // more than a page of the browse
    c.damage(dir);
    const std::string table = dir.Read("FLDWN.SID");
    ProgramRun run;
    run.Keys(c.keys).Keys("{Esc}");  // any key ends the program
    EXPECT_EQ(run.RunAndEnd(), 1);
    EXPECT_FALSE(run.clear_screen());
    ExpectMessage(run, c.proc, c.source, c.call, "index file corrupted", false);
    EXPECT_EQ(run.steps_left(), 0u);
    EXPECT_EQ(dir.Read("FLDWN.SID"), table);
  }
}

// Runs `body` in a child process as a user who may read and write the files of the data
// directory but create none there, and who may only read the files named in `read_only` (root
// gives the other files to "nobody" and becomes it). Gives what `body` returned.
std::string AsUserWithoutCreateAccess(const DataDir& dir, const std::vector<std::string>& read_only,
                                      const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const bool root = geteuid() == 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const bool writable = std::find(read_only.begin(), read_only.end(),
                                    e.path().filename().string()) == read_only.end();
    if (root && writable && chown(e.path().c_str(), 65534, 65534) != 0) return "no chown";
    if (!writable) chmod(e.path().c_str(), 0444);
  }
  chmod(dir.path().c_str(), root ? 0755 : 0555);
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    const std::string result = body();
    (void)!write(out[1], result.data(), result.size());
    _exit(0);
  }
  close(out[1]);
  std::string result;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    result.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  waitpid(child, nullptr, 0);
  chmod(dir.path().c_str(), 0700);
  return result;
}

// Row 0 of the last screen of a run over `keys` where no file can be created.
std::string RowZeroWhereFilesCannotBeCreated(const DataDir& dir, const std::string& keys) {
  return AsUserWithoutCreateAccess(dir, {}, [&] {
    ProgramRun run;
    run.Keys(keys);
    run.RunAndEnd();
    return run.Row(0);
  });
}

// A data directory where no file can be created: the index that cannot get its journal file
// beside it is reported as the open failure it is, not as a damaged index, and the table stays
// as it was.
TEST(FailurePaths, AnIndexInADirectoryWhereNothingCanBeCreatedIsAnOpenFailure) {
  struct Case {
    const char* command;
    const char* keys;  // the command, then N at the retry prompt
    const char* proc;
  };
  const Case cases[] = {
      {"Update", "UN", "UPDATE"},
      {"List to a file", "LN", "PRTLST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    DataDir dir;
    dir.SupplyTables();
    WriteSettings(dir.path(), "N", LogProgram::kTelemate, dir.path().string());
    WriteTransferTable(SomeTransfers(3));
    dir.Write("TM.USE",
              "21:00:00 07/04/91  Connect to X\r\n21:00:01 07/04/91  Receive   A.ZIP\r\n");
    const std::string table = dir.Read("FLDWN.SID");
    const std::string row = RowZeroWhereFilesCannotBeCreated(dir, c.keys);
    const auto message = ParseRowZero(row);
    ASSERT_TRUE(message) << row;
    EXPECT_EQ(message->proc, c.proc);
    EXPECT_EQ(message->text, "open error FLDWN.SIX (5)");
    EXPECT_EQ(row.substr(65, 12), "Retry? (Y/N)");
    EXPECT_EQ(dir.Read("FLDWN.SID"), table);
  }
}

// The program ends in the middle of a listing: what was written reaches the printer, and a
// report file keeps it and gets its end-of-file byte.
TEST(FailurePaths, AQuitDuringAListingSendsWhatWasWrittenAndClosesTheReportFile) {
  struct Case {
    const char* what;
    const char* keys;
    const char* output;  // the file that receives the listing
    bool end_of_file;
  };
  const Case cases[] = {
      {"report file", "LFREPORT{Enter}TXT{Enter}", "REPORT.TXT", true},
      {"printer", "LP", "PRINTER.OUT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataDir dir;
    dir.SupplyTables();
    WriteSettings(dir.path(), "N", LogProgram::kTelemate);
    WriteTransferTable(SomeTransfers(10));
    ChangeBehindTheIndex(5);  // the sixth transfer in key order
    setenv(Printer::kEnvironmentVariable, (dir.path() / "PRINTER.OUT").c_str(), 1);
    ProgramRun run;
    run.Keys(c.keys).Keys("{Esc}");
    const int status = run.RunAndEnd();
    unsetenv(Printer::kEnvironmentVariable);
    EXPECT_EQ(status, 1);
    ExpectMessage(run, "PRTLST", testing::kListSource, "store_.Skip(1)",
                  "index file corrupted", false);
    const std::string output = dir.Read(c.output);
    EXPECT_TRUE(output.starts_with("\r\nPAGE 1\r\n")) << output;
    EXPECT_NE(output.find("F00001.ZIP"), std::string::npos);
    EXPECT_EQ(output.find("F00005.ZIP"), std::string::npos);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\x1A'), c.end_of_file ? 1 : 0);
    if (c.end_of_file) {
      EXPECT_TRUE(output.ends_with("\x1A"));
    }
  }
}

// A second program holds the transfer table. Its open is dropped by the open handler's shortcut,
// without an alarm; the command says in a message box that the table is in use, and the menu
// comes back.
TEST(FailurePaths, ATableHeldByAnotherProgramIsToldInUseAndTheCommandDoesNothing) {
  DataDir dir;
  dir.SupplyTables();
  WriteSettings(dir.path(), "N", LogProgram::kTelemate);
  WriteTransferTable(SomeTransfers(3));
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(release[1]);
    FileSystem files("");
    FailureDispatch failures;
    RecordStore store(files, failures);
    const bool opened = store.Use("FLDWN.SID");
    const char answer = opened ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    char byte;
    while (read(release[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');

  ProgramRun run;
  run.Keys("L")
      .Then([&] {
        // The notice instead of the destination menu, with no message and no alarm before it.
        EXPECT_NE(run.Row(13).find(" ERROR FILE FLDWN.SID "), std::string::npos)
            << run.screen().Dump();
        EXPECT_NE(run.Row(14).find(" IN USE BY ANOTHER PROGRAM "), std::string::npos);
        EXPECT_EQ(run.Row(9).find(" Send to:"), std::string::npos);
        EXPECT_EQ(run.Row(0).find("Proc"), std::string::npos);
        EXPECT_EQ(run.tones().tones().size(), 3u);  // the notice's three tones, no alarm
        EXPECT_TRUE(run.platform().failures().net_error());
        EXPECT_EQ(run.platform().failures().dos_error(), 5);
      })
      .Keys("x")
      .Then([&] { EXPECT_TRUE(MainMenuShown(run)) << run.screen().Dump(); })
      .Keys("{Esc}");
  EXPECT_EQ(run.RunAndEnd(), 0);
  EXPECT_EQ(run.steps_left(), 0u);
  close(release[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A transfer table that may not be written is dropped by the same shortcut; List says so and
// lists nothing, instead of an empty report.
TEST(FailurePaths, ATableThatMayNotBeWrittenIsToldAndNotListed) {
  DataDir dir;
  dir.SupplyTables();
  WriteSettings(dir.path(), "N", LogProgram::kTelemate);
  WriteTransferTable(SomeTransfers(3));
  const std::string shown = AsUserWithoutCreateAccess(dir, {"FLDWN.SID"}, [] {
    ProgramRun run;
    std::string notice;
    run.Keys("L")
        .Then([&] { notice = run.Row(13) + "|" + run.Row(14) + "|" + run.Row(0); })
        .Keys("x")
        .Then([&] { notice += MainMenuShown(run) ? "|menu" : "|no menu"; })
        .Keys("{Esc}");
    return notice + "|status " + std::to_string(run.RunAndEnd());
  });
  EXPECT_NE(shown.find(" ERROR FILE FLDWN.SID "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" ACCESS DENIED "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Proc"), std::string::npos) << shown;
  EXPECT_NE(shown.find("|menu|status 0"), std::string::npos) << shown;
}

// Reads a FIFO on a thread of its own from the moment Open() makes it ready, until the last
// writer closes it.
class FifoReader {
 public:
  explicit FifoReader(std::string path) : path_(std::move(path)) {}
  ~FifoReader() { Finish(); }

  // After this a writer's open succeeds.
  void Open() {
    fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    // A writer of our own keeps the reads from ending before the program has opened its end.
    keep_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    thread_ = std::thread([this] {
      char buf[8192];
      while (true) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        const int keep = keep_.exchange(-1);
        if (keep >= 0) close(keep);
        bytes_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  // Waits for the end of the stream; the bytes read.
  const std::string& Finish() {
    // A program that never opened its end: end the reads here.
    const int keep = keep_.exchange(-1);
    if (keep >= 0) close(keep);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return bytes_;
  }
  bool opened() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<int> keep_ = -1;
  std::thread thread_;
  std::string bytes_;
};

// Console output of the whole run, as the printer should have received it.
struct ConsoleCopy : ConsoleTee {
  void ConsoleBytes(std::string_view bytes, SourceLocation) override { this->bytes += bytes; }
  std::string bytes;
};

TEST(FailurePaths, APrinterNotReadyThenReadyGetsTheWholeListing) {
  DataDir dir;
  dir.SupplyTables();
  WriteSettings(dir.path(), "N", LogProgram::kTelemate);
  const auto transfers = SomeTransfers(1500);  // more than one buffer of printer output
  WriteTransferTable(transfers);
  const std::string fifo = (dir.path() / "LPT1").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv(Printer::kEnvironmentVariable, fifo.c_str(), 1);
  FifoReader printer(fifo);
  ConsoleCopy console;
  ProgramRun run;
  run.platform().screen().AddTee(&console);
  run.Keys("LP")
      .Then([&] {
        ExpectMessage(run, "PRTLST", testing::kPagedListingSource, "printer.On(",
                      "printer not ready", true);
        EXPECT_TRUE(console.bytes.empty());
        printer.Open();  // the printer is switched on
      })
      .Keys("y")
      .Then([&] {
        // The listing ran to its end and the completion message waits for Enter.
        EXPECT_TRUE(TextAt(run.screen(), 24, 12, " Report is conplete....")) << run.Row(24);
        EXPECT_EQ(run.tones().tones().size(), kAlarmTones + 2);
      })
      .Keys("{Enter}{Esc}");
  const int status = run.RunAndEnd();
  unsetenv(Printer::kEnvironmentVariable);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(printer.opened());
  const std::string& printed = printer.Finish();
  EXPECT_EQ(printed.size(), console.bytes.size());
  EXPECT_TRUE(printed == console.bytes);
  EXPECT_TRUE(printed.starts_with("\r\nPAGE 1\r\n"));
  EXPECT_TRUE(printed.ends_with("\r\n\f"));
  EXPECT_NE(printed.find("F01500.ZIP"), std::string::npos);
}

// A full disk during Update. The program runs in a child process on a small file system of its
// own (a tmpfs in a mount namespace of its own), which a console tee fills after some transfers
// have been echoed; the child leaves what it saw in files for the test to check.
namespace disk_full {

namespace fs = std::filesystem;

constexpr int kCannotMount = 77;
constexpr int kTransfers = 400;
constexpr int kFillAfter = 100;  // echoed transfers before the disk is full

std::string Time(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "21:%02d:%02d", i / 60 % 60, i % 60);
  return text;
}

std::string File(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "F%05d.ZIP", i);
  return text;
}

std::string TelemateLog() {
  std::string log = "21:00:00 07/04/91  Connect to DISK FULL BOARD\r\n";
  for (int i = 1; i <= kTransfers; ++i) {
    log += Time(i) + " 07/04/91  Receive   " + File(i) + "\r\n";
  }
  return log;
}

// The transfers of TelemateLog() as the table stores them.
std::vector<Transfer> Expected() {
  std::vector<Transfer> out;
  for (int i = 1; i <= kTransfers; ++i) {
    out.push_back(
        testing::AsStored({"DISK FULL BOARD", File(i), "D", Date::FromYmd(1991, 7, 4), Time(i)}));
  }
  return out;
}

// Takes the file names of the echo lines; after `fill_after` of them, fills the disk.
struct EchoWatch : ConsoleTee {
  void ConsoleBytes(std::string_view bytes, SourceLocation) override {
    const size_t at = bytes.find("Downloaded ");
    if (at == std::string_view::npos) return;
    std::string file(bytes.substr(at + 11));
    while (!file.empty() && file.back() == ' ') file.pop_back();
    echoed.push_back(file);
    if (static_cast<int>(echoed.size()) == fill_after) Fill();
  }
  // Writes FILLER until the file system takes no byte more.
  static void Fill() {
    const int fd = open("FILLER", O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "f", 1) > 0) {
    }
    close(fd);
  }
  int fill_after = -1;
  std::vector<std::string> echoed;
};

void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file);
  for (const auto& line : lines) out << line << "\n";
}

// Why the small disk cannot be made: the step that failed and the system's reason, for the
// test's skip message.
int CannotMount(const fs::path& base, const std::string& step) {
  WriteLines(base / "cannot_mount.txt", {step + ": " + std::strerror(errno)});
  return kCannotMount;
}

bool WriteProcFile(const char* file, const std::string& text) {
  const int fd = open(file, O_WRONLY);
  if (fd < 0) return false;
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return whole;
}

// A mount namespace of the child's own: as root directly; for another user inside a user
// namespace of its own, where the user's ids stand for themselves (so the files the child makes
// belong to the user as usual) and a tmpfs may be mounted.
int OwnMountNamespace(const fs::path& base) {
  if (unshare(CLONE_NEWNS) == 0) return 0;
  const std::string plain_refused = std::strerror(errno);
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return CannotMount(base, "a mount namespace (" + plain_refused +
                                 "), or one in a user namespace of its own");
  }
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    return CannotMount(base, "mapping the user's ids in a user namespace");
  }
  return 0;
}

// The child: both runs of the program on the small disk. Returns its exit status.
int Child(const fs::path& base, bool free_before_key) {
  const fs::path disk = base / "disk";
  if (const int status = OwnMountNamespace(base); status != 0) return status;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return CannotMount(base, "making the mounts private");
  }
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16m") != 0) {
    return CannotMount(base, "mounting a 16 MB tmpfs");
  }
  fs::current_path(disk);
  for (const char* table : {"FLDWN.DBF", "BBUPDTE.DBF"}) {
    fs::copy_file(testing::SuppliedPath(table), disk / table);
  }
  WriteSettings(disk, "N", LogProgram::kTelemate, (base / "logs").string());

  // The first run: Update until the disk is full, the failure's message, a key.
  EchoWatch first;
  first.fill_after = kFillAfter;
  {
    ProgramRun run;
    run.platform().screen().AddTee(&first);
    run.Keys("U")
        .Then([&] {
          WriteLines(base / "row0.txt", {run.Row(0)});
          if (free_before_key) fs::remove(disk / "FILLER");
        })
        .Keys("{Enter}");
    WriteLines(base / "status1.txt", {std::to_string(run.RunAndEnd())});
  }
  fs::remove(disk / "FILLER");
  WriteLines(base / "echoed1.txt", first.echoed);
  fs::copy_file(disk / "FLDWN.SID", base / "quit.sid");

  // The second run, with room again: Update to its end, then Exit.
  EchoWatch second;
  {
    ProgramRun run;
    run.platform().screen().AddTee(&second);
    run.Keys("U{Enter}{Esc}");
    WriteLines(base / "status2.txt", {std::to_string(run.RunAndEnd())});
  }
  WriteLines(base / "echoed2.txt", second.echoed);
  fs::copy_file(disk / "FLDWN.SID", base / "final.sid");
  // The index must list every record.
  FileSystem files("");
  FailureDispatch failures;
  RecordStore store(files, failures);
  int indexed = 0;
  try {
    store.Use("FLDWN.SID");
    store.SetIndex("FLDWN.SIX");
    for (store.GoTop(); !store.Eof(); store.Skip()) ++indexed;
  } catch (const ProgramQuit&) {
    WriteLines(base / "error.txt", {"index walk: " + failures.last().info});
    return 4;
  }
  WriteLines(base / "indexed.txt", {std::to_string(indexed)});
  return 0;
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

uint32_t Le(const std::string& bytes, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The table file ends right after its last counted record with the end-of-file byte.
::testing::AssertionResult WholeTable(const fs::path& file) {
  const std::string bytes = testing::ReadFile(file);
  if (bytes.size() < 32) return ::testing::AssertionFailure() << "no header";
  const uint32_t count = Le(bytes, 4, 4), header = Le(bytes, 8, 2), length = Le(bytes, 10, 2);
  const uint64_t expected = header + uint64_t{count} * length + 1;
  if (bytes.size() != expected || bytes.back() != '\x1A') {
    return ::testing::AssertionFailure() << file << ": " << bytes.size() << " bytes for " << count
                                         << " records (" << expected << " expected)";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace disk_full

TEST(FailurePaths, AFullDiskDuringUpdateLosesNoEchoedTransferAndLeavesNoTornRecord) {
  using namespace disk_full;
  const auto expected = Expected();
  for (bool free_before_key : {true, false}) {
    SCOPED_TRACE(free_before_key ? "room freed before the key" : "quit with the disk full");
    DataDir dir;
    fs::create_directories(dir.path() / "disk");
    fs::create_directories(dir.path() / "logs");
    dir.Write("logs/TM.USE", TelemateLog());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 3;
      try {
        status = Child(dir.path(), free_before_key);
      } catch (const std::exception& e) {
        WriteLines(dir.path() / "error.txt", {e.what()});
      }
      _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotMount) {
      const auto reason = ReadLines(dir.path() / "cannot_mount.txt");
      GTEST_SKIP() << "no small file system can be made: "
                   << (reason.empty() ? "no reason given" : reason.front());
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << dir.Read("error.txt");

    // The first run ended on the failure's message.
    EXPECT_EQ(ReadLines(dir.path() / "status1.txt"), std::vector<std::string>{"1"});
    const auto row = ReadLines(dir.path() / "row0.txt");
    ASSERT_EQ(row.size(), 1u);
    const auto message = ParseRowZero(row[0]);
    ASSERT_TRUE(message) << row[0];
    EXPECT_EQ(message->proc, "UPDATE");
    // The write error names the file and the DOS error of a full disk.
    EXPECT_TRUE(message->text == "write error FLDWN.SID (39)" ||
                message->text == "write error FLDWN.SIX (39)")
        << message->text;
    EXPECT_NE(SourceLine(testing::kUpdateSource, message->line).find("store"), std::string::npos);

    // Every echoed transfer is in the table, whole, in order; at most the one whose commit
    // failed follows them, whole too.
    const auto echoed = ReadLines(dir.path() / "echoed1.txt");
    ASSERT_GE(echoed.size(), static_cast<size_t>(kFillAfter));
    ASSERT_LT(echoed.size(), static_cast<size_t>(kTransfers));
    for (size_t i = 0; i < echoed.size(); ++i) {
      EXPECT_EQ(echoed[i], testing::TrimRight(expected[i].FLE));
    }
    EXPECT_TRUE(WholeTable(dir.path() / "quit.sid"));
    size_t deleted = 0;
    const auto kept =
        testing::ReadTransferTable(testing::TableOrder::kRecord, &deleted, dir.File("quit.sid"));
    EXPECT_EQ(deleted, 0u);
    EXPECT_GE(kept.size(), echoed.size());
    EXPECT_LE(kept.size(), echoed.size() + 1);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], expected[i]) << i;

    // Run again with room: the transfers not yet stored follow, each once.
    EXPECT_EQ(ReadLines(dir.path() / "status2.txt"), std::vector<std::string>{"0"});
    const auto rest = ReadLines(dir.path() / "echoed2.txt");
    EXPECT_EQ(rest.size(), expected.size() - kept.size());
    if (!rest.empty()) {
      EXPECT_EQ(rest.front(), testing::TrimRight(expected[kept.size()].FLE));
    }
    EXPECT_TRUE(WholeTable(dir.path() / "final.sid"));
    EXPECT_EQ(
        testing::ReadTransferTable(testing::TableOrder::kRecord, &deleted, dir.File("final.sid")),
        expected);
    EXPECT_EQ(deleted, 0u);
    EXPECT_EQ(ReadLines(dir.path() / "indexed.txt"),
              std::vector<std::string>{std::to_string(kTransfers)});
    EXPECT_FALSE(dir.Exists("logs/TM.USE"));
    EXPECT_TRUE(dir.Exists("logs/TM.OLD"));
  }
}

}  // namespace
}  // namespace tallimar
