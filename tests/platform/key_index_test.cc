#include "platform/key_index.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace tallimar {
namespace {

using fixture::TempDir;

// Pairs as "key/recno", keys of two characters.
std::string Show(IndexStatus s, const IndexEntry& e) {
  return s == IndexStatus::kOk ? e.key + "/" + std::to_string(e.recno) : "end";
}

class KeyIndexScan : public ::testing::Test {
 protected:
  // An index of AA/1 AA/4 BB/2 CC/3 DD/5 (given out of order).
  void SetUp() override {
    const std::string path = dir_ / "T.SIX";
    KeyIndexBuilder builder(path, 2);
    int err = 0;
    for (const auto& [key, recno] : std::vector<std::pair<std::string, uint32_t>>{
             {"CC", 3}, {"AA", 4}, {"DD", 5}, {"BB", 2}, {"AA", 1}}) {
      ASSERT_TRUE(builder.Add(key, recno, &err));
    }
    ASSERT_EQ(builder.Finish("K", 5, &err), IndexStatus::kOk);
    ASSERT_EQ(KeyIndex::Open(path, &index_, &err), IndexStatus::kOk);
  }

  std::string Next(const IndexEntry& from) {
    IndexEntry out;
    const IndexStatus s = index_->Next(from, &out);
    last_ = out;
    return Show(s, out);
  }
  // The pairs from `from` on, stepping from each pair returned, as the record store walks.
  std::string Walk(IndexEntry from) {
    std::string seen;
    IndexEntry e = std::move(from), next;
    for (IndexStatus s; (s = index_->Next(e, &next)) == IndexStatus::kOk;) {
      seen += next.key + "/" + std::to_string(next.recno) + " ";
      std::swap(e, next);  // the caller's buffers change between steps
      next.key.assign("zz");
    }
    return seen;
  }

  TempDir dir_;
  std::unique_ptr<KeyIndex> index_;
  IndexEntry last_;
};

TEST_F(KeyIndexScan, WalksEveryPairInKeyOrderThenEnds) {
  IndexEntry first;
  ASSERT_EQ(index_->First(&first), IndexStatus::kOk);
  EXPECT_EQ(Show(IndexStatus::kOk, first), "AA/1");
  EXPECT_EQ(Walk(first), "AA/4 BB/2 CC/3 DD/5 ");
  EXPECT_EQ(Next({"DD", 5}), "end");
  EXPECT_EQ(Next({"DD", 5}), "end");
  EXPECT_EQ(Walk({"", 0}), "AA/1 AA/4 BB/2 CC/3 DD/5 ");
  EXPECT_EQ(Walk({"BA", 9}), "BB/2 CC/3 DD/5 ");  // from a pair the index does not hold
}

TEST_F(KeyIndexScan, AStepFromAnyOtherPairStartsAfreshAndOtherReadsDoNotDisturbIt) {
  EXPECT_EQ(Next({"AA", 1}), "AA/4");
  EXPECT_EQ(Next(last_), "BB/2");
  EXPECT_EQ(Next({"AA", 1}), "AA/4");  // back to an earlier pair
  EXPECT_EQ(Next({"AA", 9}), "BB/2");  // same key, other record number
  EXPECT_EQ(Next({"CC", 3}), "DD/5");  // ahead of the scan
  EXPECT_EQ(Next({"AA", 1}), "AA/4");
  EXPECT_EQ(Next({"BA", 4}), "BB/2");  // same record number, other key
  IndexEntry e;
  ASSERT_EQ(index_->Prev({"DD", 5}, &e), IndexStatus::kOk);
  EXPECT_EQ(Show(IndexStatus::kOk, e), "CC/3");
  ASSERT_EQ(index_->SeekAtLeast("B", &e), IndexStatus::kOk);
  EXPECT_EQ(Show(IndexStatus::kOk, e), "BB/2");
  EXPECT_EQ(index_->Contains("AA", 4), IndexStatus::kOk);
  EXPECT_EQ(Next({"BB", 2}), "CC/3");
  EXPECT_EQ(Next(last_), "DD/5");
}

TEST_F(KeyIndexScan, ChangesDuringAWalkAreSeen) {
  EXPECT_EQ(Next({"AA", 1}), "AA/4");
  ASSERT_EQ(index_->Insert("AB", 6), IndexStatus::kOk);  // right after the scan's pair
  EXPECT_EQ(Next(last_), "AB/6");
  ASSERT_EQ(index_->Remove("BB", 2), IndexStatus::kOk);  // the scan's next pair
  EXPECT_EQ(Next(last_), "CC/3");
  ASSERT_EQ(index_->Commit(), IndexStatus::kOk);
  ASSERT_EQ(index_->Insert("CD", 7), IndexStatus::kOk);
  EXPECT_EQ(Next(last_), "CD/7");
  ASSERT_EQ(index_->Remove("DD", 5), IndexStatus::kOk);
  EXPECT_EQ(Next(last_), "end");
  ASSERT_EQ(index_->Commit(), IndexStatus::kOk);
  EXPECT_EQ(Walk({"", 0}), "AA/1 AA/4 AB/6 CC/3 CD/7 ");
}

// A walk left open does not keep changes from reaching the file.
TEST_F(KeyIndexScan, AnOpenWalkDoesNotHoldBackACommit) {
  EXPECT_EQ(Next({"AA", 1}), "AA/4");
  ASSERT_EQ(index_->Insert("EE", 8), IndexStatus::kOk);
  ASSERT_EQ(index_->SetCovered(8), IndexStatus::kOk);
  ASSERT_EQ(index_->Commit(), IndexStatus::kOk);
  EXPECT_EQ(Next({"AA", 4}), "BB/2");  // a walk open again when the index is closed
  const std::string path = index_->path();
  index_.reset();
  int err = 0;
  ASSERT_EQ(KeyIndex::Open(path, &index_, &err), IndexStatus::kOk);
  EXPECT_EQ(index_->covered(), 8u);
  EXPECT_EQ(Walk({"", 0}), "AA/1 AA/4 BB/2 CC/3 DD/5 EE/8 ");
}

}  // namespace
}  // namespace tallimar
