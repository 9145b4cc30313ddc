// Shared pieces of the record store tests: failure handlers that record what reached them, the
// transfer table's fields, and a walk over an index.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/records/dbf_table.h"
#include "platform/records/key_index.h"

namespace tallimar::fixture {

// Records every failure. Open failures answer from a script (false when it is empty); fatal
// ones end the "program" as the real handlers do.
class RecordingHandlers : public FailureHandlers {
 public:
  bool Open(const Failure& failure) override {
    seen.push_back(failure);
    if (open_answers.empty()) return false;
    bool answer = open_answers.front();
    open_answers.pop_front();
    if (before_retry) before_retry();
    return answer;
  }
  bool Print(const Failure& failure) override {
    seen.push_back(failure);
    return false;
  }
  void Fatal(const Failure& failure) override {
    seen.push_back(failure);
    throw ProgramQuit(1);
  }

  std::vector<Failure> seen;
  std::deque<bool> open_answers;
  std::function<void()> before_retry;  // runs before a retry answered true
};

inline std::vector<DbfField> TransferFields() {
  return {
      {"BBS", 'C', 30}, {"FLE", 'C', 12}, {"UPDWN", 'C', 1}, {"DATE", 'D', 8}, {"TIME", 'C', 8}};
}

// A pair of an index: its key and record number.
using Pair = std::pair<std::string, uint32_t>;

// Every pair of the index in key order, from the first on.
inline std::vector<Pair> Walk(KeyIndex& index) {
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

}  // namespace tallimar::fixture
