/*
 * Builds index files and reads them back through KeyIndex. One test feeds shuffled pairs to the
 * builder, which sorts them in runs; the other gives pairs straight to the sorted writer, which
 * refuses those that do not rise. In both, Finish completes the file before Open reads it.
 */
#include "platform/records/index_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/records/store_fixture.h"

namespace tallimar {
namespace {

using fixture::TempDir;
using Pair = std::pair<std::string, uint32_t>;

std::vector<Pair> Walk(KeyIndex& index) {
  std::vector<Pair> out;
  IndexEntry e;
  IndexStatus s = index.First(&e);
  while (s == IndexStatus::kOk) {
    out.emplace_back(e.key, e.recno);
    IndexEntry from = e;
    s = index.Next(from, &e);
  }
  EXPECT_EQ(s, IndexStatus::kEnd);
  return out;
}

// Runs of a few pairs force the sorted runs to spill to disk and be merged.
TEST(KeyIndexBuilder, SortsByKeyThenRecordWithRunsMerged) {
  // A pair is 10 bytes of key and record number, so 3000 make about 30 KB: well within the first
  // size and some thirty times the second, while 16 bytes cannot hold two.
  for (size_t run_bytes : {size_t{1} << 30, size_t{1000}, size_t{16}}) {
    TempDir dir;
    std::mt19937 rng(static_cast<unsigned>(run_bytes));
    KeyIndexBuilder builder(dir / "X.SIX", 6, run_bytes);
    std::vector<Pair> pairs;
    for (uint32_t r = 1; r <= 3000; ++r) {
      std::string key(6, ' ');
      // Three positions of five byte values give 125 keys, so each occurs about 24 times and the
      // record number has to settle the order. Zero bytes must not cut a key short.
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
    ASSERT_EQ(KeyIndex::Open(dir / "X.SIX", &index, &err), IndexStatus::kOk);
    EXPECT_EQ(index->covered(), 3000u);
    EXPECT_EQ(Walk(*index), pairs) << "run bytes " << run_bytes;
    EXPECT_FALSE(std::filesystem::exists(dir / "X.SIX.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "X.SIX.runs"));
  }
}

// The writer takes pairs in order only; a pair out of order, or one equal to the previous, is
// refused, and a writer that does not finish leaves neither the index nor its temporary file.
TEST(SortedIndexWriter, TakesPairsInOrderOnly) {
  TempDir dir;
  int err = 0;
  {
    SortedIndexWriter writer(dir / "X.SIX", 3);
    ASSERT_EQ(writer.Open(&err), IndexStatus::kOk);
    ASSERT_EQ(writer.Put("AB ", 7), IndexStatus::kOk);
    ASSERT_EQ(writer.Put("ABC", 2), IndexStatus::kOk);
    ASSERT_EQ(writer.Put("ABC", 5), IndexStatus::kOk);
    EXPECT_EQ(writer.Put("ABC", 5), IndexStatus::kCorrupted);
    EXPECT_EQ(writer.Put("ABC", 4), IndexStatus::kCorrupted);
    EXPECT_EQ(writer.Put("AB!", 9), IndexStatus::kCorrupted);
    // The refusals above do not spoil the writer: it still takes a later pair and finishes.
    ASSERT_EQ(writer.Put("\xFF\x01\x02", 1), IndexStatus::kOk);  // bytes compare unsigned
    ASSERT_EQ(writer.Finish("K", 9, &err), IndexStatus::kOk) << err;
  }
  std::unique_ptr<KeyIndex> index;
  ASSERT_EQ(KeyIndex::Open(dir / "X.SIX", &index, &err), IndexStatus::kOk);
  // The covered count is the value handed to Finish, not the highest record number in the index,
  // which is 7.
  EXPECT_EQ(index->covered(), 9u);
  EXPECT_EQ(Walk(*index),
            (std::vector<Pair>{{"AB ", 7}, {"ABC", 2}, {"ABC", 5}, {"\xFF\x01\x02", 1}}));
  index.reset();
  {
    // Leaving the block destroys the writer without Finish, so the checks below see what its
    // destructor left.
    SortedIndexWriter writer(dir / "Y.SIX", 3);
    ASSERT_EQ(writer.Open(&err), IndexStatus::kOk);
    ASSERT_EQ(writer.Put("ABC", 1), IndexStatus::kOk);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "Y.SIX"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Y.SIX.tmp"));
}

}  // namespace
}  // namespace tallimar
