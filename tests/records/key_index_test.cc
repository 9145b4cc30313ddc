#include "records/key_index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <memory>

#include "records/index_builder.h"
#include "records/store_fixture.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using fixture::Pair;
using fixture::Walk;
using testing::TempDir;

TEST(KeyIndex, MovesSeeksAndRefusesDisagreements) {
  TempDir dir;
  KeyIndexBuilder builder(dir.File("X.SIX"), 3);
  int err = 0;
  for (auto [key, recno] : std::vector<Pair>{{"ABC", 2}, {"AB ", 1}, {"ABC", 3}, {"ABD", 4}}) {
    ASSERT_TRUE(builder.Add(key, recno, &err));
  }
  ASSERT_EQ(builder.Finish("UPPER(BBS)", 4, &err), IndexStatus::kOk);
  std::unique_ptr<KeyIndex> index;
  ASSERT_EQ(KeyIndex::Open(dir.File("X.SIX"), &index, &err), IndexStatus::kOk);
  EXPECT_EQ(index->expression(), "UPPER(BBS)");
  IndexEntry e;
  ASSERT_EQ(index->SeekAtLeast("ABC", &e), IndexStatus::kOk);
  EXPECT_EQ(e.recno, 2u);
  ASSERT_EQ(index->SeekAtLeast("AB!", &e), IndexStatus::kOk);  // '!' sorts after ' '
  EXPECT_EQ(e.recno, 2u);
  EXPECT_EQ(index->SeekAtLeast("ABE", &e), IndexStatus::kEnd);
  ASSERT_EQ(index->Last(&e), IndexStatus::kOk);
  EXPECT_EQ(e.recno, 4u);
  ASSERT_EQ(index->Prev({"ABC", 3}, &e), IndexStatus::kOk);
  EXPECT_EQ(e.recno, 2u);
  EXPECT_EQ(index->Prev({"AB ", 1}, &e), IndexStatus::kEnd);
  EXPECT_EQ(index->Contains("ABC", 3), IndexStatus::kOk);
  EXPECT_EQ(index->Contains("ABC", 4), IndexStatus::kEnd);

  // A key equal to others goes after them (a higher record number).
  ASSERT_EQ(index->Insert("ABC", 5), IndexStatus::kOk);
  ASSERT_EQ(index->Next({"ABC", 3}, &e), IndexStatus::kOk);
  EXPECT_EQ(e.recno, 5u);
  EXPECT_EQ(index->Insert("ABC", 5), IndexStatus::kCorrupted);  // already there
  EXPECT_EQ(index->Remove("ABC", 9), IndexStatus::kCorrupted);  // never there
  ASSERT_EQ(index->SetCovered(5), IndexStatus::kOk);
  ASSERT_EQ(index->Commit(), IndexStatus::kOk);
  index.reset();
  ASSERT_EQ(KeyIndex::Open(dir.File("X.SIX"), &index, &err), IndexStatus::kOk);
  EXPECT_EQ(index->covered(), 5u);
  EXPECT_EQ(Walk(*index).size(), 5u);

  // Changes not committed are gone after a close.
  ASSERT_EQ(index->Insert("ZZZ", 6), IndexStatus::kOk);
  index.reset();
  ASSERT_EQ(KeyIndex::Open(dir.File("X.SIX"), &index, &err), IndexStatus::kOk);
  EXPECT_EQ(Walk(*index).size(), 5u);

  EXPECT_EQ(KeyIndex::Open(dir.File("NONE.SIX"), &index, &err), IndexStatus::kCannotOpen);
  EXPECT_EQ(err, ENOENT);
}

// The header names the file's kind: an index written here carries the application id and the
// format version; a file that names another application or version is not an index, while one
// that names none (written before they were set) is read by its facts.
TEST(KeyIndex, TheHeaderNamesTheFilesKind) {
  TempDir dir;
  auto build = [&](const std::string& path) {
    KeyIndexBuilder builder(path, 3);
    int err = 0;
    ASSERT_TRUE(builder.Add("ABC", 1, &err));
    ASSERT_EQ(builder.Finish("UPPER(BBS)", 1, &err), IndexStatus::kOk);
  };
  auto pragma = [](const std::string& path, const std::string& statement) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    int value = -1;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      value = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
  };
  const std::string path = dir.File("X.SIX");
  build(path);
  EXPECT_EQ(pragma(path, "PRAGMA application_id"), KeyIndex::kApplicationId);
  EXPECT_EQ(pragma(path, "PRAGMA user_version"), KeyIndex::kFormatVersion);

  struct Case {
    const char* set;
    IndexStatus want;
  } cases[] = {
      {"PRAGMA application_id = 0", IndexStatus::kOk},
      {"PRAGMA user_version = 0", IndexStatus::kOk},
      {"PRAGMA application_id = 1", IndexStatus::kCorrupted},
      {"PRAGMA user_version = 2", IndexStatus::kCorrupted},
  };
  for (const Case& c : cases) {
    build(path);
    pragma(path, c.set);
    std::unique_ptr<KeyIndex> index;
    int err = 0;
    EXPECT_EQ(KeyIndex::Open(path, &index, &err), c.want) << c.set;
  }
  // A header whose write format is past this library's (byte 18) makes a file it may read but
  // never write: no index of ours, to be rebuilt, not one refused at its first new key.
  build(path);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(18);
    file.put('\x03');
  }
  std::unique_ptr<KeyIndex> index;
  int err = 0;
  EXPECT_EQ(KeyIndex::Open(path, &index, &err), IndexStatus::kCorrupted);
}

// A walk forward steps one open statement on; a change to the index between two steps, or a
// step from another pair than the last one given, is still answered from the index as it is.
TEST(KeyIndex, AWalkForwardSeesChangesBetweenItsSteps) {
  TempDir dir;
  KeyIndexBuilder builder(dir.File("X.SIX"), 3);
  int err = 0;
  for (uint32_t r = 1; r <= 6; ++r)
    ASSERT_TRUE(builder.Add(std::string(3, char('A' + r)), r, &err));
  ASSERT_EQ(builder.Finish("K", 6, &err), IndexStatus::kOk);
  std::unique_ptr<KeyIndex> index;
  ASSERT_EQ(KeyIndex::Open(dir.File("X.SIX"), &index, &err), IndexStatus::kOk);
  IndexEntry e, next;
  ASSERT_EQ(index->First(&e), IndexStatus::kOk);  // BBB 1
  ASSERT_EQ(index->Next(e, &next), IndexStatus::kOk);
  EXPECT_EQ(next.recno, 2u);
  ASSERT_EQ(index->Insert("CCD", 9), IndexStatus::kOk);  // right after CCC 2
  ASSERT_EQ(index->Remove("DDD", 3), IndexStatus::kOk);
  e = next;
  ASSERT_EQ(index->Next(e, &next), IndexStatus::kOk);
  EXPECT_EQ(next.recno, 9u);
  e = next;
  ASSERT_EQ(index->Next(e, &next), IndexStatus::kOk);
  EXPECT_EQ(next.recno, 4u);  // DDD 3 is gone
  // From a pair other than the last one given: a new descent.
  ASSERT_EQ(index->Next({"BBB", 1}, &next), IndexStatus::kOk);
  EXPECT_EQ(next.recno, 2u);
  ASSERT_EQ(index->Next({"FFF", 5}, &next), IndexStatus::kOk);
  EXPECT_EQ(next.recno, 6u);
  e = next;
  EXPECT_EQ(index->Next(e, &next), IndexStatus::kEnd);
  ASSERT_EQ(index->Commit(), IndexStatus::kOk);
  ASSERT_EQ(index->Next({"EEE", 4}, &next), IndexStatus::kOk);
  EXPECT_EQ(next.recno, 5u);
  // A seek walks on too.
  ASSERT_EQ(index->SeekAtLeast("CCC", &e), IndexStatus::kOk);
  EXPECT_EQ(e.recno, 2u);
  ASSERT_EQ(index->Next(e, &next), IndexStatus::kOk);
  EXPECT_EQ(next.recno, 9u);
  e = next;
  ASSERT_EQ(index->Next(e, &next), IndexStatus::kOk);
  EXPECT_EQ(next.recno, 4u);
}

}  // namespace
}  // namespace tallimar
