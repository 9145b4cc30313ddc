#include "import/staging_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace tallimar
