// Shared pieces of the List command tests: a data directory with the supplied tables, a headless
// session on the light-shade background in the colour scheme, a transfer table written through
// the record store, and the screen as it stood at every wait for a key.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/headless/headless_platform.h"
#include "console/text_screen.h"
#include "screen/scheme.h"
#include "screen/session.h"
#include "store/transfer_store.h"
#include "support/data_dir.h"
#include "support/transfer_table.h"

namespace tallimar::testing {

// A transfer table to store: the transfers in the order of storage, and the numbers (from 1)
// of the records stored marked deleted.
struct TableRows {
  std::vector<Transfer> transfers;
  std::set<uint32_t> deleted;
};

// The screen at one wait for a key.
struct Shot {
  Screen::Image image{};
  bool cursor_visible = false;
  std::string colour;

  Screen AsScreen() const {
    Screen s;
    s.Restore(image);
    return s;
  }
  std::string Row(int row, int col = 0, int length = -1) const {
    return AsScreen().TextAt(row, col, length);
  }
};

class ListingFixture {
 public:
  ListingFixture() : session_(hp_.platform()) {
    dir_.SupplyTables();
    session_.colours = ColourScheme::Colour();
    Screen& s = hp_.screen();
    s.SetColour(session_.colours.MENUCOLOR);
    s.DrawFrame(0, 0, 24, 79, SHAD);
    session_.MSCRN = s.Save();
    s.SetColour(session_.colours.SELCOLOR);
    hp_.keyboard().SetBeforeWait([this] {
      shots_.push_back(
          Shot{hp_.screen().Save(), hp_.screen().cursor_visible(), hp_.screen().colour()});
    });
  }

  // Creates FLDWN.SID from the template with the table's records, builds FLDWN.SIX over it and
  // closes every table.
  void WriteTable(const TableRows& table) {
    WriteTransferTable(table.transfers, /*with_index=*/true, table.deleted);
  }

  // Opens the table as the List command does: alias MAIN, its index, the first transfer.
  void OpenTable() { ASSERT_TRUE(OpenWithIndex(hp_.platform(), "MAIN")); }

  // Beeps of the browse (1000 Hz, one tick) among the recorded tones.
  int Beeps() {
    int n = 0;
    for (const auto& t : hp_.tones().tones()) n += t.hz == 1000 && t.ticks == 1;
    return n;
  }
  // Error notices shown (each sounds 1000, 750 and 900 Hz; only the notice plays 750 Hz).
  int Notices() {
    int n = 0;
    for (const auto& t : hp_.tones().tones()) n += t.hz == 750;
    return n;
  }

  DataDir dir_;
  HeadlessPlatform hp_;
  Session session_;
  std::vector<Shot> shots_;
};

}  // namespace tallimar::testing
