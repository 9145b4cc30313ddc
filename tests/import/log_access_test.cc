// How Update reaches its log: a log directory named with letters beyond ASCII, and a log that is
// no regular file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/program_run.h"
#include "support/settings.h"
#include "support/transfer_table.h"

namespace tallimar {
namespace {

namespace fs = std::filesystem;
using testing::DataDir;
using testing::ProgramRun;
using testing::ReadSettings;
using testing::ReadTransferTable;
using testing::SuppliedFile;
using testing::WriteSettings;
using End = ProgramRun::End;

// The first wait whose screen shows `text` (UTF-8) anywhere on `row`; -1 when none does.
int RowShowing(const ProgramRun& run, int row, const std::string& text) {
  for (int i = 0; i < run.waits(); ++i) {
    if (run.Shown(i).TextAt(row, 0).find(text) != std::string::npos) return i;
  }
  return -1;
}

// "é" is byte 130 in code page 437: typed so, and stored so in MDRV.SIM, it names the
// directory that the file system spells "café" in UTF-8.
TEST(LogAccess, ALogDirectoryWithLettersBeyondAsciiIsFoundAsTyped) {
  DataDir dir;
  dir.SupplyTables();
  const fs::path cafe = dir.path() / "café";
  fs::create_directory(cafe);
  testing::WriteFile(cafe / "TM.USE", SuppliedFile("TM.USE"));
  WriteSettings(dir.path(), "N", LogProgram::kTelemate);
  fs::remove(dir.path() / "MDRV.SIM");  // the directory question is asked
  const std::string typed = dir.path().string() + "/caf\x82";

  ProgramRun run;
  // The question, then Update from the menu, a key at its end, Exit.
  ASSERT_EQ(run.Run(dir.path().string() + "/caf{Key:130}{Enter}U{Enter}E"), End::kNormal);
  EXPECT_EQ(RowShowing(run, 0, "Proc"), -1);
  EXPECT_GE(RowShowing(run, 12, dir.path().string() + "/café"), 0);  // the field showed it
  EXPECT_EQ(ReadSettings(dir.path() / "MDRV.SIM").at("XZDRV"),
            Value(typed + std::string(40 - typed.size(), ' ')));
  EXPECT_EQ(ReadTransferTable().size(), 12u);
  EXPECT_TRUE(fs::exists(cafe / "TM.OLD"));
  EXPECT_FALSE(fs::exists(cafe / "TM.USE"));
  EXPECT_FALSE(fs::exists(dir.path() / "caf\x82"));  // nothing made under the byte name

  // With no log there the notice names the directory as it was typed.
  ProgramRun again;
  ASSERT_EQ(again.Run("U{Enter}E"), End::kNormal);
  EXPECT_GE(RowShowing(again, 13, " ERROR FILE TM.USE ON " + dir.path().string() + "/café\\ "), 0);
  EXPECT_GE(RowShowing(again, 14, " NOT FOUND "), 0);
}

struct NotAFile {
  const char* name;
  std::function<void(const fs::path& log)> make;
  const char* kind;
};

// A log that is no regular file is refused with the notice that it cannot be read, at once and
// without waiting for a writer or reading for ever; nothing is stored, loaded or archived. The
// program runs in a child process, so that a run that hangs fails the test instead of holding it.
TEST(LogAccess, ALogThatIsNoRegularFileIsRefusedAndNeverWaitedFor) {
  const NotAFile cases[] = {
      {"FIFO without a writer", [](const fs::path& log) { mkfifo(log.c_str(), 0600); }, "a FIFO"},
      {"directory", [](const fs::path& log) { fs::create_directory(log); }, "a directory"},
      {"endless device", [](const fs::path& log) { fs::create_symlink("/dev/zero", log); },
       "a device"},
  };
  for (const NotAFile& c : cases) {
    SCOPED_TRACE(c.name);
    DataDir dir;
    dir.SupplyTables();
    WriteSettings(dir.path(), "N", LogProgram::kTelemate, dir.path().string());
    testing::WriteTransferTable(
        {{"Night Owl", "A.ZIP", "D", Date::FromYmd(1991, 7, 4), "10:00:00"}});
    c.make(dir.path() / "TM.USE");
    const std::string table = dir.Read("FLDWN.SID");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(20);  // a run that waits for the log ends here, and the test sees the signal
      ProgramRun run;
      const End end = run.Run("U{Enter}E");
      const std::string second = std::string(" CANNOT BE READ: ") + c.kind + ", not a file ";
      const bool told = RowShowing(run, 14, second) >= 0 &&
                        RowShowing(run, 13, " ERROR FILE TM.USE ON ") >= 0 &&
                        RowShowing(run, 0, "Proc") < 0;
      _exit(end != End::kNormal ? 2 : told ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << "the run was held up; signal " << WTERMSIG(status);
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: it did not return to the menu, 3: no notice";
    EXPECT_EQ(dir.Read("FLDWN.SID"), table);
    EXPECT_FALSE(dir.Exists("TM.OLD"));
    EXPECT_FALSE(dir.Exists("UPDATE.JNL"));
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / "TM.USE")));
  }
}

}  // namespace
}  // namespace tallimar
