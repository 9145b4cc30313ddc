#include "disk/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "records/store_fixture.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir.File("dos")).c_str(), 0755);
    mkdir((dir.File("dos/Telix")).c_str(), 0755);
    mkdir((dir.File("cwd")).c_str(), 0755);
    WriteFile(dir.File("dos/Telix/telix.use"), "log");
    WriteFile(dir.File("cwd/FLDWN.SID"), "table");
    WriteFile(dir.File("cwd/setup.sim"), "settings");
  }

  TempDir dir;
};

TEST_F(FilesTest, ResolvesDosNamesDrivesAndCase) {
  FileSystem files("C=" + dir.path().string() + "/dos; d = /mnt/d ;junk;E=", dir.File("cwd"));
  struct Case {
    std::string typed;
    std::string resolved;
  };
  const Case cases[] = {
      {"FLDWN.SID", dir.File("cwd/FLDWN.SID")},
      {"fldwn.sid", dir.File("cwd/FLDWN.SID")},  // an existing entry, case aside
      {"SETUP.SIM", dir.File("cwd/setup.sim")},
      {"NEW.TXT", dir.File("cwd/NEW.TXT")},  // a new file keeps the case typed
      {"C:\\TELIX\\TELIX.USE", dir.File("dos/Telix/telix.use")},
      {"c:/telix/TELIX.USE", dir.File("dos/Telix/telix.use")},
      {"C:TELIX\\TELIX.USE", dir.File("dos/Telix/telix.use")},  // no per-drive directory
      {"C:\\TELIX\\", dir.File("dos/Telix")},
      {"C:\\NOWHERE\\TM.USE", dir.File("dos/NOWHERE/TM.USE")},
      {"D:\\TM.USE", "/mnt/d/TM.USE"},
      {dir.path().string() + "/DOS/telix/Telix.Use",
       dir.File("dos/Telix/telix.use")},  // a Linux path
      {"\\tmp", "/tmp"},                  // the current drive's root is "/"
      {"Z:\\tmp", "/tmp"},                // an unmapped letter is the current drive
      {"..\\cwd\\.\\FLDWN.SID", dir.File("cwd/../cwd/FLDWN.SID")},
  };
  for (const Case& c : cases) EXPECT_EQ(files.Resolve(c.typed), c.resolved) << c.typed;
}

// Names are typed in code page 437; the file system spells them in UTF-8.
TEST_F(FilesTest, NamesInCodePage437FindTheirUtf8Spelling) {
  mkdir((dir.File("café")).c_str(), 0755);
  WriteFile(dir.File("café/tm.use"), "log");
  FileSystem files("C=" + dir.path().string(), dir.File("cwd"));
  const struct {
    std::string typed;
    std::string resolved;
  } cases[] = {
      {dir.path().string() + "/caf\x82/TM.USE", dir.File("café/tm.use")},
      {"C:\\CAF\x82\\TM.USE", dir.File("café/tm.use")},  // letters a to z without regard to case
      {"C:\\CAF\x82\\NEU\x84.TXT", dir.File("café/NEUä.TXT")},  // a new name in UTF-8 too
      {"C:\\\x9A\x81\\X", dir.File("Üü/X")},
  };
  for (const auto& c : cases) EXPECT_EQ(files.Resolve(c.typed), c.resolved) << c.typed;
  EXPECT_TRUE(files.Exists(dir.path().string() + "/caf\x82/TM.USE"));
}

TEST_F(FilesTest, PrefersTheExactSpellingAndElseTheFirstInByteOrder) {
  WriteFile(dir.File("cwd/Fldwn.Sid"), "other");
  FileSystem files("", dir.File("cwd"));
  EXPECT_EQ(files.Resolve("Fldwn.Sid"), dir.File("cwd/Fldwn.Sid"));
  EXPECT_EQ(files.Resolve("FLDWN.SID"), dir.File("cwd/FLDWN.SID"));
  EXPECT_EQ(files.Resolve("fldwn.sid"), dir.File("cwd/FLDWN.SID"));
}

TEST_F(FilesTest, ExistsEraseAndRenameIgnoreCase) {
  FileSystem files("C=" + dir.path().string() + "/dos", dir.File("cwd"));
  EXPECT_TRUE(files.Exists("C:\\TELIX\\TELIX.USE"));
  EXPECT_FALSE(files.Exists("C:\\TELIX\\TELIX.OLD"));
  EXPECT_FALSE(files.Exists("C:\\TELIX"));  // a directory is not a file

  EXPECT_TRUE(files.Rename("C:\\TELIX\\TELIX.USE", "C:\\TELIX\\TELIX.OLD"));
  EXPECT_EQ(ReadFile(dir.File("dos/Telix/TELIX.OLD")), "log");
  EXPECT_FALSE(files.Exists("c:\\telix\\telix.use"));

  // DOS refuses to rename onto another existing file.
  WriteFile(dir.File("dos/Telix/telix.use"), "new log");
  EXPECT_FALSE(files.Rename("C:\\TELIX\\TELIX.USE", "C:\\TELIX\\TELIX.OLD"));
  EXPECT_EQ(ReadFile(dir.File("dos/Telix/TELIX.OLD")), "log");

  EXPECT_TRUE(files.Erase("C:\\TELIX\\telix.OLD"));
  EXPECT_FALSE(files.Exists("C:\\TELIX\\TELIX.OLD"));
  EXPECT_FALSE(files.Erase("C:\\TELIX\\TELIX.OLD"));
  EXPECT_FALSE(files.Rename("MISSING.TXT", "OTHER.TXT"));

  // A rename that changes only the case takes the spelling typed.
  EXPECT_TRUE(files.Rename("setup.sim", "SETUP.SIM"));
  EXPECT_EQ(ReadFile(dir.File("cwd/SETUP.SIM")), "settings");
}

// What each kind of entry under a name is to the program: whether it counts as there (never
// "missing, make a new one" for a name that stands but cannot be followed), what looking at it
// as an own file says, and what opening it as one gives, without waiting for a FIFO's writer.
TEST_F(FilesTest, OwnFileNamesAreFilesOrNothingAndNeverWaitedFor) {
  const std::string cwd = dir.File("cwd");
  mkfifo((cwd + "/FIFO.SIM").c_str(), 0666);
  mkdir((cwd + "/DIR.SIM").c_str(), 0755);
  symlink((cwd + "/unmounted/X.SIM").c_str(), (cwd + "/DANGLING.SIM").c_str());
  symlink("LOOP2.SIM", (cwd + "/LOOP.SIM").c_str());
  symlink("LOOP.SIM", (cwd + "/LOOP2.SIM").c_str());
  symlink("setup.sim", (cwd + "/LINKED.SIM").c_str());
  struct Case {
    const char* name;
    bool exists;     // FileSystem::Exists
    bool entry;      // FileSystem::EntryExists
    int check;       // CheckOwnFileName
    bool missing;    // its *missing
    int open_errno;  // OpenOwnFile(O_RDWR); 0 when it opens
  };
  const Case cases[] = {
      {"SETUP.SIM", true, true, 0, false, 0},
      {"LINKED.SIM", true, true, 0, false, 0},
      {"NONE.SIM", false, false, 0, true, ENOENT},
      {"FIFO.SIM", true, true, EINVAL, false, EINVAL},
      {"DIR.SIM", false, true, EISDIR, false, EISDIR},
      {"DANGLING.SIM", true, true, ENOENT, false, ENOENT},
      {"LOOP.SIM", true, true, ELOOP, false, ELOOP},
      {"NODIR\\X.SIM", false, false, 0, true, ENOENT},
  };
  FileSystem files("", cwd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files.Exists(c.name), c.exists);
    EXPECT_EQ(files.EntryExists(c.name), c.entry);
    const std::string path = files.Resolve(c.name);
    bool missing = !c.missing;
    EXPECT_EQ(CheckOwnFileName(path, &missing), c.check);
    EXPECT_EQ(missing, c.missing);
    std::string kind;
    const int fd = OpenOwnFile(path, O_RDWR, &kind);
    EXPECT_EQ(fd < 0 ? errno : 0, c.open_errno);
    if (fd >= 0) close(fd);
    if (c.open_errno == EINVAL) {
      EXPECT_EQ(kind, "a FIFO");
    }
  }
  // Created where nothing stands, never through a symbolic link when told so.
  const int made = OpenOwnFile(cwd + "/NEW.PRN", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW);
  EXPECT_GE(made, 0);
  close(made);
  EXPECT_LT(OpenOwnFile(cwd + "/DANGLING.SIM", O_WRONLY | O_CREAT | O_NOFOLLOW), 0);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(std::filesystem::exists(cwd + "/unmounted"));
}

TEST(FileNames, ExtensionsAndBaseNames) {
  EXPECT_EQ(WithDefaultExtension("BBUPDTE", ".DBF"), "BBUPDTE.DBF");
  EXPECT_EQ(WithDefaultExtension("FLDWN.SID", ".DBF"), "FLDWN.SID");
  EXPECT_EQ(WithDefaultExtension("C:\\TM.DIR\\FLDWN", ".DBF"), "C:\\TM.DIR\\FLDWN.DBF");
  EXPECT_EQ(BaseName("C:\\TM\\fldwn.sid"), "FLDWN");
  EXPECT_EQ(BaseName("BBUPDTE.DBF"), "BBUPDTE");
  EXPECT_EQ(BaseName("/home/me/x.y.z"), "X");
}

}  // namespace
}  // namespace tallimar
