// The transfer table FLDWN.SID of the current directory, made and read outside the program
// through a record store of the test's own: a test's fixture before a run, its evidence after
// one. Its rows are the program's own Transfer; here are what the checks need besides: printing
// for gtest, the texts as the table stores them, the key that orders the index and what a
// purge leaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/headless/headless_platform.h"
#include "records/dbf_table.h"
#include "store/transfer.h"
#include "store/transfer_store.h"
#include "support/failures.h"
#include "support/files.h"
#include "support/text.h"

namespace tallimar {

// How gtest prints a transfer (found by argument-dependent lookup, so it lives beside the type).
inline void PrintTo(const Transfer& t, std::ostream* os) {
  *os << "{'" << t.BBS << "' '" << t.FLE << "' '" << t.UPDWN << "' '" << t.DATE.Dtos() << "' '"
      << t.TIME << "'}";
}

namespace testing {

// The widths of the table's text fields.
inline constexpr size_t kBbsWidth = 30, kFleWidth = 12, kUpdwnWidth = 1, kTimeWidth = 8;

// A transfer as the table stores it: every text cut or blank-filled to its field.
inline Transfer AsStored(Transfer t) {
  return {Fit(t.BBS, kBbsWidth), Fit(t.FLE, kFleWidth), Fit(t.UPDWN, kUpdwnWidth), t.DATE,
          Fit(t.TIME, kTimeWidth)};
}
inline std::vector<Transfer> AsStored(std::vector<Transfer> transfers) {
  for (Transfer& t : transfers) t = AsStored(std::move(t));
  return transfers;
}

// The file names of the transfers, trailing blanks trimmed.
inline std::vector<std::string> FileNames(const std::vector<Transfer>& transfers) {
  std::vector<std::string> out;
  for (const Transfer& t : transfers) out.push_back(TrimRight(t.FLE));
  return out;
}

// The transfers without those dated first <= DATE <= last, as a purge of that range leaves
// them (the blank date comes before every other).
inline std::vector<Transfer> WithoutDated(std::vector<Transfer> transfers, Date first, Date last) {
  std::erase_if(transfers, [&](const Transfer& t) { return first <= t.DATE && t.DATE <= last; });
  return transfers;
}

// The key FLDWN.SIX orders by: the board at its full width without regard to case (letters a
// to z), then the date as YYYYMMDD.
inline std::string TransferKey(const Transfer& t) {
  std::string key = Fit(t.BBS, kBbsWidth);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key + t.DATE.Dtos();
}

// The transfers in key order: equal keys in the order given, as the index keeps them.
inline std::vector<Transfer> InKeyOrder(std::vector<Transfer> transfers) {
  std::stable_sort(transfers.begin(), transfers.end(), [](const Transfer& a, const Transfer& b) {
    return TransferKey(a) < TransferKey(b);
  });
  return transfers;
}

inline std::vector<Transfer> Concat(std::vector<Transfer> a, const std::vector<Transfer>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The transfers a text file lists, one a line as BBS|FLE|UPDWN|YYYYMMDD|TIME; empty lines and
// lines that start with "#" are skipped, and a line of another number of fields fails the test.
inline std::vector<Transfer> TransfersOfText(const std::filesystem::path& path) {
  std::vector<Transfer> transfers;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
      f.push_back(line.substr(start, bar - start));
    }
    f.push_back(line.substr(start));
    EXPECT_EQ(f.size(), 5u) << line;
    if (f.size() != 5) continue;
    transfers.push_back({f[0], f[1], f[2], Date::FromDtos(f[3]), f[4]});
  }
  return transfers;
}

// A platform of the test's own: every failure of its record store fails the test.
class TableAccess {
 public:
  TableAccess() { hp_.platform().failures().SetHandlers(&handlers_); }
  ~TableAccess() { hp_.platform().failures().SetHandlers(nullptr); }
  Platform& platform() { return hp_.platform(); }
  RecordStore& store() { return hp_.platform().store(); }

 private:
  HeadlessPlatform hp_;
  RecordingHandlers handlers_{std::set<RecordingHandlers::Handler>{}};  // none is expected
};

// Creates FLDWN.SID from the template (replacing nothing: it must not exist yet), appends the
// transfers in this order, marks the records numbered in `deleted` (from 1) deleted and, unless
// told not to, builds FLDWN.SIX over them; then closes every table.
inline void WriteTransferTable(const std::vector<Transfer>& transfers, bool with_index = true,
                               const std::set<uint32_t>& deleted = {}) {
  TableAccess access;
  EnsureTable(access.platform());
  RecordStore& store = access.store();
  store.Use(kTransferFile);
  for (const Transfer& t : transfers) {
    store.Append();
    WriteTransfer(store, t);
    if (deleted.count(store.RecNo()) != 0) store.Delete();
  }
  store.Commit();
  if (with_index) EnsureIndex(access.platform());
  store.CloseAll();
}

enum class TableOrder { kRecord, kKey };

// The visible transfers of a transfer table, as stored: FLDWN.SID of the current directory (or
// `file`), in record order or through FLDWN.SIX as List reads them. In record order the deleted
// records are counted in *deleted. Reading in record order writes nothing. A stored date that
// does not read back to the same bytes (neither YYYYMMDD of a date nor blanks) fails the test,
// so that comparing the dates compares what the table holds.
inline std::vector<Transfer> ReadTransferTable(TableOrder order = TableOrder::kRecord,
                                               size_t* deleted = nullptr,
                                               std::string_view file = kTransferFile) {
  TableAccess access;
  RecordStore& store = access.store();
  std::vector<Transfer> out;
  try {
    store.Use(file);
    if (order == TableOrder::kKey) store.SetIndex(kIndexFile);
    for (store.GoTop(); !store.Eof(); store.Skip()) {
      out.push_back(ReadTransfer(store));
      // The date as stored, not only as read: YYYYMMDD of a real date, or blanks.
      const std::string stored_date = store.FieldText(kDateField);
      EXPECT_EQ(stored_date, out.back().DATE.Dtos())
          << "record " << store.RecNo() << " of " << file << " holds a date no date reads back as";
    }
    if (deleted != nullptr)
      *deleted = order == TableOrder::kKey ? 0 : store.RecCount() - out.size();
    store.CloseAll();
  } catch (const ProgramQuit&) {
    ADD_FAILURE() << "the transfer table " << file << " could not be read";
  }
  return out;
}

// Checks that the transfer table holds `expected` in record order and no deleted record, and
// the same transfers in key order through its index; `what` names the case in a failure.
inline void ExpectTransferTable(const std::vector<Transfer>& expected, const std::string& what) {
  size_t deleted = 0;
  EXPECT_EQ(ReadTransferTable(TableOrder::kRecord, &deleted), expected) << what;
  EXPECT_EQ(deleted, 0u) << what;
  EXPECT_EQ(ReadTransferTable(TableOrder::kKey), InKeyOrder(expected)) << what;
}

// The record count of a table in the current directory (-1 when it cannot be opened).
inline int64_t RecordCount(const std::string& table) {
  int err = 0;
  std::unique_ptr<DbfTable> t = DbfTable::Open(table, &err);
  return t ? static_cast<int64_t>(t->record_count()) : -1;
}

}  // namespace testing
}  // namespace tallimar
