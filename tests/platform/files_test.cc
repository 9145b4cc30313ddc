#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/records/store_fixture.h"

namespace tallimar {
namespace {

using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir / "dos").c_str(), 0755);
    mkdir((dir / "dos/Telix").c_str(), 0755);
    mkdir((dir / "cwd").c_str(), 0755);
    WriteFile(dir / "dos/Telix/telix.use", "log");
    WriteFile(dir / "cwd/FLDWN.SID", "table");
    WriteFile(dir / "cwd/setup.sim", "settings");
  }

  TempDir dir;
};

TEST_F(FilesTest, ResolvesDosNamesDrivesAndCase) {
  FileSystem files("C=" + dir.path() + "/dos; d = /mnt/d ;junk;E=", dir / "cwd");
  struct Case {
    std::string typed;
    std::string resolved;
  };
  const Case cases[] = {
      {"FLDWN.SID", dir / "cwd/FLDWN.SID"},
      {"fldwn.sid", dir / "cwd/FLDWN.SID"},  // an existing entry, case aside
      {"SETUP.SIM", dir / "cwd/setup.sim"},
      {"NEW.TXT", dir / "cwd/NEW.TXT"},  // a new file keeps the case typed
      {"C:\\TELIX\\TELIX.USE", dir / "dos/Telix/telix.use"},
      {"c:/telix/TELIX.USE", dir / "dos/Telix/telix.use"},
      {"C:TELIX\\TELIX.USE", dir / "dos/Telix/telix.use"},  // no per-drive directory
      {"C:\\TELIX\\", dir / "dos/Telix"},
      {"C:\\NOWHERE\\TM.USE", dir / "dos/NOWHERE/TM.USE"},
      {"D:\\TM.USE", "/mnt/d/TM.USE"},
      {dir.path() + "/DOS/telix/Telix.Use", dir / "dos/Telix/telix.use"},  // a Linux path
      {"\\tmp", "/tmp"},    // the current drive's root is "/"
      {"Z:\\tmp", "/tmp"},  // an unmapped letter is the current drive
      {"..\\cwd\\.\\FLDWN.SID", dir / "cwd/../cwd/FLDWN.SID"},
  };
  for (const Case& c : cases) EXPECT_EQ(files.Resolve(c.typed), c.resolved) << c.typed;
}

// Names are typed in code page 437; the file system spells them in UTF-8.
TEST_F(FilesTest, NamesInCodePage437FindTheirUtf8Spelling) {
  mkdir((dir / "café").c_str(), 0755);
  WriteFile(dir / "café/tm.use", "log");
  FileSystem files("C=" + dir.path(), dir / "cwd");
  const struct {
    std::string typed;
    std::string resolved;
  } cases[] = {
      {dir.path() + "/caf\x82/TM.USE", dir / "café/tm.use"},
      {"C:\\CAF\x82\\TM.USE", dir / "café/tm.use"},         // letters a to z without regard to case
      {"C:\\CAF\x82\\NEU\x84.TXT", dir / "café/NEUä.TXT"},  // a new name in UTF-8 too
      {"C:\\\x9A\x81\\X", dir / "Üü/X"},
  };
  for (const auto& c : cases) EXPECT_EQ(files.Resolve(c.typed), c.resolved) << c.typed;
  EXPECT_TRUE(files.Exists(dir.path() + "/caf\x82/TM.USE"));
}

TEST_F(FilesTest, PrefersTheExactSpellingAndElseTheFirstInByteOrder) {
  WriteFile(dir / "cwd/Fldwn.Sid", "other");
  FileSystem files("", dir / "cwd");
  EXPECT_EQ(files.Resolve("Fldwn.Sid"), dir / "cwd/Fldwn.Sid");
  EXPECT_EQ(files.Resolve("FLDWN.SID"), dir / "cwd/FLDWN.SID");
  EXPECT_EQ(files.Resolve("fldwn.sid"), dir / "cwd/FLDWN.SID");
}

TEST_F(FilesTest, ExistsEraseAndRenameIgnoreCase) {
  FileSystem files("C=" + dir.path() + "/dos", dir / "cwd");
  EXPECT_TRUE(files.Exists("C:\\TELIX\\TELIX.USE"));
  EXPECT_FALSE(files.Exists("C:\\TELIX\\TELIX.OLD"));
  EXPECT_FALSE(files.Exists("C:\\TELIX"));  // a directory is not a file

  EXPECT_TRUE(files.Rename("C:\\TELIX\\TELIX.USE", "C:\\TELIX\\TELIX.OLD"));
  EXPECT_EQ(ReadFile(dir / "dos/Telix/TELIX.OLD"), "log");
  EXPECT_FALSE(files.Exists("c:\\telix\\telix.use"));

  // DOS refuses to rename onto another existing file.
  WriteFile(dir / "dos/Telix/telix.use", "new log");
  EXPECT_FALSE(files.Rename("C:\\TELIX\\TELIX.USE", "C:\\TELIX\\TELIX.OLD"));
  EXPECT_EQ(ReadFile(dir / "dos/Telix/TELIX.OLD"), "log");

  EXPECT_TRUE(files.Erase("C:\\TELIX\\telix.OLD"));
  EXPECT_FALSE(files.Exists("C:\\TELIX\\TELIX.OLD"));
  EXPECT_FALSE(files.Erase("C:\\TELIX\\TELIX.OLD"));
  EXPECT_FALSE(files.Rename("MISSING.TXT", "OTHER.TXT"));

  // A rename that changes only the case takes the spelling typed.
  EXPECT_TRUE(files.Rename("setup.sim", "SETUP.SIM"));
  EXPECT_EQ(ReadFile(dir / "cwd/SETUP.SIM"), "settings");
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
