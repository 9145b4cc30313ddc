/*
 * Runs the menu bars, the two kinds of box, the month arithmetic and the movement-key wait, the
 * screen calls against a headless platform. Keys are queued before a call, because the call itself
 * waits for them; the picture kept in at_wait from the first wait is then checked cell by cell,
 * while the live screen shows what remains after the return. The bars and the AMSG box must put
 * the screen back as it was, whereas a DISPHD box stays up and is read from the live screen. A new
 * fixture is made for each table row or key string, so that no keys, tones or drawing carry over.
 */
#include "screen/spare_kit.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/headless/headless_platform.h"
#include "base/keys.h"
#include "screen/scheme.h"
#include "shade_fixture.h"
#include "support/screen_expect.h"

namespace tallimar {
namespace {

using testing::TextAt;

// The light-shade background drawn in the colour scheme's MENUCOLOR.
struct Fixture : testing::ShadeFixture {
  Fixture() : ShadeFixture(ColourScheme::Colour()) {}
};

using Bar = int (*)(Session&, int);

// One call of a bar: x is the entry it is asked to start on, result the number it returns after
// the keys. The highlighted column belongs to the start, not to the result: EmenuExit ends on
// entry 6 but is first seen with column 10 highlighted.
struct BarCase {
  const char* name;
  Bar bar;
  int x;
  const char* keys;
  int result;
  int highlighted_col;  // the entry in the enhanced colour at the first wait
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BarCase; a failure then shows the case's name instead of a dump of its bytes.
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class CommandBars : public ::testing::TestWithParam<BarCase> {};

TEST_P(CommandBars, ResultsClampedAndTheScreenRestored) {
  const BarCase& c = GetParam();
  Fixture f;
  Screen& s = f.hp.screen();
  // Taken before the bar is drawn, as the reference for the comparison of the whole screen memory
  // after the call.
  const Screen::Image before = s.Save();
  f.hp.Type(c.keys);
  EXPECT_EQ(c.bar(f.session, c.x), c.result);
  EXPECT_EQ(s.memory(), before);
  EXPECT_EQ(s.colour(), "W/N");
  // The message row and its centring are settings that outlive the call, so the bar must leave
  // them at row 24, centred.
  EXPECT_EQ(f.hp.platform().message_row().row, 24);
  EXPECT_TRUE(f.hp.platform().message_row().centre);
  // Without a recorded wait there is no picture to look at, so the test stops here rather than
  // dereference an empty at_wait.
  ASSERT_TRUE(f.at_wait);
  EXPECT_EQ(f.at_wait->AttrAt(23, c.highlighted_col),
            ColourAttribute(f.session.colours.SELCOLOR, ColourEntry::kEnhanced));
}

// EMENU's six entries start at columns 10, 20 and so on to 60, so a start of 9 is capped at entry
// 6 in column 60, and 0 becomes entry 1 in column 10. Esc gives the last entry in EMENU (6) and
// AMENU (4), but SMENU has five entries and returns 6 for Esc, which keeps it apart from its own
// Exit, 5. AmenuWraps goes from 1 to 4 to 3. The names become parts of test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandBars,
    ::testing::Values(BarCase{"EmenuStartsOnX", EMENU, 3, "{Enter}", 3, 30},
                      BarCase{"EmenuEscGivesExit", EMENU, 3, "{Esc}", 6, 30},
                      BarCase{"EmenuExit", EMENU, 1, "{End}{Enter}", 6, 10},
                      BarCase{"EmenuZeroStartsOnFirst", EMENU, 0, "{Enter}", 1, 10},
                      BarCase{"EmenuXCappedAtLast", EMENU, 9, "{Enter}", 6, 60},
                      BarCase{"EmenuLetter", EMENU, 1, "d", 4, 10},
                      BarCase{"AmenuEscGivesQuit", AMENU, 2, "{Esc}", 4, 22},
                      BarCase{"AmenuQuit", AMENU, 1, "q", 4, 15},
                      BarCase{"AmenuExitAndSave", AMENU, 1, "E", 3, 15},
                      BarCase{"AmenuWraps", AMENU, 1, "{Left}{Left}{Enter}", 3, 15},
                      BarCase{"SmenuEscGivesSix", SMENU, 1, "{Esc}", 6, 15},
                      BarCase{"SmenuExitGivesFive", SMENU, 1, "{End}{Enter}", 5, 15},
                      BarCase{"SmenuSelect", SMENU, 5, "s", 4, 55}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

TEST(CommandBars, FrameEntriesAndMessagesOverTheBottomLine) {
  Fixture f;
  // The picture is from the first wait, before Right is taken, so entry 1 is still the highlighted
  // one and Back at column 20 has the standard colour.
  f.hp.Type("{Right}{Esc}");
  EMENU(f.session, 1);
  const Screen& s = *f.at_wait;
  const uint8_t sel = ColourAttribute(f.session.colours.SELCOLOR, ColourEntry::kStandard);
  EXPECT_TRUE(TextAt(s, 22, 0, "┌───", sel));
  EXPECT_TRUE(TextAt(s, 22, 79, "┐", sel));
  // The frame and nine blanks fill columns 0 to 9 and stop just short of the highlighted entry at
  // column 10, whose attribute differs.
  EXPECT_TRUE(TextAt(s, 23, 0, "│         ", sel));
  EXPECT_TRUE(TextAt(s, 23, 20, " Back ", sel));
  EXPECT_TRUE(TextAt(s, 23, 60, " Exit ", sel));
  EXPECT_TRUE(TextAt(s, 23, 79, "│", sel));
  // " Go to the Next Record " (23) centred at 28, over the frame's bottom line.
  EXPECT_TRUE(TextAt(s, 24, 0, "└───", sel));
  // The 23-character message starts at (80 - 23) / 2 = 28, rounded down; starting the comparison
  // at 26 also proves that the frame line goes on right up to the message on both sides.
  EXPECT_TRUE(TextAt(s, 24, 26, "── Go to the Next Record ──", sel));
  EXPECT_TRUE(TextAt(s, 24, 79, "┘", sel));
}

// The ampersand is plain text in a label, neither dropped nor taken as a mark for a hot key.
TEST(CommandBars, AmpersandShownUnchanged) {
  Fixture f;
  f.hp.Type("{End}{Esc}");
  AMENU(f.session, 1);
  EXPECT_TRUE(TextAt(*f.at_wait, 23, 32, " Exit & Save  Quit & Don't Save "));
}

// One AMSG call and the box it must draw: xln is the top row and df the answer highlighted at the
// start. Only non-empty messages have a column in line_cols.
struct AmsgCase {
  const char* name;
  std::string m1, m2, m3;
  int xln, df;
  const char* keys;
  int result;
  int left, right, bottom, answer_row;
  std::vector<int> line_cols;  // M1, M2, M3 as shown
};
void PrintTo(const AmsgCase& c, std::ostream* os) { *os << c.name; }

class Amsg : public ::testing::TestWithParam<AmsgCase> {};

TEST_P(Amsg, BoxShadowAnswersAndRestore) {
  const AmsgCase& c = GetParam();
  Fixture f;
  Screen& s = f.hp.screen();
  const Screen::Image before = s.Save();
  f.hp.Type(c.keys);
  EXPECT_EQ(AMSG(f.session, c.m1, c.m2, c.m3, c.xln, c.df), c.result);
  EXPECT_EQ(s.memory(), before);
  EXPECT_EQ(s.colour(), "W/N");
  // The fixture is new, so the list holds just the tones of this one call, in the order they
  // sounded.
  EXPECT_EQ(f.hp.tones().Frequencies(), (std::vector<double>{800, 700}));

  const Screen& w = *f.at_wait;
  const uint8_t err = ColourAttribute(f.session.colours.ERRCOLOR, ColourEntry::kStandard);
  EXPECT_TRUE(TextAt(w, c.xln, c.left, "┌", err));
  EXPECT_TRUE(TextAt(w, c.bottom, c.right, "┘", err));
  EXPECT_TRUE(TextAt(w, c.xln, c.left - 1, "░"));
  EXPECT_TRUE(TextAt(w, c.xln, c.right + 1, "░"));
  // The shadow is one column to the right and one row below, blank cells in attribute 0x07. For a
  // box from 5,28 to 8,51 it covers column 52 on rows 6 to 8 and row 9 from column 29 to 52; the
  // cell beside the top right corner keeps the background.
  for (int r = c.xln + 1; r <= c.bottom; ++r) EXPECT_TRUE(TextAt(w, r, c.right + 1, " ", 0x07));
  EXPECT_TRUE(TextAt(w, c.bottom + 1, c.left + 1, std::string(c.right - c.left + 1, ' '), 0x07));
  EXPECT_TRUE(TextAt(w, c.bottom + 2, c.left + 1, "░"));
  const std::string* lines[] = {&c.m1, &c.m2, &c.m3};
  for (size_t i = 0; i < c.line_cols.size(); ++i) {
    EXPECT_TRUE(TextAt(w, c.xln + 1 + static_cast<int>(i), c.line_cols[i], *lines[i], err));
  }
  EXPECT_TRUE(TextAt(w, c.answer_row, 30, " Add  Re-enter  Exit "));
  // Checks the table itself: the answers stand on the last row inside the frame.
  EXPECT_EQ(c.answer_row + 1, c.bottom);
}

// The length matters: a message starts at (78 - length) / 2, rounded down, so these ten characters
// give the 34 in the cases below.
const std::string kTen = "Ten chars!";

// Height follows the messages given: one from row 5 puts the answers on 7 and the bottom on 8,
// three from row 10 put them on 14 and 15. Short messages share the box from column 28 to 51,
// while 30 characters widen it to 23 to 57. Esc returns 3, the same as Exit, wherever the
// highlight is, and a df of 0 starts on Add.
INSTANTIATE_TEST_SUITE_P(
    Table, Amsg,
    ::testing::Values(
        AmsgCase{"MinimumWidth", kTen, "", "", 5, 1, "{Enter}", 1, 28, 51, 8, 7, {34}},
        AmsgCase{"ReEnter", kTen, "", "", 5, 2, "{Enter}", 2, 28, 51, 8, 7, {34}},
        AmsgCase{"Exit", kTen, "", "", 5, 3, "{Enter}", 3, 28, 51, 8, 7, {34}},
        AmsgCase{"EscGivesThree", kTen, "", "", 5, 1, "{Esc}", 3, 28, 51, 8, 7, {34}},
        AmsgCase{"ZeroStartsOnAdd", kTen, "", "", 5, 0, "{Enter}", 1, 28, 51, 8, 7, {34}},
        AmsgCase{"LetterR", kTen, "", "", 5, 1, "r", 2, 28, 51, 8, 7, {34}},
        AmsgCase{"ThreeLines",
                 kTen,
                 std::string(30, 'w'),
                 "abc",
                 10,
                 1,
                 "e",
                 3,
                 23,
                 57,
                 15,
                 14,
                 {34, 24, 37}},
        AmsgCase{"SecondLineOnly",
                 "Odd line",
                 "x",
                 "",
                 3,
                 1,
                 "{Right}{Enter}",
                 2,
                 28,
                 51,
                 7,
                 6,
                 {35, 38}}),
    [](const ::testing::TestParamInfo<AmsgCase>& info) { return std::string(info.param.name); });

// One DISPHD call and its box: xln is the top row asked for, top the row it really gets, and bx
// chooses the frame.
struct DisphdCase {
  const char* name;
  std::string m1, m2, m3;
  int xln, bx;
  int top, bottom, left, right;
  const char* corner;  // top-left cell: "┌", "╔" or " "
  bool shadow;
  std::vector<int> rows;  // the rows of the lines shown
  std::vector<int> cols;  // and their columns
};
void PrintTo(const DisphdCase& c, std::ostream* os) { *os << c.name; }

class Disphd : public ::testing::TestWithParam<DisphdCase> {};

TEST_P(Disphd, BoxLinesAndColours) {
  const DisphdCase& c = GetParam();
  Fixture f;
  Screen& s = f.hp.screen();
  EXPECT_TRUE(DISPHD(f.session, c.m1, c.m2, c.m3, c.xln, c.bx));
  EXPECT_EQ(s.colour(), "W/N");
  const ColourScheme& k = f.session.colours;
  const uint8_t sel = ColourAttribute(k.SELCOLOR, ColourEntry::kStandard);
  EXPECT_TRUE(TextAt(s, c.top, c.left, c.corner, sel));
  EXPECT_TRUE(TextAt(s, c.top, c.left - 1, "░"));
  EXPECT_TRUE(TextAt(s, c.bottom, c.right, c.bx > 0 ? (c.bx == 1 ? "┘" : "╝") : " ", sel));
  // Here the shadow changes only the attribute and leaves the shade character. Without a frame
  // there is no shadow, so the cell must match 0,0, which lies outside the box in all the cases.
  EXPECT_TRUE(TextAt(s, c.bottom, c.right + 1, "░", c.shadow ? 0x07 : s.AttrAt(0, 0)));
  // A box may touch the top or bottom of the screen, where there is no row beyond it to look at.
  if (c.top > 0) {
    EXPECT_TRUE(TextAt(s, c.top - 1, c.left, "░"));
  }
  if (c.bottom < 24) {
    EXPECT_TRUE(TextAt(s, c.bottom + 1, c.left, "░"));
  }
  const std::string* lines[] = {&c.m1, &c.m2, &c.m3};
  for (size_t i = 0; i < c.rows.size(); ++i) {
    // The third message has a colour of its own, EDITCOLOR; the first two share the box's
    // SELCOLOR.
    const std::string& clr = i == 2 ? k.EDITCOLOR : k.SELCOLOR;
    EXPECT_TRUE(TextAt(s, c.rows[i], c.cols[i], *lines[i], clr, ColourEntry::kStandard)) << i;
  }
}

// A box that would pass row 24 is moved up: three framed lines need five rows, so 22 becomes 20. A
// bx of 1 gives a single frame, other positive values a double one, zero or less none. Lines are
// centred at (80 - length) / 2, rounded down, so 31 characters start at column 24 in a box from 22
// to 56.
INSTANTIATE_TEST_SUITE_P(
    Table, Disphd,
    ::testing::Values(
        DisphdCase{"MovedUpToEndOnRow24",
                   "First",
                   "Second",
                   "Third",
                   22,
                   1,
                   20,
                   24,
                   31,
                   48,
                   "┌",
                   true,
                   {21, 22, 23},
                   {37, 37, 37}},
        DisphdCase{"DoubleFrame", "Headline", "", "", 5, 2, 5, 7, 31, 48, "╔", true, {6}, {36}},
        DisphdCase{"AnyOtherBxIsDouble",
                   "Headline",
                   "",
                   "Sub",
                   5,
                   7,
                   5,
                   8,
                   31,
                   48,
                   "╔",
                   true,
                   {6, 7},
                   {36, 38}},
        DisphdCase{
            "NoFrame", "Headline", "Two", "", 5, 0, 5, 6, 32, 48, " ", false, {5, 6}, {36, 38}},
        DisphdCase{
            "NegativeBxNoFrame", "Headline", "", "", 5, -1, 5, 5, 32, 48, " ", false, {5}, {36}},
        DisphdCase{"WidthFromTheLongestLine",
                   std::string(31, 'h'),
                   "",
                   "",
                   3,
                   1,
                   3,
                   5,
                   22,
                   56,
                   "┌",
                   true,
                   {4},
                   {24}},
        DisphdCase{"NoFrameEndsOnRow24",
                   "a",
                   "b",
                   "c",
                   24,
                   0,
                   22,
                   24,
                   32,
                   48,
                   " ",
                   false,
                   {22, 23, 24},
                   {39, 39, 39}}),
    [](const ::testing::TestParamInfo<DisphdCase>& info) { return std::string(info.param.name); });

struct NxdateCase {
  Date from;
  int day, months;
  Date want;
};

// The day argument replaces the day of the starting date and is cut to the length of the month
// reached. February counts as 28 days even in a leap year: 31 January 1992 plus one month is 28
// February. Months carry over years both ways, so December 1992 plus 25 is January 1995 and
// January 1992 minus 13 is December 1990. Day 0, or a result in the year 3000, gives an empty
// date.
TEST(Nxdate, MonthSteps) {
  auto d = [](int y, int m, int day) { return Date::FromYmd(y, m, day); };
  for (const NxdateCase& c : {
           NxdateCase{d(1992, 1, 31), 31, 1, d(1992, 2, 28)},
           NxdateCase{d(1991, 11, 15), 15, 3, d(1992, 2, 15)},
           NxdateCase{d(1992, 1, 10), 10, -1, d(1991, 12, 10)},
           NxdateCase{d(1992, 2, 29), 29, 12, d(1993, 2, 28)},
           NxdateCase{d(1992, 2, 10), 29, 0, d(1992, 2, 28)},
           NxdateCase{d(1992, 3, 31), 31, 1, d(1992, 4, 30)},
           NxdateCase{d(1992, 5, 31), 31, 4, d(1992, 9, 30)},
           NxdateCase{d(1992, 5, 1), 31, 2, d(1992, 7, 31)},
           NxdateCase{d(1992, 5, 1), 15, 0, d(1992, 5, 15)},
           NxdateCase{d(1992, 12, 1), 1, 1, d(1993, 1, 1)},
           NxdateCase{d(1992, 12, 1), 1, 25, d(1995, 1, 1)},
           NxdateCase{d(1992, 1, 1), 1, -12, d(1991, 1, 1)},
           NxdateCase{d(1992, 1, 1), 1, -13, d(1990, 12, 1)},
           NxdateCase{d(1992, 1, 1), 1, -24, d(1990, 1, 1)},
           NxdateCase{d(1992, 6, 5), 0, 1, Date()},
           NxdateCase{d(2999, 12, 1), 1, 1, Date()},
       }) {
    EXPECT_EQ(NXDATE(c.from, c.day, c.months).Dtos(), c.want.Dtos())
        << c.from.Dtos() << " " << c.day << " " << c.months;
  }
}

TEST(Getmve, StopsOnMovementAndFunctionKeysOnly) {
  struct Case {
    const char* keys;
    int code;
  };
  // Each string ends with the key that should stop the wait. F2 and F10 give -1 and -9, one less
  // the key's number negated, but F1 gives 28. The first case shows that paging keys, Enter,
  // letters, Ins and a shifted function key are passed over.
  for (const Case& c :
       {Case{"{PgUp}{PgDn}{Enter}ab{Ins}{Shift-F1}{F10}", -9}, Case{"{F2}", -1}, Case{"{F1}", 28},
        Case{"x{Up}", 5}, Case{"{Down}", 24}, Case{"{Left}", 19}, Case{"{Right}", 4},
        Case{"{Esc}", 27}, Case{"{Home}", 1}, Case{"{End}", 6}}) {
    Fixture f;
    f.hp.Type(c.keys);
    EXPECT_EQ(GETMVE(f.session), c.code) << c.keys;
    // An empty queue shows that the keys passed over were consumed along with the one returned, so
    // nothing is left for the next read.
    EXPECT_EQ(f.hp.keys().remaining(), 0u) << c.keys;
  }
}

}  // namespace
}  // namespace tallimar
