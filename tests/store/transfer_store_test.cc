/*
 * Exercises the three steps that bring the transfer table into use: EnsureTable makes FLDWN.SID
 * from the template FLDWN.DBF, EnsureIndex builds FLDWN.SIX over the table already in use, and
 * OpenWithIndex opens table and index together. The tests lay out files in a DataDir, call one
 * step, then look both at the store's state and at the files left behind. Failure cases install
 * recording handlers on a HeadlessPlatform instead of using TableAccess.
 */
#include "store/transfer_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/failures.h"
#include "support/transfer_table.h"

namespace tallimar {
namespace {

using testing::DataDir;
using testing::FileNames;
using testing::ReadTransferTable;
using testing::TableAccess;
using testing::TableOrder;
using testing::TrimRight;
using testing::WriteTransferTable;

// Flattens name, type and width into one string, so a field X of type C and width 30 becomes
// X/C30. Comparing two lists then checks the fields' order as well.
std::vector<std::string> FieldNames(const std::vector<DbfField>& fields) {
  std::vector<std::string> names;
  for (const DbfField& f : fields) names.push_back(f.name + "/" + f.type + std::to_string(f.width));
  return names;
}

TEST(EnsureTableTest, MakesAnEmptyTableWithTheTemplatesFieldsAndClosesBoth) {
  DataDir dir;
  dir.SupplyTables();
  const std::string template_bytes = dir.Read("FLDWN.DBF");
  TableAccess access;
  EnsureTable(access.platform());
  EXPECT_FALSE(access.store().IsOpen());
  ASSERT_TRUE(dir.Exists("FLDWN.SID"));
  EXPECT_EQ(dir.Read("FLDWN.DBF"), template_bytes);

  RecordStore& store = access.store();
  store.Use(kTemplateFile);
  // Copied out as strings before the next Use, after which Fields() describes the transfer table
  // instead.
  const std::vector<std::string> template_fields = FieldNames(store.Fields());
  store.Use(kTransferFile);
  EXPECT_EQ(FieldNames(store.Fields()), template_fields);
  EXPECT_EQ(store.RecCount(), 0u);
  EXPECT_TRUE(store.Eof());
  store.CloseAll();
}

TEST(EnsureTableTest, AnExistingTableIsLeftAlone) {
  DataDir dir;
  dir.SupplyTables();
  // One record makes the file differ from a newly made empty table, so the byte comparison would
  // show a table made again.
  WriteTransferTable({{"A BBS", "A.ZIP", "D", Date::FromYmd(1991, 1, 1), "10:00:00"}});
  const std::string before = dir.Read("FLDWN.SID");
  std::filesystem::remove(dir.path() / "FLDWN.DBF");  // not even looked at
  TableAccess access;
  EnsureTable(access.platform());
  EXPECT_EQ(dir.Read("FLDWN.SID"), before);
}

// A missing template is an open failure of USE FLDWN.DBF, offered again while the handler says
// so; supplied before the retry, the table is made.
TEST(EnsureTableTest, AMissingTemplateIsAnOpenFailureThatCanBeRetried) {
  DataDir dir;
  HeadlessPlatform hp;
  testing::RecordingHandlers handlers;
  hp.platform().failures().SetHandlers(&handlers);
  handlers.open_answers = {true};
  handlers.before_retry = [&] { dir.SupplyTables(); };
  EnsureTable(hp.platform());
  // One recorded failure for one answer of true: the second USE found the template that
  // before_retry had supplied.
  ASSERT_EQ(handlers.seen.size(), 1u);
  EXPECT_EQ(handlers.seen[0].info, "open error");
  EXPECT_EQ(handlers.seen[0].model, "USE");
  EXPECT_EQ(handlers.seen[0].args, std::vector<std::string>{"FLDWN.DBF"});
  EXPECT_EQ(handlers.seen[0].dos_error, 2);
  EXPECT_TRUE(dir.Exists("FLDWN.SID"));
  // handlers is declared after hp and so destroyed first; the platform must let go of the pointer
  // before that.
  hp.platform().failures().SetHandlers(nullptr);
}

// The transfer key's order: board names without regard to case, a name before the longer names
// it begins, the blank date first, equal keys in the order they were appended.
const std::vector<Transfer> kTransfers = {
    {"ABCD", "1.ZIP", "D", Date::FromYmd(1990, 1, 1), "01:00:00"},
    {"abc bbs", "2.ZIP", "D", Date::FromYmd(1991, 6, 15), "02:00:00"},
    {"ABC", "3.ZIP", "U", Date::FromYmd(1992, 1, 1), "03:00:00"},
    {"ABC BBS", "4.ZIP", "U", Date::FromYmd(1991, 6, 15), "04:00:00"},
    {"Abc Bbs", "5.ZIP", "D", Date(), "05:00:00"},
    {"ABC BBS", "6.ZIP", "D", Date::FromYmd(1990, 12, 31), "06:00:00"},
    {"abc bbs", "7.ZIP", "U", Date::FromYmd(1991, 6, 15), "07:00:00"},
};
// "ABC" padded with blanks sorts before "ABC BBS", and "ABCD" comes last because D sorts after a
// blank. Within ABC BBS the dates run blank (5), 19901231 (6), then 19910615 three times (2, 4, 7)
// in append order.
const std::vector<std::string> kKeyOrder = {"3.ZIP", "5.ZIP", "6.ZIP", "2.ZIP",
                                            "4.ZIP", "7.ZIP", "1.ZIP"};

TEST(EnsureIndexTest, BuildsTheIndexOverTheOpenTableWhenItIsMissing) {
  DataDir dir;
  dir.SupplyTables();
  WriteTransferTable(kTransfers, /*with_index=*/false);
  TableAccess access;
  RecordStore& store = access.store();
  store.Use(kTransferFile);
  EnsureIndex(access.platform());
  ASSERT_TRUE(dir.Exists("FLDWN.SIX"));
  EXPECT_TRUE(store.HasIndex());
  EXPECT_EQ(TrimRight(ReadTransfer(store).FLE), "3.ZIP");  // the first record in key order
  // The key is the board name padded to 30 characters, here 3 + 27, followed by the date as eight
  // digits, year first.
  EXPECT_EQ(store.IndexKey(), "ABC" + std::string(27, ' ') + "19920101");
  store.CloseAll();
  EXPECT_EQ(FileNames(ReadTransferTable(TableOrder::kKey)), kKeyOrder);
}

TEST(EnsureIndexTest, AnExistingIndexFileIsNotTouched) {
  DataDir dir;
  dir.SupplyTables();
  WriteTransferTable(kTransfers);
  const std::string index = dir.Read("FLDWN.SIX");
  TableAccess access;
  access.store().Use(kTransferFile);
  EnsureIndex(access.platform());
  // EnsureIndex does not attach an index file it finds; key order then takes OpenWithIndex.
  EXPECT_FALSE(access.store().HasIndex());
  EXPECT_EQ(TrimRight(ReadTransfer(access.store()).FLE), "1.ZIP");  // still in record order
  access.store().CloseAll();
  EXPECT_EQ(dir.Read("FLDWN.SIX"), index);
}

TEST(OpenWithIndexTest, OpensInKeyOrderAtTheFirstRecordDetachingAnyOtherIndex) {
  DataDir dir;
  dir.SupplyTables();
  WriteTransferTable(kTransfers);
  TableAccess access;
  RecordStore& store = access.store();
  store.Use(kTransferFile);
  // Another index and a position at the bottom, so that neither leftover state could give the
  // expected first record 3.ZIP by chance.
  store.IndexOn("FLE", "OTHER.SIX");
  store.GoBottom();
  ASSERT_TRUE(OpenWithIndex(access.platform(), "MAIN"));
  EXPECT_EQ(store.Alias(), "MAIN");
  EXPECT_EQ(store.FieldText("MAIN->FLE"), "3.ZIP       ");
  std::vector<std::string> order;
  for (; !store.Eof(); store.Skip()) order.push_back(TrimRight(ReadTransfer(store).FLE));
  EXPECT_EQ(order, kKeyOrder);

  // An append while the index is attached goes after the keys equal to it.
  store.Append();
  store.Replace("BBS", "ABC BBS");
  store.Replace("FLE", "8.ZIP");
  store.Replace("DATE", Date::FromYmd(1991, 6, 15));
  store.Commit();
  store.CloseAll();
  std::vector<std::string> with_new = kKeyOrder;
  // Position 6 lies behind 3, 5, 6, 2, 4 and 7, so 8.ZIP lands after its equals and before 1.ZIP
  // of ABCD.
  with_new.insert(with_new.begin() + 6, "8.ZIP");
  EXPECT_EQ(FileNames(ReadTransferTable(TableOrder::kKey)), with_new);
}

TEST(OpenWithIndexTest, AnEmptyTableHasNoCurrentRecord) {
  DataDir dir;
  dir.SupplyTables();
  WriteTransferTable({});
  TableAccess access;
  ASSERT_TRUE(OpenWithIndex(access.platform()));
  EXPECT_TRUE(access.store().Eof());
  // With no records the record number stands one past the count of 0, and fields read as blanks of
  // their full width.
  EXPECT_EQ(access.store().RecNo(), 1u);
  EXPECT_EQ(access.store().FieldText("BBS"), std::string(30, ' '));
}

TEST(OpenWithIndexTest, AMissingIndexIsAnOpenFailureOfSetIndex) {
  DataDir dir;
  dir.SupplyTables();
  WriteTransferTable(kTransfers, /*with_index=*/false);
  HeadlessPlatform hp;
  testing::RecordingHandlers handlers;
  hp.platform().failures().SetHandlers(&handlers);
  OpenWithIndex(hp.platform());
  // The table itself opens, so the single failure belongs to SET INDEX and not to USE.
  ASSERT_EQ(handlers.seen.size(), 1u);
  EXPECT_EQ(handlers.seen[0].model, "SET INDEX");
  EXPECT_EQ(handlers.seen[0].args, std::vector<std::string>{"FLDWN.SIX"});
  hp.platform().failures().SetHandlers(nullptr);
}

}  // namespace
}  // namespace tallimar
