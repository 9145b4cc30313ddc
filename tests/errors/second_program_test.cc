// Two programs in one data directory. While the first holds the tables (in the middle of an
// Update), a second one is refused them as DOS refuses a file in use: its open is dropped without
// a word (the open handler's shortcut for a refused table), and the first step that needs the
// table ends it with "database required". The first program's files stay as they were, and it
// finishes its Update with every transfer stored once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/headless/fake_clock.h"
#include "platform/headless/scripted_keys.h"
#include "platform/headless/tone_recorder.h"
#include "store/update_journal.h"
#include "support/program_lab.h"

namespace tallimar {
namespace {

using testing::Concat;
using testing::InKeyOrder;
using testing::ProgramLab;
using testing::ReadTransfers;
using testing::RecordCount;
using testing::Row;
using testing::TelemateLog;
using testing::TelemateTransfers;

// Plays its keys, then, each time they run out, tells the test through `to_test` that the
// program waits for a key and reads the next key code from `from_test`.
class KeysFromTest : public KeySource {
 public:
  KeysFromTest(std::string_view script, int to_test, int from_test)
      : keys_(ParseKeyScript(script)), to_test_(to_test), from_test_(from_test) {}
  std::optional<int> NextKey(int timeout_ms) override {
    if (timeout_ms == 0) return std::nullopt;  // nothing is typed ahead
    if (next_ < keys_.size()) return keys_[next_++].code;
    (void)!write(to_test_, "w", 1);
    unsigned char code = 0;
    if (read(from_test_, &code, 1) != 1) throw ProgramQuit(9);
    return code;
  }

 private:
  std::vector<ScriptedKey> keys_;
  size_t next_ = 0;
  int to_test_;
  int from_test_;
};

// The first program, in a child process: an Update from the main menu that stops at "Press any
// key to continue...", with every transfer stored and the tables still open, until the test
// sends a key.
class FirstProgram {
 public:
  FirstProgram() {
    if (pipe(to_test_) != 0 || pipe(from_test_) != 0) ADD_FAILURE() << "pipe";
    child_ = fork();
    if (child_ == 0) {
      FakeClock clock;
      ToneRecorder tones(clock);
      KeysFromTest keys("U", to_test_[1], from_test_[0]);
      Platform platform(keys, clock, tones);
      int status = 0;
      try {
        RunTallimar(platform);
        if (!platform.failures().last().info.empty()) status = 2;
      } catch (const ProgramQuit&) {
        status = 3;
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

struct SecondProgram {
  const char* command;
  const char* keys;       // the command from the main menu, then any key at the failure's report
  const char* procedure;  // where "database required" ends it; null: it goes on unharmed
};

void PrintTo(const SecondProgram& p, std::ostream* os) { *os << p.command; }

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

TEST_P(SecondProgramTest, IsRefusedTheTablesAndLeavesTheFirstOnesWhole) {
  ProgramLab lab;
  lab.dir().Write("logs/TM.USE", TelemateLog(3, 8, Date::FromYmd(1990, 6, 1)));
  ASSERT_EQ(testing::RunProgram(testing::kUpdateKeys).keys_status, testing::kCompleted);
  const std::vector<Row> history = ReadTransfers(false);
  const std::string log = TelemateLog(11, 40, Date::FromYmd(1991, 2, 1));
  lab.dir().Write("logs/TM.USE", log);

  FirstProgram first;
  ASSERT_TRUE(first.Waiting());  // at "Press any key to continue..."
  const ProgramLab::Files held = lab.Snapshot();

  HeadlessPlatform second;
  second.Type(GetParam().keys);
  try {
    RunTallimar(second.platform());
  } catch (const ProgramQuit&) {
  }
  const Failure& failure = second.platform().failures().last();
  const std::string row0 = second.screen().TextAt(0, 0, 80);
  size_t alarm_tones = 0;
  for (const auto& tone : second.tones().tones()) alarm_tones += tone.hz == 524 || tone.hz == 740;
  if (GetParam().procedure != nullptr) {
    EXPECT_EQ(failure.cls, FailureClass::kDb);
    EXPECT_EQ(failure.info, "database required");
    EXPECT_EQ(failure.proc, GetParam().procedure);
    const std::string location = std::string("Proc ") + GetParam().procedure + " line ";
    EXPECT_EQ(row0.substr(0, location.size()), location) << row0;
    EXPECT_NE(row0.find(", database required"), std::string::npos) << row0;
    EXPECT_EQ(alarm_tones, 20u);  // one alarm: the refused open said nothing
  } else {
    // The last failure is the refused open, dropped by the handler's shortcut.
    EXPECT_EQ(failure.cls, FailureClass::kOpen);
    EXPECT_EQ(failure.model, "USE");
    EXPECT_EQ(failure.dos_error, 5);
    EXPECT_TRUE(failure.net_error);
    EXPECT_EQ(alarm_tones, 0u);
  }
  EXPECT_EQ(row0.find("open error"), std::string::npos) << row0;
  EXPECT_EQ(Changed(held, lab.Snapshot()), std::vector<std::string>{})
      << "the second program changed these files";

  first.Press('\r');
  ASSERT_TRUE(first.Waiting());  // back at the main menu
  first.Press('E');
  EXPECT_EQ(first.Ended(), 0);
  const std::vector<Row> expected = Concat(history, TelemateTransfers(log));
  EXPECT_EQ(ReadTransfers(false), expected);
  EXPECT_EQ(ReadTransfers(true), InKeyOrder(expected));
  EXPECT_EQ(lab.dir().Read("logs/TM.OLD"), log);
  EXPECT_EQ(RecordCount("BBUPDTE.DBF"), 0);
  EXPECT_FALSE(lab.dir().Exists(UpdateJournal::kFileName));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SecondProgramTest,
    ::testing::Values(SecondProgram{"Update", "Ux", "UPDATE"},
                      SecondProgram{"List", "LS{Enter}x", "BBPRNT1"},
                      SecondProgram{"Purge", "P{Enter}{Enter}Yx", "PURGE"},
                      // The index it would delete is in use: left in place, as DOS leaves a
                      // file in use, and the index it would build is there.
                      SecondProgram{"ReIndex", "Rx", nullptr}),
    [](const ::testing::TestParamInfo<SecondProgram>& info) { return info.param.command; });

}  // namespace
}  // namespace tallimar
