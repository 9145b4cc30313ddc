// Shared pieces of the record store tests: the transfer table's fields and a walk over an index.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/dbf_table.h"
#include "records/key_index.h"

namespace tallimar::fixture {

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
