/*
 * Checks the typed variable store Memvars and the settings files that SaveSettings and
 * RestoreSettings write and read. Failures pass through FailureDispatch to RecordingHandlers,
 * which keeps them in seen for the tests to inspect. For a file that cannot be opened, the on_open
 * callback answers whether to try again; for a missing or wrongly typed variable, the getter
 * throws ProgramQuit. Most tests therefore look at three things: the returned result, the recorded
 * failure and what the store or file holds afterwards.
 */
#include "vars/memvars.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "vars/settings_file.h"
#include "support/failures.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using testing::ReadFile;
using testing::RecordingHandlers;
using testing::TempDir;
using testing::WriteFile;

namespace fs = std::filesystem;

class MemvarsTest : public ::testing::Test {
 protected:
  MemvarsTest() { dispatch.SetHandlers(&handlers); }

  // The settings of a first run that chose colour and Telix, and a log directory.
  void SetSettings(Memvars& v) {
    v.Set("ZCLR", "Y");
    v.Set("ZTM", false);
    v.Set("ZTX", true);
    v.Set("ZQ", false);
    // Eight characters and 32 blanks make a 40 character field, whose trailing blanks have to
    // survive a save and restore.
    v.Set("XZDRV", "C:\\TELIX" + std::string(32, ' '));
    v.Set("DRV", "C:\\TELIX\\");
  }

  TempDir dir;
  // Declared before the dispatch that is given its address, so it is destroyed after it.
  RecordingHandlers handlers;
  FailureDispatch dispatch;
  Memvars vars{dispatch};
};

TEST_F(MemvarsTest, NamesIgnoreLetterCaseAndValuesKeepTheirType) {
  vars.Set("zClr", "Y");
  vars.Set("Count", 3.0);
  vars.Set("when", Date::FromYmd(1992, 3, 5));
  ASSERT_NE(vars.Find("ZCLR"), nullptr);
  // A string literal converts to bool more readily than to std::string, so a careless set of
  // overloads would store a logical here.
  EXPECT_EQ(*vars.Find("zclr"), Value(std::string("Y")));  // a literal is a text, not a logical
  EXPECT_EQ(TypeLetter(*vars.Find("COUNT")), 'N');
  EXPECT_EQ(vars.GetDate("WHEN"), Date::FromYmd(1992, 3, 5));
  vars.Set("ZCLR", false);
  EXPECT_FALSE(vars.GetLogical("Zclr"));
  // Setting ZCLR a second time replaced its value and type without adding an entry.
  EXPECT_EQ(vars.all().size(), 3u);
  EXPECT_TRUE(vars.Release("count"));
  EXPECT_EQ(vars.Find("COUNT"), nullptr);
  EXPECT_THROW(vars.Set("1ABC", true), std::invalid_argument);
  EXPECT_THROW(vars.Set("A B", true), std::invalid_argument);
  // Malformed names throw directly to the caller and are not reported as program failures.
  EXPECT_TRUE(handlers.seen.empty());
}

TEST_F(MemvarsTest, RoundTripThroughBothSettingsFiles) {
  SetSettings(vars);
  ASSERT_TRUE(SaveSettings(vars, dir.File("SETUP.SIM"), "Z*"));
  ASSERT_TRUE(SaveSettings(vars, dir.File("MDRV.SIM"), "XZDRV"));
  // Variables are written in name order, not in the order they were set, and the END line holds
  // their count. XZDRV stays out because Z* matches only at the start of a name.
  EXPECT_EQ(ReadFile(dir.File("SETUP.SIM")),
            "TALLIMAR SETTINGS 1\nZCLR C \"Y\"\nZQ L .F.\nZTM L .F.\nZTX L .T.\nEND 4\n");
  // Each backslash is doubled in the file, and the blanks are kept inside the quotes.
  EXPECT_EQ(ReadFile(dir.File("MDRV.SIM")),
            "TALLIMAR SETTINGS 1\nXZDRV C \"C:\\\\TELIX" + std::string(32, ' ') + "\"\nEND 1\n");
  // A save goes through a .tmp file beside the target, and none may be left behind after success.
  EXPECT_FALSE(fs::exists(dir.File("SETUP.SIM.tmp")));

  // An empty store, so whatever it holds afterwards came from the files.
  Memvars later(dispatch);
  ASSERT_TRUE(RestoreSettings(later, dir.File("SETUP.SIM")));
  ASSERT_TRUE(RestoreSettings(later, dir.File("MDRV.SIM")));
  EXPECT_EQ(later.GetText("ZCLR"), "Y");
  EXPECT_FALSE(later.GetLogical("ZTM"));
  EXPECT_TRUE(later.GetLogical("ZTX"));
  EXPECT_FALSE(later.GetLogical("ZQ"));
  EXPECT_EQ(later.GetText("XZDRV"), "C:\\TELIX" + std::string(32, ' '));
  EXPECT_EQ(later.Find("DRV"), nullptr);  // derived, never saved
  EXPECT_EQ(later.all().size(), 5u);
  EXPECT_TRUE(handlers.seen.empty());
}

TEST_F(MemvarsTest, SavePatternIsAPrefixWithStarOrOneExactName) {
  SetSettings(vars);
  // Z alone shows that the star also matches nothing, and AZ that a Z further along does not
  // count.
  vars.Set("Z", 1.0);
  vars.Set("AZ", 2.0);
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  // Without a star the whole name must match: zt finds nothing although ZTM and ZTX begin with it.
  // Such a save still succeeds and writes a file that parses, with no variables in it.
  const Case cases[] = {
      {"Z*", {"Z", "ZCLR", "ZQ", "ZTM", "ZTX"}},
      {"z*", {"Z", "ZCLR", "ZQ", "ZTM", "ZTX"}},
      {"ZT*", {"ZTM", "ZTX"}},
      {"ZTM", {"ZTM"}},
      {"zt", {}},
      {"xzdrv", {"XZDRV"}},
      {"*", {"AZ", "DRV", "XZDRV", "Z", "ZCLR", "ZQ", "ZTM", "ZTX"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SaveSettings(vars, dir.File("OUT.SIM"), c.pattern));
    const ParsedSettings parsed = ParseSettingsFile(ReadFile(dir.File("OUT.SIM")));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    std::vector<std::string> names;
    for (const auto& v : parsed.vars) names.push_back(v.first);
    EXPECT_EQ(names, c.names) << c.pattern;
  }
}

TEST_F(MemvarsTest, RestoreReplacesValueAndTypeAndLeavesOthersAlone) {
  WriteFile(dir.File("SETUP.SIM"), "TALLIMAR SETTINGS 1\nZCLR C \"N\"\nZTM L .T.\nEND 2\n");
  vars.Set("ZTM", "a text before");
  vars.Set("ZCLR", "Y");
  vars.Set("ZQ", true);
  vars.Set("DRV", "\\");
  ASSERT_TRUE(RestoreSettings(vars, dir.File("SETUP.SIM")));
  // ZTM held a text and becomes a logical: the file decides the type as well as the value.
  EXPECT_EQ(*vars.Find("ZTM"), Value(true));
  EXPECT_EQ(*vars.Find("ZCLR"), Value(std::string("N")));
  EXPECT_EQ(*vars.Find("ZQ"), Value(true));
  EXPECT_EQ(*vars.Find("DRV"), Value(std::string("\\")));
}

TEST_F(MemvarsTest, AVariableTheFileLacksIsUndefinedAtItsFirstUse) {
  WriteFile(dir.File("SETUP.SIM"),
            "TALLIMAR SETTINGS 1\nZCLR C \"N\"\nZTX L .F.\nZQ L .T.\nEND 3\n");
  ASSERT_TRUE(RestoreSettings(vars, dir.File("SETUP.SIM")));
  EXPECT_TRUE(handlers.seen.empty());  // nothing is noticed at the restore
  ProcScope proc(dispatch, "BBUPDATE");
  // The failure records the line of the getter call, so that call has to stay directly below this
  // line; anything put between the two breaks the check on f.line.
  const int line = __LINE__ + 1;
  EXPECT_THROW(vars.GetLogical("ztm"), ProgramQuit);
  ASSERT_EQ(handlers.seen.size(), 1u);
  const Failure& f = handlers.seen[0];
  EXPECT_EQ(f.cls, FailureClass::kUndef);
  EXPECT_EQ(f.info, "undefined identifier");
  EXPECT_EQ(f.model, "_1");
  // The failure carries the name in capitals although the caller asked for ztm.
  EXPECT_EQ(f.args, std::vector<std::string>{"ZTM"});
  EXPECT_EQ(f.proc, "BBUPDATE");
  EXPECT_EQ(f.line, line);
}

TEST_F(MemvarsTest, AValueOfTheWrongTypeIsATypeMismatchAtItsFirstUse) {
  vars.Set("ZTM", "Y");
  vars.Set("ZCLR", true);
  vars.Set("N", 2.5);
  vars.Set("D", Date::FromYmd(1992, 3, 5));
  struct Case {
    std::function<void()> use;
    std::string operand;
  };
  // Each operand is the stored value written out as text: a logical as .T., a date as
  // month/day/year with a two-digit year.
  const Case cases[] = {
      {[&] { vars.GetLogical("ZTM"); }, "Y"},
      {[&] { vars.GetText("ZCLR"); }, ".T."},
      {[&] { vars.GetDate("N"); }, "2.5"},
      {[&] { vars.GetNumber("D"); }, "03/05/92"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the size of 1 below counts this case's failure alone.
    handlers.seen.clear();
    EXPECT_THROW(c.use(), ProgramQuit);
    ASSERT_EQ(handlers.seen.size(), 1u);
    EXPECT_EQ(handlers.seen[0].cls, FailureClass::kExpr);
    EXPECT_EQ(handlers.seen[0].info, "type mismatch");
    EXPECT_EQ(handlers.seen[0].args, std::vector<std::string>{c.operand});
  }
}

TEST_F(MemvarsTest, AMissingFileGoesToTheOpenFailureAndIsRetriedWhileAsked) {
  const std::string file = dir.File("SETUP.SIM");
  handlers.on_open = [&](const Failure& f) {
    // The user puts the file back and answers Y.
    EXPECT_EQ(f.model, "RESTORE");
    EXPECT_EQ(f.info, "open error");
    EXPECT_EQ(f.args, std::vector<std::string>{file});
    // DOS error 2 is file not found.
    EXPECT_EQ(f.dos_error, 2);
    WriteFile(file, "TALLIMAR SETTINGS 1\nZQ L .T.\nEND 1\n");
    // Returning true asks for another attempt, which now finds the file just written.
    return true;
  };
  EXPECT_TRUE(RestoreSettings(vars, file));
  // One entry only: the second attempt succeeded and reported nothing.
  EXPECT_EQ(handlers.seen.size(), 1u);
  EXPECT_TRUE(vars.GetLogical("ZQ"));

  handlers.seen.clear();
  handlers.on_open = nullptr;  // the user declines: nothing restored, the program goes on
  EXPECT_FALSE(RestoreSettings(vars, dir.File("MDRV.SIM")));
  EXPECT_EQ(handlers.seen.size(), 1u);
  // Only ZQ from the first restore is there; the declined one added nothing.
  EXPECT_EQ(vars.all().size(), 1u);
}

// Each damaged file is refused as a whole with a single open failure, and the store is left as it
// was. The count in the END line is what exposes a file cut cleanly between two lines, since every
// line before the cut is valid.
TEST_F(MemvarsTest, ADamagedFileIsRefusedWholeAsInvalidData) {
  const std::string good = "TALLIMAR SETTINGS 1\nZCLR C \"N\"\nZTM L .F.\nZQ L .T.\nEND 3\n";
  const std::string damaged[] = {
      "\x89PNG\r\n\x1a\n",
      good.substr(0, good.size() / 2),
      good.substr(0, good.find("ZQ")),  // cut at a line boundary
      "TALLIMAR SETTINGS 1\nZCLR C \"N\"\nZTM L maybe\nEND 2\n",
      "",
  };
  for (const auto& bytes : damaged) {
    const std::string file = dir.File("SETUP.SIM");
    WriteFile(file, bytes);
    // Set to something other than the N in the files, so a partly applied restore would show.
    vars.Set("ZCLR", "Y");
    handlers.seen.clear();
    EXPECT_FALSE(RestoreSettings(vars, file));
    ASSERT_EQ(handlers.seen.size(), 1u);
    EXPECT_EQ(handlers.seen[0].cls, FailureClass::kOpen);
    EXPECT_EQ(handlers.seen[0].model, "RESTORE");
    // DOS error 13 is invalid data, which tells a damaged file from a missing one, error 2.
    EXPECT_EQ(handlers.seen[0].dos_error, 13);
    // Not half applied: the valid first lines changed nothing.
    EXPECT_EQ(*vars.Find("ZCLR"), Value(std::string("Y")));
    EXPECT_EQ(vars.all().size(), 1u);
  }
}

TEST_F(MemvarsTest, AFailedSaveLeavesTheOldFileAndIsRetriedWhileAsked) {
  const std::string file = dir.File("SETUP.SIM");
  SetSettings(vars);
  ASSERT_TRUE(SaveSettings(vars, file, "Z*"));
  const std::string before = ReadFile(file);
  // The new file cannot be made beside the old one.
  fs::create_directory(file + ".tmp");
  // Changed so that a save that did get through would make the file differ from before.
  vars.Set("ZCLR", "N");
  EXPECT_FALSE(SaveSettings(vars, file, "Z*"));
  ASSERT_EQ(handlers.seen.size(), 1u);
  EXPECT_EQ(handlers.seen[0].model, "SAVE");
  EXPECT_EQ(handlers.seen[0].args, std::vector<std::string>{file});
  // DOS error 5 is access denied; here a directory occupies the name of the temporary file.
  EXPECT_EQ(handlers.seen[0].dos_error, 5);
  EXPECT_EQ(ReadFile(file), before);

  handlers.seen.clear();
  handlers.on_open = [&](const Failure&) {
    fs::remove(file + ".tmp");  // the user clears the way and answers Y
    return true;
  };
  EXPECT_TRUE(SaveSettings(vars, file, "Z*"));
  // The retry happens inside the same SaveSettings call, so only the first attempt is recorded.
  EXPECT_EQ(handlers.seen.size(), 1u);
  Memvars later(dispatch);
  ASSERT_TRUE(RestoreSettings(later, file));
  EXPECT_EQ(later.GetText("ZCLR"), "N");
}

TEST_F(MemvarsTest, SavingIntoAMissingDirectoryIsAnOpenFailure) {
  // The store is empty, but that is no failure in itself; the missing directory is, and it is not
  // created.
  EXPECT_FALSE(SaveSettings(vars, dir.File("NODIR/SETUP.SIM"), "Z*"));
  ASSERT_EQ(handlers.seen.size(), 1u);
  EXPECT_EQ(handlers.seen[0].cls, FailureClass::kOpen);
  EXPECT_EQ(handlers.seen[0].model, "SAVE");
}

}  // namespace
}  // namespace tallimar
