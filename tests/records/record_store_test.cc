#include "records/record_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "records/key_index.h"
#include "records/store_fixture.h"
#include "support/failures.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace tallimar {
namespace {

using fixture::TransferFields;
using testing::ReadFile;
using testing::RecordingHandlers;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kKey = "UPPER(BBS)+DTOS(DATE)";

// What a record of the test table is given: the board and the date of its key, and a file name.
struct KeyedRecord {
  std::string bbs;
  Date date;
  std::string fle = "FILE.ZIP";
};

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : files("", dir.path().string()), store(files, failures) {
    failures.SetHandlers(&handlers);
  }

  // FLDWN.SID with these records, open in the selected area.
  void MakeTable(const std::vector<KeyedRecord>& records) {
    int err = 0;
    ASSERT_TRUE(DbfTable::Create(dir.File("FLDWN.SID"), TransferFields(), &err));
    ASSERT_TRUE(store.Use("FLDWN.SID"));
    AppendAll(records);
  }

  void AppendAll(const std::vector<KeyedRecord>& records) {
    for (const KeyedRecord& t : records) {
      store.Append();
      store.Replace("BBS", t.bbs);
      store.Replace("FLE", t.fle);
      store.Replace("UPDWN", "D");
      store.Replace("DATE", t.date);
      store.Replace("TIME", "12:00:00");
    }
    store.Commit();
  }

  // Record numbers of the visible records from the top, in the current order.
  std::vector<uint32_t> Walk() {
    std::vector<uint32_t> order;
    for (store.GoTop(); !store.Eof(); store.Skip()) order.push_back(store.RecNo());
    return order;
  }
  std::vector<uint32_t> WalkBack() {
    std::vector<uint32_t> order;
    store.GoBottom();
    if (store.Eof()) return order;
    while (true) {
      order.push_back(store.RecNo());
      store.Skip(-1);
      if (store.Bof()) return order;  // stayed on the first one
    }
  }

  // Runs `body`, which must end the program through the failure path; gives the failure.
  template <typename Body>
  Failure Fails(Body body) {
    size_t before = handlers.seen.size();
    EXPECT_THROW(body(), ProgramQuit);
    if (handlers.seen.size() == before) return Failure{};
    return handlers.seen.back();
  }

  TempDir dir;
  FileSystem files;
  FailureDispatch failures;
  RecordingHandlers handlers;
  RecordStore store;
};

Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// `count` records on the boards "BOARD 0" to "BOARD <boards - 1>" in turn, their dates going
// round the first `days` days of January 1991.
std::vector<KeyedRecord> ManyRecords(int count, int boards, int days = 1) {
  std::vector<KeyedRecord> records;
  for (int i = 0; i < count; ++i) {
    records.push_back({"BOARD " + std::to_string(i % boards), D(1991, 1, 1 + i % days)});
  }
  return records;
}

// One move and the position and flags it must leave.
struct Move {
  const char* op;  // "top", "bottom", "goto", "skip"
  int64_t arg;
  uint32_t recno;
  bool bof;
  bool eof;
};

void Apply(RecordStore& store, const Move& m) {
  std::string op = m.op;
  if (op == "top") store.GoTop();
  if (op == "bottom") store.GoBottom();
  if (op == "goto") store.Goto(static_cast<uint32_t>(m.arg));
  if (op == "skip") store.Skip(m.arg);
}

void RunMoves(RecordStore& store, const std::vector<Move>& moves) {
  int step = 0;
  for (const Move& m : moves) {
    Apply(store, m);
    ++step;
    EXPECT_EQ(store.RecNo(), m.recno) << "step " << step << ": " << m.op << " " << m.arg;
    EXPECT_EQ(store.Bof(), m.bof) << "step " << step << ": " << m.op << " " << m.arg;
    EXPECT_EQ(store.Eof(), m.eof) << "step " << step << ": " << m.op << " " << m.arg;
  }
}

// Six records; 1, 3 and 6 deleted. In record order 2, 4, 5 are visible; the end position is 7.
TEST_F(StoreTest, MovesInRecordOrderPastDeletedRecords) {
  MakeTable({{"D", D(1991, 1, 1)},
             {"C", D(1991, 1, 1)},
             {"B", D(1991, 1, 1)},
             {"A", D(1991, 1, 1)},
             {"E", D(1991, 1, 1)},
             {"F", D(1991, 1, 1)}});
  for (uint32_t r : {1u, 3u, 6u}) {
    store.Goto(r);
    store.Delete();
  }
  RunMoves(store, {
                      {"top", 0, 2, false, false},
                      {"skip", 1, 4, false, false},
                      {"skip", 1, 5, false, false},
                      {"skip", 1, 7, false, true},  // past the last: end position
                      {"skip", 1, 7, false, true},  // and it stays there
                      {"skip", -1, 5, false, false},
                      {"skip", -2, 2, false, false},
                      {"skip", -1, 2, true, false},  // past the first: stays, beginning flag
                      {"skip", 1, 4, false, false},
                      {"skip", -20, 2, true, false},  // fewer than 20 precede
                      {"bottom", 0, 5, false, false},
                      {"skip", 20, 7, false, true},
                      {"skip", -3, 2, false, false},  // from the end: 5, 4, 2
                      {"goto", 7, 7, true, true},     // the end position's number
                      {"skip", -4, 2, true, false},
                      {"goto", 0, 7, true, true},
                      {"goto", 99, 7, true, true},
                      {"goto", 3, 3, false, false},  // a deleted record by number
                      {"skip", 1, 4, false, false},
                      {"goto", 3, 3, false, false},
                      {"skip", -1, 2, false, false},
                      {"goto", 1, 1, false, false},
                      {"skip", -1, 2, true, false},  // nothing visible before: the first one
                  });
}

// The same records through the index: key order A(4), C(2), E(5); B(3), D(1), F(6) deleted.
TEST_F(StoreTest, MovesInKeyOrderPastDeletedRecords) {
  MakeTable({{"D", D(1991, 1, 1)},
             {"C", D(1991, 1, 1)},
             {"B", D(1991, 1, 1)},
             {"A", D(1991, 1, 1)},
             {"E", D(1991, 1, 1)},
             {"F", D(1991, 1, 1)}});
  store.IndexOn(kKey, "FLDWN.SIX");
  for (uint32_t r : {1u, 3u, 6u}) {
    store.Goto(r);
    store.Delete();
  }
  RunMoves(store, {
                      {"top", 0, 4, false, false},
                      {"skip", 1, 2, false, false},
                      {"skip", 1, 5, false, false},
                      {"skip", 1, 7, false, true},
                      {"skip", 1, 7, false, true},
                      {"skip", -1, 5, false, false},
                      {"skip", -2, 4, false, false},
                      {"skip", -1, 4, true, false},
                      {"skip", -20, 4, true, false},
                      {"bottom", 0, 5, false, false},
                      {"skip", 20, 7, false, true},
                      {"skip", -3, 4, false, false},
                      {"goto", 7, 7, true, true},
                      {"skip", -4, 4, true, false},
                      {"goto", 3, 3, false, false},  // B, deleted: next in key order is C
                      {"skip", 1, 2, false, false},
                      {"goto", 1, 1, false, false},  // D, deleted: previous is C
                      {"skip", -1, 2, false, false},
                      {"goto", 6, 6, false, false},  // F, deleted: nothing after it
                      {"skip", 1, 7, false, true},
                  });
}

TEST_F(StoreTest, ATableWithNothingVisibleIsAtItsEnd) {
  MakeTable({});
  RunMoves(store, {{"top", 0, 1, true, true},
                   {"bottom", 0, 1, true, true},
                   {"skip", 1, 1, false, true},
                   {"skip", -1, 1, true, true},
                   {"goto", 1, 1, true, true}});
  AppendAll({{"A", D(1991, 1, 1)}, {"B", D(1991, 1, 1)}});
  store.Goto(1);
  store.Delete();
  store.Goto(2);
  store.Delete();
  store.IndexOn(kKey, "FLDWN.SIX");
  RunMoves(store, {{"top", 0, 3, true, true},
                   {"bottom", 0, 3, true, true},
                   {"skip", 1, 3, false, true},
                   {"skip", -1, 3, true, true},
                   {"goto", 2, 2, false, false},
                   {"skip", 1, 3, false, true}});
}

TEST_F(StoreTest, FieldsAreCutBlankFilledAndBlankAtTheEnd) {
  MakeTable({{"A board name that is longer than thirty characters", D(1992, 2, 29)}});
  store.GoTop();
  EXPECT_EQ(store.FieldText("BBS"), "A board name that is longer th");
  EXPECT_EQ(store.FieldText("bbs"), store.FieldText("BBS"));
  EXPECT_EQ(store.FieldText("FLE"), "FILE.ZIP    ");
  EXPECT_EQ(store.FieldDate("DATE"), D(1992, 2, 29));
  store.Replace("DATE", Date());
  store.Replace("FLE", "");
  EXPECT_EQ(store.FieldText("DATE"), "        ");
  EXPECT_TRUE(store.FieldDate("DATE").blank());
  EXPECT_EQ(store.FieldText("FLE"), std::string(12, ' '));
  store.Skip();
  ASSERT_TRUE(store.Eof());
  EXPECT_EQ(store.RecNo(), 2u);
  EXPECT_EQ(store.FieldText("BBS"), std::string(30, ' '));
  EXPECT_TRUE(store.FieldDate("DATE").blank());
  store.Replace("BBS", "ignored at the end");
  store.Goto(1);
  EXPECT_EQ(store.FieldText("FLE"), std::string(12, ' '));  // the change went to the table
  store.CloseAll();
  std::string bytes = ReadFile(dir.File("FLDWN.SID"));
  EXPECT_EQ(bytes.substr(193, 60), " A board name that is longer th            D        12:00:00");
}

TEST_F(StoreTest, KeyOrderGroupsBoardsWithoutRegardToCase) {
  MakeTable({
      {"ABCD", D(1991, 1, 1)},     // 1
      {"abc bbs", D(1991, 3, 1)},  // 2
      {"ABC BBS", D(1991, 2, 1)},  // 3
      {"ABC", D(1991, 5, 1)},      // 4
      {"ABC BBS", Date()},         // 5: an empty date sorts first in its board
      {"abc bbs", D(1991, 2, 1)},  // 6: same key as 3, appended later
      {"ABC BBS", D(1991, 2, 1)},  // 7: same key again
      {"AB", D(1999, 12, 31)},     // 8
  });
  const std::vector<uint32_t> expected = {8, 4, 5, 3, 6, 7, 2, 1};
  store.IndexOn(kKey, "FLDWN.SIX");
  EXPECT_EQ(Walk(), expected);
  store.GoTop();
  EXPECT_EQ(store.IndexKey(), "AB                            19991231");

  // Keys added while the index is attached go after the keys equal to them.
  AppendAll({{"Abc Bbs", D(1991, 2, 1)}, {"ABC", Date()}});  // 9, 10
  const std::vector<uint32_t> grown = {8, 10, 4, 5, 3, 6, 7, 9, 2, 1};
  EXPECT_EQ(Walk(), grown);
  std::vector<uint32_t> back(grown.rbegin(), grown.rend());
  EXPECT_EQ(WalkBack(), back);

  // A rebuild gives the same order.
  store.IndexOn(kKey, "FLDWN.SIX");
  EXPECT_EQ(Walk(), grown);
  store.Close();
  ASSERT_TRUE(store.Use("FLDWN.SID", "MAIN"));
  store.SetIndex("FLDWN.SIX");
  EXPECT_EQ(Walk(), grown);

  // Assigning a key field moves the record in the index.
  store.Goto(1);
  store.Replace("BBS", "AAA");
  store.GoTop();
  EXPECT_EQ(store.RecNo(), 1u);
}

TEST_F(StoreTest, AnEarlierRecordAlikeIsFoundThroughItsKey) {
  MakeTable({
      {"ABC", D(1991, 5, 1), "A.ZIP"},  // 1
      {"abc", D(1991, 5, 1), "B.ZIP"},  // 2: the same key, the board aside from case
      {"ABC", D(1991, 5, 2), "C.ZIP"},  // 3: another date, another key
      {"ABC", D(1991, 5, 1), "D.ZIP"},  // 4: deleted below
  });
  store.IndexOn(kKey, "FLDWN.SIX");
  store.Goto(4);
  store.Delete();
  // The caller's comparison: the file names alone.
  const DbfField fle = store.FieldLayout("FLE");
  auto same_file = [&](std::string_view mine, std::string_view other) {
    return mine.substr(fle.offset, fle.width) == other.substr(fle.offset, fle.width);
  };
  struct Case {
    KeyedRecord appended;
    bool alike;
    const char* why;
  };
  // Each case appends one record, which stays for the cases after it.
  const Case cases[] = {
      {{"ABC", D(1991, 5, 1), "A.ZIP"}, true, "record 1"},
      {{"Abc", D(1991, 5, 1), "B.ZIP"}, true, "record 2, whose key is the same"},
      {{"ABC", D(1991, 5, 1), "C.ZIP"}, false, "record 3 has another key"},
      {{"ABC", D(1991, 5, 1), "D.ZIP"}, false, "record 4 is deleted"},
      {{"ABC", D(1991, 5, 1), "E.ZIP"}, false, "no record has that file"},
      {{"ABC", D(1991, 5, 1), "E.ZIP"}, true, "the record appended before, not committed"},
      {{"XYZ", D(1991, 5, 1), "A.ZIP"}, false, "no earlier record has the key"},
  };
  for (const Case& c : cases) {
    store.Append();
    store.Replace("BBS", c.appended.bbs);
    store.Replace("FLE", c.appended.fle);
    store.Replace("DATE", c.appended.date);
    const uint32_t appended = store.RecNo();
    std::vector<uint32_t> earlier;
    store.EarlierWithSameKey(&earlier);
    EXPECT_EQ(store.AnyAlike(earlier, same_file), c.alike) << c.why;
    EXPECT_EQ(store.RecNo(), appended) << c.why;
    EXPECT_EQ(store.FieldText("FLE"), testing::Fit(c.appended.fle, 12)) << c.why;
  }
  // The appended records went to the table and their keys to the index as usual.
  store.Commit();
  EXPECT_EQ(store.RecCount(), 11u);
  EXPECT_EQ(Walk().size(), 10u);
}

TEST_F(StoreTest, SeeksByThePrefixAndSoftlyToTheNextKey) {
  MakeTable({
      {"ABC BBS", D(1991, 2, 1)},  // 1
      {"ABC", D(1991, 5, 1)},      // 2 (deleted below)
      {"ABC", D(1991, 6, 1)},      // 3
      {"ABCD", D(1991, 1, 1)},     // 4
      {"MIDDLE", D(1991, 1, 1)},   // 5
  });
  store.IndexOn(kKey, "FLDWN.SIX");
  store.Goto(2);
  store.Delete();
  auto padded = [](std::string s) { return testing::Fit(s, 30); };
  struct Case {
    std::string text;
    bool soft;
    bool found;
    uint32_t recno;
    bool eof;
  };
  const Case cases[] = {
      {padded("ABC"), false, true, 3, false},  // the deleted 2 is passed over
      {padded("ABC BBS"), false, true, 1, false},
      {padded("AB"), false, false, 6, true},  // exact: no key begins with "AB" + blanks
      {padded("AB"), true, false, 3, false},  // soft: the first key above it
      {padded("ABCC"), true, false, 4, false},
      {padded("ABC B"), true, false, 1, false},
      {padded("ZZZ"), true, false, 6, true},  // above every key: the end position
      {padded("ZZZ"), false, false, 6, true},
      {"ABC", false, true, 3, false},  // a short text: the first key that begins with it
      {"", false, true, 3, false},
      {padded("ABC") + "1991060", false, true, 3, false},
      {padded("ABC") + "19910601X", false, false, 6, true},  // longer than the key
  };
  for (const Case& c : cases) {
    store.Goto(5);
    store.Skip(-10);
    ASSERT_TRUE(store.Bof());
    store.Seek(c.text, c.soft);
    EXPECT_EQ(store.Found(), c.found) << "'" << c.text << "' soft " << c.soft;
    EXPECT_EQ(store.RecNo(), c.recno) << "'" << c.text << "' soft " << c.soft;
    EXPECT_EQ(store.Eof(), c.eof) << "'" << c.text << "' soft " << c.soft;
    EXPECT_FALSE(store.Bof()) << "'" << c.text << "' soft " << c.soft;
  }
  store.Seek(padded("ABC"), false);
  store.Skip();
  EXPECT_FALSE(store.Found());  // a move forgets the seek
  EXPECT_EQ(store.RecNo(), 1u);
}

TEST_F(StoreTest, WorkAreasAliasesAndFieldReferences) {
  MakeTable({{"ONE", D(1991, 1, 1)}});
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(dir.File("BBUPDTE.DBF"), {{"BBSLOG", 'C', 254}}, &err));
  EXPECT_EQ(store.selected(), 1);
  EXPECT_EQ(store.Alias(), "FLDWN");
  store.Select(2);
  EXPECT_FALSE(store.IsOpen());
  ASSERT_TRUE(store.Use("bbupdte", "new"));
  EXPECT_EQ(store.Alias(), "NEW");
  store.Append();
  store.Replace("BBSLOG", "a log line");
  store.Select(1);
  EXPECT_EQ(store.FieldText("NEW->BBSLOG").substr(0, 12), "a log line  ");
  EXPECT_EQ(store.FieldText("BBS").substr(0, 4), "ONE ");
  store.Replace("NEW->BBSLOG", "changed through the alias");
  store.Select("New");
  EXPECT_EQ(store.selected(), 2);
  EXPECT_EQ(store.FieldText("BBSLOG").substr(0, 7), "changed");
  store.Select(0);  // the lowest free area
  EXPECT_EQ(store.selected(), 3);

  // A table open in one area is refused in another, as another program is refused.
  store.Select(3);
  EXPECT_FALSE(store.Use("FLDWN.SID", "MAIN2"));
  EXPECT_EQ(handlers.seen.back().dos_error, 5);
  EXPECT_TRUE(failures.net_error());
}

TEST_F(StoreTest, OpeningInAnAreaClosesItsTable) {
  MakeTable({{"ONE", D(1991, 1, 1)}});
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(dir.File("OTHER.DBF"), TransferFields(), &err));
  ASSERT_TRUE(store.Use("OTHER.DBF"));
  EXPECT_EQ(store.Alias(), "OTHER");
  store.Select(2);
  ASSERT_TRUE(store.Use("FLDWN.SID", "MAIN"));  // free again: area 1 closed it
  EXPECT_EQ(store.RecCount(), 1u);
  store.CloseAll();
  EXPECT_FALSE(store.IsOpen());
  store.Select(1);
  EXPECT_FALSE(store.IsOpen());
}

TEST_F(StoreTest, ReportsMissingTablesFieldsAndAliases) {
  const int line = __LINE__ + 1;
  Failure f = Fails([&] { store.GoTop(); });
  EXPECT_EQ(f.cls, FailureClass::kDb);
  EXPECT_EQ(f.info, "database required");
  EXPECT_EQ(f.line, line);  // the caller's line, not the store's
  f = Fails([&] { store.Append(); });
  EXPECT_EQ(f.info, "database required");

  MakeTable({{"ONE", D(1991, 1, 1)}});
  f = Fails([&] { store.FieldText("NOSUCH"); });
  EXPECT_EQ(f.cls, FailureClass::kUndef);
  EXPECT_EQ(f.info, "undefined identifier");
  EXPECT_EQ(f.args, std::vector<std::string>{"NOSUCH"});
  f = Fails([&] { store.Replace("MAIN->BBS", "x"); });
  EXPECT_EQ(f.args, std::vector<std::string>{"MAIN->BBS"});
  f = Fails([&] { store.Select("MAIN"); });
  EXPECT_EQ(f.cls, FailureClass::kUndef);
  const int index_line = __LINE__ + 1;
  f = Fails([&] { store.IndexOn("UPPER(BBS)+DTOS(WHEN)", "X.SIX"); });
  EXPECT_EQ(f.args, std::vector<std::string>{"WHEN"});
  EXPECT_EQ(f.line, index_line);
  f = Fails([&] { store.Replace("DATE", "19910101"); });
  EXPECT_EQ(f.info, "type mismatch");
  f = Fails([&] { store.Seek("ONE", false); });
  EXPECT_EQ(f.cls, FailureClass::kDb);
}

TEST_F(StoreTest, AFailedOpenIsReportedAndRetried) {
  EXPECT_FALSE(store.Use("FLDWN"));
  ASSERT_EQ(handlers.seen.size(), 1u);
  EXPECT_EQ(handlers.seen[0].cls, FailureClass::kOpen);
  EXPECT_EQ(handlers.seen[0].info, "open error");
  EXPECT_EQ(handlers.seen[0].model, "USE");
  EXPECT_EQ(handlers.seen[0].args, std::vector<std::string>{"FLDWN.DBF"});
  EXPECT_EQ(handlers.seen[0].dos_error, 2);
  EXPECT_FALSE(handlers.seen[0].net_error);
  EXPECT_FALSE(store.IsOpen());

  // Y after the file has been put back: the open goes on as if it had not failed.
  handlers.open_answers = {true};
  handlers.before_retry = [&] {
    int err = 0;
    ASSERT_TRUE(DbfTable::Create(dir.File("fldwn.dbf"), TransferFields(), &err));
  };
  EXPECT_TRUE(store.Use("FLDWN"));
  EXPECT_EQ(handlers.seen.size(), 2u);
  EXPECT_TRUE(store.IsOpen());
  EXPECT_EQ(store.Alias(), "FLDWN");

  WriteFile(dir.File("NOTES.DBF"), "just words");
  store.Select(2);
  EXPECT_FALSE(store.Use("NOTES"));
  EXPECT_EQ(handlers.seen.back().dos_error, 12);
}

TEST_F(StoreTest, CopyStructureMakesAnEmptyTableWithTheSameFields) {
  MakeTable({{"ONE", D(1991, 1, 1)}});
  WriteFile(dir.File("COPY.DBF"), "an old file in the way");
  ASSERT_TRUE(store.CopyStructure("copy"));
  store.Select(2);
  ASSERT_TRUE(store.Use("COPY.DBF"));
  EXPECT_EQ(store.RecCount(), 0u);
  ASSERT_EQ(store.Fields().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(store.Fields()[i].name, TransferFields()[i].name);
    EXPECT_EQ(store.Fields()[i].width, TransferFields()[i].width);
  }
  EXPECT_TRUE(store.Eof());
}

TEST_F(StoreTest, CommitPutsTheCountAndRecordsInTheFile) {
  MakeTable({{"ONE", D(1991, 1, 1)}});
  store.IndexOn(kKey, "FLDWN.SIX");
  AppendAll({{"TWO", D(1991, 1, 2)}});  // commits
  std::string bytes = ReadFile(dir.File("FLDWN.SID"));
  ASSERT_EQ(bytes.size(), 193u + 2 * 60 + 1);
  EXPECT_EQ(bytes[4], '\x02');
  EXPECT_EQ(bytes.substr(193 + 60, 4), " TWO");
  EXPECT_EQ(bytes.back(), '\x1A');
}

// The index lost its newest commits (as a crash between the table's commit and the index's may
// leave it): attaching it adds the records it misses.
TEST_F(StoreTest, AnIndexThatCoversFewerRecordsIsCaughtUp) {
  MakeTable({{"M", D(1991, 1, 1)}, {"B", D(1991, 1, 1)}, {"Z", D(1991, 1, 1)}});
  store.IndexOn(kKey, "FLDWN.SIX");
  store.Close();
  std::filesystem::copy_file(dir.File("FLDWN.SIX"), dir.File("OLD.SIX"));
  ASSERT_TRUE(store.Use("FLDWN.SID"));
  store.SetIndex("FLDWN.SIX");
  AppendAll({{"A", D(1991, 1, 1)}, {"N", D(1991, 1, 1)}});
  store.Close();
  std::filesystem::copy_file(dir.File("OLD.SIX"), dir.File("FLDWN.SIX"),
                             std::filesystem::copy_options::overwrite_existing);

  ASSERT_TRUE(store.Use("FLDWN.SID"));
  store.SetIndex("FLDWN.SIX");
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{4, 2, 1, 5, 3}));
  store.Close();
  std::unique_ptr<KeyIndex> index;
  int err = 0;
  ASSERT_EQ(KeyIndex::Open(dir.File("FLDWN.SIX"), &index, &err), IndexStatus::kOk);
  EXPECT_EQ(index->covered(), 5u);
  EXPECT_EQ(index->expression(), kKey);
  EXPECT_TRUE(handlers.seen.empty());
}

void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST_F(StoreTest, ADamagedOrStaleIndexIsReportedAsCorrupted) {
  MakeTable(ManyRecords(3000, 97));
  store.IndexOn(kKey, "FLDWN.SIX");
  store.Close();
  const std::string good = ReadFile(dir.File("FLDWN.SIX"));
  ASSERT_GT(good.size(), 8192u);

  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const std::string six = dir.File("FLDWN.SIX");
  const Case cases[] = {
      {"not an index", [&] { WriteFile(six, "this is a text file, not an index\r\n"); }},
      {"empty file", [&] { WriteFile(six, ""); }},
      {"cut short", [&] { WriteFile(six, good.substr(0, good.size() / 2)); }},
      {"cut to one page", [&] { WriteFile(six, good.substr(0, 4096)); }},
      {"header damaged",
       [&] {
         std::string bad = good;
         bad[3] = 'X';
         WriteFile(six, bad);
       }},
      {"wrong format version", [&] { Sql(six, "UPDATE facts SET format = 2"); }},
      {"unknown key expression", [&] { Sql(six, "UPDATE facts SET expression = 'UPPER(X)'"); }},
      {"a key expression nested 100,000 deep",
       [&] {
         std::string deep;
         for (int i = 0; i < 100000; ++i) deep += "UPPER(";
         deep += "BBS" + std::string(100000, ')');
         Sql(six, "UPDATE facts SET expression = '" + deep + "'");
       }},
      {"a key expression of a million bytes",
       [&] {
         std::string sum = "BBS";
         while (sum.size() < 1000000) sum += "+BBS";
         Sql(six, "UPDATE facts SET expression = '" + sum + "'");
       }},
      {"covers more records than the table", [&] { Sql(six, "UPDATE facts SET covered = 3001"); }},
      {"last record missing", [&] { Sql(six, "DELETE FROM keys WHERE recno = 3000"); }},
      {"a key that disagrees with its record",
       [&] { Sql(six, "UPDATE keys SET key = CAST('A' AS BLOB) WHERE recno = 1500"); }},
      {"a pair for no record",
       [&] { Sql(six, "INSERT INTO keys VALUES (CAST('BOARD 5' AS BLOB), 4000)"); }},
  };
  for (const Case& c : cases) {
    WriteFile(six, good);
    c.damage();
    // Each failure ends the program; the next case is a new start.
    RecordStore run(files, failures);
    ASSERT_TRUE(run.Use("FLDWN.SID")) << c.what;
    size_t before = handlers.seen.size();
    EXPECT_THROW(
        {
          run.SetIndex("FLDWN.SIX");
          for (run.GoTop(); !run.Eof(); run.Skip()) {
          }
        },
        ProgramQuit)
        << c.what;
    ASSERT_EQ(handlers.seen.size(), before + 1) << c.what;
    EXPECT_EQ(handlers.seen.back().cls, FailureClass::kDb) << c.what;
    EXPECT_EQ(handlers.seen.back().info, "index file corrupted") << c.what;
  }
  // ReIndex's remedy: build it again.
  ASSERT_TRUE(store.Use("FLDWN.SID"));
  store.IndexOn(kKey, "FLDWN.SIX");
  EXPECT_EQ(Walk().size(), 3000u);
}

TEST_F(StoreTest, AnIndexOnAnotherKeyIsRefusedWhereTheKeyIsRequired) {
  MakeTable(ManyRecords(200, 13));
  const std::string six = dir.File("FLDWN.SIX");
  // Indexes of this table that would work, each on a key that is not the one required; and one
  // on the required key spelled another way, which is not the program's own either.
  for (const char* other : {"BBS", "UPPER(BBS)", "DTOS(DATE)+UPPER(BBS)", "upper(bbs)+dtos(date)",
                            "UPPER(BBS)+DTOS(DATE) "}) {
    ASSERT_TRUE(store.Use("FLDWN.SID"));
    store.IndexOn(other, "FLDWN.SIX");
    store.Close();
    {
      RecordStore run(files, failures);
      ASSERT_TRUE(run.Use("FLDWN.SID"));
      run.SetIndex("FLDWN.SIX");  // without a required key it is an index like any other
      EXPECT_TRUE(run.HasIndex()) << other;
    }
    const std::string before = ReadFile(six);
    const size_t seen = handlers.seen.size();
    RecordStore run(files, failures);
    ASSERT_TRUE(run.Use("FLDWN.SID"));
    EXPECT_THROW(run.SetIndex("FLDWN.SIX", kKey), ProgramQuit) << other;
    ASSERT_EQ(handlers.seen.size(), seen + 1) << other;
    EXPECT_EQ(handlers.seen.back().cls, FailureClass::kDb) << other;
    EXPECT_EQ(handlers.seen.back().info, "index file corrupted") << other;
    EXPECT_EQ(ReadFile(six), before) << other << ": the refused index was written to";
  }
  ASSERT_TRUE(store.Use("FLDWN.SID"));
  store.IndexOn(kKey, "FLDWN.SIX");
  store.Close();
  ASSERT_TRUE(store.Use("FLDWN.SID"));
  store.SetIndex("FLDWN.SIX", kKey);
  EXPECT_TRUE(store.HasIndex());
  EXPECT_EQ(Walk().size(), 200u);
}

TEST_F(StoreTest, AMissingIndexIsAnOpenFailure) {
  MakeTable({{"ONE", D(1991, 1, 1)}});
  store.SetIndex("FLDWN");
  ASSERT_EQ(handlers.seen.size(), 1u);
  EXPECT_EQ(handlers.seen[0].model, "SET INDEX");
  EXPECT_EQ(handlers.seen[0].args, std::vector<std::string>{"FLDWN.SIX"});
  EXPECT_EQ(handlers.seen[0].dos_error, 2);
  EXPECT_FALSE(store.HasIndex());
  EXPECT_EQ(Walk(), std::vector<uint32_t>{1});
}

TEST_F(StoreTest, PackKeepsTheOrderOfTheSurvivorsAndRebuildsTheIndex) {
  MakeTable({{"D", D(1991, 1, 1)},
             {"C", D(1991, 1, 2)},
             {"B", D(1991, 1, 3)},
             {"A", D(1991, 1, 4)},
             {"E", D(1991, 1, 5)}});
  store.IndexOn(kKey, "FLDWN.SIX");
  for (uint32_t r : {2u, 5u}) {
    store.Goto(r);
    store.Delete();
  }
  store.Pack();
  EXPECT_EQ(store.RecCount(), 3u);
  EXPECT_TRUE(store.HasIndex());
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{3, 2, 1}));  // A, B, D
  store.ClearIndex();
  std::vector<std::string> boards;
  for (store.GoTop(); !store.Eof(); store.Skip())
    boards.push_back(store.FieldText("BBS").substr(0, 1));
  EXPECT_EQ(boards, (std::vector<std::string>{"D", "B", "A"}));
  store.CloseAll();
  EXPECT_EQ(ReadFile(dir.File("FLDWN.SID")).size(), 193u + 3 * 60 + 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("FLDWN.SID.pak")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("FLDWN.SIX.tmp")));

  // The staging table's way: everything deleted, then packed, without an index.
  ASSERT_TRUE(store.Use("FLDWN.SID"));
  store.DeleteAll();
  EXPECT_TRUE(store.Deleted());
  store.GoTop();
  EXPECT_TRUE(store.Eof());
  store.Pack();
  EXPECT_EQ(store.RecCount(), 0u);
  EXPECT_TRUE(store.Eof() && store.Bof());
  EXPECT_TRUE(handlers.seen.empty());
}

// A pack copies the new index from the old one in key order, but only when the old one holds
// exactly the pairs of the records it keeps. An index that is stale or damaged in ways the
// attach does not see is not carried over: the pack builds the new index from the table, so
// the packed table reads in key order all through, as after a ReIndex.
TEST_F(StoreTest, APackOverAStaleIndexBuildsTheNewIndexFromTheTable) {
  const std::vector<KeyedRecord> many = ManyRecords(3000, 97, 28);
  MakeTable(many);
  store.IndexOn(kKey, "FLDWN.SIX");
  store.Close();
  const std::string good = ReadFile(dir.File("FLDWN.SIX"));
  const std::string six = dir.File("FLDWN.SIX");
  // The expected result: the records not removed (every third goes), in key order.
  std::vector<std::string> expected;
  {
    std::vector<std::pair<std::string, int>> keyed;
    for (int i = 0; i < 3000; ++i) {
      if (i % 3 == 0) continue;
      keyed.emplace_back("BOARD " + std::to_string(i % 97) + " " + std::to_string(100 + i % 28), i);
    }
    std::sort(keyed.begin(), keyed.end());
    for (const auto& [key, i] : keyed) expected.push_back(key);
  }
  const struct {
    const char* what;
    const char* sql;
  } cases[] = {
      {"a sound index", ""},
      {"a key that disagrees with its record",
       "UPDATE keys SET key = CAST(substr(key, 1, 30) || '19911231' AS BLOB) WHERE recno = 1502"},
      {"a pair missing", "DELETE FROM keys WHERE recno = 1502"},
      {"a record under two keys",
       "INSERT INTO keys SELECT CAST(substr(key, 1, 30) || '19911231' AS BLOB), recno FROM keys"
       " WHERE recno = 1502"},
      {"a pair for no record", "INSERT INTO keys SELECT key, 4000 FROM keys WHERE recno = 1502"},
  };
  for (const auto& c : cases) {
    WriteFile(six, good);
    if (*c.sql != 0) Sql(six, c.sql);
    SCOPED_TRACE(c.what);
    int64_t i = -1;
    ASSERT_TRUE(store.Use("FLDWN.SID")) << c.what;
    store.SetIndex("FLDWN.SIX");
    store.PackRemoving([&i](std::string_view) { return ++i % 3 == 0; });
    ASSERT_EQ(store.RecCount(), 2000u) << c.what;
    std::vector<std::string> got;
    for (store.GoTop(); !store.Eof(); store.Skip()) {
      std::string bbs = store.FieldText("BBS");
      bbs.erase(bbs.find_last_not_of(' ') + 1);
      got.push_back(bbs + " " + std::to_string(100 + store.FieldDate("DATE").day() - 1));
    }
    std::vector<std::string> sorted_expected = expected;
    EXPECT_EQ(got, sorted_expected) << c.what;
    EXPECT_TRUE(handlers.seen.empty()) << c.what;
    store.CloseAll();
    // The file as a new start finds it: every pair checked against its record.
    ASSERT_TRUE(store.Use("FLDWN.SID"));
    store.SetIndex("FLDWN.SIX");
    EXPECT_EQ(Walk().size(), 2000u) << c.what;
    EXPECT_TRUE(handlers.seen.empty()) << c.what;
    store.CloseAll();
    // Restore the unpacked table for the next case.
    MakeTable(many);
    store.Close();
  }
}

// Work that goes through a whole table or file says how far it has come: the share done never
// goes back and reaches the whole, counted in records and index pairs (two units a record with
// an index: reading it, indexing it) or in bytes of the file.
TEST_F(StoreTest, LongWorkReportsHowFarItHasCome) {
  MakeTable(ManyRecords(40000, 113));
  std::string log;
  for (int i = 0; i < 70000; ++i)
    log += "a log line of some forty bytes, number " + std::to_string(i) + "\r\n";
  WriteFile(dir.File("BIG.LOG"), log);
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  store.SetProgress(
      [&reports](uint64_t done, uint64_t total) { reports.emplace_back(done, total); });
  const struct {
    const char* what;
    std::function<void()> work;
    uint64_t total;
  } cases[] = {
      {"index build", [&] { store.IndexOn(kKey, "FLDWN.SIX"); }, 80000},
      {"pack with an index", [&] { store.PackRemoving([](std::string_view) { return false; }); },
       80000},
      {"pack without one",
       [&] {
         store.ClearIndex();
         store.Pack();
       },
       40000},
      {"loading a text file",
       [&] {
         int err = 0;
         ASSERT_TRUE(DbfTable::Create(dir.File("LINES.DBF"), {{"LINE", 'C', 80}}, &err));
         store.Select(2);
         ASSERT_TRUE(store.Use("LINES.DBF"));
         ASSERT_TRUE(store.AppendFromText("BIG.LOG"));
       },
       log.size()},
  };
  for (const auto& c : cases) {
    reports.clear();
    c.work();
    ASSERT_GE(reports.size(), 3u) << c.what;
    for (size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].second, c.total) << c.what;
      if (i > 0) {
        EXPECT_GE(reports[i].first, reports[i - 1].first) << c.what;
      }
    }
    EXPECT_EQ(reports.back().first, c.total) << c.what;
  }
  store.SetProgress(nullptr);
  reports.clear();
  store.Select(1);
  store.IndexOn(kKey, "FLDWN.SIX");
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(handlers.seen.empty());
}

// A pack stopped at each of its steps (the process ends there) loses nothing: the next start
// finds the old table or the packed one, and either a valid index or none, which it rebuilds.
TEST_F(StoreTest, APackCutShortLeavesAWholeTable) {
  MakeTable(ManyRecords(20000, 113, 28));
  store.IndexOn(kKey, "FLDWN.SIX");
  for (uint32_t r = 1; r <= 20000; r += 3) {
    store.Goto(r);
    store.Delete();
  }
  store.Commit();
  const std::vector<uint32_t> before = Walk();  // record numbers in the unpacked table
  std::vector<std::string> expected;
  for (uint32_t r : before) {
    store.Goto(r);
    expected.push_back(store.FieldText("BBS") + store.FieldText("DATE"));
  }
  store.CloseAll();
  const std::string sid = ReadFile(dir.File("FLDWN.SID"));
  const std::string six = ReadFile(dir.File("FLDWN.SIX"));

  for (const char* stage :
       {"copying", "copied", "index built", "index removed", "table replaced", "index replaced"}) {
    WriteFile(dir.File("FLDWN.SID"), sid);
    WriteFile(dir.File("FLDWN.SIX"), six);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FailureDispatch child_failures;
      RecordStore child_store(files, child_failures);
      child_store.SetPackObserver([stage](std::string_view at) {
        if (at == stage) _exit(0);
      });
      child_store.Use("FLDWN.SID");
      child_store.SetIndex("FLDWN.SIX");
      child_store.Pack();
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stage;

    // The start-up steps: open the table; build the index when it is missing.
    ASSERT_TRUE(store.Use("FLDWN.SID")) << stage;
    if (files.Exists("FLDWN.SIX")) {
      store.SetIndex("FLDWN.SIX");
    } else {
      store.IndexOn(kKey, "FLDWN.SIX");
    }
    std::vector<std::string> got;
    for (store.GoTop(); !store.Eof(); store.Skip()) {
      got.push_back(store.FieldText("BBS") + store.FieldText("DATE"));
    }
    EXPECT_EQ(got, expected) << stage;
    EXPECT_TRUE(handlers.seen.empty()) << stage;
    store.Pack();  // a later pack succeeds over what the cut one left
    EXPECT_EQ(store.RecCount(), expected.size()) << stage;
    store.CloseAll();
  }
}

// A program that ends right after its commits, closing nothing (killed, or the machine
// stopped with the disk's cache written), loses no record and no order: appended records, a
// changed key and appends after it are all found in key order by the next start.
TEST_F(StoreTest, AProcessEndingAfterItsCommitsLosesNothing) {
  MakeTable({{"MIDDLE", D(1991, 1, 1)}, {"NORTH", D(1991, 1, 2)}});
  store.IndexOn(kKey, "FLDWN.SIX");
  store.CloseAll();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FailureDispatch child_failures;
    RecordStore child_store(files, child_failures);
    child_store.Use("FLDWN.SID");
    child_store.SetIndex("FLDWN.SIX");
    auto append = [&child_store](const char* bbs, int day) {
      child_store.Append();
      child_store.Replace("BBS", bbs);
      child_store.Replace("DATE", D(1991, 2, day));
      child_store.Commit();
    };
    for (int day = 1; day <= 20; ++day) append(day % 2 == 0 ? "EAST" : "WEST", day);
    child_store.Goto(1);
    child_store.Replace("BBS", "ZENITH");  // record 1, MIDDLE, moves to the end
    child_store.Commit();
    append("ALPHA", 1);
    _exit(0);  // no close, no destructor
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_TRUE(store.Use("FLDWN.SID"));
  store.SetIndex("FLDWN.SIX");
  EXPECT_EQ(store.RecCount(), 23u);
  std::vector<uint32_t> expected = {23};                        // ALPHA
  for (uint32_t r = 4; r <= 22; r += 2) expected.push_back(r);  // EAST, by date
  expected.push_back(2);                                        // NORTH
  for (uint32_t r = 3; r <= 21; r += 2) expected.push_back(r);  // WEST, by date
  expected.push_back(1);                                        // ZENITH
  EXPECT_EQ(Walk(), expected);
  EXPECT_TRUE(handlers.seen.empty());
}

// Two programs: the second is refused as DOS refuses a file in use.
TEST_F(StoreTest, TheTableIsLockedAgainstAnotherProcess) {
  MakeTable({{"ONE", D(1991, 1, 1)}});
  store.CloseAll();
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FailureDispatch child_failures;
    RecordStore child_store(files, child_failures);
    char c = child_store.Use("fldwn.sid") ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(store.Use("FLDWN.SID"));
  ASSERT_EQ(handlers.seen.size(), 1u);
  EXPECT_EQ(handlers.seen[0].model, "USE");
  EXPECT_EQ(handlers.seen[0].dos_error, 5);
  EXPECT_TRUE(handlers.seen[0].net_error);
  EXPECT_TRUE(failures.net_error());
  EXPECT_FALSE(store.IsOpen());
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(store.Use("FLDWN.SID"));
  EXPECT_FALSE(failures.net_error());  // cleared by the open
  store.Append();
  EXPECT_FALSE(failures.net_error());
}

TEST_F(StoreTest, LoadsATextFileOneRecordPerLine) {
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(dir.File("BBUPDTE.DBF"), {{"BBSLOG", 'C', 20}}, &err));
  ASSERT_TRUE(store.Use("BBUPDTE.DBF", "NEW"));
  static constexpr char kLog[] =
      "first line\r\n\r\na line longer than twenty bytes\r\nnul\0led\r\nlast\x1Anever\r\n";
  WriteFile(dir.File("tm.use"), std::string(kLog, sizeof kLog - 1));
  ASSERT_TRUE(store.AppendFromText("TM.USE"));
  EXPECT_EQ(store.RecCount(), 5u);
  EXPECT_EQ(store.RecNo(), 5u);
  const char* expected[] = {"first line          ", "                    ", "a line longer than t",
                            "nulled              ", "last                "};
  uint32_t r = 0;
  for (store.GoTop(); !store.Eof(); store.Skip()) {
    EXPECT_EQ(store.FieldText("BBSLOG"), expected[r]) << r;
    ++r;
  }
  EXPECT_EQ(r, 5u);
  // Loading again appends after what is there; the load is on disk already.
  ASSERT_TRUE(store.AppendFromText("tm.use"));
  EXPECT_EQ(ReadFile(dir.File("BBUPDTE.DBF"))[4], '\x0A');

  std::string error;
  EXPECT_FALSE(store.AppendFromText("TELIX.USE", &error));
  EXPECT_EQ(error, "cannot read TELIX.USE: No such file or directory");
  EXPECT_EQ(store.RecCount(), 10u);

  WriteFile(dir.File("EMPTY.USE"), "");
  ASSERT_TRUE(store.AppendFromText("EMPTY.USE"));
  EXPECT_EQ(store.RecCount(), 10u);
}

}  // namespace
}  // namespace tallimar
