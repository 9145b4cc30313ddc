#include "commands/update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "disk/crash_point.h"
#include "support/headless/headless_platform.h"
#include "records/dbf_table.h"
#include "records/key_index.h"
#include "records/line_loader.h"
#include "vars/settings_file.h"
#include "import/reader_harness.h"
#include "screen/scheme.h"
#include "support/data_dir.h"
#include "support/program_run.h"
#include "support/screen_expect.h"
#include "support/settings.h"
#include "support/text.h"
#include "support/transfer_table.h"

namespace tallimar {
namespace {

namespace fs = std::filesystem;
using testing::DataDir;
using testing::Fit;
using testing::ProgramFlags;
using testing::ProgramRun;
using testing::ReadFile;
using testing::ReadTransferTable;
using testing::SuppliedFile;
using testing::TableOrder;
using testing::TextAt;
using testing::TransferKey;

constexpr size_t kStagingWidth = 254;  // BBSLOG in the supplied BBUPDTE.DBF

// The transfer a call of the store step becomes: each variable cut or blank-filled to its field.
Transfer AsStored(const testing::Stored& s) {
  return testing::AsStored({s.MBBS, s.MFLE, s.MUPDWN, Date::FromDtos(s.TDATE), s.MTIME});
}

// The records of a DBF table file, each image with its deletion byte first.
std::vector<std::string> Images(const fs::path& path) {
  int err = 0;
  std::unique_ptr<DbfTable> table = DbfTable::Open(path.string(), &err);
  EXPECT_TRUE(table) << "cannot open " << path << ": errno " << err;
  if (!table) return {};
  std::vector<std::string> images(table->record_count());
  for (uint32_t n = 1; n <= table->record_count(); ++n) EXPECT_TRUE(table->Read(n, &images[n - 1]));
  return images;
}

// The transfer table as it stands on disk, in record order; every record's deletion byte is a
// blank (none deleted, none torn).
std::vector<Transfer> Transfers(const fs::path& dir) {
  for (const std::string& image : Images(dir / "FLDWN.SID")) {
    EXPECT_EQ(image[0], ' ') << "a deleted transfer record";
  }
  size_t deleted = 0;
  std::vector<Transfer> transfers =
      ReadTransferTable(TableOrder::kRecord, &deleted, (dir / "FLDWN.SID").string());
  EXPECT_EQ(deleted, 0u) << "deleted transfer records";
  return transfers;
}

// FLDWN.SIX read pair by pair: it must hold the key of every record of `records`, once each,
// ordered by key and then record number, and cover them all.
void ExpectIndexMatches(const fs::path& dir, const std::vector<Transfer>& records) {
  std::unique_ptr<KeyIndex> index;
  int err = 0;
  ASSERT_EQ(KeyIndex::Open((dir / "FLDWN.SIX").string(), &index, &err), IndexStatus::kOk)
      << "errno " << err;
  EXPECT_EQ(index->covered(), records.size());
  std::vector<IndexEntry> entries;
  IndexEntry e;
  for (IndexStatus st = index->First(&e); st == IndexStatus::kOk; st = index->Next(e, &e)) {
    entries.push_back(e);
  }
  ASSERT_EQ(entries.size(), records.size());
  std::vector<uint32_t> expected_order(records.size());
  for (uint32_t n = 0; n < records.size(); ++n) expected_order[n] = n + 1;
  std::stable_sort(expected_order.begin(), expected_order.end(), [&](uint32_t a, uint32_t b) {
    return TransferKey(records[a - 1]) < TransferKey(records[b - 1]);
  });
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].recno, expected_order[i]) << "index entry " << i;
    EXPECT_EQ(entries[i].key, TransferKey(records[entries[i].recno - 1])) << "index entry " << i;
  }
}

uint32_t StagingCount(const fs::path& dir) {
  return static_cast<uint32_t>(Images(dir / "BBUPDTE.DBF").size());
}

// A screen image in a scratch screen, for reading.
Screen Shown(const Screen::Image& image) {
  Screen shown;
  shown.Restore(image);
  return shown;
}

const ProgramFlags kTelemate = testing::FlagsOf(LogProgram::kTelemate);
const ProgramFlags kTelix = testing::FlagsOf(LogProgram::kTelix);
const ProgramFlags kQmodem = testing::FlagsOf(LogProgram::kQmodem);

// A data directory with the supplied tables and the settings files, the logs in its LOGS
// folder, and the whole program run over it (ProgramRun) as often as a test likes. The screens
// at every wait for a key and the work areas open then are kept across the runs.
struct UpdateLab {
  DataDir dir;
  fs::path logs;
  std::string DRV;  // as start-up derives it from XZDRV
  std::vector<Screen::Image> waits;
  std::vector<std::string> areas;  // the work areas at every wait for a key

  // The tables in work areas 1 and 2 and the selected area: "1 NEW, 2 MAIN indexed; NEW".
  static std::string Areas(RecordStore& store) {
    const int selected = store.selected();
    std::string text;
    for (int area : {1, 2}) {
      store.Select(area);
      text += std::to_string(area) + " " + (store.IsOpen() ? store.Alias() : "-");
      if (store.IsOpen() && store.HasIndex()) text += " indexed";
      text += area == 1 ? ", " : "; ";
    }
    store.Select(selected);
    return text + (store.IsOpen() ? store.Alias() : "-");
  }

  // `logs_length`: the length of the log directory's path (at most the 40 of XZDRV), 0 for a
  // folder LOGS.
  explicit UpdateLab(const ProgramFlags& settings = kTelemate, size_t logs_length = 0) {
    const size_t base = dir.path().string().size() + 1;
    logs = dir.path() / (logs_length > base ? std::string(logs_length - base, 'L') : "LOGS");
    DRV = logs.string() + "\\";
    dir.SupplyTables();
    fs::create_directory(logs);
    testing::WriteSettings(dir.path(), "Y", settings, logs.string());
  }
  void WriteLog(const std::string& name, const std::string& bytes) const {
    testing::WriteFile(logs / name, bytes);
  }
  std::string ReadLog(const std::string& name) const { return ReadFile(logs / name); }
  bool LogExists(const std::string& name) const { return fs::exists(logs / name); }

  // Runs the program with the keys given and ends it as the real program ends; true when it
  // ended by itself (Exit or Esc) rather than by running out of keys or by a failure. `arm`,
  // when given, prepares the run before the program starts.
  bool Run(const std::string& keys, const std::function<void(ProgramRun&)>& arm = {}) {
    ProgramRun run;
    run.OnWait([&](int) { areas.push_back(Areas(run.platform().store())); });
    if (arm) arm(run);
    const bool ended = run.Run(keys) == ProgramRun::End::kNormal;
    for (const ProgramRun::Shot& shot : run.shots()) waits.push_back(shot.image);
    run.EndProgram();
    return ended;
  }
};

// The keys of one Update from the main menu: Enter on the first entry, a key at "Press any key
// to continue...", Esc on the menu again.
constexpr const char* kUpdateKeys = "{Enter}x{Esc}";

// What the readers make of a log's bytes loaded by the line rules.
testing::ReadResult Expected(LogProgram program, const std::string& log) {
  return testing::Read(program, SplitLines(log, kStagingWidth), kStagingWidth);
}

std::vector<Transfer> AsStored(const testing::ReadResult& result) {
  std::vector<Transfer> records;
  for (const auto& s : result.stored) records.push_back(AsStored(s));
  return records;
}

// ---------------------------------------------------------------------------------------------
// A whole run from the main menu, for each program.

struct DemoCase {
  const char* name;
  ProgramFlags settings;
  LogProgram program;
  const char* log;
  const char* archive;
  size_t transfers;
  const char* first_echo;
};

const DemoCase kDemoCases[] = {
    {"Telemate", kTelemate, LogProgram::kTelemate, "TM.USE", "TM.OLD", 12,
     "Harbor Lights BBS              09/02/91 19:03:48 Downloaded PKZ110.EXE"},
    {"Telix", kTelix, LogProgram::kTelix, "TELIX.USE", "TELIX.OLD", 9, nullptr},
    {"Qmodem", kQmodem, LogProgram::kQmodem, "QMODEM.LOG", "QMODEM.OLD", 9, nullptr},
};

TEST(UpdateRun, WholeRunFromTheMenuStoresEchoesArchivesAndEmpties) {
  for (const DemoCase& demo : kDemoCases) {
    SCOPED_TRACE(demo.name);
    UpdateLab lab(demo.settings);
    const std::string log = SuppliedFile(demo.log);
    lab.WriteLog(demo.log, log);
    lab.WriteLog(demo.archive, "the archive of the run before\r\n");
    ASSERT_TRUE(lab.Run(kUpdateKeys));

    const auto expected = Expected(demo.program, log);
    ASSERT_EQ(expected.stored.size(), demo.transfers);
    const std::vector<Transfer> records = Transfers(lab.dir.path());
    EXPECT_EQ(records, AsStored(expected));
    ExpectIndexMatches(lab.dir.path(), records);

    // The log took the archive name, replacing the old archive; the staging table is empty and
    // the run left no journal behind.
    EXPECT_FALSE(lab.LogExists(demo.log));
    EXPECT_EQ(lab.ReadLog(demo.archive), log);
    EXPECT_EQ(StagingCount(lab.dir.path()), 0u);
    EXPECT_FALSE(lab.dir.Exists("UPDATE.JNL"));

    // Waits: the menu, "Press any key to continue...", the menu again.
    ASSERT_EQ(lab.waits.size(), 3u);
    const Screen echo = Shown(lab.waits[1]);
    const uint8_t edit = ColourAttribute(ColourScheme::Colour().EDITCOLOR, ColourEntry::kStandard);
    EXPECT_TRUE(TextAt(echo, 0, 0, std::string(80, ' '), edit));
    for (size_t i = 0; i < expected.echoes.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      EXPECT_TRUE(TextAt(echo, row, 0, Fit(expected.echoes[i], 80), edit)) << "echo " << i;
    }
    if (demo.first_echo != nullptr) {
      EXPECT_TRUE(TextAt(echo, 1, 0, demo.first_echo));
    }
    // The count on a line of its own, then the prompt.
    const int last = static_cast<int>(expected.echoes.size()) + 2;
    EXPECT_TRUE(TextAt(echo, last - 1, 0,
                       Fit(std::to_string(expected.echoes.size()) + " transfers stored from " +
                               demo.log,
                           80),
                       edit));
    EXPECT_TRUE(TextAt(echo, last, 0, Fit("Press any key to continue...", 80), edit));
    for (int row = last + 1; row < Screen::kRows; ++row) {
      EXPECT_TRUE(TextAt(echo, row, 0, std::string(80, ' '), edit)) << "row " << row;
    }
    EXPECT_EQ(lab.waits[2], lab.waits[0]) << "the menu is not drawn again as it was";
    EXPECT_EQ(lab.areas[1], "1 NEW, 2 MAIN indexed; NEW");
  }
}

// While the log takes its archive name and the staging table is emptied, the title box and the
// " PROCESSING FILE " box stand on the background; the log is archived before the staging table
// is emptied.
TEST(UpdateRun, ProcessingBoxStandsWhileTheLogIsArchivedAndTheStagingTableEmptied) {
  UpdateLab lab(kTelix);
  lab.WriteLog("TELIX.USE", SuppliedFile("TELIX.USE"));
  std::optional<Screen::Image> at_pack;
  bool archived_before_pack = false;
  static std::function<void(const char*)> watch;
  ASSERT_TRUE(lab.Run(kUpdateKeys, [&](ProgramRun& run) {
    watch = [&](const char* point) {
      // The staging table is emptied twice: before the log is loaded, and at the end.
      if (std::string_view(point) != "table emptied" || !lab.LogExists("TELIX.OLD")) return;
      at_pack = run.screen().Save();
      archived_before_pack = !lab.LogExists("TELIX.USE");
    };
    g_crash_hook = [](const char* point) { watch(point); };
  }));
  g_crash_hook = nullptr;
  watch = nullptr;
  ASSERT_TRUE(at_pack);
  EXPECT_TRUE(archived_before_pack);
  const Screen shown = Shown(*at_pack);
  const std::string sel = ColourScheme::Colour().SELCOLOR;
  EXPECT_TRUE(TextAt(shown, 2, 30, Session::kTitleLine, sel, ColourEntry::kStandard));
  EXPECT_TRUE(TextAt(shown, 3, 29, Session::kCreditLine, sel, ColourEntry::kStandard));
  EXPECT_TRUE(TextAt(shown, 12, 30, "╔═════════════════╗", sel, ColourEntry::kStandard));
  EXPECT_TRUE(TextAt(shown, 13, 31, " PROCESSING FILE ", sel, ColourEntry::kStandard));
  EXPECT_TRUE(TextAt(shown, 14, 31, " PLEASE STAND BY ", sel, ColourEntry::kStandard));
  EXPECT_TRUE(TextAt(shown, 15, 30, "╚═════════════════╝", sel, ColourEntry::kStandard));
  EXPECT_TRUE(TextAt(shown, 20, 0, "░░░░░░░░░░░░░░░░░░░░"));  // the background around them
}

// A long store walk shows how far it has come at the right end of row 24 between the echo
// bursts, and the figure is gone when "Press any key to continue..." stands under the echoes.
TEST(UpdateRun, StoringShowsHowFarTheStagingTableIsWalkedBetweenEchoBursts) {
  UpdateLab lab(kTelemate);
  lab.WriteLog("TM.USE", SuppliedFile("TM.USE"));
  std::vector<std::string> figures;  // row 24's last six cells at each group's commit
  static std::function<void(const char*)> watch;
  ASSERT_TRUE(lab.Run(kUpdateKeys, [&](ProgramRun& run) {
    // Every reading of the clock is a second later: every transfer is a group of its own and
    // the walk has run long enough to be shown from the second group on.
    watch = [&](const char* point) {
      if (std::string_view(point) == "transfers stored") {
        figures.push_back(run.screen().TextAt(24, 74, 6));
      }
    };
    g_crash_hook = [](const char* point) { watch(point); };
  }));
  g_crash_hook = nullptr;
  watch = nullptr;
  ASSERT_EQ(figures.size(), 12u);  // the demo log's transfers
  EXPECT_EQ(figures.front().find('%'), std::string::npos);
  for (size_t i = 1; i < figures.size(); ++i) {
    EXPECT_NE(figures[i].find('%'), std::string::npos) << figures[i];
  }
  // The percentages grow with the walk and never pass 100.
  int last = -1;
  for (size_t i = 1; i < figures.size(); ++i) {
    const int percent = std::stoi(figures[i]);
    EXPECT_GE(percent, last);
    EXPECT_LE(percent, 100);
    last = percent;
  }
  const Screen echo = Shown(lab.waits[1]);
  EXPECT_EQ(echo.TextAt(24, 74, 6).find('%'), std::string::npos);
}

// Called directly: the background restored at the end and every table closed.
TEST(UpdateRun, CommandEndsOnTheBackgroundWithNoTableOpen) {
  DataDir dir;
  dir.SupplyTables();
  HeadlessPlatform hp;
  Platform& p = hp.platform();
  Session s(p);
  s.DRV = dir.path().string() + "\\";
  p.vars().Set("DRV", s.DRV);
  p.vars().Set("ZTM", false);
  p.vars().Set("ZTX", false);
  p.vars().Set("ZQ", true);
  dir.Write("QMODEM.LOG", SuppliedFile("QMODEM.LOG"));
  hp.screen().SetColour(s.colours.MENUCOLOR);
  hp.screen().DrawFrame(0, 0, 24, 79, SHAD);
  s.MSCRN = hp.screen().Save();
  hp.Type("x");
  UpdateCommand(s);
  EXPECT_EQ(hp.keys().remaining(), 0u);
  EXPECT_EQ(hp.screen().Save(), s.MSCRN);
  EXPECT_EQ(UpdateLab::Areas(p.store()), "1 -, 2 -; -");
  EXPECT_EQ(Transfers(dir.path()).size(), 9u);
  EXPECT_TRUE(dir.Exists("QMODEM.OLD"));
}

// The echo shows the variables; the table holds them cut to the fields' widths.
TEST(UpdateRun, EchoShowsTheWholeFileNameTheTableItsFirstTwelveCharacters) {
  UpdateLab lab(kTelemate);
  //            123456789012345678901234567890
  lab.WriteLog("TM.USE",
               "19:00:00 07/04/91  Connect to Long Names BBS\r\n"
               "19:02:00 07/04/91  Send   LONGERNAME.ZIP  1,000 bytes\r\n");
  ASSERT_TRUE(lab.Run(kUpdateKeys));
  const std::vector<Transfer> records = Transfers(lab.dir.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].FLE, "LONGERNAME.Z");
  const Screen echo = Shown(lab.waits[1]);
  EXPECT_TRUE(TextAt(echo, 1, 0,
                     "Long Names BBS                 07/04/91 19:02:00 Uploaded LONGERNAME.ZIP "));
}

// ---------------------------------------------------------------------------------------------
// Loading: the log's bytes through the real staging table to the transfers stored.

// A Telemate transfer line (time, date, word and file name at their columns).
std::string Tm(const std::string& time, const std::string& word, const std::string& file) {
  //      12345678 90123456789
  return time + " 07/04/91  " + word + "   " + file;
}

struct LoadCase {
  const char* name;
  std::string log;
  std::vector<std::string> staged;  // the staging lines, unpadded
  std::vector<std::string> files;   // FLE of the transfers stored, in order
};

std::vector<LoadCase> LoadCases() {
  const std::string a = Tm("08:00:01", "Send", "A.ZIP");
  const std::string b = Tm("08:00:02", "Receive", "B.ZIP");
  const std::string c = Tm("08:00:03", "Send", "C.ZIP");
  std::string nul_a = a;
  nul_a.insert(3, std::string(1, '\0'));  // a NUL takes no column
  nul_a.insert(22, std::string(1, '\0'));
  const std::string tab_line = std::string("08:00:04 07/04/91  Send   T\tB.ZIP");
  const std::string long_line = b + std::string(300, 'z');  // a cut line: 254 kept
  // Eight transfers of A.ZIP a second apart (the same transfer twice would be stored once).
  std::string lf_log;
  std::vector<std::string> lf_lines;
  for (int i = 0; i < 8; ++i) {
    lf_lines.push_back(Tm("08:00:1" + std::to_string(i), "Send", "A.ZIP"));
    lf_log += lf_lines.back() + "\n";
  }
  return {
      {"CR LF", a + "\r\n" + b + "\r\n", {a, b}, {"A.ZIP       ", "B.ZIP       "}},
      {"CR alone", a + "\r" + b + "\r", {a, b}, {"A.ZIP       ", "B.ZIP       "}},
      // A log that passed through a Unix tool: every line and every transfer is there.
      {"LF alone", lf_log, lf_lines, std::vector<std::string>(8, "A.ZIP       ")},
      {"CR LF, CR and LF mixed",
       a + "\r\n" + b + "\r" + c + "\n",
       {a, b, c},
       {"A.ZIP       ", "B.ZIP       ", "C.ZIP       "}},
      {"NUL dropped, and the LF of CR LF",
       nul_a + "\r" + std::string(1, '\0') + "\n" + b + "\r\n",
       {a, b},
       {"A.ZIP       ", "B.ZIP       "}},
      {"Ctrl-Z between lines", a + "\r\n\x1a" + b + "\r\n", {a}, {"A.ZIP       "}},
      {"Ctrl-Z inside a line",
       a + "\r\n" + b + "\x1a" + c + "\r\n",
       {a, b},
       {"A.ZIP       ", "B.ZIP       "}},
      {"line longer than BBSLOG",
       long_line + "\r\n" + c + "\r\n",
       {long_line.substr(0, kStagingWidth), c},
       {"B.ZIP       ", "C.ZIP       "}},
      {"last line without CR", a + "\r\n" + b, {a, b}, {"A.ZIP       ", "B.ZIP       "}},
      {"empty lines",
       "\r\n" + a + "\r\n\r\n" + b + "\r\n",
       {"", a, "", b},
       {"A.ZIP       ", "B.ZIP       "}},
      {"TAB stored as it is", tab_line + "\r\n", {tab_line}, {"T\tB.ZIP     "}},
      {"empty log", "", {}, {}},
      {"only Ctrl-Z", "\x1a" + a + "\r\n", {}, {}},
  };
}

TEST(UpdateLoading, LogBytesBecomeStagingRecordsAndTransfers) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    UpdateLab lab(kTelemate);
    lab.WriteLog("TM.USE", c.log);
    // The staging table as the reader left it, read at "Press any key to continue...".
    std::vector<std::string> staged;
    ASSERT_TRUE(lab.Run(kUpdateKeys, [&](ProgramRun& run) {
      run.OnWait([&](int) {
        RecordStore& store = run.platform().store();
        if (!store.IsOpen() || store.Alias() != "NEW") return;  // the menu
        const int area = store.selected();
        store.Select("NEW");
        for (store.GoTop(); !store.Eof(); store.Skip()) staged.push_back(store.FieldText("BBSLOG"));
        store.Select(area);
      });
    }));

    std::vector<std::string> expected_staged;
    for (const std::string& line : c.staged) expected_staged.push_back(Fit(line, kStagingWidth));
    EXPECT_EQ(staged, expected_staged);
    std::vector<std::string> files;
    for (const Transfer& r : Transfers(lab.dir.path())) files.push_back(r.FLE);
    EXPECT_EQ(files, c.files);
    // Whatever the log held, it is archived and the staging table emptied.
    EXPECT_EQ(lab.ReadLog("TM.OLD"), c.log);
    EXPECT_FALSE(lab.LogExists("TM.USE"));
    EXPECT_EQ(StagingCount(lab.dir.path()), 0u);
  }
}

// The text in the last six cells of row 24 at every line loaded.
const Screen* g_loading_screen = nullptr;
std::vector<std::string> g_row_ends;
void AtLineLoaded(const char* point) {
  if (g_loading_screen == nullptr || std::string_view(point) != "line loaded") return;
  std::string end = g_loading_screen->TextAt(24, 74);
  if (g_row_ends.empty() || g_row_ends.back() != end) g_row_ends.push_back(end);
}

// Loading a log that takes longer than a second shows how far it has come (the share of the
// log's bytes read) in the last six cells of row 24; the run's screens at its key waits are the
// same as those of a quick load. Here time passes with the work: 0.6 s at each look.
TEST(UpdateLoading, ALongLoadShowsHowFarItHasCome) {
  std::string log;
  for (int i = 0; log.size() < 3000000; ++i) {
    log += "09/02/91 19:0" + std::to_string(i % 10) + " a line that reports no transfer\r\n";
  }
  std::vector<std::vector<Screen::Image>> waits;
  std::vector<std::vector<std::string>> row_ends;
  for (double step : {0.0, 0.6}) {
    UpdateLab lab(kTelemate);
    lab.WriteLog("TM.USE", log);
    g_row_ends.clear();
    ASSERT_TRUE(lab.Run(kUpdateKeys, [&](ProgramRun& run) {
      run.clock().set_elapsed_step(step);
      g_loading_screen = &run.screen();
      g_crash_hook = AtLineLoaded;
    }));
    g_crash_hook = nullptr;
    g_loading_screen = nullptr;
    waits.push_back(lab.waits);
    row_ends.push_back(g_row_ends);
  }
  ASSERT_EQ(row_ends[0].size(), 1u) << "a quick load shows nothing";
  ASSERT_GE(row_ends[1].size(), 2u) << "the long load showed nothing";
  EXPECT_EQ(row_ends[1].front(), row_ends[0].front());
  int last = -1;
  for (size_t i = 1; i < row_ends[1].size(); ++i) {
    const std::string& text = row_ends[1][i];
    ASSERT_EQ(text.size(), 6u);
    ASSERT_EQ(text.substr(4), "% ") << text;
    const int percent = std::stoi(text.substr(0, 4));
    EXPECT_GT(percent, last) << text;
    EXPECT_LE(percent, 100) << text;
    last = percent;
  }
  EXPECT_EQ(waits[1], waits[0]);
}

// An empty log: nothing stored, the count and "Press any key to continue..." alone on the
// cleared screen.
TEST(UpdateLoading, EmptyLogShowsOnlyThePromptAndIsArchived) {
  UpdateLab lab(kQmodem);
  lab.WriteLog("QMODEM.LOG", "");
  ASSERT_TRUE(lab.Run(kUpdateKeys));
  ASSERT_EQ(lab.waits.size(), 3u);
  const Screen echo = Shown(lab.waits[1]);
  EXPECT_TRUE(TextAt(echo, 1, 0, Fit("0 transfers stored from QMODEM.LOG", 80)));
  EXPECT_TRUE(TextAt(echo, 2, 0, Fit("Press any key to continue...", 80)));
  EXPECT_TRUE(TextAt(echo, 0, 0, std::string(80, ' ')));
  EXPECT_TRUE(Transfers(lab.dir.path()).empty());
  EXPECT_TRUE(lab.LogExists("QMODEM.OLD"));
  EXPECT_FALSE(lab.LogExists("QMODEM.LOG"));
}

// The date text conversion through a run: what DATE holds and what the echo shows.
TEST(UpdateLoading, DateTextsAreConvertedOrStoredBlank) {
  struct DateCase {
    const char* text;  // columns 10-17 of a Telemate line
    const char* dtos;
    const char* shown;
  };
  const DateCase kCases[] = {
      {"07/04/91", "19910704", "07/04/91"}, {"7-4-91  ", "19910704", "07/04/91"},
      {"02/29/92", "19920229", "02/29/92"}, {"02/29/91", "        ", "  /  /  "},
      {"13/01/91", "        ", "  /  /  "}, {"00/00/00", "        ", "  /  /  "},
      {"        ", "        ", "  /  /  "}, {"12/31/99", "19991231", "12/31/99"},
      {" 7/04/91", "19910704", "07/04/91"},  // eight characters: no "0" in front
      {" 7/4/91 ", "        ", "  /  /  "},  // "0 7/4/91": the "0" is read as the month
  };
  UpdateLab lab(kTelemate);
  std::string log;
  // A second apart: transfers equal in all five fields would be stored once.
  auto time = [](size_t i) { return "10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i); };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    log += time(i) + " " + std::string(kCases[i].text) + "  Send   D.ZIP\r\n";
  }
  lab.WriteLog("TM.USE", log);
  ASSERT_TRUE(lab.Run(kUpdateKeys));
  const std::vector<Transfer> records = Transfers(lab.dir.path());
  ASSERT_EQ(records.size(), std::size(kCases));
  const Screen echo = Shown(lab.waits[1]);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].text);
    EXPECT_EQ(records[i].DATE.Dtos(), kCases[i].dtos);
    EXPECT_TRUE(TextAt(echo, static_cast<int>(i) + 1, 0,
                       std::string(kUnknownBoard) + " " + kCases[i].shown + " " + time(i) +
                           " Uploaded"));
  }
  ExpectIndexMatches(lab.dir.path(), records);
}

// ---------------------------------------------------------------------------------------------
// The program settings: the first true flag decides.

// Every log present; which one is read and archived shows which program was chosen.
TEST(UpdateChoice, FirstTrueFlagDecidesAndNoneTrueRenamesNothing) {
  struct ChoiceCase {
    const char* name;
    ProgramFlags settings;
    const char* archived;  // nullptr: no log renamed
  };
  const ChoiceCase kCases[] = {
      {"Telemate and Telix", {Value{true}, Value{true}, Value{false}}, "TM.USE"},
      {"all three", {Value{true}, Value{true}, Value{true}}, "TM.USE"},
      {"Telix and Qmodem", {Value{false}, Value{true}, Value{true}}, "TELIX.USE"},
      // A flag after the first true one is not read: a text there is no type mismatch.
      {"Telemate, then texts",
       {Value{true}, Value{std::string("?")}, Value{std::string("?")}},
       "TM.USE"},
      {"Telix, then a text", {Value{false}, Value{true}, Value{std::string("?")}}, "TELIX.USE"},
      {"none", {Value{false}, Value{false}, Value{false}}, nullptr},
  };
  const std::pair<const char*, const char*> kLogs[] = {
      {"TM.USE", "TM.OLD"}, {"TELIX.USE", "TELIX.OLD"}, {"QMODEM.LOG", "QMODEM.OLD"}};
  for (const ChoiceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    UpdateLab lab(c.settings);
    for (const auto& [log, archive] : kLogs) {
      lab.WriteLog(log, SuppliedFile(log));
      lab.WriteLog(archive, "old");
    }
    // Lines left in the staging table: the run empties it whatever the settings.
    {
      HeadlessPlatform hp;
      RecordStore& store = hp.platform().store();
      store.Use("BBUPDTE.DBF");
      ASSERT_TRUE(store.AppendFromText((lab.logs / "QMODEM.LOG").string()));
      store.CloseAll();
      fs::remove(lab.dir.path() / "FLDWN.SID");
      fs::remove(lab.dir.path() / "FLDWN.SIX");
    }
    ASSERT_TRUE(lab.Run(kUpdateKeys));
    size_t stored = 0;
    int count_lines = 0;  // the count of the log read, when one is
    for (const auto& [log, archive] : kLogs) {
      const bool chosen = c.archived != nullptr && std::string(log) == c.archived;
      EXPECT_EQ(lab.LogExists(log), !chosen) << log;
      EXPECT_EQ(lab.ReadLog(archive), chosen ? SuppliedFile(log) : "old") << archive;
      if (chosen) {
        const LogProgram program =
            std::string(log) == "TM.USE" ? LogProgram::kTelemate : LogProgram::kTelix;
        stored = Expected(program, SuppliedFile(log)).stored.size();
        count_lines = 1;
      }
    }
    EXPECT_EQ(Transfers(lab.dir.path()).size(), stored);
    EXPECT_EQ(StagingCount(lab.dir.path()), 0u);
    ASSERT_EQ(lab.waits.size(), 3u);
    const Screen echo = Shown(lab.waits[1]);
    EXPECT_TRUE(TextAt(echo, static_cast<int>(stored) + 1 + count_lines, 0,
                       "Press any key to continue..."));
  }
}

// ---------------------------------------------------------------------------------------------
// A log that is missing or cannot be read: a message, and no file changed.

// Every file the run could change, by name, size and a hash of its bytes.
std::vector<std::string> Snapshot(const UpdateLab& lab) {
  std::vector<std::string> files;
  for (const fs::path& name :
       {lab.dir.path() / "FLDWN.SID", lab.dir.path() / "FLDWN.SIX", lab.dir.path() / "BBUPDTE.DBF",
        lab.logs / "TM.OLD", lab.logs / "TELIX.OLD", lab.logs / "QMODEM.OLD"}) {
    const std::string bytes = ReadFile(name);
    files.push_back(name.filename().string() + " " + std::to_string(bytes.size()) + " " +
                    std::to_string(std::hash<std::string>{}(bytes)));
  }
  return files;
}

TEST(UpdateMissingLog, NoticeNamesTheLogAndDirectoryAndNothingChanges) {
  struct MissingCase {
    ProgramFlags settings;
    const char* text;  // the first line before the directory
    const char* progress;
  };
  const MissingCase kCases[] = {
      {kTelemate, " ERROR FILE TM.USE ON ", " Appending Data from TM.USE File "},
      {kTelix, " ERROR FILE TELIX.USE ON ", " Appending Data from TELIX.USE File "},
      {kQmodem, " ERROR FILE QMODEM.LOG ON ", " Appending Data from QMODEM.LOG File "},
  };
  for (const MissingCase& c : kCases) {
    SCOPED_TRACE(c.text);
    UpdateLab lab(c.settings);
    for (const char* archive : {"TM.OLD", "TELIX.OLD", "QMODEM.OLD"}) lab.WriteLog(archive, "old");
    ASSERT_TRUE(lab.Run("{Esc}"));  // a first start makes the transfer table and its index
    const std::vector<std::string> before = Snapshot(lab);
    lab.waits.clear();

    // Enter chooses Update; "x" ends the notice; Esc leaves the menu.
    ASSERT_TRUE(lab.Run("{Enter}x{Esc}"));
    ASSERT_EQ(lab.waits.size(), 3u);
    const Screen notice = Shown(lab.waits[1]);
    const std::string first = c.text + lab.DRV + " ";
    const int n1 = static_cast<int>(first.size());
    EXPECT_TRUE(TextAt(notice, 13, 40 - (n1 + 1) / 2, first, ColourScheme::Colour().ERRCOLOR,
                       ColourEntry::kStandard));
    EXPECT_TRUE(TextAt(notice, 14, 34, " NOT FOUND "));
    // The title box and the progress box under it, in SELCOLOR.
    const std::string sel = ColourScheme::Colour().SELCOLOR;
    EXPECT_TRUE(TextAt(notice, 2, 30, Session::kTitleLine, sel, ColourEntry::kStandard));
    const int n2 = static_cast<int>(std::string(c.progress).size());
    EXPECT_TRUE(TextAt(notice, 11, 40 - (n2 + 1) / 2, c.progress, sel, ColourEntry::kStandard));
    EXPECT_EQ(lab.waits[2], lab.waits[0]);
    EXPECT_EQ(Snapshot(lab), before);
    EXPECT_FALSE(lab.dir.Exists("UPDATE.JNL"));
  }
}

// A staging table that cannot be opened goes to the failure handler before the log is looked
// at: missing (the open-failure message, declined with N) or held by another program (dropped,
// and the first operation on the empty work area ends the program with "database required").
// Either way the log stays unread in place.
TEST(UpdateStagingTable, ThatCannotBeOpenedEndsTheRunBeforeTheLog) {
  for (bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "missing" : "held by another program");
    UpdateLab lab(kTelemate);
    const std::string log = SuppliedFile("TM.USE");
    lab.WriteLog("TM.USE", log);
    lab.WriteLog("TM.OLD", "old");
    ASSERT_TRUE(lab.Run("{Esc}"));
    std::unique_ptr<DbfTable> held;
    if (missing) {
      fs::remove(lab.dir.path() / "BBUPDTE.DBF");
    } else {
      int err = 0;
      held = DbfTable::Open((lab.dir.path() / "BBUPDTE.DBF").string(), &err);
      ASSERT_TRUE(held);
    }
    lab.waits.clear();
    // Missing: the open failure, and N ends the program. Held: the notice that it is in use,
    // which takes the N, and the menu again.
    EXPECT_FALSE(lab.Run("{Enter}N"));
    ASSERT_GE(lab.waits.size(), 2u);
    const Screen shown = Shown(lab.waits[1]);
    if (missing) {
      const std::string row0 = shown.TextAt(0, 0);
      EXPECT_NE(row0.find("open error BBUPDTE.DBF"), std::string::npos) << row0;
    } else {
      EXPECT_NE(shown.TextAt(13, 0).find(" ERROR FILE BBUPDTE.DBF "), std::string::npos)
          << shown.Dump();
      EXPECT_NE(shown.TextAt(14, 0).find(" IN USE BY ANOTHER PROGRAM "), std::string::npos);
      EXPECT_EQ(shown.TextAt(0, 0).find("Proc"), std::string::npos);
      ASSERT_EQ(lab.waits.size(), 3u);
      EXPECT_EQ(lab.waits[2], lab.waits[0]);  // the menu as before
    }
    EXPECT_EQ(lab.ReadLog("TM.USE"), log);
    EXPECT_EQ(lab.ReadLog("TM.OLD"), "old");
    EXPECT_TRUE(Transfers(lab.dir.path()).empty());
    EXPECT_FALSE(lab.dir.Exists("UPDATE.JNL"));
  }
}

// A staging table torn by a power failure (its header whole, its records short of the count or
// past it) holds nothing the log does not: the next Update that finds a log empties it and runs
// as ever; one that finds none changes no file, the torn table included.
TEST(UpdateStagingTable, TornByAPowerFailureIsRepairedByTheNextUpdate) {
  constexpr size_t kRecord = 255;  // the deletion byte and BBSLOG
  struct Torn {
    const char* what;
    std::function<std::string(const std::string& loaded)> tear;  // from a table of 3 lines
  };
  auto count = [](std::string b, char n) {
    b[4] = n;
    return b;
  };
  const Torn kTorn[] = {
      {"the last record cut short",
       [](const std::string& b) { return b.substr(0, b.size() - 1 - kRecord / 2); }},
      {"a count beyond the records", [&](const std::string& b) { return count(b, 9); }},
      {"records past the count", [&](const std::string& b) { return count(b, 1); }},
      {"a count of 0 with records", [&](const std::string& b) { return count(b, 0); }},
      {"records of zeros past the count",
       [&](const std::string& b) { return count(b, 3) + std::string(2 * kRecord, '\0'); }},
      {"nothing after the header",
       [&](const std::string& b) { return count(b.substr(0, b.size() - 3 * kRecord - 1), 3); }},
  };
  for (const Torn& torn : kTorn) {
    SCOPED_TRACE(torn.what);
    UpdateLab lab(kTelemate);
    ASSERT_TRUE(lab.Run("{Esc}"));
    {
      HeadlessPlatform hp;
      RecordStore& store = hp.platform().store();
      store.Use((lab.dir.path() / "BBUPDTE.DBF").string());
      lab.WriteLog("THREE.TXT", "one\r\ntwo\r\nthree\r\n");
      ASSERT_TRUE(store.AppendFromText((lab.logs / "THREE.TXT").string()));
      ASSERT_EQ(store.RecCount(), 3u);
    }
    const std::string bytes = torn.tear(lab.dir.Read("BBUPDTE.DBF"));
    lab.dir.Write("BBUPDTE.DBF", bytes);
    {
      // A lasting table is refused so, or (zeros past the count of its own last group, which a
      // power failure leaves) taken without them.
      int err = 0;
      std::unique_ptr<DbfTable> t = DbfTable::Open((lab.dir.path() / "BBUPDTE.DBF").string(), &err);
      ASSERT_TRUE(t == nullptr || t->record_count() == 3u) << "no torn record is taken";
    }

    const std::vector<std::string> before = Snapshot(lab);
    ASSERT_TRUE(lab.Run("{Enter}x{Esc}"));  // no log: the notice
    EXPECT_EQ(lab.dir.Read("BBUPDTE.DBF"), bytes);
    EXPECT_EQ(Snapshot(lab), before);

    const std::string log = SuppliedFile("TM.USE");
    lab.WriteLog("TM.USE", log);
    ASSERT_TRUE(lab.Run(kUpdateKeys));
    EXPECT_EQ(Transfers(lab.dir.path()), AsStored(Expected(LogProgram::kTelemate, log)));
    EXPECT_EQ(lab.ReadLog("TM.OLD"), log);
    const std::string emptied = lab.dir.Read("BBUPDTE.DBF");
    const std::optional<DbfHeader> header = ParseDbfHeader(emptied);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->record_count, 0u);
    EXPECT_EQ(emptied.size(), header->header_length + 1u);
    EXPECT_EQ(emptied.back(), '\x1A');
  }
}

// After the notice the screen is cleared in EDITCOLOR and every table is closed.
TEST(UpdateMissingLog, CommandReturnsWithTheScreenClearedAndNoTableOpen) {
  DataDir dir;
  dir.SupplyTables();
  HeadlessPlatform hp;
  Platform& p = hp.platform();
  Session s(p);
  s.colours = ColourScheme::Colour();
  s.DRV = dir.path().string() + "\\";
  p.vars().Set("DRV", s.DRV);
  p.vars().Set("ZTM", false);
  p.vars().Set("ZTX", true);
  p.vars().Set("ZQ", std::string("not read"));
  hp.Type("x");
  UpdateCommand(s);
  EXPECT_EQ(hp.keys().remaining(), 0u);
  EXPECT_EQ(hp.screen().colour(), s.colours.EDITCOLOR);
  const uint8_t edit = ColourAttribute(s.colours.EDITCOLOR, ColourEntry::kStandard);
  for (int row = 0; row < Screen::kRows; ++row) {
    EXPECT_TRUE(TextAt(hp.screen(), row, 0, std::string(80, ' '), edit)) << "row " << row;
  }
  for (int area : {1, 2}) {
    p.store().Select(area);
    EXPECT_FALSE(p.store().IsOpen()) << "area " << area;
  }
  EXPECT_FALSE(dir.Exists("FLDWN.SID"));  // the transfer table was not opened
}

// While the log-not-found notice stands, the message row tells which Linux directory was looked
// in, and for a drive letter that names no directory how to map it; then the screen is cleared.
TEST(UpdateMissingLog, TheMessageRowTellsWhereTheLogWasLookedFor) {
  DataDir dir;
  dir.SupplyTables();
  const std::string here = dir.path().string();
  struct Case {
    std::string drives, DRV, hint;
  };
  const Case cases[] = {
      {"", "C:\\NOSUCH\\", "Looked in /NOSUCH  (map C: with TALLIMAR_DRIVES=C=/path)"},
      {"C=" + here, "C:\\TELIX\\", "Looked in " + here + "/TELIX"},
      {"", here + "\\", "Looked in " + here},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DRV);
    HeadlessPlatform hp;
    Platform& p = hp.platform();
    p.files() = FileSystem(c.drives, here);
    Session s(p);
    s.colours = ColourScheme::Colour();
    s.DRV = c.DRV;
    p.vars().Set("DRV", s.DRV);
    p.vars().Set("ZTM", true);
    p.vars().Set("ZTX", false);
    p.vars().Set("ZQ", false);
    std::vector<Screen::Image> waits;
    hp.keyboard().SetBeforeWait([&] { waits.push_back(hp.screen().Save()); });
    hp.Type("x");
    UpdateCommand(s);
    ASSERT_EQ(waits.size(), 1u);
    const Screen notice = Shown(waits[0]);
    EXPECT_TRUE(TextAt(notice, 14, 34, " NOT FOUND "));
    const int n = static_cast<int>(c.hint.size());
    std::string row(80, ' ');
    row.replace((80 - n) / 2, n, c.hint);
    EXPECT_TRUE(TextAt(notice, 24, 0, row, s.colours.SELCOLOR, ColourEntry::kStandard));
    EXPECT_TRUE(TextAt(hp.screen(), 24, 0, std::string(80, ' '), s.colours.EDITCOLOR,
                       ColourEntry::kStandard));
  }
}

// A log that exists but cannot be read is reported and never archived unread. The message
// fits its box even for a log directory of the full 40 characters.
TEST(UpdateUnreadableLog, ReportedAndLeftInPlace) {
  for (size_t logs_length : {size_t{0}, size_t{40}}) {
    SCOPED_TRACE(logs_length);
    UpdateLab lab(kTelemate, logs_length);
    if (logs_length != 0) {
      ASSERT_EQ(lab.logs.string().size(), logs_length);
    }
    lab.WriteLog("TM.OLD", "old");
    if (::geteuid() == 0) {
      // Permissions do not stop root: a file whose every read fails stands in for the log.
      fs::create_symlink("/proc/self/mem", lab.logs / "TM.USE");
    } else {
      lab.WriteLog("TM.USE", SuppliedFile("TM.USE"));
      fs::permissions(lab.logs / "TM.USE", fs::perms::none);
    }
    ASSERT_TRUE(lab.Run("{Esc}"));
    const std::vector<std::string> before = Snapshot(lab);
    lab.waits.clear();
    ASSERT_TRUE(lab.Run("{Enter}x{Esc}"));
    ASSERT_EQ(lab.waits.size(), 3u);
    const Screen notice = Shown(lab.waits[1]);
    const std::string first = " ERROR FILE TM.USE ON " + lab.DRV + " ";
    EXPECT_TRUE(TextAt(notice, 13, 40 - (static_cast<int>(first.size()) + 1) / 2, first));
    const std::string second = std::string(" CANNOT BE READ: ") +
                               (::geteuid() == 0 ? "Input/output error" : "Permission denied") +
                               " ";
    EXPECT_TRUE(TextAt(notice, 14, 40 - (static_cast<int>(second.size()) + 1) / 2, second));
    EXPECT_EQ(lab.waits[2], lab.waits[0]);
    EXPECT_TRUE(fs::exists(fs::symlink_status(lab.logs / "TM.USE")));
    EXPECT_EQ(Snapshot(lab), before);  // the old archive kept, staging empty, nothing stored
    EXPECT_FALSE(lab.dir.Exists("UPDATE.JNL"));
  }
}

// ---------------------------------------------------------------------------------------------
// A run cut short: the next one stores every transfer exactly once.

constexpr uintmax_t kTransferRecord = 60;  // deletion byte and the five fields
constexpr uintmax_t kTransferHeader = 32 + 32 * 5 + 1;

// Runs the program with `keys` in a child process that `arm` prepares to stop part-way; the
// child then ends at once, closing nothing, like a program stopped in the middle of its run.
void RunCutShort(const std::function<void(ProgramRun&)>& arm, const char* keys) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ProgramRun run;
    arm(run);
    try {
      run.Run(keys);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the cut-short run did not end by itself";
}

// Update from the menu, stopped where no file can grow beyond the size FLDWN.SID has with
// `records` records: the append after those fails as on a full disk, and the failure ends the
// program.
void RunCutShortAfter(uint32_t records) {
  const off_t limit = static_cast<off_t>(kTransferHeader + records * kTransferRecord + 1);
  RunCutShort(
      [limit](ProgramRun&) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        ::setrlimit(RLIMIT_FSIZE, &rl);
      },
      "{Enter}");
}

// Update from the menu to its end, stopped right after the log took its archive name: before
// the journal lets go of the log and before the staging table is emptied.
void RunCutShortAfterTheRename() {
  RunCutShort(
      [](ProgramRun&) {
        g_crash_hook = [](const char* point) {
          if (std::string_view(point) == "log renamed") ::_exit(0);
        };
      },
      "{Enter}x");
}

// A transfer table of `count` records of an earlier import, with its index.
std::vector<Transfer> Prefill(uint32_t count) {
  std::vector<Transfer> records;
  for (uint32_t n = 0; n < count; ++n) {
    records.push_back(testing::AsStored({"Earlier Board " + std::to_string(n % 7),
                                         "OLD" + std::to_string(n) + ".ZIP", "D",
                                         Date::FromYmd(1991, 1, 1), "00:00:00"}));
  }
  testing::WriteTransferTable(records);
  return records;
}

// Two runs stopped after three and after seven transfers, the log growing by a session in
// between, then a run to the end: every transfer is in the table once, in log order.
TEST(UpdateCutShort, RunsStoppedAmidTheTransfersAreCompletedWithoutDoubles) {
  UpdateLab lab(kTelemate);
  std::string log = SuppliedFile("TM.USE");
  lab.WriteLog("TM.USE", log);
  lab.WriteLog("TM.OLD", "the archive of the run before\r\n");
  constexpr uint32_t kEarlier = 2000;
  std::vector<Transfer> expected = Prefill(kEarlier);
  // The limit must stop the table's appends first: the staging table and the index's journal
  // stay well below it, and the index file itself is only read during the run.
  const fs::path sid = lab.dir.path() / "FLDWN.SID";
  ASSERT_EQ(fs::file_size(sid), kTransferHeader + kEarlier * kTransferRecord + 1);

  RunCutShortAfter(kEarlier + 3);
  ASSERT_EQ(Transfers(lab.dir.path()).size(), kEarlier + 3);
  // A failed run gives the staging table's bytes back to the disk on its way out, so that the
  // rerun needs only the room its own transfers take.
  EXPECT_EQ(StagingCount(lab.dir.path()), 0u) << "the failed run left the staging table full";
  EXPECT_LT(fs::file_size(lab.dir.path() / "BBUPDTE.DBF"), 100u);
  EXPECT_TRUE(lab.LogExists("TM.USE"));
  EXPECT_FALSE(lab.LogExists("TM.OLD")) << "the old archive goes before the first transfer";
  // The communication program adds a session before the next Update.
  const std::string session =
      "23:00:00 09/05/91  Connect to Late Night BBS              2400 baud\r\n"
      "23:05:00 09/05/91  Receive   LATE.ZIP    1,000 bytes\r\n";
  log += session;
  lab.WriteLog("TM.USE", log);
  RunCutShortAfter(kEarlier + 7);
  ASSERT_EQ(Transfers(lab.dir.path()).size(), kEarlier + 7);

  ASSERT_TRUE(lab.Run(kUpdateKeys));
  const auto whole = Expected(LogProgram::kTelemate, log);
  ASSERT_EQ(whole.stored.size(), 13u);
  for (const Transfer& r : AsStored(whole)) expected.push_back(r);
  const std::vector<Transfer> records = Transfers(lab.dir.path());
  EXPECT_EQ(records, expected);
  ExpectIndexMatches(lab.dir.path(), records);
  EXPECT_EQ(lab.ReadLog("TM.OLD"), log);
  EXPECT_EQ(StagingCount(lab.dir.path()), 0u);
  EXPECT_FALSE(lab.dir.Exists("UPDATE.JNL"));
  // The last run echoes the transfers it stored itself, from the eighth on.
  ASSERT_EQ(lab.waits.size(), 3u);
  const Screen echo = Shown(lab.waits[1]);
  for (size_t i = 7; i < whole.echoes.size(); ++i) {
    EXPECT_TRUE(TextAt(echo, static_cast<int>(i) - 6, 0, whole.echoes[i])) << "echo " << i;
  }
  // The counts: what it stored, and what the cut runs had.
  EXPECT_TRUE(TextAt(echo, 7, 0, "6 transfers stored from TM.USE"));
  EXPECT_TRUE(TextAt(echo, 8, 0, "7 stored by an earlier Update that was cut short"));
  EXPECT_TRUE(TextAt(echo, 9, 0, "Press any key to continue..."));
}

// A transfer equal in all five fields to one the table holds, or to one stored earlier in the
// same run, is not stored again: its place is a deleted record, and the counts say so. One field
// that differs (the board's letter case, the file, the direction, the date, the time) makes
// another transfer. The same log imported again stores nothing.
TEST(UpdateDuplicates, ATransferTheTableHoldsIsNotStoredAgainAndIsCounted) {
  UpdateLab lab(kTelemate);
  const std::string board = Fit(kUnknownBoard, 30);
  const Date july4 = Date::FromYmd(1991, 7, 4);
  testing::WriteTransferTable({
      {board, "A.ZIP", "U", july4, "08:00:01"},      // the log's first transfer
      {"Unknown", "B.ZIP", "D", july4, "08:00:02"},  // its second, but for the board's case
  });
  const std::string a = Tm("08:00:01", "Send", "A.ZIP");
  const std::string b = Tm("08:00:02", "Receive", "B.ZIP");
  const std::string c = Tm("08:00:03", "Send", "C.ZIP");
  const std::string log = a + "\r\n" + b + "\r\n" + a + "\r\n" + c + "\r\n" + c + "\r\n" +
                          Tm("08:00:04", "Send", "C.ZIP") + "\r\n" +
                          Tm("08:00:03", "Receive", "C.ZIP") + "\r\n" +
                          "08:00:03 07/05/91  Send   C.ZIP\r\n" + Tm("08:00:03", "Send", "D.ZIP") +
                          "\r\n";
  lab.WriteLog("TM.USE", log);
  ASSERT_TRUE(lab.Run(kUpdateKeys));

  size_t deleted = 0;
  const std::vector<Transfer> visible = ReadTransferTable(TableOrder::kRecord, &deleted);
  EXPECT_EQ(deleted, 3u);  // a twice, c once
  const std::vector<Transfer> expected = testing::AsStored(std::vector<Transfer>{
      {board, "A.ZIP", "U", july4, "08:00:01"},
      {"Unknown", "B.ZIP", "D", july4, "08:00:02"},
      {board, "B.ZIP", "D", july4, "08:00:02"},
      {board, "C.ZIP", "U", july4, "08:00:03"},
      {board, "C.ZIP", "U", july4, "08:00:04"},
      {board, "C.ZIP", "D", july4, "08:00:03"},
      {board, "C.ZIP", "U", Date::FromYmd(1991, 7, 5), "08:00:03"},
      {board, "D.ZIP", "U", july4, "08:00:03"},
  });
  EXPECT_EQ(visible, expected);
  // Each stored transfer echoed once, then the counts on lines of their own.
  const Screen echo = Shown(lab.waits[1]);
  EXPECT_TRUE(TextAt(echo, 1, 0, std::string(kUnknownBoard) + " 07/04/91 08:00:02 Downloaded B.ZIP"));
  EXPECT_TRUE(TextAt(echo, 7, 0, Fit("6 transfers stored from TM.USE", 80)));
  EXPECT_TRUE(TextAt(echo, 8, 0, Fit("3 already in the table, not stored again", 80)));
  EXPECT_TRUE(TextAt(echo, 9, 0, Fit("Press any key to continue...", 80)));

  // The archive copied back under the log's name: nothing is stored, every transfer counted.
  lab.WriteLog("TM.USE", lab.ReadLog("TM.OLD"));
  lab.waits.clear();
  ASSERT_TRUE(lab.Run(kUpdateKeys));
  EXPECT_EQ(ReadTransferTable(TableOrder::kRecord, &deleted), expected);
  EXPECT_EQ(deleted, 3u + 9u);
  const Screen again = Shown(lab.waits[1]);
  EXPECT_TRUE(TextAt(again, 1, 0, Fit("0 transfers stored from TM.USE", 80)));
  EXPECT_TRUE(TextAt(again, 2, 0, Fit("9 already in the table, not stored again", 80)));
  EXPECT_TRUE(TextAt(again, 3, 0, Fit("Press any key to continue...", 80)));
  // A purge drops the deleted records with the range; the index still matches the table.
  ASSERT_TRUE(lab.Run("p010191{Enter}123191{Enter}y{Esc}"));
  EXPECT_EQ(ReadTransferTable(TableOrder::kRecord, &deleted), std::vector<Transfer>{});
  EXPECT_EQ(deleted, 0u);
}

// Into an empty table, a run finds the transfers it stored itself: within one call (a board
// and a date kept from one transfer to the next) and when a board and date come back after
// another one. Each repeat is a deleted record and counted; every other transfer is stored.
TEST(UpdateDuplicates, ARunIntoAnEmptyTableStoresEachOfItsTransfersOnce) {
  UpdateLab lab(kTelemate);
  const std::string a = Tm("08:00:01", "Send", "A.ZIP");
  const std::string b = Tm("08:00:02", "Receive", "B.ZIP");
  const std::string e = "08:00:03 07/05/91  Send   E.ZIP";
  const std::string f = Tm("08:00:05", "Send", "F.ZIP");
  // a b a | e | b f f | e: the second a within the call, b and e after another date.
  const std::string log = a + "\r\n" + b + "\r\n" + a + "\r\n" + e + "\r\n" + b + "\r\n" + f +
                          "\r\n" + f + "\r\n" + e + "\r\n";
  lab.WriteLog("TM.USE", log);
  ASSERT_TRUE(lab.Run(kUpdateKeys));

  size_t deleted = 0;
  const std::string board = Fit(kUnknownBoard, 30);
  const Date july4 = Date::FromYmd(1991, 7, 4);
  EXPECT_EQ(ReadTransferTable(TableOrder::kRecord, &deleted),
            testing::AsStored(std::vector<Transfer>{
                {board, "A.ZIP", "U", july4, "08:00:01"},
                {board, "B.ZIP", "D", july4, "08:00:02"},
                {board, "E.ZIP", "U", Date::FromYmd(1991, 7, 5), "08:00:03"},
                {board, "F.ZIP", "U", july4, "08:00:05"},
            }));
  EXPECT_EQ(deleted, 4u);
  const Screen echo = Shown(lab.waits[1]);
  EXPECT_TRUE(TextAt(echo, 5, 0, Fit("4 transfers stored from TM.USE", 80)));
  EXPECT_TRUE(TextAt(echo, 6, 0, Fit("4 already in the table, not stored again", 80)));
}

// A run stopped at "Press any key to continue...": every transfer was stored, the log is still
// in place, and the staging table was emptied on the way out (its bytes are nobody's once the
// run ends). The next run stores nothing again.
TEST(UpdateCutShort, RunStoppedAtTheLastKeyStoresNothingTwice) {
  for (const DemoCase& demo : kDemoCases) {
    SCOPED_TRACE(demo.name);
    UpdateLab lab(demo.settings);
    const std::string log = SuppliedFile(demo.log);
    lab.WriteLog(demo.log, log);
    ASSERT_FALSE(lab.Run("{Enter}"));  // no key for the prompt: the program stops there
    ASSERT_EQ(Transfers(lab.dir.path()).size(), demo.transfers);
    EXPECT_EQ(StagingCount(lab.dir.path()), 0u);
    ASSERT_TRUE(lab.LogExists(demo.log));

    lab.waits.clear();
    ASSERT_TRUE(lab.Run(kUpdateKeys));
    EXPECT_EQ(Transfers(lab.dir.path()), AsStored(Expected(demo.program, log)));
    EXPECT_EQ(lab.ReadLog(demo.archive), log);
    EXPECT_EQ(StagingCount(lab.dir.path()), 0u);
    const Screen echo = Shown(lab.waits[1]);
    EXPECT_TRUE(TextAt(echo, 1, 0, std::string("0 transfers stored from ") + demo.log));
    EXPECT_TRUE(TextAt(echo, 2, 0,
                       std::to_string(demo.transfers) +
                           " stored by an earlier Update that was cut short"));
    EXPECT_TRUE(TextAt(echo, 3, 0, "Press any key to continue..."));
  }
}

// A journal that is there and cannot be read (damaged from outside: it is only ever replaced
// whole) leaves no way to tell which transfers of the log a run cut short stored. The run says
// so, naming the file and what deleting it does, stores nothing and changes no file; the log
// stays in place.
TEST(UpdateCutShort, ADamagedJournalStopsTheRunAndChangesNoFile) {
  struct Damage {
    const char* what;
    std::function<void(const fs::path& journal)> damage;
  };
  const Damage kDamages[] = {
      {"emptied", [](const fs::path& j) { std::ofstream(j, std::ios::trunc); }},
      {"cut short",
       [](const fs::path& j) {
         const std::string bytes = ReadFile(j);
         testing::WriteFile(j, bytes.substr(0, bytes.size() / 2));
       }},
      {"garbage", [](const fs::path& j) { std::ofstream(j) << "\x01\xFF not a journal\r\n"; }},
      {"a directory",
       [](const fs::path& j) {
         fs::remove(j);
         fs::create_directory(j);
       }},
      {"a FIFO (which is never waited on)",
       [](const fs::path& j) {
         fs::remove(j);
         ASSERT_EQ(::mkfifo(j.c_str(), 0644), 0);
       }},
  };
  for (const DemoCase& demo : kDemoCases) {
    for (const Damage& d : kDamages) {
      SCOPED_TRACE(std::string(demo.name) + ", the journal " + d.what);
      UpdateLab lab(demo.settings);
      const std::string log = SuppliedFile(demo.log);
      lab.WriteLog(demo.log, log);
      ASSERT_FALSE(lab.Run("{Enter}"));  // stopped at the last key: every transfer stored
      ASSERT_EQ(Transfers(lab.dir.path()).size(), demo.transfers);
      d.damage(lab.dir.path() / "UPDATE.JNL");
      const std::vector<std::string> before = Snapshot(lab);
      const std::string staging = lab.dir.Read("BBUPDTE.DBF");
      lab.waits.clear();
      ASSERT_TRUE(lab.Run("{Enter}x{Esc}"));
      ASSERT_EQ(lab.waits.size(), 3u);
      const Screen notice = Shown(lab.waits[1]);
      const std::string first = " ERROR FILE UPDATE.JNL IS DAMAGED: NOTHING STORED ";
      const std::string second = std::string(" DELETE IT TO STORE ALL OF ") + demo.log + " AGAIN ";
      EXPECT_TRUE(TextAt(notice, 13, 40 - (static_cast<int>(first.size()) + 1) / 2, first,
                         ColourScheme::Colour().ERRCOLOR, ColourEntry::kStandard));
      EXPECT_TRUE(TextAt(notice, 14, 40 - (static_cast<int>(second.size()) + 1) / 2, second));
      EXPECT_EQ(lab.waits[2], lab.waits[0]);
      EXPECT_EQ(Snapshot(lab), before);
      EXPECT_EQ(lab.dir.Read("BBUPDTE.DBF"), staging);
      EXPECT_EQ(lab.ReadLog(demo.log), log);
      EXPECT_FALSE(lab.LogExists(demo.archive));
      EXPECT_EQ(Transfers(lab.dir.path()).size(), demo.transfers);
    }
  }
}

// A journal that cannot be written would leave the run unprotected against being cut short:
// the run ends with a write error before it stores anything, and the log stays in place.
TEST(UpdateCutShort, JournalThatCannotBeWrittenStopsTheRunBeforeAnyTransfer) {
  const DemoCase& demo = kDemoCases[0];
  UpdateLab lab(demo.settings);
  const std::string log = SuppliedFile(demo.log);
  lab.WriteLog(demo.log, log);
  fs::create_directory(lab.dir.path() / "UPDATE.JNL.tmp");  // the journal's new file cannot be made
  EXPECT_FALSE(lab.Run("{Enter}N"));
  ASSERT_GE(lab.waits.size(), 2u);
  const std::string row0 = Shown(lab.waits[1]).TextAt(0, 0);
  EXPECT_NE(row0.find("write error UPDATE.JNL (5)"), std::string::npos) << row0;
  EXPECT_TRUE(Transfers(lab.dir.path()).empty());
  EXPECT_EQ(lab.ReadLog(demo.log), log);
}

// Lines left in the staging table by a run stopped before it stored anything (right after
// loading): the log is loaded afresh, not behind them, so no transfer is stored twice.
TEST(UpdateCutShort, LinesLeftFromALoadAreNotReadTwice) {
  UpdateLab lab(kTelemate);
  const std::string log = SuppliedFile("TM.USE");
  lab.WriteLog("TM.USE", log);
  {
    HeadlessPlatform hp;
    RecordStore& store = hp.platform().store();
    store.Use("BBUPDTE.DBF");
    ASSERT_TRUE(store.AppendFromText((lab.logs / "TM.USE").string()));
  }
  ASSERT_TRUE(lab.Run(kUpdateKeys));
  EXPECT_EQ(Transfers(lab.dir.path()), AsStored(Expected(LogProgram::kTelemate, log)));
  EXPECT_EQ(StagingCount(lab.dir.path()), 0u);
}

// A run stopped after the log took its archive name but before the staging table was empty: the
// next run empties it and stores only what a new log brings, or, with no new log, reports it
// missing, stores nothing and changes no file (the staging table and the journal stay as they
// were until a log is found).
TEST(UpdateCutShort, RunStoppedAfterTheRenameLeavesNothingToStoreAgain) {
  for (bool new_log : {false, true}) {
    SCOPED_TRACE(new_log ? "a new log" : "no new log");
    UpdateLab lab(kTelemate);
    const std::string log = SuppliedFile("TM.USE");
    lab.WriteLog("TM.USE", log);
    RunCutShortAfterTheRename();
    ASSERT_FALSE(lab.LogExists("TM.USE"));
    ASSERT_EQ(lab.ReadLog("TM.OLD"), log);
    ASSERT_GT(StagingCount(lab.dir.path()), 0u);
    ASSERT_TRUE(lab.dir.Exists("UPDATE.JNL"));
    std::vector<Transfer> expected = AsStored(Expected(LogProgram::kTelemate, log));
    ASSERT_EQ(Transfers(lab.dir.path()), expected);
    // (The next start catches the index up with the records whose keys the cut run had not
    // committed to it yet; the Update that finds no log changes nothing after that.)
    const size_t shots = lab.waits.size();
    ASSERT_TRUE(lab.Run("{Esc}"));
    lab.waits.resize(shots);
    const std::vector<std::string> cut = Snapshot(lab);
    const std::string journal = lab.dir.Read("UPDATE.JNL");

    //                       123456789012345678901234567890
    const std::string next =
        "08:00:00 09/06/91  Connect to Next Day BBS\r\n"
        "08:10:00 09/06/91  Send   NEXT.ZIP\r\n";
    if (new_log) lab.WriteLog("TM.USE", next);
    ASSERT_TRUE(lab.Run(new_log ? kUpdateKeys : "{Enter}x{Esc}"));
    if (new_log) {
      for (const Transfer& r : AsStored(Expected(LogProgram::kTelemate, next)))
        expected.push_back(r);
      EXPECT_EQ(lab.ReadLog("TM.OLD"), next);
      EXPECT_EQ(StagingCount(lab.dir.path()), 0u);
      EXPECT_FALSE(lab.dir.Exists("UPDATE.JNL"));
    } else {
      EXPECT_TRUE(TextAt(Shown(lab.waits[1]), 14, 34, " NOT FOUND "));
      EXPECT_EQ(Snapshot(lab), cut);
      EXPECT_EQ(lab.dir.Read("UPDATE.JNL"), journal);
    }
    EXPECT_EQ(Transfers(lab.dir.path()), expected);
  }
}

// A purge between a run stopped amid its transfers and the next run changes the table's size;
// the next run still stores exactly the transfers not stored yet.
TEST(UpdateCutShort, PurgeBeforeTheNextRunLosesAndDoublesNothing) {
  UpdateLab lab(kTelemate);
  const std::string log = SuppliedFile("TM.USE");
  lab.WriteLog("TM.USE", log);
  constexpr uint32_t kEarlier = 2000;
  Prefill(kEarlier);  // all dated 01/01/91
  RunCutShortAfter(kEarlier + 5);
  ASSERT_EQ(Transfers(lab.dir.path()).size(), kEarlier + 5);

  // Purge from 01/01/91 to 01/01/91: the earlier records go, the five new ones stay.
  ASSERT_TRUE(lab.Run("P010191{Enter}010191{Enter}Y{Esc}"));
  ASSERT_EQ(Transfers(lab.dir.path()).size(), 5u);

  ASSERT_TRUE(lab.Run(kUpdateKeys));
  const std::vector<Transfer> records = Transfers(lab.dir.path());
  EXPECT_EQ(records, AsStored(Expected(LogProgram::kTelemate, log)));
  ExpectIndexMatches(lab.dir.path(), records);
}

}  // namespace
}  // namespace tallimar
