#include "base/failure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "widgets/field_entry.h"
#include "disk/files.h"
#include "support/headless/headless_platform.h"
#include "vars/memvars.h"
#include "output/printer.h"
#include "records/record_store.h"
#include "records/store_fixture.h"
#include "output/report_file.h"
#include "vars/settings_file.h"
#include "support/failures.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using fixture::TransferFields;
using testing::RecordingHandlers;
using testing::TempDir;
using testing::WriteFile;

class FailureLineTest : public ::testing::Test {
 protected:
  FailureLineTest() : files("", dir.path().string()), store(files, failures) {
    failures.SetHandlers(&handlers);
  }

  // Runs `call`, which must end the "program", and gives the failure that reached the handler.
  Failure Fatal(const std::function<void()>& call) {
    handlers.seen.clear();
    EXPECT_THROW(call(), ProgramQuit);
    EXPECT_EQ(handlers.seen.size(), 1u);
    return handlers.seen.empty() ? Failure{} : handlers.seen.back();
  }

  TempDir dir;
  FileSystem files;
  FailureDispatch failures;
  RecordingHandlers handlers;
  RecordStore store;
};

// Each operation reports the line it was called from, however deep in the store the failure is
// found.
TEST_F(FailureLineTest, AStoreFailureNamesTheLineOfTheCall) {
  struct Case {
    const char* what;
    int line;
    std::function<void()> call;
    const char* info;
  };
  // Area 1 holds no table.
  const Case cases[] = {
      {"GoTop", __LINE__, [&] { store.GoTop(); }, "database required"},
      {"GoBottom", __LINE__, [&] { store.GoBottom(); }, "database required"},
      {"Goto", __LINE__, [&] { store.Goto(3); }, "database required"},
      {"Skip", __LINE__, [&] { store.Skip(1); }, "database required"},
      {"FieldText", __LINE__, [&] { store.FieldText("BBS"); }, "database required"},
      {"FieldDate", __LINE__, [&] { store.FieldDate("DATE"); }, "database required"},
      {"Replace", __LINE__, [&] { store.Replace("BBS", "X"); }, "database required"},
      {"Replace date", __LINE__, [&] { store.Replace("DATE", Date()); }, "database required"},
      {"Append", __LINE__, [&] { store.Append(); }, "database required"},
      {"Delete", __LINE__, [&] { store.Delete(); }, "database required"},
      {"DeleteAll", __LINE__, [&] { store.DeleteAll(); }, "database required"},
      {"Pack", __LINE__, [&] { store.Pack(); }, "database required"},
      {"SetIndex", __LINE__, [&] { store.SetIndex("FLDWN.SIX"); }, "database required"},
      {"IndexOn", __LINE__, [&] { store.IndexOn("BBS", "X.SIX"); }, "database required"},
      {"Seek", __LINE__, [&] { store.Seek("A", false); }, "database required"},
      {"CopyStructure", __LINE__, [&] { store.CopyStructure("X.DBF"); }, "database required"},
      {"AppendFromText", __LINE__, [&] { store.AppendFromText("X.TXT"); }, "database required"},
      {"alias", __LINE__, [&] { store.FieldText("MAIN->BBS"); }, "undefined identifier"},
      {"Select", __LINE__, [&] { store.Select("NEW"); }, "undefined identifier"},
  };
  for (const Case& c : cases) {
    const Failure f = Fatal(c.call);
    EXPECT_EQ(f.line, c.line) << c.what;
    EXPECT_EQ(f.info, c.info) << c.what;
  }
}

TEST_F(FailureLineTest, FailuresFoundByTheStepsOfAnOperationNameItsCaller) {
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(dir.File("FLDWN.SID"), TransferFields(), &err));
  ASSERT_TRUE(store.Use("FLDWN.SID", "MAIN"));

  // An unknown field behind an alias is reported with the alias, at the caller's line.
  int line = __LINE__ + 1;
  Failure f = Fatal([&] { store.FieldText("MAIN->BOARD"); });
  EXPECT_EQ(f.cls, FailureClass::kUndef);
  EXPECT_EQ(f.args, std::vector<std::string>{"MAIN->BOARD"});
  EXPECT_EQ(f.line, line);

  // A damaged index is met while the open attaches it, inside SetIndex.
  WriteFile(dir.File("FLDWN.SIX"), "this is no index");
  line = __LINE__ + 1;
  f = Fatal([&] { store.SetIndex("FLDWN.SIX"); });
  EXPECT_EQ(f.info, "index file corrupted");
  EXPECT_EQ(f.line, line);

  // An open that fails inside Use: the open failure and its retry carry the caller's line.
  handlers.seen.clear();
  handlers.open_answers = {true, false};
  line = __LINE__ + 1;
  EXPECT_FALSE(store.Use("BBUPDTE.DBF"));
  ASSERT_EQ(handlers.seen.size(), 2u);
  for (const Failure& open : handlers.seen) {
    EXPECT_EQ(open.model, "USE");
    EXPECT_EQ(open.line, line);
  }

  // After a failed operation the next one reports its own line, not the old one.
  line = __LINE__ + 1;
  f = Fatal([&] { store.GoTop(); });
  EXPECT_EQ(f.line, line);
}

TEST_F(FailureLineTest, ALogThatCannotBeOpenedIsAnOpenFailureThatCanBeRetried) {
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(dir.File("BBUPDTE.DBF"), {{"BBSLOG", 'C', 20}}, &err));
  ASSERT_TRUE(store.Use("BBUPDTE.DBF", "NEW"));
  handlers.open_answers = {true};
  handlers.before_retry = [&] { WriteFile(dir.File("TM.USE"), "one\r\ntwo\r\n"); };
  const int line = __LINE__ + 1;
  EXPECT_TRUE(store.AppendFromText("TM.USE"));
  ASSERT_EQ(handlers.seen.size(), 1u);
  EXPECT_EQ(handlers.seen[0].cls, FailureClass::kOpen);
  EXPECT_EQ(handlers.seen[0].info, "open error");
  EXPECT_EQ(handlers.seen[0].model, "APPEND FROM");
  EXPECT_EQ(handlers.seen[0].args, std::vector<std::string>{"TM.USE"});
  EXPECT_EQ(handlers.seen[0].line, line);
  EXPECT_EQ(store.RecCount(), 2u);
}

// A printer failure names the line that sent the bytes: the output on, the console output that
// filled the buffer, the output off. A report file that cannot be created names its creation.
TEST_F(FailureLineTest, PrinterAndReportFileFailuresNameTheLineThatSentTheBytes) {
  const std::string fifo = dir.File("PRN");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no reader: a printer that is not ready
  Screen screen;
  Printer printer(failures, fifo);
  std::vector<int> lines;
  lines.push_back(__LINE__ + 1);
  printer.On(screen);
  lines.push_back(__LINE__ + 1);
  screen.ConsoleText(std::string(Printer::kBufferSize, 'x'));
  screen.ConsoleLine("the last line");
  lines.push_back(__LINE__ + 1);
  printer.Off();
  ASSERT_EQ(handlers.seen.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(handlers.seen[i].cls, FailureClass::kPrint) << i;
    EXPECT_EQ(handlers.seen[i].line, lines[i]) << i;
  }

  handlers.seen.clear();
  ReportFile report(failures, dir.path().string());
  const int line = __LINE__ + 1;
  EXPECT_FALSE(report.Create("A\\B.TXT"));  // a name that would leave the directory
  ASSERT_EQ(handlers.seen.size(), 1u);
  EXPECT_EQ(handlers.seen[0].model, "SET ALTERNATE");
  EXPECT_EQ(handlers.seen[0].line, line);
}

// DOSERROR tells a missing file (2) from a missing directory (3), whichever service opens it.
TEST_F(FailureLineTest, OpenFailuresGiveTheDosErrorOfWhatIsMissing) {
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(dir.File("FLDWN.SID"), TransferFields(), &err));
  Memvars vars(failures);
  vars.Set("ZCLR", std::string("N"));
  struct Case {
    const char* what;
    std::function<void()> open;
    const char* model;
    int dos_error;
  };
  const Case cases[] = {
      {"table", [&] { store.Use("NOSUCH.DBF"); }, "USE", 2},
      {"table in a missing directory", [&] { store.Use("NODIR\\FLDWN.DBF"); }, "USE", 3},
      {"table under a file", [&] { store.Use("FLDWN.SID\\FLDWN.DBF"); }, "USE", 3},
      {"index",
       [&] {
         store.Use("FLDWN.SID");
         store.SetIndex("FLDWN.SIX");
       },
       "SET INDEX", 2},
      {"index in a missing directory",
       [&] {
         store.Use("FLDWN.SID");
         store.SetIndex("NODIR\\FLDWN.SIX");
       },
       "SET INDEX", 3},
      {"new index in a missing directory",
       [&] {
         store.Use("FLDWN.SID");
         store.IndexOn("BBS", "NODIR\\FLDWN.SIX");
       },
       "INDEX ON", 3},
      {"new table in a missing directory",
       [&] {
         store.Use("FLDWN.SID");
         store.CopyStructure("NODIR\\COPY.DBF");
       },
       "COPY STRUCTURE", 3},
      {"log",
       [&] {
         store.Use("FLDWN.SID");
         store.AppendFromText("TM.USE");
       },
       "APPEND FROM", 2},
      {"log in a missing directory",
       [&] {
         store.Use("FLDWN.SID");
         store.AppendFromText("NODIR\\TM.USE");
       },
       "APPEND FROM", 3},
      {"settings file", [&] { RestoreSettings(vars, dir.File("SETUP.SIM")); }, "RESTORE", 2},
      {"settings file in a missing directory",
       [&] { RestoreSettings(vars, dir.File("NODIR/SETUP.SIM")); }, "RESTORE", 3},
      {"new settings file in a missing directory",
       [&] { SaveSettings(vars, dir.File("NODIR/SETUP.SIM"), "Z*"); }, "SAVE", 3},
      {"report file in a missing directory",
       [&] {
         ReportFile report(failures, dir.File("NODIR"));
         report.Create("REPORT.TXT");
       },
       "SET ALTERNATE", 3},
  };
  for (const Case& c : cases) {
    handlers.seen.clear();
    c.open();  // the handler declines: the open is dropped
    ASSERT_EQ(handlers.seen.size(), 1u) << c.what;
    EXPECT_EQ(handlers.seen[0].model, c.model) << c.what;
    EXPECT_EQ(handlers.seen[0].dos_error, c.dos_error) << c.what;
    EXPECT_EQ(failures.dos_error(), c.dos_error) << c.what;
  }
}

// A failure while an index key or a VALID test is evaluated says so after its INFO.
TEST_F(FailureLineTest, TheContextsOfEvaluationFollowTheInfo) {
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(dir.File("FLDWN.SID"), TransferFields(), &err));
  ASSERT_TRUE(store.Use("FLDWN.SID"));
  Failure f = Fatal([&] { store.IndexOn("UPPER(BOARD)", "FLDWN.SIX"); });
  EXPECT_EQ(f.cls, FailureClass::kUndef);
  EXPECT_EQ(f.info, "undefined identifier (in index key)");
  EXPECT_EQ(f.args, std::vector<std::string>{"BOARD"});
  f = Fatal([&] { store.IndexOn("DTOS(BBS)", "FLDWN.SIX"); });
  EXPECT_EQ(f.info, "type mismatch (in index key)");

  // Several contexts are named in a fixed order, whatever their nesting; none after they end.
  {
    EvaluationScope macro(failures, Evaluating::kMacro);
    EvaluationScope key(failures, Evaluating::kIndexKey);
    EvaluationScope valid(failures, Evaluating::kValid);
    EvaluationScope other(failures, Evaluating::kOther);
    f = Fatal([&] { failures.ReportMisc("expression error", "_1"); });
    EXPECT_EQ(f.info, "expression error (in VALID, index key, macro, ?\?\?)");
  }
  f = Fatal([&] { failures.ReportMisc("expression error", "_1"); });
  EXPECT_EQ(f.info, "expression error");

  // A validity test of the field entry that reads a variable that does not exist.
  HeadlessPlatform hp;
  RecordingHandlers entry_handlers;
  hp.platform().failures().SetHandlers(&entry_handlers);
  std::string text(8, ' ');
  FieldEntry fields(hp.platform());
  fields.Get(5, 5, text, {},
             [&](const std::string&) { return hp.platform().vars().GetText("ZNAME") != ""; });
  hp.Type("A{Enter}");
  EXPECT_THROW(fields.Read(), ProgramQuit);
  ASSERT_EQ(entry_handlers.seen.size(), 1u);
  EXPECT_EQ(entry_handlers.seen[0].info, "undefined identifier (in VALID)");
  EXPECT_EQ(entry_handlers.seen[0].args, std::vector<std::string>{"ZNAME"});
}

}  // namespace
}  // namespace tallimar
