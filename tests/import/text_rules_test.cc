#include "import/text_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tallimar {
namespace {

struct SubstrCase {
  const char* text;
  long s, n;
  const char* expected;
};

TEST(Substr, TakesColumnsFromStartAndShortensAtTheEnd) {
  const SubstrCase cases[] = {
      {"ABCDEFGH", 1, 3, "ABC"}, {"ABCDEFGH", 3, 2, "CD"}, {"ABCDEFGH", 7, 5, "GH"},
      {"ABCDEFGH", 8, 1, "H"},   {"ABCDEFGH", 9, 1, ""},   {"ABCDEFGH", 20, 3, ""},
      {"ABCDEFGH", 2, 0, ""},    {"ABCDEFGH", 2, -4, ""},  {"", 1, 3, ""},
      {"ABCDEFGH", 0, 2, "AB"},  {"  AB  ", 1, 4, "  AB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Substr(c.text, c.s, c.n), c.expected)
        << "Substr('" << c.text << "', " << c.s << ", " << c.n << ")";
  }
  EXPECT_EQ(Substr("ABCDEFGH", 6), "FGH");
  EXPECT_EQ(Substr("ABCDEFGH", 1), "ABCDEFGH");
  EXPECT_EQ(Substr("ABCDEFGH", 9), "");
}

TEST(ColumnsRead, ComparesTheColumnsByteForByte) {
  //                          1234567890123456789012345
  const std::string line = "19:04:05 07/04/91  Send   X.ZIP";
  EXPECT_TRUE(ColumnsRead(line, 20, 23, "Send"));
  EXPECT_FALSE(ColumnsRead(line, 20, 23, "SEND"));  // letter case counts
  EXPECT_FALSE(ColumnsRead(line, 21, 24, "Send"));
  EXPECT_FALSE(ColumnsRead(line, 20, 26, "Send   X"));
  // A line that ends inside the columns never reads a word as long as the columns.
  EXPECT_FALSE(ColumnsRead("19:04:05 07/04/91  Sen", 20, 23, "Send"));
  EXPECT_FALSE(ColumnsRead("", 1, 2, "++"));
}

TEST(Positions, FirstAndLastOccurrenceOrZero) {
  EXPECT_EQ(At('.', "A.B.C"), 2);
  EXPECT_EQ(Rat('.', "A.B.C"), 4);
  EXPECT_EQ(At('.', ".X"), 1);
  EXPECT_EQ(Rat('\\', R"(C:\DL\)"), 6);
  EXPECT_EQ(At(':', "NONE"), 0);
  EXPECT_EQ(Rat(':', "NONE"), 0);
  EXPECT_EQ(At('.', ""), 0);
}

TEST(TrimRight, RemovesTrailingBlanksOnly) {
  EXPECT_EQ(TrimRight("  NAME.ZIP   "), "  NAME.ZIP");
  EXPECT_EQ(TrimRight("A\t"), "A\t");
  EXPECT_EQ(TrimRight(std::string("A \0", 3)), std::string("A \0", 3));
  EXPECT_EQ(TrimRight("      "), "");
  EXPECT_EQ(TrimRight(""), "");
}

// Every length of blank fill behind every length of text, across the eight-byte steps, and a
// non-blank byte at every place: the result is the text up to its last non-blank byte.
TEST(TrimRight, AnyBlankFillAfterAnyText) {
  for (size_t text = 0; text <= 20; ++text) {
    for (size_t blanks = 0; blanks <= 20; ++blanks) {
      std::string line = std::string(text, 'x') + std::string(blanks, ' ');
      EXPECT_EQ(TrimRight(line).size(), text) << text << " + " << blanks;
      for (size_t at = 0; at < line.size(); ++at) {
        std::string marked(line.size(), ' ');
        marked[at] = '\t';
        EXPECT_EQ(TrimRight(marked).size(), at + 1) << "mark at " << at << " of " << line.size();
      }
    }
  }
  static_assert(TrimRight("AB  ") == "AB");  // still usable in constant expressions
}

}  // namespace
}  // namespace tallimar
