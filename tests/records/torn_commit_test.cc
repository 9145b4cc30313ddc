// A table's commits torn by a power cut: every unsynced write of a commit split at the file's
// 512-byte block boundaries, and every subset of the pieces kept (support/power_cut.h,
// kTornMask), as a disk that writes the blocks of one sync in any order leaves them. Then the
// commit after it, torn the same way on the table the first cut left. The table opens every
// time, as the table of the last synced commit or with the torn commit whole, and holds exactly
// the records appended, in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/file_ops.h"
#include "records/dbf_table.h"
#include "records/store_fixture.h"
#include "support/files.h"
#include "support/power_cut.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using testing::Loss;
using testing::PowerCutFs;

constexpr uint32_t kLength = 60;  // the transfer table's record length

std::string Image(uint32_t n) {
  std::string image(kLength, ' ');
  const std::string text = "record " + std::to_string(n);
  image.replace(1, text.size(), text);
  return image;
}

class TornCommit : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("T.DBF"); }

  // Appends records from+1 .. to and writes them and the header (Flush), the sync not yet made.
  static void Append(DbfTable& t, uint32_t from, uint32_t to) {
    for (uint32_t r = from + 1; r <= to; ++r) ASSERT_TRUE(t.Append(Image(r)));
    ASSERT_TRUE(t.Flush());
  }

  // The table at Path() opens with `before` or `after` records, each the one appended there.
  // Gives the count it opened with (0 after a failure).
  uint32_t ExpectOpens(uint32_t before, uint32_t after, const std::string& what) {
    int err = 0;
    std::string detail;
    std::unique_ptr<DbfTable> t = DbfTable::Open(Path(), &err, &detail);
    EXPECT_TRUE(t) << what << ": refused (" << err << ", " << detail << ")";
    if (!t) return 0;
    const uint32_t count = t->record_count();
    EXPECT_TRUE(count == before || count == after)
        << what << ": " << count << " records, not " << before << " or " << after;
    std::string rec;
    for (uint32_t r = 1; r <= count; ++r) {
      EXPECT_TRUE(t->Read(r, &rec)) << what << ", record " << r;
      EXPECT_EQ(rec, Image(r)) << what << ", record " << r;
    }
    return count;
  }

  // Runs `steps` (writes through the file steps) with the layer behind them, then cuts the power
  // with `mask`. Gives how many pieces the cut chose from. The table the steps leave in lost_
  // lost the power: it goes without writing anything more.
  size_t CutAfter(const std::function<void()>& steps, uint64_t mask) {
    PowerCutFs fs({dir_.path().string()}, dir_.path().string() + ".keep");
    SetFileOps(&fs);
    steps();
    SetFileOps(nullptr);
    fs.CutBefore(0, Loss::kTornMask, mask);
    fs.Cut();
    Discarding discarding;
    SetFileOps(&discarding);
    lost_.reset();
    SetFileOps(nullptr);
    return fs.pieces();
  }

  // File steps that write nothing and report success.
  struct Discarding : FileOps {
    ssize_t Pwrite(int, const void*, size_t size, off_t) override {
      return static_cast<ssize_t>(size);
    }
    ssize_t Write(int, const void*, size_t size) override { return static_cast<ssize_t>(size); }
    int Ftruncate(int, off_t) override { return 0; }
    int Fsync(int) override { return 0; }
    int Fdatasync(int) override { return 0; }
    int Rename(const char*, const char*) override { return 0; }
    int Unlink(const char*) override { return 0; }
  };

  std::unique_ptr<DbfTable> lost_;

  testing::TempDir dir_;
};

// Every subset of the pieces of a commit, and for each outcome every subset of the pieces of
// the next commit: one a group smaller than the one torn, one larger, from tables whose header
// shares the first block with the records and from one whose records start past it.
TEST_F(TornCommit, OpensAsTheLastSyncedCommitOrWithTheCommitWhole) {
  struct Case {
    uint32_t base;    // records synced before
    uint32_t first;   // records of the commit cut short (the one before it synced)
    uint32_t second;  // records of the next commit, made on what the cut left, also cut
  };
  const Case cases[] = {{4, 3, 1}, {4, 3, 6}, {5, 2, 2}, {12, 9, 1}};
  const bool all = std::getenv("TALLIMAR_TORN_ALL") != nullptr;
  for (const Case& c : cases) {
    int err = 0;
    ASSERT_TRUE(DbfTable::Create(Path(), fixture::TransferFields(), &err));
    {
      std::unique_ptr<DbfTable> t = DbfTable::Open(Path(), &err);
      Append(*t, 0, c.base - 1);
      ASSERT_TRUE(t->Sync());
    }
    const std::string start = testing::ReadFile(Path());
    // The last record of the base is synced as a group of its own with the layer watching, so
    // the mark written after its sync is an unsynced write of the cut too.
    const uint32_t cut_from = c.base, cut_to = c.base + c.first;
    for (uint64_t mask = 0;; ++mask) {
      testing::WriteFile(Path(), start);
      const size_t pieces = CutAfter(
          [&] {
            lost_ = DbfTable::Open(Path(), &err);
            Append(*lost_, c.base - 1, c.base);
            ASSERT_TRUE(lost_->Sync());
            Append(*lost_, cut_from, cut_to);
          },
          mask);
      const std::string what = "base " + std::to_string(c.base) + ", group of " +
                               std::to_string(c.first) + " cut with mask " + std::to_string(mask);
      const uint32_t opened = ExpectOpens(cut_from, cut_to, what);
      if (opened == 0) break;
      const std::string torn = testing::ReadFile(Path());
      // Every subset of the next commit after every eighth outcome (after each with
      // TALLIMAR_TORN_ALL set, as the soak script does), the subsets 0, 1 and 2 after the others.
      const bool every = all || mask % 8 == 0;
      for (uint64_t next = 0;; ++next) {
        testing::WriteFile(Path(), torn);
        const size_t next_pieces = CutAfter(
            [&] {
              lost_ = DbfTable::Open(Path(), &err);
              ASSERT_TRUE(lost_);
              Append(*lost_, opened, opened + c.second);
            },
            next);
        const std::string then = what + ", then a group of " + std::to_string(c.second) +
                                 " on its " + std::to_string(opened) + " records cut with mask " +
                                 std::to_string(next);
        const uint32_t reopened = ExpectOpens(opened, opened + c.second, then);
        // The table goes on from there: a commit synced is all there.
        if (reopened > 0 && next % 7 == 0) {
          std::unique_ptr<DbfTable> t = DbfTable::Open(Path(), &err);
          Append(*t, reopened, reopened + 2);
          ASSERT_TRUE(t->Sync());
          t.reset();
          ExpectOpens(reopened + 2, reopened + 2, then + ", then a group synced");
        }
        if (HasFailure() || next + 1 >= (uint64_t{2} << next_pieces) || (!every && next >= 2)) {
          break;
        }
      }
      if (HasFailure() || mask + 1 >= (uint64_t{2} << pieces)) break;
    }
    if (HasFailure()) break;
  }
}

// The mark 'S' that a sync writes after it: a table left at rest (SyncAtRest, as closing and
// the pack's new table do) has it on the disk whatever the cut loses; one only synced may keep
// 'C', which opens the same. What 'S' is for: a file that something else cuts short later is
// refused with it, and with 'C' taken for the commit cut short, its last group dropped.
TEST_F(TornCommit, ATableLeftAtRestHasItsLastMarkOnTheDisk) {
  int err = 0;
  for (const bool at_rest : {true, false}) {
    const std::string what = at_rest ? "left at rest" : "only synced";
    ASSERT_TRUE(DbfTable::Create(Path(), fixture::TransferFields(), &err));
    {
      std::unique_ptr<DbfTable> t = DbfTable::Open(Path(), &err);
      Append(*t, 0, 3);
      ASSERT_TRUE(t->Sync());
    }
    const std::string start = testing::ReadFile(Path());
    CutAfter(
        [&] {
          lost_ = DbfTable::Open(Path(), &err);
          Append(*lost_, 3, 5);
          ASSERT_TRUE(at_rest ? lost_->SyncAtRest() : lost_->Sync());
        },
        /*mask=*/0);  // every unsynced write lost
    const std::string after = testing::ReadFile(Path());
    const std::optional<DbfHeader> header = ParseDbfHeader(after);
    ASSERT_TRUE(header && header->group) << what;
    EXPECT_EQ(*header->group, (DbfGroupMark{3, 5,
                                            at_rest ? DbfGroupMark::State::kSynced
                                                    : DbfGroupMark::State::kCommitted}))
        << what;
    ExpectOpens(5, 5, what);
    // Cut short by something else: the last record's last bytes gone.
    testing::WriteFile(Path(), after.substr(0, after.size() - 21));
    std::string detail;
    std::unique_ptr<DbfTable> t = DbfTable::Open(Path(), &err, &detail);
    if (at_rest) {
      EXPECT_FALSE(t) << what;
      EXPECT_EQ(detail, "record count beyond the end of the file") << what;
    } else {
      ASSERT_TRUE(t) << what;
      EXPECT_EQ(t->record_count(), 3u) << what;
    }
  }
}

}  // namespace
}  // namespace tallimar
