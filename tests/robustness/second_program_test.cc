// Two programs in one data directory. While the first holds the tables (in the middle of an
// Update, or browsing the list), a second one is refused them as DOS refuses a file in use: its
// open is dropped by the open handler's shortcut, and every command says in a message box that
// the table is in use, does nothing and comes back to the menu. Nothing is listed as if the
// table were empty, no file changes, and the first program finishes with every transfer stored
// once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "output/printer.h"
#include "store/update_journal.h"
#include "support/program_lab.h"
#include "support/program_run.h"

namespace tallimar {
namespace {

using testing::Concat;
using testing::InKeyOrder;
using testing::ProgramLab;
using testing::ProgramRun;
using testing::ReadTransferTable;
using testing::RecordCount;
using testing::TableOrder;
using testing::TelemateLog;
using testing::TelemateTransfers;

// The first program, in a child process: from the main menu it runs `keys` and stops at the
// next wait for a key with its tables open (an Update at "Press any key to continue...", with
// every transfer stored; the browse of List), until the test sends a key.
class FirstProgram {
 public:
  explicit FirstProgram(const char* keys) {
    if (pipe(to_test_) != 0 || pipe(from_test_) != 0) ADD_FAILURE() << "pipe";
    child_ = fork();
    if (child_ == 0) {
      ProgramRun run;
      // Each time the keys run out: tells the test that the program waits for a key, and takes
      // the next key code from it.
      std::function<void()> ask = [&] {
        (void)!write(to_test_[1], "w", 1);
        unsigned char code = 0;
        if (read(from_test_[0], &code, 1) != 1) throw ProgramQuit(9);
        run.Key(code).Then(ask);
      };
      run.Keys(keys).Then(ask);
      int status = 0;
      if (run.Run() != ProgramRun::End::kNormal) {
        status = 3;
      } else if (!run.platform().failures().last().info.empty()) {
        status = 2;
      }
      _exit(status);
    }
  }
  ~FirstProgram() {
    if (child_ > 0 && !ended_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

  // Waits until the program waits for a key.
  bool Waiting() {
    char c = 0;
    return read(to_test_[0], &c, 1) == 1;
  }
  void Press(char code) { (void)!write(from_test_[1], &code, 1); }
  int Ended() {
    int status = 0;
    waitpid(child_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int to_test_[2] = {-1, -1};
  int from_test_[2] = {-1, -1};
  pid_t child_ = -1;
  bool ended_ = false;
};

// What the first program is doing while the second one runs.
enum class Holding { kUpdate, kBrowse };

struct SecondProgram {
  const char* name;
  Holding holding;
  const char* keys;   // the command from the main menu, then the key the notice takes
  const char* table;  // the table the notice names
};

void PrintTo(const SecondProgram& p, std::ostream* os) { *os << p.name; }

// The names of the files that differ between two snapshots.
std::vector<std::string> Changed(const ProgramLab::Files& a, const ProgramLab::Files& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a) {
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : b) {
    if (!a.count(name)) names.push_back(name);
  }
  return names;
}

class SecondProgramTest : public ::testing::TestWithParam<SecondProgram> {};

TEST_P(SecondProgramTest, IsToldTheTableIsInUseAndChangesNothing) {
  const SecondProgram& c = GetParam();
  ProgramLab lab;
  lab.dir().Write("logs/TM.USE", TelemateLog(3, 8, Date::FromYmd(1990, 6, 1)));
  ASSERT_EQ(testing::RunProgram(testing::kUpdateKeys).keys_status, testing::kCompleted);
  const std::vector<Transfer> history = ReadTransferTable(TableOrder::kRecord);
  const std::string log = TelemateLog(11, 40, Date::FromYmd(1991, 2, 1));
  lab.dir().Write("logs/TM.USE", log);
  // The second program's printer, should it print anything.
  setenv(Printer::kEnvironmentVariable, (lab.path() / "PRINTER.OUT").c_str(), 1);

  FirstProgram first(c.holding == Holding::kUpdate ? "U" : "LS");
  ASSERT_TRUE(first.Waiting());  // at "Press any key to continue...", or in the browse
  const ProgramLab::Files held = lab.Snapshot();

  ProgramRun second;
  const ProgramRun::End end = second.Run(c.keys);
  unsetenv(Printer::kEnvironmentVariable);
  EXPECT_EQ(end, ProgramRun::End::kScriptOut) << "the second program did not come back to the menu";
  const Failure& failure = second.platform().failures().last();
  // The last failure is the refused open, dropped by the handler's shortcut; no alarm sounded.
  EXPECT_EQ(failure.cls, FailureClass::kOpen);
  EXPECT_EQ(failure.model, "USE");
  EXPECT_EQ(failure.dos_error, 5);
  EXPECT_TRUE(failure.net_error);
  size_t alarm_tones = 0;
  for (const auto& tone : second.tones().tones()) alarm_tones += tone.hz == 524 || tone.hz == 740;
  EXPECT_EQ(alarm_tones, 0u);
  // The notice, then the main menu again, with nothing on row 0.
  ASSERT_GE(second.waits(), 3);
  const Screen notice = second.Shown(second.waits() - 2);
  EXPECT_NE(notice.TextAt(13, 0).find(std::string(" ERROR FILE ") + c.table + " "),
            std::string::npos)
      << notice.Dump();
  EXPECT_NE(notice.TextAt(14, 0).find(" IN USE BY ANOTHER PROGRAM "), std::string::npos);
  const Screen menu = second.Shown(second.waits() - 1);
  EXPECT_NE(menu.TextAt(15, 0).find("  Exit     "), std::string::npos) << menu.Dump();
  EXPECT_EQ(menu.TextAt(0, 0).find("Proc"), std::string::npos);
  EXPECT_EQ(Changed(held, lab.Snapshot()), std::vector<std::string>{})
      << "the second program changed these files";

  if (c.holding == Holding::kUpdate) {
    first.Press('\r');
    ASSERT_TRUE(first.Waiting());  // back at the main menu
    first.Press('E');
    EXPECT_EQ(first.Ended(), 0);
    const std::vector<Transfer> expected = Concat(history, TelemateTransfers(log));
    EXPECT_EQ(ReadTransferTable(TableOrder::kRecord), expected);
    EXPECT_EQ(ReadTransferTable(TableOrder::kKey), InKeyOrder(expected));
    EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), log);
    EXPECT_EQ(RecordCount("BBUPDTE.DBF"), 0);
    EXPECT_FALSE(lab.dir().Exists(UpdateJournal::kFileName));
  } else {
    first.Press(27);  // out of the browse
    ASSERT_TRUE(first.Waiting());
    first.Press('E');
    EXPECT_EQ(first.Ended(), 0);
    EXPECT_EQ(ReadTransferTable(TableOrder::kRecord), history);
    EXPECT_EQ(lab.dir().Read("logs/TM.USE"), log);  // the second Update loaded nothing
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SecondProgramTest,
    ::testing::Values(
        SecondProgram{"UpdateWhileTheFirstUpdates", Holding::kUpdate, "Ux", "BBUPDTE.DBF"},
        SecondProgram{"ListWhileTheFirstUpdates", Holding::kUpdate, "Lx", "FLDWN.SID"},
        SecondProgram{"PurgeWhileTheFirstUpdates", Holding::kUpdate, "P{Enter}{Enter}Yx",
                      "FLDWN.SID"},
        // The index it would delete is left in place, and none is built.
        SecondProgram{"ReIndexWhileTheFirstUpdates", Holding::kUpdate, "Rx", "FLDWN.SID"},
        SecondProgram{"UpdateWhileTheFirstBrowses", Holding::kBrowse, "Ux", "FLDWN.SID"},
        SecondProgram{"ListWhileTheFirstBrowses", Holding::kBrowse, "Lx", "FLDWN.SID"},
        SecondProgram{"PurgeWhileTheFirstBrowses", Holding::kBrowse, "P{Enter}{Enter}Yx",
                      "FLDWN.SID"},
        SecondProgram{"ReIndexWhileTheFirstBrowses", Holding::kBrowse, "Rx", "FLDWN.SID"}),
    [](const ::testing::TestParamInfo<SecondProgram>& info) { return info.param.name; });

}  // namespace
}  // namespace tallimar
