#include "records/index_builder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include "records/store_fixture.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using fixture::Pair;
using fixture::Walk;
using testing::TempDir;

// Runs of a few pairs force the sorted runs to spill to disk and be merged.
TEST(KeyIndexBuilder, SortsByKeyThenRecordWithRunsMerged) {
  for (size_t run_bytes : {size_t{1} << 30, size_t{1000}, size_t{16}}) {
    TempDir dir;
    std::mt19937 rng(static_cast<unsigned>(run_bytes));
    KeyIndexBuilder builder(dir.File("X.SIX"), 6, run_bytes);
    std::vector<Pair> pairs;
    for (uint32_t r = 1; r <= 3000; ++r) {
      std::string key(6, ' ');
      for (int i = 0; i < 3; ++i) key[i] = static_cast<char>("aB \xFF\x00"[rng() % 5]);
      pairs.emplace_back(key, r);
    }
    std::shuffle(pairs.begin(), pairs.end(), rng);
    int err = 0;
    for (const Pair& p : pairs) ASSERT_TRUE(builder.Add(p.first, p.second, &err));
    ASSERT_EQ(builder.Finish("K", 3000, &err), IndexStatus::kOk) << err;
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
      int c = std::memcmp(a.first.data(), b.first.data(), 6);  // unsigned byte order
      return c != 0 ? c < 0 : a.second < b.second;
    });
    std::unique_ptr<KeyIndex> index;
    ASSERT_EQ(KeyIndex::Open(dir.File("X.SIX"), &index, &err), IndexStatus::kOk);
    EXPECT_EQ(index->covered(), 3000u);
    EXPECT_EQ(Walk(*index), pairs) << "run bytes " << run_bytes;
    EXPECT_FALSE(std::filesystem::exists(dir.File("X.SIX.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("X.SIX.runs")));
  }
}

// A failed write is told as what SQLite says it is: a file that may grow no further (here a file
// size limit, which SQLite takes as a failed write) is an input/output error, not a full disk,
// and the file at the index's name is left as it was. In a child process the limit ends with.
TEST(KeyIndexBuilder, AFailedWriteIsToldAsItIs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  auto run = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    KeyIndexBuilder builder(dir.File("X.SIX"), 30);
    int err = 0;
    for (uint32_t r = 1; r <= 20000; ++r) {
      if (!builder.Add(std::string(30, static_cast<char>('A' + r % 26)), r, &err)) return 2;
    }
    const IndexStatus s = builder.Finish("K", 20000, &err);
    const bool told = s == IndexStatus::kIoError && err == EIO &&
                      !std::filesystem::exists(dir.File("X.SIX")) &&
                      !std::filesystem::exists(dir.File("X.SIX.tmp"));
    std::error_code ec;
    std::filesystem::remove_all(dir.path(), ec);  // the child ends without destructors
    return told ? 0 : 1;
  };
  EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
}

// The writer takes pairs in order only; a pair out of order, or one equal to the previous, is
// refused, and a writer that does not finish leaves neither the index nor its temporary file.
TEST(SortedIndexWriter, TakesPairsInOrderOnly) {
  TempDir dir;
  int err = 0;
  {
    SortedIndexWriter writer(dir.File("X.SIX"), 3);
    ASSERT_EQ(writer.Open(&err), IndexStatus::kOk);
    ASSERT_EQ(writer.Put("AB ", 7), IndexStatus::kOk);
    ASSERT_EQ(writer.Put("ABC", 2), IndexStatus::kOk);
    ASSERT_EQ(writer.Put("ABC", 5), IndexStatus::kOk);
    EXPECT_EQ(writer.Put("ABC", 5), IndexStatus::kCorrupted);
    EXPECT_EQ(writer.Put("ABC", 4), IndexStatus::kCorrupted);
    EXPECT_EQ(writer.Put("AB!", 9), IndexStatus::kCorrupted);
    ASSERT_EQ(writer.Put("\xFF\x01\x02", 1), IndexStatus::kOk);  // bytes compare unsigned
    ASSERT_EQ(writer.Finish("K", 9, &err), IndexStatus::kOk) << err;
  }
  std::unique_ptr<KeyIndex> index;
  ASSERT_EQ(KeyIndex::Open(dir.File("X.SIX"), &index, &err), IndexStatus::kOk);
  EXPECT_EQ(index->covered(), 9u);
  EXPECT_EQ(Walk(*index),
            (std::vector<Pair>{{"AB ", 7}, {"ABC", 2}, {"ABC", 5}, {"\xFF\x01\x02", 1}}));
  index.reset();
  {
    SortedIndexWriter writer(dir.File("Y.SIX"), 3);
    ASSERT_EQ(writer.Open(&err), IndexStatus::kOk);
    ASSERT_EQ(writer.Put("ABC", 1), IndexStatus::kOk);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("Y.SIX")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("Y.SIX.tmp")));
}

TEST(PackNumbering, NumbersTheKeptRecordsInTheirOrder) {
  PackNumbering numbering(200);
  const std::vector<uint32_t> kept = {1, 2, 63, 64, 65, 127, 128, 129, 191, 192, 200};
  for (uint32_t r : kept) numbering.Keep(r);
  EXPECT_EQ(numbering.kept_count(), kept.size());
  uint32_t next = 1;
  for (uint32_t r = 0; r <= 201; ++r) {
    const bool is_kept = std::find(kept.begin(), kept.end(), r) != kept.end();
    ASSERT_EQ(numbering.kept(r), is_kept) << r;
    if (is_kept) {
      EXPECT_EQ(numbering.NewNumber(r), next++) << r;
    }
  }
}

// The index of a packed table comes from the old index in one walk: the kept records' pairs in
// key order under their new numbers. An old index that holds other pairs than the table's kept
// records (the fingerprint tells) is refused.
TEST(CopyPackedIndex, TakesTheKeptPairsInKeyOrderUnderTheirNewNumbers) {
  TempDir dir;
  const std::vector<Pair> pairs = {{"AAA", 3}, {"AAA", 5}, {"BBB", 1}, {"BBB", 2},
                                   {"BBB", 6}, {"CCC", 4}, {"DDD", 7}};
  int err = 0;
  {
    KeyIndexBuilder builder(dir.File("OLD.SIX"), 3);
    for (const Pair& p : pairs) ASSERT_TRUE(builder.Add(p.first, p.second, &err));
    ASSERT_EQ(builder.Finish("K", 7, &err), IndexStatus::kOk);
  }
  std::unique_ptr<KeyIndex> old;
  ASSERT_EQ(KeyIndex::Open(dir.File("OLD.SIX"), &old, &err), IndexStatus::kOk);
  PackNumbering numbering(7);  // records 2, 4 and 6 go; 1, 3, 5, 7 become 1, 2, 3, 4
  PairFingerprint kept_pairs;
  for (uint32_t r : {1u, 3u, 5u, 7u}) numbering.Keep(r);
  for (const Pair& p : pairs) {
    if (p.second % 2 == 1) kept_pairs.Add(p.first, p.second);
  }
  {
    SortedIndexWriter writer(dir.File("NEW.SIX"), 3);
    ASSERT_EQ(writer.Open(&err), IndexStatus::kOk);
    ASSERT_EQ(CopyPackedIndex(*old, numbering, kept_pairs, writer), IndexStatus::kOk);
    ASSERT_EQ(writer.Finish("K", 4, &err), IndexStatus::kOk);
  }
  std::unique_ptr<KeyIndex> packed;
  ASSERT_EQ(KeyIndex::Open(dir.File("NEW.SIX"), &packed, &err), IndexStatus::kOk);
  EXPECT_EQ(Walk(*packed), (std::vector<Pair>{{"AAA", 2}, {"AAA", 3}, {"BBB", 1}, {"DDD", 4}}));

  const struct {
    const char* what;
    std::vector<Pair> table;  // the kept records' pairs as the table gives them
  } wrong[] = {
      {"a key that differs", {{"BBB", 1}, {"AAA", 3}, {"AAA", 5}, {"DDE", 7}}},
      {"a pair the index lacks", {{"BBB", 1}, {"AAA", 3}, {"AAA", 5}, {"DDD", 7}, {"EEE", 7}}},
      {"a pair the table lacks", {{"BBB", 1}, {"AAA", 3}, {"AAA", 5}}},
  };
  for (const auto& c : wrong) {
    PairFingerprint table;
    for (const Pair& p : c.table) table.Add(p.first, p.second);
    SortedIndexWriter writer(dir.File("BAD.SIX"), 3);
    ASSERT_EQ(writer.Open(&err), IndexStatus::kOk);
    EXPECT_EQ(CopyPackedIndex(*old, numbering, table, writer), IndexStatus::kCorrupted) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("BAD.SIX.tmp")));
}

}  // namespace
}  // namespace tallimar
