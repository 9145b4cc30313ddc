/*
 * Checks the boxes of MSG and SBOX cell by cell: where the frame, shadow, text lines and answers
 * land, and what the call leaves behind. A MSG box is gone again when the call returns, so its
 * geometry is read from the copy the fixture takes at the first wait for a key. An SBOX box stays
 * up, so it is read from the live screen. Both table-driven tests hand their corners to ExpectBox,
 * and the expected positions are literal numbers rather than computed ones.
 */
#include "screen/message_box.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/headless/headless_platform.h"
#include "screen/scheme.h"
#include "shade_fixture.h"
#include "support/screen_expect.h"

namespace tallimar {
namespace {

using testing::TextAt;

// The light-shade background drawn in the monochrome MENUCOLOR.
using Fixture = testing::ShadeFixture;

// Checks the double frame (top, left)-(bottom, right) in `attr` and the 7/0 shadow beside and
// below it.
void ExpectBox(const Screen& s, int top, int left, int bottom, int right, uint8_t attr) {
  EXPECT_TRUE(TextAt(s, top, left, "╔", attr));
  EXPECT_TRUE(TextAt(s, top, right, "╗", attr));
  EXPECT_TRUE(TextAt(s, bottom, left, "╚", attr));
  EXPECT_TRUE(TextAt(s, bottom, right, "╝", attr));
  EXPECT_TRUE(TextAt(s, top, left - 1, "░"));  // nothing drawn left of the box
  EXPECT_NE(s.AttrAt(top, right + 1), 0x07);   // nor beside its top row
  // The side shadow starts one row below the top and is two columns wide; the bottom one starts
  // two columns in from the left. Box (12, 22)-(15, 57) gives columns 58 and 59 on rows 13 to 15,
  // then row 16 from column 24 to 59. A shadow only recolours, so the shade characters must still
  // be there.
  for (int r = top + 1; r <= bottom; ++r) {
    EXPECT_TRUE(TextAt(s, r, right + 1, "░░", 0x07)) << "row " << r;
  }
  for (int c = left + 2; c <= right + 2; ++c) EXPECT_EQ(s.AttrAt(bottom + 1, c), 0x07) << c;
  EXPECT_NE(s.AttrAt(bottom + 1, left + 1), 0x07);
}

// A line of n characters starts at (80 - n) / 2, rounded down, and the box starts 3 columns left
// of the longer line, with n taken as at least 12. Left and right add up to 79: 30 characters
// start at 25 in a box from 22 to 57, and 27 start at 26 in a box from 23 to 56.
struct MsgCase {
  const char* name;
  std::string msg1, msg2;
  bool yn;
  int rw, rsp;
  int top, left, bottom, right;
  int text1_col, text2_col;  // -1: the second line is not shown
  int answer_row;            // -1: a notice
  bool yes_first;
  std::vector<double> tones;
};
void PrintTo(const MsgCase& c, std::ostream* os) { *os << c.name; }

// The purge warning, 68 characters: the longest line the program shows in the box.
const std::string kWarning = " WARNING! This will Remove all Records Between 01/01/90 and 03/05/92";

class MsgGeometry : public ::testing::TestWithParam<MsgCase> {};

TEST_P(MsgGeometry, BoxTextAnswersTonesAndRestore) {
  const MsgCase& c = GetParam();
  Fixture f;
  f.session.colours = ColourScheme::Colour();
  const ColourScheme& k = f.session.colours;
  Screen& s = f.hp.screen();
  s.SetCursor(3, 4);
  const Screen::Image before = s.Save();
  // Queued before the call, because MSG returns only once its wait is over; Esc ends a question
  // and a notice alike.
  f.hp.Type("{Esc}");
  MSG(f.session, c.msg1, c.msg2, c.yn, c.rw, c.rsp);

  ASSERT_TRUE(f.at_wait.has_value());
  const Screen& shown = *f.at_wait;
  const std::string& colour = c.yn ? k.MSGCOLOR : k.ERRCOLOR;
  EXPECT_EQ(shown.colour(), colour);
  const uint8_t standard = ColourAttribute(colour, ColourEntry::kStandard);
  const uint8_t enhanced = ColourAttribute(colour, ColourEntry::kEnhanced);
  ExpectBox(shown, c.top, c.left, c.bottom, c.right, standard);
  EXPECT_TRUE(TextAt(shown, c.top + 1, c.text1_col, c.msg1, standard));
  EXPECT_TRUE(TextAt(shown, c.top + 1, c.text1_col - 1, " ", standard));
  if (c.text2_col >= 0) {
    EXPECT_TRUE(TextAt(shown, c.top + 2, c.text2_col, c.msg2, standard));
  } else if (c.yn) {
    // A blank second line takes no row of its own: the answers move up into it, so these columns
    // cannot be all spaces.
    EXPECT_NE(shown.TextAt(c.top + 2, 35, 10), std::string(10, ' '));  // answers, no text row
  }
  if (c.answer_row >= 0) {
    EXPECT_TRUE(TextAt(shown, c.answer_row, 35, " YES ", c.yes_first ? enhanced : standard));
    EXPECT_TRUE(TextAt(shown, c.answer_row, 40, " NO  ", c.yes_first ? standard : enhanced));
    EXPECT_EQ(c.answer_row + 1, c.bottom);
  }
  EXPECT_EQ(f.hp.tones().Frequencies(), c.tones);

  // The live screen must be as it was, shadow cells included. The cursor was put at (3, 4)
  // beforehand so that one left at the box or sent home would show.
  EXPECT_EQ(s.memory(), before);
  EXPECT_EQ(s.colour(), "W/N");
  EXPECT_EQ(s.cursor_row(), 3);
  EXPECT_EQ(s.cursor_col(), 4);
}

const std::vector<double> kQuestionTones = {800, 700};
const std::vector<double> kNoticeTones = {1000, 750, 900};

// The top row is held within 1 to 19: 22 gives 19, while 0 and -3 give 1. The height follows the
// rows in use: PurgeWarning has its top at 16, text on 17 and 18, answers on 19 and its bottom at
// 20. Such a box at row 19 would end on 23, with its shadow on 24, the last row.
INSTANTIATE_TEST_SUITE_P(
    Table, MsgGeometry,
    ::testing::Values(MsgCase{"ColourQuestion", "Are you using a color monitor?", "", true, 12, 1,
                              12, 22, 15, 57, 25, -1, 14, true, kQuestionTones},
                      MsgCase{"InvalidCharacterNotice", " ERROR! Invalid Character. ", "", false,
                              12, 1, 12, 23, 14, 56, 26, -1, -1, false, kNoticeTones},
                      MsgCase{"ShortLineGivesTheMinimumWidth", "Hello", "", false, 5, 1, 5, 31, 7,
                              48, 37, -1, -1, false, kNoticeTones},
                      MsgCase{"RowAbove19", "Hello", "", false, 22, 1, 19, 31, 21, 48, 37, -1, -1,
                              false, kNoticeTones},
                      MsgCase{"RowZero", "Hello", "", true, 0, 1, 1, 31, 4, 48, 37, -1, 3, true,
                              kQuestionTones},
                      MsgCase{"NegativeRow", "Hello", "", true, -3, 0, 1, 31, 4, 48, 37, -1, 3,
                              false, kQuestionTones},
                      MsgCase{"BlankSecondLineWidensOnly", "abc", std::string(20, ' '), true, 5, 2,
                              5, 27, 8, 52, 38, -1, 7, false, kQuestionTones},
                      MsgCase{"PurgeWarning", kWarning, " Continue ? ", true, 16, 2, 16, 3, 20, 76,
                              6, 34, 19, false, kQuestionTones},
                      MsgCase{"TwoLineNotice", "Line one", "Second line!", false, 10, 1, 10, 31, 13,
                              48, 36, 34, -1, false, kNoticeTones},
                      MsgCase{"OddLongerSecondLine", "ab", "abcdefghijklm", false, 10, 1, 10, 30,
                              13, 49, 39, 33, -1, false, kNoticeTones}),
    [](const ::testing::TestParamInfo<MsgCase>& info) { return std::string(info.param.name); });

TEST(Msg, QuestionAnswers) {
  struct Case {
    const char* keys;
    int rsp;
    bool result;
  };
  // Enter takes the highlighted answer, which is YES for rsp 1 and NO for 2 or 7. Left and Right
  // each switch it, so two Rights come back to YES. Y and N answer at once in either case of
  // letter, whatever is highlighted, and Esc means no even on YES. Other keys are swallowed: x, 7
  // and F2 leave YES for Enter.
  for (const Case& c : {Case{"{Enter}", 1, true}, Case{"{Enter}", 2, false},
                        Case{"{Enter}", 7, false}, Case{"{Right}{Enter}", 1, false},
                        Case{"{Left}{Enter}", 1, false}, Case{"{Right}{Right}{Enter}", 1, true},
                        Case{"{Esc}", 1, false}, Case{"Y", 2, true}, Case{"y", 2, true},
                        Case{"n", 1, false}, Case{"N", 1, false}, Case{"x7{F2}{Enter}", 1, true}}) {
    Fixture f;
    f.hp.Type(c.keys);
    EXPECT_EQ(MSG(f.session, "Question?", "", true, 12, c.rsp), c.result) << c.keys;
    EXPECT_EQ(f.hp.keys().remaining(), 0u) << c.keys;
  }
}

TEST(Msg, NoticeWaitsThreeSecondsOrEndsAtOnceOnATypedKey) {
  for (bool typed : {false, true}) {
    Fixture f;
    if (typed) f.hp.keyboard().Stuff('q');
    const double start = f.hp.clock().Seconds();
    EXPECT_TRUE(MSG(f.session, " ERROR! Invalid Character. ", "", false, 12, 1));
    const double waited = f.hp.clock().Seconds() - start;
    SCOPED_TRACE(typed);
    EXPECT_FALSE(f.hp.keyboard().HasTypeahead());  // the key was taken
    if (typed) {
      EXPECT_LT(waited, 1.0);
    } else {
      EXPECT_GE(waited, 3.0);
      EXPECT_LT(waited, 4.0);
    }
  }
}

TEST(Msg, KeepsAShadowPaintedBeforeTheCall) {
  Fixture f;
  Screen& s = f.hp.screen();
  // This cell is just outside what the box (12, 22)-(15, 57) and its shadow, up to column 59,
  // cover. It already has the shadow's attribute, so a restore that recoloured such cells to the
  // background would change it.
  s.SetCellAttr(12, 60, 0x07);
  const Screen::Image before = s.Save();
  f.hp.Type("{Enter}");
  MSG(f.session, "Are you using a color monitor?", "", true, 12, 1);
  EXPECT_EQ(s.memory(), before);
}

// The inside of the box is as wide as the longer line, with no margin: 17 characters give columns
// 30 to 48. The first line starts at (80 - n) / 2 but the second at (79 - n) / 2, so 14 characters
// start at 33 as m1 and at 32 as m2.
struct SboxCase {
  const char* name;
  int row;
  bool sel;  // SELCOLOR, else MSGCOLOR
  std::string m1, m2;
  int top, left, bottom, right;
  int m1_col, m2_col;
};
void PrintTo(const SboxCase& c, std::ostream* os) { *os << c.name; }

class SboxGeometry : public ::testing::TestWithParam<SboxCase> {};

TEST_P(SboxGeometry, BoxLinesShadowAndColour) {
  const SboxCase& c = GetParam();
  Fixture f;
  f.session.colours = ColourScheme::Colour();
  Screen& s = f.hp.screen();
  const std::string& clr = c.sel ? f.session.colours.SELCOLOR : f.session.colours.MSGCOLOR;
  const uint8_t attr = ColourAttribute(clr, ColourEntry::kStandard);
  EXPECT_TRUE(SBOX(f.session, c.row, clr, c.m1, c.m2));
  EXPECT_EQ(s.colour(), "W/N");
  ExpectBox(s, c.top, c.left, c.bottom, c.right, attr);
  EXPECT_TRUE(TextAt(s, c.row + 1, c.m1_col, c.m1, attr));
  if (!c.m2.empty()) {
    EXPECT_TRUE(TextAt(s, c.row + 2, c.m2_col, c.m2, attr));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SboxGeometry,
    ::testing::Values(SboxCase{"ProcessingFile", 12, true, " PROCESSING FILE ", " PLEASE STAND BY ",
                               12, 30, 15, 48, 31, 31},
                      SboxCase{"ReindexingDatabase", 12, true, " REINDEXING DATABASE ", "", 12, 28,
                               14, 50, 29, -1},
                      SboxCase{"PurgingFile", 16, false, " Purging File ", " Please Stand by ", 16,
                               30, 19, 48, 33, 31},
                      SboxCase{"TitleAndCreditLine", 1, true, Session::kTitleLine,
                               Session::kCreditLine, 1, 28, 4, 50, 30, 29},
                      SboxCase{"PurgeStep", 1, true, Session::kTitleLine, "  Purge Step  ", 1, 29,
                               4, 50, 30, 32}),
    [](const ::testing::TestParamInfo<SboxCase>& info) { return std::string(info.param.name); });

TEST(Sbox, LongerEvenSecondLineStartsOnTheLeftBorder) {
  Fixture f;
  Screen& s = f.hp.screen();
  // The four columns inside are 38 to 41, but (79 - 4) / 2 puts the second line at 37, over the
  // frame.
  SBOX(f.session, 5, "W/N", "ab", "abcd");  // box (5, 37)-(8, 42)
  EXPECT_TRUE(TextAt(s, 6, 37, "║ ab ║"));
  EXPECT_TRUE(TextAt(s, 7, 37, "abcd ║"));
}

TEST(Sbox, NothingOutsideTheScreen) {
  Fixture f;
  Screen& s = f.hp.screen();
  // The first line falls on row 24 and would start left of column 0, so its 80 visible characters
  // fill the row; the second line and the bottom of the frame lie below the screen.
  SBOX(f.session, 23, "W/N", std::string(90, 'w'), "x");
  EXPECT_TRUE(TextAt(s, 24, 0, std::string(80, 'w')));
}

}  // namespace
}  // namespace tallimar
