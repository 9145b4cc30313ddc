#include "output/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"
#include "console/text_screen.h"
#include "support/failures.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using testing::ReadFile;
using testing::RecordingHandlers;
using testing::TempDir;

namespace fs = std::filesystem;

// Everything a non-blocking reader can take now (until the writer closes or nothing is there).
std::string Drain(int fd) {
  std::string out;
  char buf[8192];
  while (true) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// True while the process `pid` runs (a zombie waiting for its parent counts as ended).
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

constexpr RecordingHandlers::Handler kPrint = RecordingHandlers::Handler::kPrint;

// The _1 of the first printer failure, "" without one.
std::string FirstDetail(const RecordingHandlers& handlers) {
  const Failure f = handlers.Reached(kPrint).at(0);
  return f.args.empty() ? std::string() : f.args.front();
}

// Printer failures are answered by `on_print` (a retry unless a test says otherwise); every other
// class must not happen.
class PrinterTest : public ::testing::Test {
 protected:
  PrinterTest() {
    handlers_.on_print = [](const Failure&) { return true; };
    failures_.SetHandlers(&handlers_);
  }
  TempDir dir_;
  Screen screen_;
  FailureDispatch failures_;
  RecordingHandlers handlers_{{kPrint}};
};

// Numbered console lines of about `bytes` in all, and the byte stream they make.
std::string WriteLines(Screen& screen, size_t bytes) {
  std::string stream;
  for (int i = 0; stream.size() < bytes; ++i) {
    const std::string line = "line " + std::to_string(i) + " of the listing \x8E\xB0";
    screen.ConsoleLine(line);
    stream += "\r\n" + line;
  }
  return stream;
}

TEST_F(PrinterTest, FileSinkTakesConsoleOutputOnlyWhileOnAndAppends) {
  const fs::path out = dir_ / "out.prn";
  Printer printer(failures_, out.string());
  screen_.ConsoleLine("before");
  printer.On(screen_);
  EXPECT_TRUE(printer.on());
  screen_.ConsoleLine("PAGE 1");
  screen_.Write(5, 5, "positioned text never reaches the printer");
  screen_.ConsoleLine("\f");
  // Buffered: nothing is written until a flush.
  EXPECT_EQ(ReadFile(out), "");
  printer.Flush();
  EXPECT_EQ(ReadFile(out), "\r\nPAGE 1\r\n\f");
  screen_.ConsoleLine("x");
  printer.Off();
  screen_.ConsoleLine("after");
  EXPECT_EQ(ReadFile(out), "\r\nPAGE 1\r\n\f\r\nx");
  printer.On(screen_);
  screen_.ConsoleLine("second job");
  printer.Off();
  EXPECT_EQ(ReadFile(out), "\r\nPAGE 1\r\n\f\r\nx\r\nsecond job");
  EXPECT_EQ(handlers_.Count(kPrint), 0);
}

TEST_F(PrinterTest, LargeOutputArrivesWhole) {
  const fs::path out = dir_ / "big.prn";
  Printer printer(failures_, out.string());
  printer.On(screen_);
  const std::string stream = WriteLines(screen_, 3 * Printer::kBufferSize + 17);
  // Full buffers have gone out already; the rest waits for output off.
  EXPECT_GE(ReadFile(out).size(), 2 * Printer::kBufferSize);
  EXPECT_LT(printer.pending(), Printer::kBufferSize);
  printer.Off();
  EXPECT_EQ(ReadFile(out), stream);
}

TEST_F(PrinterTest, CommandSinkGetsTheBytesOnItsStandardInputAndEndsAtOutputOff) {
  const fs::path out = dir_ / "spooled";
  Printer printer(failures_, "|cat > '" + out.string() + "'; echo noise; echo err >&2",
                  Printer::kDefaultBusyTimeoutMs, dir_.path().string());
  printer.On(screen_);
  const std::string stream = WriteLines(screen_, 100000);
  EXPECT_FALSE(fs::exists(out));  // one job, started at output off
  printer.Off();
  EXPECT_EQ(ReadFile(out), stream);
  EXPECT_EQ(handlers_.Count(kPrint), 0);  // error output with exit status 0 is no failure
}

// The _2 of the first printer failure (what a retry does with the job), "" without one.
std::string FirstNote(const RecordingHandlers& handlers) {
  const Failure f = handlers.Reached(kPrint).at(0);
  return f.args.size() > 1 ? f.args[1] : std::string();
}

// A print command is given the listing as one job and its exit status is taken, however long it
// works once it has read the whole job. A command that fails is a printer failure whose text is
// its first error line, or the command and what became of it. Y runs the command again on the
// whole job only when it had not read all of it (having read part, the handler is told that part
// may be printed twice); a command that had read the whole job keeps it, and Y goes on without
// a second run. Each run appends what it prints to "copies", so a second copy shows. The spool
// file leaves nothing behind.
TEST_F(PrinterTest, AFailedJobIsSentAgainOnRetryOnlyWhenTheCommandHadNotReadAllOfIt) {
  struct Case {
    const char* name;
    const char* until_on;  // what the command does until the printer is "on"
    bool fails;
    const char* detail;  // the failure's text; null: one ending in `detail_end`
    const char* detail_end;
    const char* note;  // what the handler is told a retry does
    int runs;
    bool part_before;  // "copies" holds the first 100,000 bytes before the whole job
  };
  const Case cases[] = {
      {"fails before reading", "echo 'lp: Error - No default destination.' >&2; exit 1", true,
       "lp: Error - No default destination.", nullptr, "", 2, false},
      {"reads part and exits 1", "head -c 100000 >> copies; exit 1", true, nullptr,
       ": exit status 1", Printer::kPartNote, 2, true},
      {"reads part and stalls", "head -c 100000 >> copies; sleep 30", true, nullptr,
       ": did not end, stopped", Printer::kPartNote, 2, true},
      {"reads all and exits 1",
       "cat >> copies; printf '\\n  lp: printer jammed\\n' >&2; exit 1", true,
       "lp: printer jammed", nullptr, Printer::kTakenNote, 1, false},
      {"reads all and is ended by a signal", "cat >> copies; kill -9 $$", true, nullptr,
       ": ended by signal 9", Printer::kTakenNote, 1, false},
      // Four times the busy timeout after reading the whole job, and not stopped.
      {"reads all, works on, succeeds", "cat >> copies; sleep 0.8", false, nullptr, nullptr, "",
       1, false},
      {"succeeds", "cat >> copies", false, nullptr, nullptr, "", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Each run leaves a line in "runs"; with the file "on" the command prints into "copies".
    const std::string command = "|cd '" + dir.path().string() + "' && echo run >> runs && " +
                                "if [ -e on ]; then cat >> copies; else " + c.until_on + "; fi";
    handlers_.seen.clear();
    handlers_.on_print = [&](const Failure&) {
      testing::WriteFile(dir / "on", "");  // the printer is switched on; then Y
      return true;
    };
    Printer printer(failures_, command, /*busy_timeout_ms=*/200, dir.path().string());
    printer.On(screen_);
    const std::string stream = WriteLines(screen_, 3 * Printer::kBufferSize + 17);  // 196,625 bytes
    printer.Off();
    const std::string copies = ReadFile(dir / "copies");
    EXPECT_EQ(copies.size(), (c.part_before ? 100000 : 0) + stream.size());
    EXPECT_TRUE(copies == (c.part_before ? stream.substr(0, 100000) : "") + stream);
    std::string runs;
    for (int i = 0; i < c.runs; ++i) runs += "run\n";
    EXPECT_EQ(ReadFile(dir / "runs"), runs);
    if (!c.fails) {
      EXPECT_EQ(handlers_.Count(kPrint), 0);
    } else {
      ASSERT_EQ(handlers_.Count(kPrint), 1);
      const std::string detail = FirstDetail(handlers_);
      if (c.detail != nullptr) {
        EXPECT_EQ(detail, c.detail);
      } else {
        EXPECT_TRUE(detail.starts_with("cd '") && detail.ends_with(c.detail_end)) << detail;
      }
      EXPECT_EQ(FirstNote(handlers_), c.note);
    }
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename());
    std::set<std::string> expected{"copies", "runs"};
    if (c.fails) expected.insert("on");
    EXPECT_EQ(names, expected) << "the spool file stayed";
  }
}

// The watch stops a command that is still at work (the user pressed Esc), with its children: a
// printer failure, "stopped by the user". One that had read the whole job is not run again on Y;
// one that had read nothing gets the whole job on Y.
TEST_F(PrinterTest, TheWatchStopsASlowCommandAndOnlyAJobNotReadWholeIsSentAgain) {
  struct Case {
    const char* name;
    const char* until_on;  // up to "asleep", when the watch stops it
    const char* note;
    int runs;
  };
  const Case cases[] = {
      {"read all", "cat >> copies", Printer::kTakenNote, 1},
      {"read nothing", ":", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string command = "|cd '" + dir.path().string() + "' && echo run >> runs && " +
                                "if [ -e on ]; then cat >> copies; else " + c.until_on +
                                "; sleep 30 & echo $! > sleeper; touch asleep; wait; fi";
    handlers_.seen.clear();
    handlers_.on_print = [&](const Failure&) {
      testing::WriteFile(dir / "on", "");
      return true;
    };
    int watched = 0;
    Printer printer(failures_, command, /*busy_timeout_ms=*/60000, dir.path().string());
    printer.SetWatch([&](int) {
      ++watched;
      return fs::exists(dir / "asleep") && !fs::exists(dir / "on");
    });
    printer.On(screen_);
    const std::string stream = WriteLines(screen_, 100000);
    const auto start = std::chrono::steady_clock::now();
    printer.Off();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_EQ(handlers_.Count(kPrint), 1);
    EXPECT_TRUE(FirstDetail(handlers_).ends_with(": stopped by the user")) << FirstDetail(handlers_);
    EXPECT_EQ(FirstNote(handlers_), c.note);
    EXPECT_EQ(ReadFile(dir / "copies"), stream);
    EXPECT_EQ(ReadFile(dir / "runs"), c.runs == 1 ? "run\n" : "run\nrun\n");
    EXPECT_GT(watched, 0);
    const pid_t sleeper = std::atoi(ReadFile(dir / "sleeper").c_str());
    ASSERT_GT(sleeper, 0);
    EXPECT_FALSE(Running(sleeper)) << "the command's child outlived it";
  }
}

// A watch that throws (the terminal went away) stops the command too, and the exception reaches
// the caller; the job is not run again, neither by Off nor by the destructor.
TEST_F(PrinterTest, AWatchThatThrowsStopsTheCommandAndTheJobIsNotRunAgain) {
  const fs::path runs = dir_ / "runs";
  {
    Printer printer(failures_, "|echo run >> '" + runs.string() + "'; cat >/dev/null; sleep 30",
                    Printer::kDefaultBusyTimeoutMs, dir_.path().string());
    printer.SetWatch([](int running_ms) -> bool {
      if (running_ms >= 100) throw std::runtime_error("the terminal is gone");
      return false;
    });
    printer.On(screen_);
    screen_.ConsoleLine("the listing");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(printer.Off(), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  EXPECT_EQ(handlers_.Count(kPrint), 0);
  EXPECT_EQ(ReadFile(runs), "run\n");
}

// N at a failed job ends the program without running the job again; a command that neither
// reads nor ends is stopped, with its children, after the busy timeout.
TEST_F(PrinterTest, AJobThatNeverEndsIsStoppedAndNIsFinal) {
  const fs::path runs = dir_ / "runs";
  handlers_.on_print = [](const Failure&) -> bool { throw ProgramQuit(1); };
  {
    Printer printer(failures_, "|echo run >> '" + runs.string() + "'; sleep 30 & wait",
                    /*busy_timeout_ms=*/100, dir_.path().string());
    printer.On(screen_);
    screen_.ConsoleLine("the listing");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(printer.Off(), ProgramQuit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }  // the destructor does not run the job a second time
  ASSERT_EQ(handlers_.Count(kPrint), 1);
  EXPECT_TRUE(FirstDetail(handlers_).ends_with(": did not end, stopped")) << FirstDetail(handlers_);
  EXPECT_EQ(ReadFile(runs), "run\n");
}

// A spool file that cannot take the whole listing (a full disk, here a file size limit) is a
// printer failure; answered with N, or given up, the part it holds is never printed. Run in a
// child process of its own, which the limit does not outlast.
TEST_F(PrinterTest, AListingThatDidNotReachTheSpoolFileWholeIsNeverPrinted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "N ends the program" : "the failure is given up");
    auto run = [&] {
      const fs::path ran = dir_ / "ran";
      handlers_.on_print = [quit](const Failure&) -> bool {
        if (quit) throw ProgramQuit(1);
        return false;
      };
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{100000, 100000};
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        Printer printer(failures_, "|touch '" + ran.string() + "'", Printer::kDefaultBusyTimeoutMs,
                        dir_.path().string());
        printer.On(screen_);
        WriteLines(screen_, 3 * Printer::kBufferSize);
        printer.Off();
      } catch (const ProgramQuit&) {
      }
      const bool held = handlers_.Count(kPrint) >= 1 &&
                        FirstDetail(handlers_).starts_with("print spool file in ") &&
                        !fs::exists(ran);
      // The child ends without running destructors, so it removes its own directory first.
      std::error_code ec;
      fs::remove_all(dir_.path(), ec);
      return held;
    };
    EXPECT_EXIT(std::_Exit(run() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  }
}

// A printer file on a disk that fills up (here a file size limit, raised again when the user
// has made room) gets, after Y, exactly the bytes it has not taken yet: the listing arrives whole
// and once. In a child process of its own, which the limit does not outlast.
TEST_F(PrinterTest, AFullDiskUnderAPrinterFileResumesWhereItStopped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [&] {
    const fs::path file = dir_ / "PRN.TXT";
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100000, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    handlers_.on_print = [&limit](const Failure&) {
      limit.rlim_cur = RLIM_INFINITY;  // room made; then Y
      setrlimit(RLIMIT_FSIZE, &limit);
      return true;
    };
    std::string stream;
    {
      Printer printer(failures_, file.string());
      printer.On(screen_);
      stream = WriteLines(screen_, 3 * Printer::kBufferSize);
      printer.Off();
    }
    const bool held = handlers_.Count(kPrint) == 1 && ReadFile(file) == stream;
    std::error_code ec;
    fs::remove_all(dir_.path(), ec);  // the child ends without destructors
    return held;
  };
  EXPECT_EXIT(std::_Exit(run() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The command's exit status is read even when the program was started with SIGCHLD ignored
// (which would have the command reaped unseen and its failure taken as success); and a command
// that closes its error output is waited for without spinning.
TEST_F(PrinterTest, TheCommandsExitStatusIsReadWhateverTheProgramWasStartedWith) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [&] {
    std::signal(SIGCHLD, SIG_IGN);
    handlers_.on_print = [](const Failure&) { return false; };
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    {
      Printer printer(failures_, "|exec 2>&-; cat >/dev/null; sleep 0.5; exit 3",
                      Printer::kDefaultBusyTimeoutMs, dir_.path().string());
      printer.On(screen_);
      screen_.ConsoleLine("the listing");
      printer.Off();
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) +
                       seconds(after.ru_stime) - seconds(before.ru_stime);
    const bool held = handlers_.Count(kPrint) == 1 &&
                      FirstDetail(handlers_).ends_with(": exit status 3") && cpu < 0.25;
    std::error_code ec;
    fs::remove_all(dir_.path(), ec);
    return held;
  };
  EXPECT_EXIT(std::_Exit(run() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(PrinterTest, NotReadyThenReady) {
  // A FIFO without a reader is a printer that is switched off: the open fails (ENXIO). The
  // handler switches it on (opens a reader) and asks for a retry.
  const fs::path fifo = dir_ / "lp0";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = -1;
  handlers_.on_print = [&](const Failure&) {
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    return true;
  };
  Printer printer(failures_, fifo.string());
  {
    ProcScope scope(failures_, "PRTLST");
    printer.On(screen_);
  }
  EXPECT_EQ(handlers_.Count(kPrint), 1);
  EXPECT_EQ(failures_.last().cls, FailureClass::kPrint);
  EXPECT_EQ(failures_.last().proc, "PRTLST");
  ASSERT_GE(reader, 0);
  const std::string stream = WriteLines(screen_, 20000);
  printer.Off();
  EXPECT_EQ(Drain(reader), stream);
  EXPECT_EQ(handlers_.Count(kPrint), 1);
  close(reader);
}

TEST_F(PrinterTest, BusyPrinterGetsExactlyTheBytesItHasNotTaken) {
  // The reader takes nothing until the printer reports it not ready; each retry then finds
  // room for some more. The writes end part-way through the buffer, so the retries must go on
  // from the exact byte where the sink stopped.
  const fs::path fifo = dir_ / "busy";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string received;
  handlers_.on_print = [&](const Failure&) {
    received += Drain(reader);
    return handlers_.Count(kPrint) < 100;  // a printer that never ends its job fails the test
  };
  Printer printer(failures_, fifo.string(), /*busy_timeout_ms=*/20);
  printer.On(screen_);
  const std::string stream = WriteLines(screen_, 5 * Printer::kBufferSize + 3);
  printer.Off();
  received += Drain(reader);
  EXPECT_GE(handlers_.Count(kPrint), 2);
  EXPECT_EQ(received.size(), stream.size());
  EXPECT_TRUE(received == stream);
  close(reader);
}

TEST_F(PrinterTest, BrokenPipeReopensTheSinkAndResendsThePendingBytes) {
  const fs::path fifo = dir_ / "lp1";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Printer printer(failures_, fifo.string());
  printer.On(screen_);
  std::string stream = WriteLines(screen_, 1000);
  printer.Flush();
  std::string received = Drain(reader);
  close(reader);  // the printer goes away: the next write gets EPIPE, not SIGPIPE
  handlers_.on_print = [&](const Failure&) {
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    return true;
  };
  stream += WriteLines(screen_, 1000);
  printer.Off();
  EXPECT_EQ(handlers_.Count(kPrint), 1);
  received += Drain(reader);
  EXPECT_EQ(received, stream);
  close(reader);
}

TEST_F(PrinterTest, QuitFromTheHandlerLeavesWithoutHangingAndGivingUpDropsThePendingBytes) {
  const fs::path fifo = dir_ / "off";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    handlers_.on_print = [](const Failure&) -> bool { throw ProgramQuit(1); };
    Printer printer(failures_, fifo.string());
    EXPECT_THROW(printer.On(screen_), ProgramQuit);
    // The destructor tries the sink once more, silently, and does not wait for it.
  }
  EXPECT_EQ(handlers_.Count(kPrint), 1);

  handlers_.on_print = [](const Failure&) { return false; };
  Printer printer(failures_, fifo.string());
  printer.On(screen_);  // given up: output on, but nothing reaches a sink
  EXPECT_EQ(handlers_.Count(kPrint), 2);
  screen_.ConsoleLine("lost");
  printer.Flush();
  EXPECT_EQ(handlers_.Count(kPrint), 3);
  EXPECT_EQ(printer.pending(), 0u);
  printer.Off();
  EXPECT_EQ(handlers_.Count(kPrint), 3);
}

TEST_F(PrinterTest, MissingDeviceIsNotCreated) {
  Printer printer(failures_, "/dev/tallimar-no-such-printer");
  int calls = 0;
  handlers_.on_print = [&](const Failure&) { return ++calls < 3; };
  printer.On(screen_);
  EXPECT_EQ(handlers_.Count(kPrint), 3);
  EXPECT_FALSE(fs::exists("/dev/tallimar-no-such-printer"));
}

// Sets an environment variable for the life of the object; the old value comes back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A spooler on PATH with no printer set up. When the program chose the print command itself
// (no printer setting), a command that fails saying it has nowhere to print is taken as no
// printer: the whole job is added to PRINTER.PRN (in the letter case it has) without a printer
// failure, and fallback() tells so. Any other failure of the command, and a command the user
// set up, are a printer that is not ready, and PRINTER.PRN is not touched.
TEST_F(PrinterTest, AChosenSpoolerWithNowhereToPrintSendsTheJobToPrinterPrn) {
  struct Case {
    const char* name;
    const char* program;  // the spooler's name on PATH
    const char* says;     // its error line; it then exits 1 without reading, as lp does
    const char* setting;  // "" for the program's own choice
    bool to_file;
  };
  const Case cases[] = {
      {"lp, no default destination", "lp", "lp: Error - no default destination available.", "",
       true},
      {"lpr alone, no default destination", "lpr", "lpr: Error - no default destination available.",
       "", true},
      {"lp, the queue does not exist", "lp", "lp: The printer or class does not exist.", "", true},
      {"lp, another failure", "lp", "lp: Error - Scheduler is not running.", "", false},
      {"lp set up by the user", "lp", "lp: Error - no default destination available.", "|lp",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "bin");
    const fs::path spooler = dir / "bin" / c.program;
    std::ofstream(spooler) << "#!/bin/sh\necho run >> '" << (dir / "runs").string() << "'\necho '"
                           << c.says << "' >&2\nexit 1\n";
    chmod(spooler.c_str(), 0755);
    testing::WriteFile(dir / "Printer.prn", "an earlier listing\r\n");
    const ScopedEnv path("PATH", (dir / "bin").string().c_str());
    handlers_.seen.clear();
    handlers_.on_print = [](const Failure&) { return false; };
    Printer printer(failures_, c.setting, Printer::kDefaultBusyTimeoutMs, dir.path().string());
    EXPECT_FALSE(printer.fallback());
    printer.On(screen_);
    const std::string stream = WriteLines(screen_, 3 * Printer::kBufferSize + 17);
    printer.Off();
    EXPECT_EQ(ReadFile(dir / "runs"), "run\n");  // one run of the command, never a retry
    EXPECT_FALSE(fs::exists(dir / "PRINTER.PRN"));
    if (c.to_file) {
      EXPECT_EQ(handlers_.Count(kPrint), 0);
      EXPECT_TRUE(printer.fallback());
      EXPECT_EQ(printer.setting(), (dir / "Printer.prn").string());
      EXPECT_TRUE(ReadFile(dir / "Printer.prn") == "an earlier listing\r\n" + stream);
    } else {
      ASSERT_EQ(handlers_.Count(kPrint), 1);
      EXPECT_EQ(FirstDetail(handlers_), c.says);
      EXPECT_FALSE(printer.fallback());
      EXPECT_EQ(ReadFile(dir / "Printer.prn"), "an earlier listing\r\n");
    }
  }
}

TEST(PrinterSetting, DefaultIsLpThenLprThenAFile) {
  TempDir dir;
  const auto make = [&](const std::string& sub, const std::string& name, int mode) {
    fs::create_directories(dir / sub);
    const fs::path p = dir / sub / name;
    std::ofstream(p) << "#!/bin/sh\n";
    chmod(p.c_str(), mode);
  };
  make("both", "lp", 0755);
  make("both", "lpr", 0755);
  make("lpr", "lpr", 0755);
  make("plain", "lp", 0644);  // not executable: no command
  fs::create_directories(dir / "empty");
  const std::string both = (dir / "both").string(), lpr = (dir / "lpr").string(),
                    plain = (dir / "plain").string(), empty = (dir / "empty").string();
  struct Case {
    std::string path, setting;
  } cases[] = {
      {both, "|lp"},
      {lpr, "|lpr"},
      {empty, "PRINTER.PRN"},
      {plain, "PRINTER.PRN"},
      {empty + ":" + plain + ":" + lpr, "|lpr"},
      {lpr + ":" + both, "|lp"},  // lp anywhere on PATH wins over lpr
      {"", "PRINTER.PRN"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printer::DefaultSetting(c.path), c.setting) << c.path;
}

TEST(PrinterSetting, EnvironmentVariableWinsWhenSet) {
  const char* old = std::getenv(Printer::kEnvironmentVariable);
  const std::string saved = old ? old : "";
  setenv(Printer::kEnvironmentVariable, "|lpr -P office", 1);
  EXPECT_EQ(Printer::SettingFromEnvironment(), "|lpr -P office");
  setenv(Printer::kEnvironmentVariable, "", 1);
  const char* path = std::getenv("PATH");
  EXPECT_EQ(Printer::SettingFromEnvironment(), Printer::DefaultSetting(path ? path : ""));
  if (old) {
    setenv(Printer::kEnvironmentVariable, saved.c_str(), 1);
  } else {
    unsetenv(Printer::kEnvironmentVariable);
  }
}

}  // namespace
}  // namespace tallimar
