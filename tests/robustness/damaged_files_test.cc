// Files damaged by another program or cut short: a table whose header does not fit the file, an
// index of another table, settings files full of garbage. Each reaches its failure handler (a
// table or settings file that cannot be read is an open failure, offered a retry; a wrong index
// is "index file corrupted"), the program ends when the user declines, and the damaged file, and
// every file the run had no business changing, is exactly as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "records/dbf_table.h"
#include "store/transfer_store.h"
#include "store/update_journal.h"
#include "support/program_lab.h"
#include "support/program_run.h"

namespace tallimar {
namespace {

using testing::ProgramLab;
using testing::ProgramRun;

constexpr size_t kHeader = 193;  // FLDWN.SID: 32 + 5 descriptors + the terminator
constexpr size_t kRecord = 60;

void PutLe16(std::string& bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// An index built over another transfer table, with other boards.
std::string IndexOfAnotherTable(const std::filesystem::path& lab) {
  const std::filesystem::path other = lab / "other";
  std::filesystem::create_directory(other);
  int err = 0;
  DbfTable::Create(
      (other / "FLDWN.SID").string(),
      {{"BBS", 'C', 30}, {"FLE", 'C', 12}, {"UPDWN", 'C', 1}, {"DATE", 'D', 8}, {"TIME", 'C', 8}},
      &err);
  {
    FailureDispatch failures;
    FileSystem files("", other.string());
    RecordStore store(files, failures);
    store.Use("FLDWN.SID");
    for (const char* board : {"Elsewhere", "Nowhere", "Somewhere Else"}) {
      store.Append();
      store.Replace("BBS", board);
      store.Replace("DATE", Date::FromYmd(1991, 1, 1));
    }
    store.IndexOn(kTransferKey, "FLDWN.SIX");
  }
  const std::string bytes = testing::ReadFile(other / "FLDWN.SIX");
  std::filesystem::remove_all(other);
  return bytes;
}

// The index `good` with its facts naming the key expression `expression` instead.
std::string IndexNaming(const std::string& good, const std::string& expression,
                        const std::filesystem::path& lab) {
  const std::filesystem::path copy = lab / "named.six";
  testing::WriteFile(copy, good);
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(copy.string().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "UPDATE facts SET expression = ?1", -1, &stmt, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(stmt, 1, expression.data(), static_cast<int>(expression.size()),
                    SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::string bytes = testing::ReadFile(copy);
  std::filesystem::remove(copy);
  return bytes;
}

// An index built on another key over the same table: every pair in its place, the keys of
// another expression.
std::string IndexOnAnotherKey(const std::filesystem::path& lab) {
  const std::filesystem::path other = lab / "other";
  std::filesystem::create_directory(other);
  std::filesystem::copy_file(lab / "FLDWN.SID", other / "FLDWN.SID");
  {
    FailureDispatch failures;
    FileSystem files("", other.string());
    RecordStore store(files, failures);
    store.Use("FLDWN.SID");
    store.IndexOn("UPPER(BBS)", "FLDWN.SIX");
  }
  const std::string bytes = testing::ReadFile(other / "FLDWN.SIX");
  std::filesystem::remove_all(other);
  return bytes;
}

std::string NestedUpper(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "UPPER(";
  return text + "BBS" + std::string(static_cast<size_t>(depth), ')');
}

// The transfer table grown to 4,000 records, committed a hundred at a time as Update commits
// its groups, with its header's count then set to `count` by another program.
std::string FourThousandCounting(uint32_t count, const std::filesystem::path& lab) {
  {
    FailureDispatch failures;
    FileSystem files("", lab.string());
    RecordStore store(files, failures);
    store.Use("FLDWN.SID");
    for (uint32_t n = store.RecCount(); n < 4000; ++n) {
      store.Append();
      store.Replace("BBS", "Board " + std::to_string(n % 37));
      store.Replace("DATE", Date::FromYmd(1991, 1 + n % 12, 1 + n % 28));
      if (n % 100 == 99) store.Commit();
    }
  }
  std::string bytes = testing::ReadFile(lab / "FLDWN.SID");
  EXPECT_EQ(bytes.size(), kHeader + 4000 * kRecord + 1);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(count >> (8 * i));
  return bytes;
}

struct Damage {
  const char* what;
  const char* file;  // the file damaged
  std::function<std::string(const std::string& good, const std::filesystem::path& lab)> damage;
  const char* keys;                  // the command, then the answer to the failure
  FailureClass cls;                  // the failure reported
  const char* message;               // what row 0 says after the location
  std::set<std::string> may_change;  // files the steps before the failure change as they should
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

// Update loads the staging table and erases the previous archive before it opens the transfer
// table.
const std::set<std::string> kLoaded = {"BBUPDTE.DBF", "logs/TM.OLD"};

const Damage kDamages[] = {
    {"a header length too small for the field table", "FLDWN.SID",
     [](std::string b, auto&) {
       PutLe16(b, 8, kHeader - 32);
       return b;
     },
     "Un", FailureClass::kOpen, "open error FLDWN.SID (12)", kLoaded},
    {"a header length beyond the field table", "FLDWN.SID",
     [](std::string b, auto&) {
       PutLe16(b, 8, kHeader + kRecord);
       return b;
     },
     "Un", FailureClass::kOpen, "open error FLDWN.SID (12)", kLoaded},
    {"a record count beyond the file", "FLDWN.SID",
     [](std::string b, auto&) {
       b[4] = static_cast<char>(b[4] + 5);
       return b;
     },
     "Un", FailureClass::kOpen, "open error FLDWN.SID (12)", kLoaded},
    {"the last record cut short", "FLDWN.SID",
     [](std::string b, auto&) { return b.substr(0, b.size() - 1 - kRecord / 2); }, "Un",
     FailureClass::kOpen, "open error FLDWN.SID (12)", kLoaded},
    {"a field table without its terminator", "FLDWN.SID",
     [](std::string b, auto&) {
       b[kHeader - 1] = '\0';
       return b;
     },
     "Un", FailureClass::kOpen, "open error FLDWN.SID (12)", kLoaded},
    {"the transfer table damaged, met by List",
     "FLDWN.SID",
     [](std::string b, auto&) {
       b[4] = static_cast<char>(b[4] + 5);
       return b;
     },
     "Ln",
     FailureClass::kOpen,
     "open error FLDWN.SID (12)",
     {}},
    // (A staging table torn in its records is repaired by Update; its header it cannot mend.)
    {"the staging table's header cut short",
     "BBUPDTE.DBF",
     [](const std::string& b, auto&) { return b.substr(0, 40); },
     "Un",
     FailureClass::kOpen,
     "open error BBUPDTE.DBF (12)",
     {}},
    // Fewer records counted than the file holds: never taken as a commit cut short and cut,
    // whichever command meets the table first (ReIndex deletes the index first, as always).
    {"a 4,000-record table counting 3,900, met by Update", "FLDWN.SID",
     [](const std::string&, auto& lab) { return FourThousandCounting(3900, lab); }, "Un",
     FailureClass::kOpen, "open error FLDWN.SID (12)", kLoaded},
    {"a 4,000-record table counting 0, met by Update", "FLDWN.SID",
     [](const std::string&, auto& lab) { return FourThousandCounting(0, lab); }, "Un",
     FailureClass::kOpen, "open error FLDWN.SID (12)", kLoaded},
    {"a 4,000-record table counting 3,900, met by List",
     "FLDWN.SID",
     [](const std::string&, auto& lab) { return FourThousandCounting(3900, lab); },
     "Ln",
     FailureClass::kOpen,
     "open error FLDWN.SID (12)",
     {}},
    {"a 4,000-record table counting 0, met by ReIndex",
     "FLDWN.SID",
     [](const std::string&, auto& lab) { return FourThousandCounting(0, lab); },
     "Rn",
     FailureClass::kOpen,
     "open error FLDWN.SID (12)",
     {"FLDWN.SIX"}},
    {"a 4,000-record table counting 3,900, met by ReIndex",
     "FLDWN.SID",
     [](const std::string&, auto& lab) { return FourThousandCounting(3900, lab); },
     "Rn",
     FailureClass::kOpen,
     "open error FLDWN.SID (12)",
     {"FLDWN.SIX"}},
    {"a 4,000-record table counting 3,900, met by Purge",
     "FLDWN.SID",
     [](const std::string&, auto& lab) { return FourThousandCounting(3900, lab); },
     "P{Enter}{Enter}Yn",
     FailureClass::kOpen,
     "open error FLDWN.SID (12)",
     {}},
    {"an index of another table, met by Update", "FLDWN.SIX",
     [](const std::string&, const std::filesystem::path& lab) { return IndexOfAnotherTable(lab); },
     "Ux", FailureClass::kDb, "index file corrupted", kLoaded},
    {"an index of another table, met by List",
     "FLDWN.SIX",
     [](const std::string&, const std::filesystem::path& lab) { return IndexOfAnotherTable(lab); },
     "Lx",
     FailureClass::kDb,
     "index file corrupted",
     {}},
    // An index is the program's own only when it was built on the program's key; the
    // expression it names is measured before it is read at all.
    {"an index built on another key, met by List",
     "FLDWN.SIX",
     [](const std::string&, const std::filesystem::path& lab) { return IndexOnAnotherKey(lab); },
     "Lx",
     FailureClass::kDb,
     "index file corrupted",
     {}},
    {"an index built on another key, met by Purge",
     "FLDWN.SIX",
     [](const std::string&, const std::filesystem::path& lab) { return IndexOnAnotherKey(lab); },
     "P{Enter}{Enter}Yx",
     FailureClass::kDb,
     "index file corrupted",
     {}},
    {"an index naming a key nested 100,000 deep, met by List",
     "FLDWN.SIX",
     [](const std::string& good, const std::filesystem::path& lab) {
       return IndexNaming(good, NestedUpper(100000), lab);
     },
     "Lx",
     FailureClass::kDb,
     "index file corrupted",
     {}},
    {"an index naming a key nested 100,000 deep, met by Update",
     "FLDWN.SIX",
     [](const std::string& good, const std::filesystem::path& lab) {
       return IndexNaming(good, NestedUpper(100000), lab);
     },
     "Ux",
     FailureClass::kDb,
     "index file corrupted",
     kLoaded},
    {"an index naming its key spelled otherwise, met by List",
     "FLDWN.SIX",
     [](const std::string& good, const std::filesystem::path& lab) {
       return IndexNaming(good, "upper(bbs)+dtos(date)", lab);
     },
     "Lx",
     FailureClass::kDb,
     "index file corrupted",
     {}},
    {"SETUP.SIM full of garbage",
     "SETUP.SIM",
     [](const std::string&, auto&) { return std::string("\x01\xFFZCLR=Y\r\nZTM=T\x1A garbage"); },
     "n",
     FailureClass::kOpen,
     "open error SETUP.SIM (13)",
     {}},
    {"MDRV.SIM cut short",
     "MDRV.SIM",
     [](const std::string& good, auto&) { return good.substr(0, good.size() - 6); },
     "n",
     FailureClass::kOpen,
     "open error MDRV.SIM (13)",
     {}},
};

class DamagedFile : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedFile, ReachesItsHandlerAndIsLeftAsItWas) {
  const Damage& d = GetParam();
  ProgramLab lab;
  lab.dir().Write("logs/TM.USE", testing::TelemateLog(4, 8, Date::FromYmd(1990, 6, 1)));
  ASSERT_EQ(testing::RunProgram(testing::kUpdateKeys).keys_status, testing::kCompleted);
  lab.dir().Write("logs/TM.USE", testing::TelemateLog(5, 8, Date::FromYmd(1991, 6, 1)));
  const std::string damaged = d.damage(lab.dir().Read(d.file), lab.path());
  lab.dir().Write(d.file, damaged);
  const ProgramLab::Files before = lab.Snapshot();

  ProgramRun run;
  EXPECT_NE(run.Run(d.keys), ProgramRun::End::kNormal) << "the program went on";
  EXPECT_FALSE(run.clear_screen());
  const Failure& failure = run.platform().failures().last();
  EXPECT_EQ(failure.cls, d.cls) << failure.info;
  const std::string row0 = run.screen().TextAt(0, 0, 80);
  EXPECT_NE(row0.find(std::string(", ") + d.message), std::string::npos) << row0;
  EXPECT_EQ(row0.substr(0, 5), "Proc ") << row0;
  if (d.cls == FailureClass::kOpen) {
    EXPECT_EQ(row0.substr(65, 12), "Retry? (Y/N)") << row0;
  }

  EXPECT_EQ(lab.dir().Read(d.file), damaged) << "the damaged file was written to";
  const ProgramLab::Files after = lab.Snapshot();
  for (const auto& [name, bytes] : before) {
    if (d.may_change.count(name)) continue;
    EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed";
  }
  for (const auto& [name, bytes] : after) {
    EXPECT_TRUE(before.count(name)) << name << " was made";
  }
  EXPECT_FALSE(lab.dir().Exists(UpdateJournal::kFileName));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFile, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace tallimar
