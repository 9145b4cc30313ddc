#include "commands/log_directory_hint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_dir.h"

namespace tallimar {
namespace {

using testing::TempDir;

// What the hint line says for each way of typing the log directory: the directory, made
// absolute, in screen text, and the map hint only for a letter that the drives setting lacks.
TEST(LogDirectoryHint, TellsTheLinuxDirectoryAndHowToMapAnUnmappedLetter) {
  TempDir dir;
  mkdir(dir.File("dos").c_str(), 0755);
  mkdir(dir.File("dos/Telix").c_str(), 0755);
  mkdir(dir.File("cwd").c_str(), 0755);
  mkdir(dir.File("cwd/café").c_str(), 0755);
  const FileSystem files("D=" + dir.File("dos"), dir.File("cwd"));
  const std::string cwd = dir.File("cwd");
  struct Case {
    const char* drv;  // DRV, as derived from the typed directory
    std::string line;
  };
  const Case cases[] = {
      {"C:\\TELIX\\", "Looked in /TELIX  (map C: with TALLIMAR_DRIVES=C=/path)"},
      {"c:\\telix\\", "Looked in /telix  (map C: with TALLIMAR_DRIVES=C=/path)"},
      {"C:", "Looked in " + cwd + "  (map C: with TALLIMAR_DRIVES=C=/path)"},  // current drive
      {"\\", "Looked in /"},
      {"D:\\TELIX\\", "Looked in " + dir.File("dos/Telix")},  // mapped, found in any case
      {"d:\\NOWHERE\\", "Looked in " + dir.File("dos/NOWHERE")},
      {"/var/spool/telix\\", "Looked in /var/spool/telix"},
      {"LOGS\\", "Looked in " + cwd + "/LOGS"},  // relative: under the current directory
      {"..\\dos\\.\\Telix\\", "Looked in " + dir.File("dos/Telix")},
      {"caf\x82\\", "Looked in " + cwd + "/caf\x82"},  // the UTF-8 name shown in code page 437
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogDirectoryHint(files, c.drv, "Looked in"), c.line) << c.drv;
  }
}

// A directory too long for the row gives up its start: its end and the hint stay whole, and
// the line fills the width exactly.
TEST(LogDirectoryHint, ALongDirectoryKeepsItsEndAndTheHint) {
  const FileSystem files("", "/");
  const std::string deep = "\\" + std::string(60, 'a') + "\\drive_c\\COMMS\\TELIX\\";
  struct Case {
    std::string drv;
    std::string line;
  };
  const Case cases[] = {
      {"C:" + deep,
       "Looked in ...aaaaaaaa/drive_c/COMMS/TELIX  (map C: with TALLIMAR_DRIVES=C=/path)"},
      {deep, "Looked in ...aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/drive_c/COMMS/TELIX"},
  };
  for (const Case& c : cases) {
    const std::string line = LogDirectoryHint(files, c.drv, "Looked in");
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(line.size(), 80u);
  }
  // A width with no room for a directory at all: the line is cut at the width.
  EXPECT_EQ(LogDirectoryHint(files, "C:" + deep, "Looked in", 30),
            "Looked in /aaaaaaaaaaaaaaaaaaa");
}

TEST(DriveMapHint, OnlyForALetterTheDrivesSettingLacks) {
  const FileSystem files("D=/mnt/d", "/");
  EXPECT_EQ(DriveMapHint(files, "C:\\TELIX\\"), "map C: with TALLIMAR_DRIVES=C=/path");
  EXPECT_EQ(DriveMapHint(files, "e:"), "map E: with TALLIMAR_DRIVES=E=/path");
  EXPECT_EQ(DriveMapHint(files, "d:\\TELIX\\"), "");
  EXPECT_EQ(DriveMapHint(files, "/home/me/telix\\"), "");
  EXPECT_EQ(DriveMapHint(files, "\\"), "");
  EXPECT_EQ(DriveMapHint(files, "1:\\"), "");
}

}  // namespace
}  // namespace tallimar
