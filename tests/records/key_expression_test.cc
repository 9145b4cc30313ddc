#include "records/key_expression.h"

#include <gtest/gtest.h>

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
  const Case cases[] = {
      {"abc bbs", "19910704", "ABC BBS                       19910704"},
      {"Z\xE4hler {x}", "        ", "Z\xE4HLER {X}                    " + std::string(8, ' ')},
      {"x", "19910231", "X" + std::string(29, ' ') + std::string(8, ' ')},  // not a date
  };
  for (const Case& c : cases) {
    std::string record(60, ' ');
    record.replace(1, c.bbs.size(), c.bbs);
    record.replace(44, 8, c.date);
    EXPECT_EQ(key->Evaluate(record), c.key) << c.bbs;
  }
  auto spaced = KeyExpression::Compile(" upper( bbs ) + date ", Fields());
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->length(), 38u);
}

TEST(KeyExpression, ReportsWhatItCannotCompile) {
  struct Case {
    const char* text;
    KeyExpression::Error error;
    const char* name;
  };
  const Case cases[] = {
      {"UPPER(BBS)+DTOS(WHEN)", KeyExpression::Error::kUndefinedField, "WHEN"},
      {"UPPER(BBS", KeyExpression::Error::kSyntax, ""},
      {"LOWER(BBS)", KeyExpression::Error::kSyntax, ""},
      {"BBS+", KeyExpression::Error::kSyntax, ""},
      {"", KeyExpression::Error::kSyntax, ""},
      {"DTOS(BBS)", KeyExpression::Error::kTypeMismatch, ""},
      {"UPPER(DATE)", KeyExpression::Error::kTypeMismatch, ""},
  };
  for (const Case& c : cases) {
    KeyExpression::Error error;
    std::string name;
    EXPECT_FALSE(KeyExpression::Compile(c.text, Fields(), &error, &name)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
  }
}

}  // namespace
}  // namespace tallimar
