/*
 * Checks how a typed report name becomes a file in one directory and how console output is then
 * copied into it. A report goes through Create, On, console lines, Off and Close, and the tests
 * read the file back between steps to see what has reached the disk. Failures go through a
 * dispatcher to recording handlers, whose answer decides whether a creation is tried again. The
 * last test provokes a failing write in a child process, since that failure ends the program.
 */
#include "output/report_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "base/failure.h"
#include "console/text_screen.h"
#include "support/failures.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using testing::ReadFile;
using testing::RecordingHandlers;
using testing::TempDir;
using testing::WriteFile;

namespace fs = std::filesystem;

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

constexpr RecordingHandlers::Handler kOpen = RecordingHandlers::Handler::kOpen;
constexpr RecordingHandlers::Handler kFatal = RecordingHandlers::Handler::kFatal;

// Open failures are declined unless a test says otherwise; a printer failure must not happen.
class ReportFileTest : public ::testing::Test {
 protected:
  ReportFileTest() { failures_.SetHandlers(&handlers_); }
  ReportFile MakeReport() { return ReportFile(failures_, dir_.path().string()); }
  TempDir dir_;
  Screen screen_;
  FailureDispatch failures_;
  RecordingHandlers handlers_{{kOpen, kFatal}};
};

TEST(ReportFileDiskName, NamesStayInTheReportDirectory) {
  // The name is a std::string because it may hold a zero byte: built with length 7, "X.TXT\0/"
  // keeps the slash after the zero, where a plain literal would end at "X.TXT".
  struct Case {
    std::string name;
    const char* disk;  // nullptr: refused
  } cases[] = {
      {"REPORT.LST", "REPORT.LST"},
      {"REPORT.", "REPORT"},  // blank extension: a file without extension
      {" REPORT.TXT", " REPORT.TXT"},
      {"R\x8E(1)_-.TXT", "R\xC3\x84(1)_-.TXT"},  // code page 437 becomes UTF-8 on disk
      {".PROFILE", ".PROFILE"},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"...", nullptr},  // without its final dot it would be the parent directory
      {"../X.TXT", nullptr},
      {"/etc/passwd", nullptr},
      {"SUB/X.TXT", nullptr},
      {"..\\X.TXT", nullptr},
      {"C:\\X.TXT", nullptr},
      {std::string("X.TXT\0/", 7), nullptr},
      {std::string("A\0.TXT", 6), nullptr},
  };
  for (const auto& c : cases) {
    const auto disk = ReportFileDiskName(c.name);
    if (c.disk == nullptr) {
      // gtest evaluates the streamed message only when the check fails, which is just when disk
      // holds a value to print.
      EXPECT_FALSE(disk.has_value()) << "'" << c.name << "' gives '" << *disk << "'";
    } else {
      ASSERT_TRUE(disk.has_value()) << "'" << c.name << "' refused";
      EXPECT_EQ(*disk, c.disk);
    }
  }
}

TEST_F(ReportFileTest, RefusedNamesAreReportedAsOpenFailuresAndCreateNothing) {
  WriteFile(dir_ / "KEEP.TXT", "kept");
  for (const std::string name : {"", ".", "..", "...", "../ESCAPE.TXT", "SUB\\X.TXT", "/tmp/X"}) {
    handlers_.seen.clear();
    ReportFile report = MakeReport();
    EXPECT_FALSE(report.Create(name)) << name;
    EXPECT_FALSE(report.is_open());
    EXPECT_EQ(handlers_.Count(kOpen), 1) << name;
    EXPECT_EQ(failures_.last().model, "SET ALTERNATE");
    EXPECT_EQ(failures_.last().info, "open error");
    EXPECT_EQ(failures_.last().args, std::vector<std::string>{name});
    EXPECT_EQ(failures_.dos_error(), 5);
  }
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"KEEP.TXT"});
  // The listing above cannot show a file that "../ESCAPE.TXT" put one level up, so the parent is
  // checked as well.
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "ESCAPE.TXT"));
}

// Names the caller refuses (the program's own files) are refused the same way, case aside, and
// the file of that name is left as it was.
TEST_F(ReportFileTest, NamesTheCallerRefusesAreReportedAsOpenFailuresAndLeftAlone) {
  WriteFile(dir_ / "fldwn.sid", "the transfers");
  // The file on disk is in lower case and the refused list in upper case. "Setup.Sim" has no file
  // at all, so its refusal comes from the list and not from an existing entry.
  for (const std::string name : {"FLDWN.SID", "fldwn.sid", "Setup.Sim"}) {
    handlers_.seen.clear();
    ReportFile report = MakeReport();
    report.RefuseNames({"FLDWN.SID", "SETUP.SIM"});
    EXPECT_FALSE(report.Create(name)) << name;
    EXPECT_FALSE(report.is_open());
    EXPECT_EQ(handlers_.Count(kOpen), 1) << name;
    EXPECT_EQ(failures_.dos_error(), 5);
  }
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"fldwn.sid"});
  EXPECT_EQ(ReadFile(dir_ / "fldwn.sid"), "the transfers");
  ReportFile other = MakeReport();
  other.RefuseNames({"FLDWN.SID"});
  EXPECT_TRUE(other.Create("FLDWN.LST"));
}

TEST_F(ReportFileTest, HoldsTheConsoleStreamWhileOnAndEndsWithOneEndOfFileByte) {
  ReportFile report = MakeReport();
  screen_.ConsoleLine("before");
  ASSERT_TRUE(report.Create("REPORT."));
  EXPECT_EQ(report.disk_name(), "REPORT");
  EXPECT_EQ(ReadFile(dir_ / "REPORT"), "");  // exists from the creation on
  report.On(screen_);
  screen_.ConsoleLine("PAGE 1");
  screen_.Write(3, 3, "positioned text never reaches the file");
  screen_.ConsoleLine("\f");
  EXPECT_EQ(ReadFile(dir_ / "REPORT"), "");  // buffered
  report.Off();
  // The line break goes before each line, so the file starts with one and has none after the form
  // feed. Off writes out the buffer but adds no end-of-file byte.
  EXPECT_EQ(ReadFile(dir_ / "REPORT"), "\r\nPAGE 1\r\n\f");
  screen_.ConsoleLine("while off");
  report.On(screen_);
  // Unlike the file name, the text is not converted to UTF-8: both code page bytes and the
  // trailing blank arrive as given.
  screen_.ConsoleLine("\x8E\xB0 ");
  report.Close();
  EXPECT_FALSE(report.is_open());
  EXPECT_EQ(ReadFile(dir_ / "REPORT"), "\r\nPAGE 1\r\n\f\r\n\x8E\xB0 \x1A");
  report.Close();  // a second close changes nothing
  screen_.ConsoleLine("after");
  EXPECT_EQ(ReadFile(dir_ / "REPORT"), "\r\nPAGE 1\r\n\f\r\n\x8E\xB0 \x1A");
}

TEST_F(ReportFileTest, LargeOutputIsWrittenWhole) {
  ReportFile report = MakeReport();
  ASSERT_TRUE(report.Create("BIG.LST"));
  report.On(screen_);
  std::string stream;
  for (int i = 0; stream.size() < 3 * ReportFile::kBufferSize; ++i) {
    const std::string line = "line " + std::to_string(i);
    screen_.ConsoleLine(line);
    stream += "\r\n" + line;
  }
  // At least three buffers' worth has been sent. Two must be on disk before Close, which shows
  // that the report writes as it goes and does not hold the whole text in memory.
  EXPECT_GE(ReadFile(dir_ / "BIG.LST").size(), 2 * ReportFile::kBufferSize);
  report.Close();
  EXPECT_EQ(ReadFile(dir_ / "BIG.LST"), stream + "\x1A");
}

TEST_F(ReportFileTest, ReplacesTheEntryOfThatNameInAnyLetterCase) {
  WriteFile(dir_ / "report.lst", "old report");
  WriteFile(dir_ / "OTHER.LST", "other");
  {
    ReportFile report = MakeReport();
    ASSERT_TRUE(report.Create("REPORT.LST"));
    EXPECT_EQ(report.disk_name(), "report.lst");
    report.On(screen_);
    screen_.ConsoleLine("new");
    report.Close();
  }
  EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"OTHER.LST", "report.lst"}));
  EXPECT_EQ(ReadFile(dir_ / "report.lst"), "\r\nnew\x1A");
  EXPECT_EQ(ReadFile(dir_ / "OTHER.LST"), "other");

  // With two spellings present, the exact one is replaced and the other left alone.
  WriteFile(dir_ / "REPORT.LST", "upper");
  ReportFile report = MakeReport();
  ASSERT_TRUE(report.Create("REPORT.LST"));
  report.Close();
  // A report created and closed without On holds just the end-of-file byte.
  EXPECT_EQ(ReadFile(dir_ / "REPORT.LST"), "\x1A");
  EXPECT_EQ(ReadFile(dir_ / "report.lst"), "\r\nnew\x1A");
}

TEST_F(ReportFileTest, ALinkOfThatNameIsReplacedNotFollowed) {
  TempDir elsewhere;
  WriteFile(elsewhere / "target", "outside");
  fs::create_symlink(elsewhere / "target", dir_ / "LINK.TXT");
  fs::create_hard_link(elsewhere / "target", dir_ / "HARD.TXT");
  ReportFile report = MakeReport();
  // The typed name also differs in case from the link, so the lookup must find LINK.TXT and
  // replace the link itself. For the hard link below, truncating in place would empty the target,
  // since both names share one file.
  ASSERT_TRUE(report.Create("link.txt"));
  report.On(screen_);
  screen_.ConsoleLine("report");
  report.Close();
  ASSERT_TRUE(report.Create("HARD.TXT"));
  report.Close();
  EXPECT_EQ(ReadFile(elsewhere / "target"), "outside");
  EXPECT_FALSE(fs::is_symlink(dir_ / "LINK.TXT"));
  EXPECT_EQ(ReadFile(dir_ / "LINK.TXT"), "\r\nreport\x1A");
  EXPECT_EQ(ReadFile(dir_ / "HARD.TXT"), "\x1A");
}

TEST_F(ReportFileTest, CreationFailureIsRetriedWhileTheHandlerAsks) {
  // A directory of that name (in another letter case) cannot be replaced by a report.
  fs::create_directory(dir_ / "out.lst");
  handlers_.on_open = [&](const Failure& f) {
    EXPECT_EQ(f.model, "SET ALTERNATE");
    EXPECT_EQ(f.args, std::vector<std::string>{"OUT.LST"});
    EXPECT_EQ(f.dos_error, 5);
    EXPECT_EQ(f.proc, "PRTLST");
    // The count includes the failure being handled. The first call returns true with the directory
    // still there, so the retry fails; the second removes it, and the third attempt succeeds with
    // the count at 2.
    if (handlers_.Count(kOpen) == 2) fs::remove(dir_ / "out.lst");  // the user makes room
    return true;
  };
  ProcScope scope(failures_, "PRTLST");
  ReportFile report = MakeReport();
  ASSERT_TRUE(report.Create("OUT.LST"));
  EXPECT_EQ(handlers_.Count(kOpen), 2);
  report.Close();
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"OUT.LST"});
  EXPECT_EQ(ReadFile(dir_ / "OUT.LST"), "\x1A");

  // Given up: nothing is created and console output goes to the screen only.
  fs::remove(dir_ / "OUT.LST");
  fs::create_directory(dir_ / "OUT.LST");
  handlers_.seen.clear();
  handlers_.on_open = [](const Failure&) { return false; };
  ReportFile dropped = MakeReport();
  EXPECT_FALSE(dropped.Create("OUT.LST"));
  // Create failed, so On has no file to feed; the console line must not bring one into being.
  dropped.On(screen_);
  screen_.ConsoleLine("screen only");
  dropped.Close();
  EXPECT_EQ(handlers_.Count(kOpen), 1);
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"OUT.LST"});
  EXPECT_TRUE(fs::is_directory(dir_ / "OUT.LST"));
}

TEST_F(ReportFileTest, LeavingByQuitStillClosesTheFileProperly) {
  try {
    ReportFile report = MakeReport();
    ASSERT_TRUE(report.Create("QUIT.LST"));
    report.On(screen_);
    screen_.ConsoleLine("written");
    // Unwinding destroys the report before the handler runs, so its destructor has to write the
    // buffered line and the end byte and let go of screen_, which lives on.
    throw ProgramQuit(1);
  } catch (const ProgramQuit&) {
  }
  screen_.ConsoleLine("the tee is gone");
  EXPECT_EQ(ReadFile(dir_ / "QUIT.LST"), "\r\nwritten\x1A");
}

// Writes far more than a file size limit lets through (writes then fail as on a full disk) and
// tells whether the failure ended the program the expected way, leaving the bytes written.
bool FillTheDisk(Screen& screen, const RecordingHandlers& handlers, ReportFile& report,
                 const fs::path& file) {
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the
  // report can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{100000, 100000};
  // The limit holds for the whole process, and a lowered hard limit cannot be raised again without
  // privilege, so this belongs in the death test's child.
  setrlimit(RLIMIT_FSIZE, &limit);
  bool quit = false;
  try {
    report.Create("FULL.LST");
    report.On(screen);
    // Each line takes 23 bytes with its line break, 460000 in all, more than four times the limit.
    for (int i = 0; i < 20000; ++i) screen.ConsoleLine("a line of the listing");
    report.Close();
  } catch (const ProgramQuit&) {
    quit = true;
  }
  const std::vector<Failure> fatal = handlers.Reached(kFatal);
  // The size must equal the limit exactly: whatever fitted is kept, and the failure neither
  // removes nor shortens the file.
  return quit && fatal.size() == 1 && fatal[0].info == "write error FULL.LST (31)" &&
         fatal[0].model == "SET ALTERNATE" && fs::file_size(file) == 100000;
}

TEST_F(ReportFileTest, WriteFailureEndsTheProgramAndKeepsWhatWasWritten) {
  // In this style the child runs the test again from its start in a new process, so it makes its
  // own fixture and directory.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ReportFile report = MakeReport();
  // The child ends without running destructors, so it removes its own directory first.
  auto fill_and_clean_up = [&] {
    const bool held = FillTheDisk(screen_, handlers_, report, dir_ / "FULL.LST");
    std::error_code ec;
    fs::remove_all(dir_.path(), ec);
    return held;
  };
  // The parent sees just the exit code, so an expectation that did not hold in the child arrives
  // as 1.
  EXPECT_EXIT(std::_Exit(fill_and_clean_up() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tallimar
