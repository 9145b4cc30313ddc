// Filling and reading the transfer table FLDWN.SID of the current directory outside the program,
// through a record store of its own: a test's fixture before a run, its evidence after one.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "store/transfer_store.h"
#include "support/failures.h"
#include "support/text.h"

namespace tallimar::testing {

// One transfer record, trailing blanks trimmed.
struct Transfer {
  std::string bbs, fle, updwn;
  Date date;
  std::string time;

  bool operator==(const Transfer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Transfer& t) {
  return out << "{" << t.bbs << " | " << t.fle << " | " << t.updwn << " | " << t.date.Display()
             << " | " << t.time << "}";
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

inline Transfer CurrentTransfer(RecordStore& store) {
  return {TrimRight(store.FieldText("BBS")), TrimRight(store.FieldText("FLE")),
          TrimRight(store.FieldText("UPDWN")), store.FieldDate("DATE"),
          TrimRight(store.FieldText("TIME"))};
}

// Creates FLDWN.SID from the template (replacing nothing: it must not exist yet), appends the
// transfers in this order and, when asked, builds FLDWN.SIX over them.
inline void WriteTransferTable(const std::vector<Transfer>& transfers, bool with_index = true) {
  TableAccess access;
  EnsureTable(access.platform());
  RecordStore& store = access.store();
  store.Use(kTransferFile);
  for (const Transfer& t : transfers) {
    store.Append();
    store.Replace("BBS", t.bbs);
    store.Replace("FLE", t.fle);
    store.Replace("UPDWN", t.updwn);
    store.Replace("DATE", t.date);
    store.Replace("TIME", t.time);
  }
  store.Commit();
  if (with_index) EnsureIndex(access.platform());
  store.CloseAll();
}

// The visible records of FLDWN.SID in record order (no index).
inline std::vector<Transfer> ReadInRecordOrder() {
  TableAccess access;
  RecordStore& store = access.store();
  std::vector<Transfer> out;
  store.Use(kTransferFile);
  for (store.GoTop(); !store.Eof(); store.Skip()) out.push_back(CurrentTransfer(store));
  store.CloseAll();
  return out;
}

// The visible records of FLDWN.SID read through FLDWN.SIX, as LIST reads them.
inline std::vector<Transfer> ReadInKeyOrder() {
  TableAccess access;
  std::vector<Transfer> out;
  OpenWithIndex(access.platform());
  RecordStore& store = access.store();
  for (; !store.Eof(); store.Skip()) out.push_back(CurrentTransfer(store));
  store.CloseAll();
  return out;
}

}  // namespace tallimar::testing
