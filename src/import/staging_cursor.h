// The staging table as the log readers walk it: one log line per record, in log order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_store.h"

namespace tallimar {

// A forward walk over the staging table's BBSLOG texts. The record store implements it over the
// open table; tests and benchmarks use LinesCursor.
//
// Line() is the current record's text at the field's full width, blank-filled. At the end of the
// table (past the last record) it is all blanks, and Skip() there leaves the cursor at the end.
// The view stays valid until the next Skip() or any other use of the table; a reader fetches it
// again after each of them.
class StagingCursor {
 public:
  virtual ~StagingCursor() = default;
  virtual bool Eof() const = 0;
  virtual std::string_view Line() const = 0;
  virtual void Skip() = 0;
};

// The staging table open in the record store's selected area, read at its BBSLOG field (looked
// up once, when the cursor is made). The area must stay selected while the cursor is read; a
// store step that selects another area selects this one again before it returns.
class StagingTable : public StagingCursor {
 public:
  explicit StagingTable(RecordStore& store) : store_(store), field_(store.FieldLayout("BBSLOG")) {}
  bool Eof() const override { return store_.Eof(); }
  std::string_view Line() const override {
    return store_.RecordImage().substr(field_.offset, field_.width);
  }
  void Skip() override { store_.Skip(1); }

 private:
  RecordStore& store_;
  DbfField field_;
};

// A staging table held in memory, starting at its first record: every line blank-filled or cut
// to `width`, as the loader stores it in a BBSLOG field of that width.
class LinesCursor : public StagingCursor {
 public:
  explicit LinesCursor(const std::vector<std::string>& lines, std::size_t width = kDefaultWidth);

  static constexpr std::size_t kDefaultWidth = 254;

  bool Eof() const override { return current_ == count_; }
  std::string_view Line() const override {
    return std::string_view(records_).substr(current_ * width_, width_);
  }
  void Skip() override {
    if (current_ < count_) ++current_;
  }

  // The 0-based number of the current record; the record count at the end.
  std::size_t position() const { return current_; }

 private:
  std::size_t width_;
  std::size_t count_;
  std::size_t current_ = 0;
  std::string records_;  // count_ + 1 records of width_ bytes; the last one is the blank end
};

}  // namespace tallimar
