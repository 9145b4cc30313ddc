#include "import/staging_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless/headless_platform.h"
#include "support/data_dir.h"

namespace tallimar {
namespace {

TEST(LinesCursor, GivesEveryLineAtTheFieldWidth) {
  LinesCursor cursor({"SHORT", "", "0123456789ABC"}, 10);
  ASSERT_FALSE(cursor.Eof());
  EXPECT_EQ(cursor.Line(), "SHORT     ");
  cursor.Skip();
  EXPECT_EQ(cursor.Line(), "          ");
  cursor.Skip();
  EXPECT_EQ(cursor.Line(), "0123456789");  // cut at the width
  EXPECT_FALSE(cursor.Eof());
  cursor.Skip();
  EXPECT_TRUE(cursor.Eof());
}

TEST(LinesCursor, StaysAtTheEndWithABlankLine) {
  LinesCursor cursor({"ONLY"}, 6);
  cursor.Skip();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(cursor.Eof());
    EXPECT_EQ(cursor.Line(), "      ");
    EXPECT_EQ(cursor.position(), 1u);
    cursor.Skip();
  }
}

TEST(LinesCursor, AnEmptyTableStartsAtItsEnd) {
  LinesCursor cursor({}, 8);
  EXPECT_TRUE(cursor.Eof());
  EXPECT_EQ(cursor.Line(), std::string(8, ' '));
}

// The staging table read through the record store: each record's BBSLOG at the field's width,
// deleted records passed over, and a blank line at the end, where Skip stays. A second field in
// front of BBSLOG shows the line is the field, not the record's first bytes.
TEST(StagingTable, ReadsTheFieldOfEveryVisibleRecordAndStaysAtTheEnd) {
  testing::DataDir dir;
  HeadlessPlatform hp;
  RecordStore& store = hp.platform().store();
  int err = 0;
  ASSERT_TRUE(
      DbfTable::Create("STAGE.DBF", {{"TAG", 'C', 3, 0, 0}, {"BBSLOG", 'C', 8, 0, 0}}, &err));
  store.Use("STAGE.DBF", "NEW");
  for (const char* line : {"FIRST", "GONE", "", "THIRD LINE"}) {
    store.Append();
    store.Replace("TAG", "tag");
    store.Replace("BBSLOG", line);
  }
  store.Goto(2);
  store.Delete();
  store.GoTop();

  StagingTable cursor(store);
  std::vector<std::string> lines;
  while (!cursor.Eof()) {
    lines.emplace_back(cursor.Line());
    cursor.Skip();
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"FIRST   ", "        ", "THIRD LI"}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cursor.Line(), "        ");
    cursor.Skip();
    EXPECT_TRUE(cursor.Eof());
  }
}

}  // namespace
}  // namespace tallimar
