/*
 * Drives the browse with scripted keys over tables of known transfers and checks what the screen,
 * the cursor, the colour and the sounds were at each wait for a key. A test builds its rows, has
 * the fixture write and open the table, queues the keys and calls BBPRNT1, then reads the captured
 * shots. The keys must be queued before the call, because the browse takes them while it runs. In
 * the paging tests a file name carries its transfer's place in key order, so a whole page can be
 * checked as a run of numbers.
 */
#include "listing/browse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "listing_fixture.h"
#include "support/screen_expect.h"

namespace tallimar {
namespace {

using testing::ListingFixture;
using testing::Shot;
using testing::TableRows;
using testing::TextAt;

// Neither the top nor the bottom text occurs inside the full one: there the down arrow is followed
// by "Pg Up" and the up arrow by the down arrow. Variant can therefore test them in any order.
const std::string kTopHelp = " ↓, Pg Dn, End   F10 - Locate";
const std::string kBottomHelp = " ↑, Pg Up, Home   F10 - Locate";
const std::string kFullHelp = " ↑, ↓, Pg Up, Pg Dn, Home,End   F10 - Locate";

// Gives two digits for 1 to 99, so 7 becomes "T07.ZIP". TransferOnRow reads exactly two digits
// after the T, so a table must stay below 100 transfers.
std::string FileName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "T%02d.ZIP", n);
  return name;
}

// 45 visible transfers whose file names T01 to T45 give their place in key order: AARDVARK 1-5,
// ABC BBS in two letter cases 6-15, Midnight Oil 16-35, ZEBRA LINE 36-45. Three deleted ones
// sort first, last and in the middle. Stored in the reverse of key order.
TableRows BrowseTable() {
  std::vector<Transfer> rows;
  std::vector<size_t> gone;  // where the deleted ones stand in `rows`
  // The index is taken before the push, while rows.size() is still the place the new row will get.
  auto deleted = [&](const Transfer& t) {
    gone.push_back(rows.size());
    rows.push_back(t);
  };
  // Dates rise with the number, which keeps the transfers of one BBS in order. Numbers divisible
  // by three are uploads, so a page has names in both file columns.
  auto add = [&](const std::string& bbs, int month, int count, int first) {
    for (int i = 0; i < count; ++i) {
      rows.push_back({bbs, FileName(first + i), (first + i) % 3 == 0 ? "U" : "D",
                      Date::FromYmd(1992, month, i + 1), "10:00:00"});
    }
  };
  deleted({"AAA GONE", "DELETED", "D", Date::FromYmd(1992, 1, 1), ""});
  add("AARDVARK", 1, 5, 1);
  // The letter case alternates while the dates run on, so 6 to 15 come out consecutive only if the
  // key ignores case. A key that minded case would put all of "ABC BBS" before "abc bbs".
  for (int i = 0; i < 10; ++i) {
    rows.push_back({i % 2 ? "abc bbs" : "ABC BBS", FileName(6 + i), "D",
                    Date::FromYmd(1992, 2, i + 1), "11:00:00"});
  }
  add("Midnight Oil", 3, 20, 16);
  // It has the same BBS and date as transfer 25, so in key order it falls among live transfers and
  // a page must pass over it without leaving a gap.
  deleted({"Midnight Oil", "DELETED", "U", Date::FromYmd(1992, 3, 10), ""});
  add("ZEBRA LINE", 4, 10, 36);
  deleted({"ZZZ GONE", "DELETED", "D", Date::FromYmd(1992, 1, 1), ""});
  TableRows table{{rows.rbegin(), rows.rend()}, {}};
  // Record numbers count from 1 in the reversed order, so index i becomes size - i. With 48 rows,
  // the deleted ones at 0, 36 and 47 become records 48, 12 and 1.
  for (size_t i : gone) table.deleted.insert(static_cast<uint32_t>(rows.size() - i));
  return table;
}

// The number of the transfer on page row `n` (screen row n + 2); 0 for an empty row.
int TransferOnRow(const Shot& shot, int n) {
  // Columns 52 to 76 cover both file columns, uploads from 52 and downloads from 65, and leave out
  // the BBS name, whose own letters could otherwise match the T.
  std::string text = shot.Row(n + 2, 52, 25);
  const size_t t = text.find('T');
  if (t == std::string::npos) return 0;
  return std::stoi(text.substr(t + 1, 2));
}

std::string Variant(const Shot& shot) {
  const std::string row = shot.Row(24);
  if (row.find(kTopHelp) != std::string::npos) return "top";
  if (row.find(kBottomHelp) != std::string::npos) return "bottom";
  if (row.find(kFullHelp) != std::string::npos) return "full";
  // Carrying the row text along makes a failed comparison show what stood there instead.
  return "none: " + row;
}

// Runs the browse over `rows` with `keys` and then Esc.
struct BrowseRun {
  // The table must exist before it is opened. The added Esc ends the browse; an Esc inside `keys`
  // that only closes the locate box does not replace it.
  explicit BrowseRun(const TableRows& table, const std::string& keys) {
    f.WriteTable(table);
    f.OpenTable();
    f.hp_.Type(keys + "{Esc}");
    BBPRNT1(f.session_);
  }
  // The screen at the wait that took the Esc: what the keys before it left.
  const Shot& Last() const { return f.shots_.back(); }
  // Last() returns a reference into this fixture's shots, so it holds only as long as the run
  // does.
  ListingFixture f;
};

struct KeyCase {
  const char* keys;
  int page_start;  // transfer on page row 1; 0 for an empty page
  // Depends on how the page was reached as well as on where it stands: page 41 has "full" after
  // two PgDn but "bottom" after End, or after one more Enter.
  const char* variant;
  int beeps;
};
// GoogleTest calls this to print the parameter, so a failing case is named by its keys.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.keys; }

class BrowseKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BrowseKeys, PageStartHelpVariantAndBeeps) {
  const KeyCase& c = GetParam();
  BrowseRun run(BrowseTable(), c.keys);
  EXPECT_EQ(TransferOnRow(run.Last(), 1), c.page_start);
  EXPECT_EQ(Variant(run.Last()), c.variant);
  EXPECT_EQ(run.f.Beeps(), c.beeps);
  // Each beep is one tone, and nothing else may sound.
  EXPECT_EQ(run.f.hp_.tones().tones().size(), static_cast<size_t>(c.beeps));
  // A key left over would mean that the browse ended before the final Esc.
  EXPECT_EQ(run.f.hp_.keys().remaining(), 0u);
  // The page shows consecutive transfers from its start, up to twenty or to the table's end.
  if (c.page_start > 0) {
    // A start of 41 gives last = min(60, 45) = 45, so rows 1 to 5 hold 41 to 45 and rows 6 to 20
    // must be empty.
    const int last = std::min(c.page_start + 19, 45);
    for (int n = 1; n <= 20; ++n) {
      const int expected = c.page_start + n - 1 <= last ? c.page_start + n - 1 : 0;
      EXPECT_EQ(TransferOnRow(run.Last(), n), expected) << "page row " << n;
    }
  }
}

// End goes to the last page counted in twenties from 1, here 41. Paging moves from the current
// start, so PgDn, Down, PgUp goes 21, 22, 2, while PgDn, Up, PgUp goes 21, 20 and then stops at 1
// with a beep. Down can bring the last transfer, 45, to the first row. Locate ignores case and
// takes the first BBS name not below the text: "b" and "abd" both give 16, and "zzz" gives an
// empty page. Home leaves that page, but after a refused Up only another locate does.
const KeyCase kKeyCases[] = {
    {"", 1, "top", 0},
    {"{Enter}", 1, "full", 0},
    {"x", 1, "full", 1},
    {"{F1}", 1, "full", 1},
    {"{Tab}", 1, "full", 1},
    {"{F9}{Key:300}", 1, "full", 2},
    {"{Home}", 1, "top", 0},
    {"{Up}", 1, "top", 1},
    {"{PgUp}", 1, "top", 1},
    {"{Down}", 2, "full", 0},
    {"{Down}{Up}", 1, "full", 0},
    {"{Down}{PgUp}", 1, "top", 1},
    {"{PgDn}", 21, "full", 0},
    {"{PgDn}{PgUp}", 1, "full", 0},
    {"{PgDn}{Down}{PgUp}", 2, "full", 0},
    {"{PgDn}{Up}{PgUp}", 1, "top", 1},
    {"{PgDn}{PgDn}", 41, "full", 0},
    {"{PgDn}{PgDn}{Enter}", 41, "bottom", 0},
    {"{PgDn}{PgDn}{PgDn}", 41, "bottom", 1},
    {"{PgDn}{PgDn}{Home}", 1, "top", 0},
    {"{End}", 41, "bottom", 0},
    {"{End}{End}", 41, "bottom", 1},
    {"{End}{PgDn}", 41, "bottom", 1},
    {"{End}{Enter}", 41, "bottom", 0},
    {"{End}{Up}", 40, "full", 0},
    {"{End}{PgUp}", 21, "full", 0},
    {"{End}{Home}", 1, "top", 0},
    {"{End}{Down}", 42, "full", 0},
    {"{End}{Down}{Down}{Down}{Down}", 45, "full", 0},
    {"{End}{Down}{Down}{Down}{Down}{Down}", 45, "bottom", 1},
    {"{End}{Down}{Down}{Down}{Down}{Down}{Down}", 45, "bottom", 2},
    {"{End}{Down}{Down}{Down}{Down}{Down}{Up}", 44, "full", 1},
    {"{F10}abc{Enter}", 6, "full", 0},
    {"{F10}ABC BBS{Enter}", 6, "full", 0},
    {"{F10}aardvark{Enter}", 1, "full", 0},
    {"{F10}mid{Enter}", 16, "full", 0},
    {"{F10}midnight oil{Enter}", 16, "full", 0},
    {"{F10}b{Enter}", 16, "full", 0},
    {"{F10}abd{Enter}", 16, "full", 0},
    {"{F10}{Enter}", 1, "full", 0},
    {"{F10}xyz{Esc}", 1, "full", 0},
    {"{F10}zebra line{Enter}", 36, "full", 0},
    {"{F10}zebra line{Enter}{Enter}", 36, "bottom", 0},
    {"{F10}zebra line{Enter}{PgDn}", 36, "bottom", 1},
    {"{PgDn}{F10}aardvark{Enter}", 1, "full", 0},
    {"{F10}zzz{Enter}", 0, "bottom", 0},
    {"{F10}zzz{Enter}{Enter}", 0, "bottom", 0},
    {"{F10}zzz{Enter}{Up}", 0, "top", 1},
    {"{F10}zzz{Enter}{Down}", 0, "top", 1},
    {"{F10}zzz{Enter}{PgUp}", 0, "top", 1},
    {"{F10}zzz{Enter}{PgDn}", 0, "bottom", 1},
    {"{F10}zzz{Enter}{End}", 0, "bottom", 1},
    {"{F10}zzz{Enter}{Home}", 1, "top", 0},
    {"{F10}zzz{Enter}{Up}{Home}", 0, "top", 2},
    {"{F10}zzz{Enter}{Up}{Home}{End}{PgDn}{Down}{PgUp}", 0, "top", 6},
    {"{F10}zzz{Enter}{Up}{F10}mid{Enter}", 16, "full", 1},
    {"{Ctrl-X}", 2, "full", 0},
    {"{Ctrl-E}", 1, "top", 1},
    {"{Ctrl-C}", 21, "full", 0},
    {"{Ctrl-C}{Ctrl-R}", 1, "full", 0},
    {"{Ctrl-C}{Ctrl-C}{Ctrl-C}", 41, "bottom", 1},
    {"{Ctrl-F}", 41, "bottom", 0},
    {"{Ctrl-F}{Ctrl-A}", 1, "top", 0},
    {"{Ctrl-F}{Ctrl-X}{Ctrl-E}", 41, "full", 0},
};

INSTANTIATE_TEST_SUITE_P(Table, BrowseKeys, ::testing::ValuesIn(kKeyCases));

// Tables of 20 transfers or fewer: one page holds them all.
TEST(BrowseShortTable, OnePageHoldsEveryTransfer) {
  struct Case {
    int transfers;
    const char* keys;
    const char* variant;
    int beeps;
  } cases[] = {
      {7, "", "top", 0},          {7, "{Enter}", "bottom", 0},    {7, "{PgDn}", "bottom", 1},
      {7, "{End}", "bottom", 1},  {7, "{Up}", "top", 1},          {7, "{PgUp}", "top", 1},
      {7, "{Down}", "full", 0},   {20, "{Enter}", "bottom", 0},   {20, "{PgDn}", "bottom", 1},
      {20, "{End}", "bottom", 1}, {1, "{Down}", "bottom", 1},     {1, "{Home}", "top", 0},
      {1, "{End}", "bottom", 1},  {1, "{Up}{Down}", "bottom", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.transfers) + " transfers, keys " + c.keys);
    std::vector<Transfer> rows;
    for (int i = 1; i <= c.transfers; ++i) {
      rows.push_back({"ONE BOARD", FileName(i), "D", Date::FromYmd(1992, 5, i), "12:00:00"});
    }
    BrowseRun run({rows, {}}, c.keys);
    // Only a lone Down that has a next transfer shifts the page: with 7 transfers, rows 1 to 6
    // then hold 2 to 7 and the rest are empty.
    const bool moved_down = std::string(c.keys) == "{Down}" && c.transfers > 1;
    const int first = moved_down ? 2 : 1;
    for (int n = 1; n <= 20; ++n) {
      const int expected = first + n - 1 <= c.transfers ? first + n - 1 : 0;
      EXPECT_EQ(TransferOnRow(run.Last(), n), expected) << "page row " << n;
    }
    EXPECT_EQ(Variant(run.Last()), c.variant);
    EXPECT_EQ(run.f.Beeps(), c.beeps);
  }
}

// The smallest table with a second page. Enter keeps that page without a beep and brings up the
// bottom help.
TEST(BrowseShortTable, TwentyOneTransfersGiveASecondPageOfOne) {
  std::vector<Transfer> rows;
  for (int i = 1; i <= 21; ++i) {
    rows.push_back({"ONE BOARD", FileName(i), "D", Date::FromYmd(1992, 5, i), "12:00:00"});
  }
  BrowseRun run({rows, {}}, "{PgDn}{Enter}");
  EXPECT_EQ(TransferOnRow(run.Last(), 1), 21);
  EXPECT_EQ(TransferOnRow(run.Last(), 2), 0);
  EXPECT_EQ(Variant(run.Last()), "bottom");
  EXPECT_EQ(run.f.Beeps(), 0);
}

// Only an upper-case "U" puts the name in the upload column; "D", a blank and a lower-case "u" all
// go to the download column. The bytes 8E and 99 are Ä and Ö in code page 437.
TEST(BrowseScreen, LayoutColoursAndCursor) {
  std::vector<Transfer> rows = {
      {"ABC BBS", "UP.ZIP", "U", Date::FromYmd(1992, 3, 5), "21:04:59"},
      {"ABC BBS", "DOWN.ZIP", "D", Date::FromYmd(1992, 3, 6), "08:00:00"},
      {"ABC BBS", "BLANK.ZIP", " ", Date::FromYmd(1992, 3, 7), "09:00:00"},
      {"ABC BBS", "LOWER.ZIP", "u", Date(), ""},
      {"\x8E\x99 BBS", "CP437.ZIP", "U", Date::FromYmd(1999, 12, 31), "23:59:59"},
  };
  BrowseRun run({rows, {}}, "");
  ASSERT_EQ(run.f.shots_.size(), 1u);
  const Shot& shot = run.Last();
  const Screen s = shot.AsScreen();
  const auto& colours = run.f.session_.colours;
  using E = ColourEntry;
  EXPECT_TRUE(TextAt(s, 0, 0, std::string(80, ' '), colours.EDITCOLOR, E::kStandard));
  EXPECT_TRUE(TextAt(s, 1, 0,
                     "  BBS Name                        Date     Time     Uploads      Downloads"
                     "     ",
                     colours.SELCOLOR, E::kStandard));
  EXPECT_TRUE(TextAt(s, 2, 0, "  " + std::string(75, '=') + "  ", colours.SELCOLOR, E::kStandard));
  // The heading and the rule are 79 columns wide, so the last column keeps the page colour.
  EXPECT_TRUE(TextAt(s, 1, 79, " ", colours.EDITCOLOR, E::kStandard));
  // In key order: the blank date sorts before every other date.
  const std::string page[] = {
      "  ABC BBS                           /  /                         LOWER.ZIP   ",
      "  ABC BBS                         03/05/92 21:04:59 UP.ZIP      ",
      "  ABC BBS                         03/06/92 08:00:00              DOWN.ZIP    ",
      "  ABC BBS                         03/07/92 09:00:00              BLANK.ZIP   ",
      "  ÄÖ BBS                          12/31/99 23:59:59 CP437.ZIP   ",
  };
  for (int n = 0; n < 5; ++n) {
    EXPECT_TRUE(TextAt(s, n + 3, 0, page[n], colours.EDITCOLOR, E::kStandard));
    // Screen columns are counted in code page 437, one byte each. The Ä and Ö take two bytes each
    // in UTF-8, so that row has 66 bytes but fills 64 columns.
    const int length = static_cast<int>(Utf8ToCp437(page[n]).size());
    EXPECT_TRUE(
        TextAt(s, n + 3, length, std::string(80 - length, ' '), colours.EDITCOLOR, E::kStandard));
  }
  // Five transfers fill rows 3 to 7; the unused page rows and row 23 below them must be blank in
  // the page colour.
  for (int r = 8; r <= 23; ++r) {
    EXPECT_TRUE(TextAt(s, r, 0, std::string(80, ' '), colours.EDITCOLOR, E::kStandard)) << r;
  }
  EXPECT_TRUE(TextAt(s, 24, 0, std::string(25, ' ') + kTopHelp + std::string(26, ' '),
                     colours.ERRCOLOR, E::kStandard));
  EXPECT_FALSE(shot.cursor_visible);
  EXPECT_EQ(shot.colour, colours.EDITCOLOR);
}

// The three waits show the top, full and bottom help in turn. Each is centred with the odd column
// on the right: 29 characters leave 51, so 25 before and 26 after, while 44 leave 18 on each side.
TEST(BrowseScreen, HelpVariantsStandAtTheirColumns) {
  BrowseRun run(BrowseTable(), "{Enter}{End}");
  ASSERT_EQ(run.f.shots_.size(), 3u);
  const auto& errcolor = run.f.session_.colours.ERRCOLOR;
  const std::string variants[] = {kTopHelp, kFullHelp, kBottomHelp};
  const int columns[] = {25, 18, 25};
  for (int i = 0; i < 3; ++i) {
    const Screen s = run.f.shots_[i].AsScreen();
    const int length = static_cast<int>(Utf8ToCp437(variants[i]).size());
    EXPECT_EQ(columns[i], (80 - length) / 2);
    EXPECT_TRUE(TextAt(
        s, 24, 0,
        std::string(columns[i], ' ') + variants[i] + std::string(80 - columns[i] - length, ' '),
        errcolor, ColourEntry::kStandard));
  }
}

TEST(BrowseLocate, BoxCursorAndColours) {
  BrowseRun run(BrowseTable(), "{F10}mi{Enter}");
  // Waits: 0 the page; 1-3 the locate field (m, i, Enter); 4 the new page (Esc).
  ASSERT_EQ(run.f.shots_.size(), 5u);
  const auto& colours = run.f.session_.colours;
  using E = ColourEntry;
  // A shot is taken before its key is read, so the wait that takes the "i" still shows only "m".
  const Shot& typing = run.f.shots_[2];
  const Screen s = typing.AsScreen();
  EXPECT_TRUE(typing.cursor_visible);
  EXPECT_EQ(typing.colour, colours.SELCOLOR);
  EXPECT_TRUE(TextAt(s, 11, 23, "┌" + std::string(), colours.SELCOLOR, E::kStandard));
  EXPECT_TRUE(TextAt(s, 14, 56, "┘", colours.SELCOLOR, E::kStandard));
  EXPECT_TRUE(TextAt(s, 12, 25, "   Enter BBS name to Locate   ", colours.SELCOLOR, E::kStandard));
  EXPECT_TRUE(TextAt(s, 13, 25, "m" + std::string(29, ' '), colours.SELCOLOR, E::kEnhanced));
  EXPECT_EQ(s.AttrAt(15, 58), 0x07);  // the box's shadow
  // Outside the locate box the page stays as it was.
  const Screen page = run.f.shots_[0].AsScreen();
  // The box and its shadow take rows 11 to 15, so rows 10 and 16 can be compared whole, but row 12
  // only to the left of the box.
  EXPECT_EQ(s.TextAt(10, 0), page.TextAt(10, 0));
  EXPECT_EQ(s.TextAt(16, 0), page.TextAt(16, 0));
  EXPECT_EQ(s.TextAt(12, 0, 21), page.TextAt(12, 0, 21));

  const Shot& after = run.f.shots_[4];
  EXPECT_FALSE(after.cursor_visible);
  EXPECT_EQ(after.colour, colours.EDITCOLOR);
  EXPECT_EQ(TransferOnRow(after, 1), 16);
  // Screen row 12 is page row 10, which holds transfer 25 when the page starts at 16.
  EXPECT_TRUE(TextAt(after.AsScreen(), 12, 0, "  Midnight Oil", colours.EDITCOLOR, E::kStandard));
}

TEST(BrowseExit, EscRestoresTheScreenTheColourAndTheCursor) {
  ListingFixture f;
  f.WriteTable(BrowseTable());
  f.OpenTable();
  Screen& screen = f.hp_.screen();
  screen.Write(5, 5, "what the caller showed");
  screen.SetColour(f.session_.colours.MSGCOLOR);
  screen.HideCursor();
  // Saved after the caller's text is written, so merely clearing the screen on exit would not
  // pass.
  const Screen::Image before = screen.Save();
  f.hp_.Type("{PgDn}{F10}zebra{Enter}{Esc}");
  BBPRNT1(f.session_);
  EXPECT_EQ(screen.Save(), before);
  EXPECT_EQ(screen.colour(), f.session_.colours.MSGCOLOR);
  // The cursor was hidden before the call, so this shows that the browse turns it on when it ends
  // and does not keep the caller's state.
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(f.hp_.keys().remaining(), 0u);
}

TEST(BrowseExit, NoVisibleTransferReturnsAtOnceTouchingNothing) {
  for (const bool with_deleted : {false, true}) {
    SCOPED_TRACE(with_deleted ? "only deleted transfers" : "empty table");
    ListingFixture f;
    TableRows table;
    if (with_deleted) {
      table.transfers.push_back({"GONE", "X.ZIP", "D", Date::FromYmd(1992, 1, 1), ""});
      // Record 1 is the table's only row, which leaves nothing visible.
      table.deleted.insert(1);
    }
    f.WriteTable(table);
    f.OpenTable();
    Screen& screen = f.hp_.screen();
    screen.HideCursor();
    const Screen::Image before = screen.Save();
    const std::string colour = screen.colour();
    f.hp_.Type("{Esc}");
    BBPRNT1(f.session_);
    EXPECT_EQ(screen.Save(), before);
    EXPECT_EQ(screen.colour(), colour);
    // Unlike an exit by Esc, this early return leaves a hidden cursor hidden.
    EXPECT_FALSE(screen.cursor_visible());
    // The Esc is still queued, so no key was read.
    EXPECT_EQ(f.hp_.keys().remaining(), 1u);
    EXPECT_TRUE(f.shots_.empty());
  }
}

TEST(BrowseRowText, UploadAndDownloadLayouts) {
  struct Case {
    Transfer transfer;
    std::string row;
  } cases[] = {
      {{"ABC BBS", "PKZ110.EXE", "U", Date::FromYmd(1992, 3, 5), "21:04:59"},
       "ABC BBS                         03/05/92 21:04:59 PKZ110.EXE  "},
      {{"ABC BBS", "PKZ110.EXE", "D", Date::FromYmd(1992, 3, 5), "21:04:59"},
       "ABC BBS                         03/05/92 21:04:59              PKZ110.EXE  "},
      {{std::string(30, 'B'), "ABCDEFGH.ZIP", " ", Date(), ""},
       std::string(30, 'B') + "    /  /                         ABCDEFGH.ZIP"},
  };
  for (const auto& c : cases) {
    const std::string row = BrowseRow(c.transfer);
    EXPECT_EQ(row, c.row);
    // The name starts after 50 columns: 30 for the BBS, 2 blanks, 8 for the date, a blank, 8 for
    // the time and a blank. Twelve for an upload's name make 62; a download's name stands 13
    // further right, which makes 75.
    EXPECT_EQ(row.size(), c.transfer.UPDWN == "U" ? 62u : 75u);
  }
}

}  // namespace
}  // namespace tallimar
