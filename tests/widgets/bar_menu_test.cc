/*
 * Drives BarMenu with typed keys on a headless screen and checks the number chosen, the last key,
 * the colours and the message row. Prompts are defined first; Run then takes the entry to start on
 * and reads keys until one ends the menu. When Run returns the list is empty, so a further Run
 * needs its prompts defined again. To look at the screen while the menu waits, a test types too
 * few keys and expects ProgramQuit.
 */
#include "widgets/bar_menu.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/headless/headless_platform.h"
#include "base/keys.h"
#include "support/screen_expect.h"

namespace tallimar {
namespace {

using testing::TextAt;

// Five entries on rows 5 to 9: two start with U, one with a digit, one is all blanks.
struct Fixture {
  HeadlessPlatform hp;
  // Built from hp, so hp must stay declared above it: members are constructed in order of
  // declaration and destroyed in reverse.
  BarMenu menu{hp.platform()};

  // Entry n, as Run counts them, is on row n + 4. The prompts with a leading blank are there to
  // show that a typed letter is matched with the first character that is not blank.
  void Define() {
    menu.Prompt(5, 10, " Update ", "Import the log");
    menu.Prompt(6, 10, " List ", "List the transfers on the screen, the printer or a file");
    menu.Prompt(7, 10, "purge");
    menu.Prompt(8, 10, " 4 - Setup ", "Setup");
    menu.Prompt(9, 10, "   ");
    menu.Prompt(10, 10, " undo ");
  }
  // The entry drawn in the enhanced colour, or -1 when none or more than one is.
  int Highlighted() {
    // One cell per entry is enough, as each starts in column 10. The row becomes an index from 0:
    // row 7 gives 2.
    int found = -1;
    for (int row = 5; row <= 10; ++row) {
      if (hp.screen().AttrAt(row, 10) == hp.screen().enhanced()) {
        if (found >= 0) return -1;
        found = row - 5;
      }
    }
    return found;
  }
};

struct KeyCase {
  // Becomes part of the test's name, so it must be unique in the table and hold no blanks or
  // punctuation.
  const char* name;
  int current;
  bool wrap;
  const char* keys;
  // Counted from 1, with 0 for Esc, so it is one more than highlighted when an entry is chosen.
  int result;
  int last_key;
  int highlighted;  // entry index left in the enhanced colour
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Without it a failure would print the raw bytes of the case.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class BarMenuKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BarMenuKeys, ResultLastKeyAndHighlight) {
  const KeyCase& c = GetParam();
  Fixture f;
  f.hp.platform().settings().wrap = c.wrap;
  f.Define();
  f.hp.Type(c.keys);
  EXPECT_EQ(f.menu.Run(c.current), c.result);
  EXPECT_EQ(f.hp.keyboard().last_key(), c.last_key);
  EXPECT_EQ(f.Highlighted(), c.highlighted);
  EXPECT_EQ(f.menu.size(), 0);
}

// A start of 99 is capped to 6, and 0 or less starts on 1. Four forward keys from entry 1 reach 5,
// the blank one, which Enter can choose but a typed blank cannot. Typing u gives Update, not the
// later undo. After Esc the highlight stays where it was: Down from 3 leaves index 3 while the
// result is 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BarMenuKeys,
    ::testing::Values(
        KeyCase{"EnterOnFirst", 0, true, "{Enter}", 1, 13, 0},
        KeyCase{"StartsOnCurrent", 3, true, "{Enter}", 3, 13, 2},
        KeyCase{"CurrentCappedAtLast", 99, true, "{Enter}", 6, 13, 5},
        KeyCase{"NegativeCurrentStartsOnFirst", -2, true, "{Enter}", 1, 13, 0},
        KeyCase{"DownDown", 0, true, "{Down}{Down}{Enter}", 3, 13, 2},
        KeyCase{"RightCtrlXCtrlDCtrlJ", 0, true, "{Right}{Ctrl-X}{Ctrl-D}{Ctrl-J}{Enter}", 5, 13,
                4},
        KeyCase{"UpLeftCtrlECtrlS", 6, true, "{Up}{Left}{Ctrl-E}{Ctrl-S}{Enter}", 2, 13, 1},
        KeyCase{"UpWrapsToLast", 1, true, "{Up}{Enter}", 6, 13, 5},
        KeyCase{"UpStopsWithoutWrap", 1, false, "{Up}{Enter}", 1, 13, 0},
        KeyCase{"DownWrapsToFirst", 6, true, "{Down}{Enter}", 1, 13, 0},
        KeyCase{"DownStopsWithoutWrap", 6, false, "{Down}{Down}{Enter}", 6, 13, 5},
        KeyCase{"EndThenHome", 2, true, "{End}{Home}{Enter}", 1, 13, 0},
        KeyCase{"End", 2, true, "{End}{Enter}", 6, 13, 5},
        KeyCase{"PgDnChooses", 2, true, "{PgDn}", 2, 3, 1},
        KeyCase{"PgUpChooses", 2, true, "{PgUp}", 2, 18, 1},
        KeyCase{"CtrlWChooses", 2, true, "{Ctrl-W}", 2, 23, 1},
        KeyCase{"CtrlCChooses", 4, true, "{Ctrl-C}", 4, 3, 3},
        KeyCase{"LetterChoosesFirstMatch", 0, true, "u", 1, 'u', 0},
        KeyCase{"CaseIgnoredForLetters", 0, true, "P", 3, 'P', 2},
        KeyCase{"LetterFromTheHighlight", 4, true, "l", 2, 'l', 1},
        KeyCase{"DigitChooses", 0, true, "4", 4, '4', 3},
        KeyCase{"KeysStartingNoEntryIgnored", 0, true, "x {F2}{Tab}{Ins}9{Down}{Enter}", 2, 13, 1},
        KeyCase{"EscGivesZero", 3, true, "{Down}{Esc}", 0, 27, 3}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(BarMenu, DrawsEntriesInStandardAndTheHighlightInEnhanced) {
  Fixture f;
  // The first pair is standard, the second enhanced. In the attribute byte the background is the
  // high hex digit: yellow on blue is 0x1E, bright white on red 0x4F.
  f.hp.screen().SetColour("GR+/B,W+/R");
  f.Define();
  f.hp.Type("{Down}");
  EXPECT_THROW(f.menu.Run(0), ProgramQuit);  // keys run out while the menu waits
  EXPECT_TRUE(TextAt(f.hp.screen(), 5, 10, " Update ", 0x1E));
  EXPECT_TRUE(TextAt(f.hp.screen(), 6, 10, " List ", 0x4F));
  EXPECT_TRUE(TextAt(f.hp.screen(), 7, 10, "purge", 0x1E));
}

TEST(BarMenu, NoEntriesGivesZeroWithoutReadingAKey) {
  Fixture f;
  f.hp.Type("x");
  EXPECT_EQ(f.menu.Run(1), 0);
  EXPECT_EQ(f.hp.keys().remaining(), 1u);
}

TEST(BarMenu, AtMostThirtyTwoEntries) {
  Fixture f;
  // The last eight prompts are dropped without an error, so End lands on 32.
  for (int i = 0; i < 40; ++i) f.menu.Prompt(0, i, "e");
  EXPECT_EQ(f.menu.size(), 32);
  f.hp.Type("{End}{Enter}");
  EXPECT_EQ(f.menu.Run(0), 32);
}

TEST(BarMenu, MessagesCentredOnTheMessageRowAndLongerOnesBlankedFirst) {
  Fixture f;
  f.hp.platform().message_row() = {24, true};
  Screen& s = f.hp.screen();
  // The dots show which cells a message touches; a cell neither written nor blanked stays a dot.
  s.Write(24, 0, std::string(80, '.'));
  f.Define();
  // On the first entry: "Import the log" (14) at (79 - 14) / 2 = 32.
  f.hp.Type("{Esc}");
  f.menu.Run(1);
  // Reading starts two cells early: the dots on both sides show that the row is not cleared as a
  // whole.
  EXPECT_TRUE(TextAt(s, 24, 30, "..Import the log.."));

  // The 55-character message at 12 replaces it; the entry without a message leaves the row as
  // it is; "Setup" then blanks the longer one before it is written at 37.
  const std::string lst = "List the transfers on the screen, the printer or a file";
  f.Define();
  f.hp.Type("{Down}");
  EXPECT_THROW(f.menu.Run(1), ProgramQuit);
  EXPECT_TRUE(TextAt(s, 24, 10, ".." + lst + ".."));
  f.Define();
  f.hp.Type("{Esc}");
  f.menu.Run(3);
  EXPECT_TRUE(TextAt(s, 24, 10, ".." + lst + ".."));
  f.Define();
  f.hp.Type("{Esc}");
  f.menu.Run(4);
  // "Setup" starts 25 cells to the right of the old message, and 25 + 5 + 25 = 55 cells are
  // exactly the ones the old message covered.
  EXPECT_TRUE(
      TextAt(s, 24, 10, ".." + std::string(25, ' ') + "Setup" + std::string(25, ' ') + ".."));
}

TEST(BarMenu, ALongerMessageOnAnotherRowIsNotBlanked) {
  Fixture f;
  Screen& s = f.hp.screen();
  f.hp.platform().message_row() = {24, true};
  f.menu.Prompt(1, 1, "a", std::string(60, 'm'));
  f.hp.Type("{Enter}");
  f.menu.Run(0);
  // The row moves between two runs. The 60 characters on row 24 must stay, and row 23 must keep
  // its dots around "short", which starts at (79 - 5) / 2 = 37.
  f.hp.platform().message_row().row = 23;
  s.Write(23, 0, std::string(80, '.'));
  f.menu.Prompt(1, 1, "a", "short");
  f.hp.Type("{Enter}");
  f.menu.Run(0);
  EXPECT_TRUE(TextAt(s, 23, 35, "..short.."));
  EXPECT_TRUE(TextAt(s, 24, 9, std::string(60, 'm')));
}

TEST(BarMenu, MessageCutAt79AndUncentredAtColumnZero) {
  struct Case {
    bool centre;
    int length;
    int col;
    int shown;
  };
  // Centring rounds down: (79 - 78) / 2 gives column 0 and (79 - 10) / 2 gives 34. With 90
  // characters only 79 are shown.
  for (const Case& c : {Case{true, 79, 0, 79}, Case{true, 90, 0, 79}, Case{true, 78, 0, 78},
                        Case{true, 10, 34, 10}, Case{false, 10, 0, 10}}) {
    Fixture f;
    f.hp.platform().message_row() = {23, c.centre};
    f.hp.screen().Write(23, 0, std::string(80, '.'));
    std::string message(c.length, 'm');
    // A different last character shows whether the end was written: it appears at length 79 and is
    // cut off at 90.
    message.back() = 'z';
    f.menu.Prompt(1, 1, "a", message);
    f.hp.Type("{Enter}");
    f.menu.Run(0);
    SCOPED_TRACE(c.length);
    EXPECT_TRUE(TextAt(f.hp.screen(), 23, c.col, message.substr(0, c.shown)));
    EXPECT_EQ(f.hp.screen().CharAt(23, c.col + c.shown), '.');
  }
}

TEST(BarMenu, NoMessageRowWritesNoMessage) {
  Fixture f;
  // The message row is left at its default here. The entry on row 30 is off the screen too, so not
  // one cell may change, yet the entry can still be chosen.
  const Screen::Image before = f.hp.screen().Save();
  f.menu.Prompt(30, 0, "off screen", "a message");
  f.hp.Type("{Enter}");
  EXPECT_EQ(f.menu.Run(0), 1);
  EXPECT_EQ(f.hp.screen().memory(), before);
}

}  // namespace
}  // namespace tallimar
