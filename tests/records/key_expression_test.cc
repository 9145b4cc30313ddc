/*
 * Compiles key expressions against a table's fields and checks the key's length, its bytes for a
 * given record, and the error for text that is refused. Compile comes first; length and Evaluate
 * are read from the object it returns, and a refusal gives an error and, for an undefined field,
 * its name. Nested and SumOfAtLeast generate texts on both sides of the depth and length limits.
 */
#include "records/key_expression.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "records/store_fixture.h"

namespace tallimar {
namespace {

// The fields with their offsets in the record, as a table's header gives them.
std::vector<DbfField> Fields() { return MakeDbfHeader(fixture::TransferFields()).fields; }

TEST(KeyExpression, KeysUpperCasedBoardsAndDates) {
  auto key = KeyExpression::Compile("UPPER(BBS)+DTOS(DATE)", Fields());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->length(), 38u);
  struct Case {
    std::string bbs, date, key;
  };
  // Only a to z change: \xE4 stays, and so do the braces, although '{' directly follows 'z' in
  // ASCII. February 31 gives eight blanks.
  const Case cases[] = {
      {"abc bbs", "19910704", "ABC BBS                       19910704"},
      {"Z\xE4hler {x}", "        ", "Z\xE4HLER {X}                    " + std::string(8, ' ')},
      {"x", "19910231", "X" + std::string(29, ' ') + std::string(8, ' ')},  // not a date
  };
  for (const Case& c : cases) {
    std::string record(60, ' ');
    // Byte 0 is the deletion flag, so BBS takes bytes 1 to 30; 12 bytes of FLE and 1 of UPDWN put
    // DATE at 44.
    record.replace(1, c.bbs.size(), c.bbs);
    record.replace(44, 8, c.date);
    EXPECT_EQ(key->Evaluate(record), c.key) << c.bbs;
  }
  // Names match in either case, and a date field without DTOS also adds 8 bytes.
  auto spaced = KeyExpression::Compile(" upper( bbs ) + date ", Fields());
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->length(), 38u);
}

// UPPER( nested `depth` deep around BBS, its brackets closed or not.
std::string Nested(int depth, bool closed) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "UPPER(";
  text += "BBS";
  if (closed) text += std::string(static_cast<size_t>(depth), ')');
  return text;
}

// BBS+BBS+... of at least `length` bytes.
std::string SumOfAtLeast(size_t length) {
  // Grows from 3 by 4, so it overshoots by at most 3: asked for 10, it gives 11.
  std::string text = "BBS";
  while (text.size() < length) text += "+BBS";
  return text;
}

TEST(KeyExpression, ReportsWhatItCannotCompile) {
  struct Case {
    std::string text;
    KeyExpression::Error error;
    const char* name;
  };
  // With a ")" in front, a bare count of open brackets would start at -1, peak at kMaxDepth and
  // miss the extra level.
  const Case cases[] = {
      {"UPPER(BBS)+DTOS(WHEN)", KeyExpression::Error::kUndefinedField, "WHEN"},
      {"UPPER(BBS", KeyExpression::Error::kSyntax, ""},
      {"LOWER(BBS)", KeyExpression::Error::kSyntax, ""},
      {"BBS+", KeyExpression::Error::kSyntax, ""},
      {"", KeyExpression::Error::kSyntax, ""},
      {"DTOS(BBS)", KeyExpression::Error::kTypeMismatch, ""},
      {"UPPER(DATE)", KeyExpression::Error::kTypeMismatch, ""},
      // Measured before it is parsed: a parser that followed 100,000 brackets down would run
      // out of stack, whether they are closed or not.
      {Nested(100000, true), KeyExpression::Error::kTooComplex, ""},
      {Nested(100000, false), KeyExpression::Error::kTooComplex, ""},
      {Nested(KeyExpression::kMaxDepth + 1, true), KeyExpression::Error::kTooComplex, ""},
      {")" + Nested(KeyExpression::kMaxDepth + 1, true), KeyExpression::Error::kTooComplex, ""},
      {SumOfAtLeast(KeyExpression::kMaxLength + 1), KeyExpression::Error::kTooComplex, ""},
      {SumOfAtLeast(1000000), KeyExpression::Error::kTooComplex, ""},
  };
  for (const Case& c : cases) {
    const std::string shown = c.text.substr(0, 40);
    KeyExpression::Error error;
    std::string name;
    EXPECT_FALSE(KeyExpression::Compile(c.text, Fields(), &error, &name)) << shown;
    EXPECT_EQ(error, c.error) << shown;
    EXPECT_EQ(name, c.name) << shown;
  }
}

TEST(KeyExpression, TakesWhatIsWithinItsLimits) {
  std::string record(60, ' ');
  record.replace(1, 3, "abc");
  auto deep = KeyExpression::Compile(Nested(KeyExpression::kMaxDepth, true), Fields());
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->Evaluate(record), "ABC" + std::string(27, ' '));

  // The overshoot of up to 3 still fits in kMaxLength, so the resize only adds blanks and cuts no
  // term.
  std::string sum = SumOfAtLeast(KeyExpression::kMaxLength - 3);
  sum.resize(KeyExpression::kMaxLength, ' ');
  auto longest = KeyExpression::Compile(sum, Fields());
  ASSERT_TRUE(longest) << sum.size();
  const size_t terms = 1 + static_cast<size_t>(std::count(sum.begin(), sum.end(), '+'));
  EXPECT_EQ(longest->length(), 30u * terms);
}

}  // namespace
}  // namespace tallimar
