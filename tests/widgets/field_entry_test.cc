/*
 * Runs FieldEntry with typed keys on a headless screen and checks the stored values, the ending
 * key, the colours, the cursor and the bell. Get, GetDate and GetScrolling tie a field to a
 * variable of the caller; Read then edits the fields in the order they were added, stores the
 * results and leaves the list empty. Leaving a field is the point where its value is accepted or
 * refused, while Esc gives up only what was typed since that field was last entered. A test that
 * inspects a field during editing lets the keys run out, which makes Read throw ProgramQuit.
 */
#include "widgets/field_entry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/headless/headless_platform.h"
#include "base/keys.h"
#include "support/screen_expect.h"

namespace tallimar {
namespace {

using testing::TextAt;

// Three fields: A (a character field set by each case) at (5, 10), B "bbbb" at (6, 10) and the
// date field C, 03/05/92, at (7, 10).
struct Fixture {
  HeadlessPlatform hp;
  // Uses hp, so it must stay declared after it.
  FieldEntry entry{hp.platform()};
  // Read stores its results here, long after the constructor has returned, so these must live as
  // long as the entry does.
  std::string a, b = "bbbb";
  Date c = Date::FromYmd(1992, 3, 5);

  explicit Fixture(std::string a_value = "abcdef", std::string picture = {}) : a(a_value) {
    // The second pair, N/W or 0x70, marks the field being edited and the fifth, W+/N or 0x0F, the
    // others. The empty fourth place must stay, or W+/N would no longer be the fifth.
    hp.screen().SetColour("W/N,N/W,N,,W+/N");
    entry.Get(5, 10, a, std::move(picture));
    entry.Get(6, 10, b);
    entry.GetDate(7, 10, c);
  }
};

// bar_menu_test.cc has a KeyCase and a Fixture as well; the unnamed namespace keeps them apart
// when both files are linked into one program.
struct KeyCase {
  const char* name;
  const char* a;
  // An empty string means no picture. "!" sets one position to upper case, "@!" the whole field.
  const char* picture;
  const char* keys;
  // Compared with its trailing blanks, since a plain field keeps its length: deleting one
  // character of six leaves five and a blank.
  const char* want_a;
  const char* want_b;
  const char* want_c;  // as shown, MM/DD/YY
  // The code of the key that ended Read: 13 for Enter, 3 for PgDn or Ctrl-C, 18 for PgUp, 23 for
  // Ctrl-W or Ctrl-End, 27 for Esc.
  int last_key;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class FieldEntryKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FieldEntryKeys, ValuesAndLastKey) {
  const KeyCase& k = GetParam();
  Fixture f(k.a, k.picture);
  f.hp.Type(k.keys);
  // The key is checked twice because Read both returns it and leaves it as the keyboard's last
  // key.
  EXPECT_EQ(f.entry.Read(), k.last_key);
  EXPECT_EQ(f.hp.keyboard().last_key(), k.last_key);
  EXPECT_EQ(f.a, k.want_a);
  EXPECT_EQ(f.b, k.want_b);
  EXPECT_EQ(f.c.Display(), k.want_c);
  EXPECT_EQ(f.entry.size(), 0);
  // If Read ended too early, the rest of the keys would still be waiting here, even where the
  // values happen to match.
  EXPECT_EQ(f.hp.keys().remaining(), 0u);
}

constexpr const char* kA = "abcdef";
constexpr const char* kWords = "one two  three";
// The date that Fixture starts with, as displayed. A case that wants kDate says that the date
// stays untouched, so the two must change together.
constexpr const char* kDate = "03/05/92";

// Enter ends the entry only on the last field, hence three of them from the first; PgDn ends it
// anywhere. Typing 1234567 into six cells gives 123457, as the cursor stays on the last cell and 7
// replaces 6. In a date, two Rights go from position 0 to 1 and then over the slash to 3, so
// Backspace blanks position 1 and 4 makes it 04. Deleting the last digit of 92 leaves a year of 9,
// shown as 09. Month 13 keeps the cursor in the field until 11 replaces it.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldEntryKeys,
    ::testing::Values(
        // Character fields.
        KeyCase{"TypingOverwrites", kA, "", "xy{Enter}{Enter}{Enter}", "xycdef", "bbbb", kDate, 13},
        KeyCase{"PictureUppersEachBangPosition", kA, "!!!!!!", "x1y{PgDn}", "X1Ydef", "bbbb", kDate,
                3},
        KeyCase{"PictureShorterThanTheField", kA, "!", "xy{PgDn}", "Xycdef", "bbbb", kDate, 3},
        KeyCase{"PictureFunctionUppersAll", kA, "@!", "xyz{PgDn}", "XYZdef", "bbbb", kDate, 3},
        KeyCase{"HighCharactersAccepted", kA, "", "{Key:130}{Key:255}{Key:31}{PgDn}",
                "\x82\xFF"
                "cdef",
                "bbbb", kDate, 3},
        KeyCase{"InsertShiftsRightAndDropsTheLast", kA, "", "{Ins}xy{PgDn}", "xyabcd", "bbbb",
                kDate, 3},
        KeyCase{"InsToggles", kA, "", "{Ins}{Ins}x{PgDn}", "xbcdef", "bbbb", kDate, 3},
        KeyCase{"ConfirmKeepsTheLastPosition", kA, "", "1234567{PgDn}", "123457", "bbbb", kDate, 3},
        KeyCase{"LeftRight", kA, "", "{Right}{Right}X{Left}{Left}Y{PgDn}", "aYXdef", "bbbb", kDate,
                3},
        KeyCase{"RightStopsAtTheEnd", kA, "", "{Right}{Right}{Right}{Right}{Right}{Right}X{PgDn}",
                "abcdeX", "bbbb", kDate, 3},
        KeyCase{"EndAfterTheTextHome", "ab    ", "", "{End}X{Home}Y{PgDn}", "YbX   ", "bbbb", kDate,
                3},
        KeyCase{"EndOfAFullField", kA, "", "{End}X{PgDn}", "abcdeX", "bbbb", kDate, 3},
        KeyCase{"Backspace", kA, "", "{Right}{Right}{Bksp}{PgDn}", "acdef ", "bbbb", kDate, 3},
        KeyCase{"BackspaceAtTheStart", kA, "", "{Bksp}{PgDn}", kA, "bbbb", kDate, 3},
        KeyCase{"Del", kA, "", "{Del}{PgDn}", "bcdef ", "bbbb", kDate, 3},
        KeyCase{"CtrlTDeletesTheWordAndItsBlanks", kWords, "", "{Ctrl-T}{PgDn}", "two  three    ",
                "bbbb", kDate, 3},
        KeyCase{"CtrlTFromABlank", kWords, "", "{Right}{Right}{Right}{Ctrl-T}{PgDn}",
                "onetwo  three ", "bbbb", kDate, 3},
        KeyCase{"CtrlRightThenCtrlT", kWords, "", "{Ctrl-Right}{Ctrl-T}{PgDn}", "one three     ",
                "bbbb", kDate, 3},
        KeyCase{"CtrlRightTwice", kWords, "", "{Ctrl-Right}{Ctrl-Right}X{PgDn}", "one two  Xhree",
                "bbbb", kDate, 3},
        KeyCase{"CtrlLeftTwice", kWords, "", "{End}{Ctrl-Left}{Ctrl-Left}X{PgDn}", "one Xwo  three",
                "bbbb", kDate, 3},
        KeyCase{"CtrlYBlanksFromTheCursor", kA, "", "{Right}{Right}{Ctrl-Y}{PgDn}", "ab    ",
                "bbbb", kDate, 3},
        KeyCase{"CtrlURestoresTheValueOnEntry", kA, "", "xyz{Ctrl-U}q{PgDn}", "qbcdef", "bbbb",
                kDate, 3},
        KeyCase{"EmptyFieldTakesNothing", "", "", "xy{Enter}{Enter}{Enter}", "", "bbbb", kDate, 13},

        // Moving between fields and ending.
        KeyCase{"UpOnTheFirstAndDownOnTheLastStay", kA, "",
                "{Up}x{Down}y{Down}{Down}{Down}04{PgUp}", "xbcdef", "ybbb", "04/05/92", 18},
        KeyCase{"CtrlHomeGoesToTheFirst", kA, "", "{Down}{Down}{Ctrl-Home}z{Ctrl-W}", "zbcdef",
                "bbbb", kDate, 23},
        KeyCase{"CtrlEndSharesCtrlWsCode", kA, "", "q{Ctrl-End}", "qbcdef", "bbbb", kDate, 23},
        KeyCase{"CtrlCAndCtrlRArePgDnAndPgUp", kA, "", "{Enter}x{Ctrl-C}", kA, "xbbb", kDate, 3},
        KeyCase{"EscRestoresTheFieldBeingEdited", kA, "", "xyz{Esc}", kA, "bbbb", kDate, 27},
        KeyCase{"EscKeepsFieldsLeftEarlier", kA, "", "xy{Enter}zz{Esc}", "xycdef", "bbbb", kDate,
                27},
        KeyCase{"EscRestoresTheValueOnReentry", kA, "", "xy{Enter}{Up}q{Esc}", "xycdef", "bbbb",
                kDate, 27},

        // The date field.
        KeyCase{"DateDigitsSkipSlashes", kA, "", "{Down}{Down}122591{Enter}", kA, "bbbb",
                "12/25/91", 13},
        KeyCase{"DateTakesDigitsOnly", kA, "", "{Down}{Down}1a/2- {Enter}", kA, "bbbb", "12/05/92",
                13},
        KeyCase{"DateConfirmOnTheLastDigit", kA, "", "{Down}{Down}{End}78{Enter}", kA, "bbbb",
                "03/05/98", 13},
        KeyCase{"InvalidDateNotAccepted", kA, "", "{Down}{Down}13{Enter}{Home}11{Enter}", kA,
                "bbbb", "11/05/92", 13},
        KeyCase{"InvalidDateNotAcceptedByUpEither", kA, "",
                "{Down}{Down}0230{Up}{Ctrl-U}{Up}x{PgDn}", kA, "xbbb", kDate, 3},
        KeyCase{"EmptyDateIsBlank", kA, "", "{Down}{Down}{Ctrl-Y}{Enter}", kA, "bbbb", "  /  /  ",
                13},
        KeyCase{"ZeroDateIsBlank", kA, "", "{Down}{Down}000000{Enter}", kA, "bbbb", "  /  /  ", 13},
        KeyCase{"DateRightAndBackspaceSkipSlashes", kA, "",
                "{Down}{Down}{Right}{Right}{Bksp}4{Enter}", kA, "bbbb", "04/05/92", 13},
        KeyCase{"DateLeftSkipsSlashes", kA, "", "{Down}{Down}{End}{Left}{Left}9{Enter}", kA, "bbbb",
                "03/09/92", 13},
        KeyCase{"DateCtrlTBlanksToTheSlash", kA, "", "{Down}{Down}{Right}{Right}{Ctrl-T}1{Enter}",
                kA, "bbbb", "03/01/92", 13},
        KeyCase{"DateCtrlRightCtrlLeft", kA, "",
                "{Down}{Down}{Ctrl-Right}{Ctrl-Right}{Ctrl-Left}2{Enter}", kA, "bbbb", "03/25/92",
                13},
        KeyCase{"DateIgnoresInsert", kA, "", "{Down}{Down}{Ins}04{Enter}", kA, "bbbb", "04/05/92",
                13},
        KeyCase{"DateDelBlanksADigit", kA, "", "{Down}{Down}{End}{Del}{Enter}", kA, "bbbb",
                "03/05/09", 13},
        KeyCase{"DateEscRestores", kA, "", "{Down}{Down}0412{Esc}", kA, "bbbb", kDate, 27}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(FieldEntry, ValidityTestRunsOnEveryLeavingKeyButEsc) {
  struct Case {
    const char* keys;  // typed on field B, the middle one
    // How often the validity test of field B must run.
    int tests;
  };
  for (const Case& c : {Case{"{Enter}", 1}, Case{"{Down}", 1}, Case{"{Up}", 1},
                        Case{"{Ctrl-Home}", 1}, Case{"{PgUp}", 1}, Case{"{PgDn}", 1},
                        Case{"{Ctrl-W}", 1}, Case{"{Esc}", 0}, Case{"{Left}{Right}x{Esc}", 0}}) {
    HeadlessPlatform hp;
    FieldEntry entry(hp.platform());
    std::string a = "aa", b = "bb", d = "dd";
    int tests = 0;
    entry.Get(5, 10, a);
    // Counts the call and returns true, as the count is above 0 by then, so this test never holds
    // the cursor back.
    entry.Get(6, 10, b, {}, [&](const std::string&) { return ++tests > 0; });
    entry.Get(7, 10, d);
    // Down moves from A to B, and A has no test to be counted. The last Esc ends the entry where
    // the key under test only moved to another field; after a key that ended it, this Esc stays
    // unread.
    hp.Type(std::string("{Down}") + c.keys + "{Esc}");
    entry.Read();
    EXPECT_EQ(tests, c.tests) << c.keys;
  }
}

TEST(FieldEntry, FailedValidityTestKeepsTheCursorAndTheTypedText) {
  Fixture f;
  // Drops the fields made by the constructor so that A can be added again with a validity test;
  // the variables stay in use.
  f.entry.Clear();
  std::vector<std::string> seen;
  f.entry.Get(5, 10, f.a, {}, [&](const std::string& text) {
    seen.push_back(text);
    return text[0] != 'x';
  });
  f.entry.Get(6, 10, f.b);
  f.hp.Type("x{Enter}");
  // The refused Enter does not end the field, so Read waits for another key and finds none.
  EXPECT_THROW(f.entry.Read(), ProgramQuit);
  EXPECT_TRUE(TextAt(f.hp.screen(), 5, 10, "xbcdef", 0x70));  // still the field being edited
  EXPECT_EQ(f.hp.screen().cursor_row(), 5);
  // The x moved the cursor from column 10 to 11, and the refusal must not send it back to the
  // start.
  EXPECT_EQ(f.hp.screen().cursor_col(), 11);

  Fixture g;
  g.entry.Clear();
  seen.clear();
  g.entry.Get(5, 10, g.a, {}, [&](const std::string& text) {
    seen.push_back(text);
    return text[0] != 'x';
  });
  g.entry.Get(6, 10, g.b);
  // Home is needed because the cursor stands behind the x after the refusal; without it the y
  // would replace the b. The second Enter passes the test and the third leaves B, so the test sees
  // two texts.
  g.hp.Type("x{Enter}{Home}y{Enter}{Enter}");
  EXPECT_EQ(g.entry.Read(), 13);
  EXPECT_EQ(g.a, "ybcdef");
  EXPECT_EQ(seen, (std::vector<std::string>{"xbcdef", "ybcdef"}));

  // Esc after a failed test gives the field its value from entry, though the test saw more.
  Fixture h;
  h.entry.Clear();
  h.entry.Get(5, 10, h.a, {}, [](const std::string& text) { return text[0] != 'x'; });
  h.hp.Type("x{Enter}{Esc}");
  EXPECT_EQ(h.entry.Read(), 27);
  EXPECT_EQ(h.a, "abcdef");
}

TEST(FieldEntry, DateValidityTestGetsTheDate) {
  HeadlessPlatform hp;
  FieldEntry entry(hp.platform());
  Date d = Date::FromYmd(1990, 1, 1);
  std::vector<Date> seen;
  entry.GetDate(12, 45, d, [&](const Date& v) {
    seen.push_back(v);
    return !v.blank();
  });
  // Ctrl-Y blanks the whole date. The field accepts a blank date, and it is the validity test that
  // refuses it, so it is seen first. Then 022890 is typed from the start and read as 28 February
  // 1990.
  hp.Type("{Ctrl-Y}{Enter}{Home}022890{Enter}");
  EXPECT_EQ(entry.Read(), 13);
  EXPECT_EQ(d, Date::FromYmd(1990, 2, 28));
  EXPECT_EQ(seen, (std::vector<Date>{Date(), Date::FromYmd(1990, 2, 28)}));
}

TEST(FieldEntry, UnchangedDateKeepsItsCentury) {
  HeadlessPlatform hp;
  FieldEntry entry(hp.platform());
  Date d = Date::FromYmd(2005, 6, 7);  // shows as 06/07/05, which would read back as 1905
  entry.GetDate(12, 45, d);
  // Right makes the field busy without changing a digit, so the stored date must not be rebuilt
  // from its two-digit year.
  hp.Type("{Right}{Enter}");
  entry.Read();
  EXPECT_EQ(d, Date::FromYmd(2005, 6, 7));
}

TEST(FieldEntry, ColoursAndCursor) {
  Fixture f;
  Screen& s = f.hp.screen();
  // Hidden first, so that a visible cursor below can only come from Read.
  s.HideCursor();
  f.hp.Type("{Down}ab");
  EXPECT_THROW(f.entry.Read(), ProgramQuit);
  EXPECT_TRUE(TextAt(s, 5, 10, "abcdef", 0x0F));  // left: unselected
  EXPECT_TRUE(TextAt(s, 6, 10, "abbb", 0x70));    // being edited: enhanced
  EXPECT_TRUE(TextAt(s, 7, 10, "03/05/92", 0x0F));
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.cursor_row(), 6);
  EXPECT_EQ(s.cursor_col(), 12);

  // After the entry every field is unselected, and the cursor is as it was.
  Fixture g;
  g.hp.screen().HideCursor();
  g.hp.Type("{Down}ab{PgDn}");
  g.entry.Read();
  EXPECT_TRUE(TextAt(g.hp.screen(), 6, 10, "abbb", 0x0F));
  EXPECT_FALSE(g.hp.screen().cursor_visible());
}

TEST(FieldEntry, NoStatusLineAndNoBell) {
  // The same keys run with both settings off and on, so the difference must come from the
  // settings.
  for (bool on : {false, true}) {
    Fixture f;
    f.hp.platform().settings().status_line = on;
    f.hp.platform().settings().bell = on;
    int bells = 0;
    f.hp.screen().SetBell([&] { ++bells; });
    f.hp.screen().Write(0, 0, std::string(80, '.'));
    // A full field, a rejected character, an invalid date, insert mode.
    f.hp.Type("{Ins}abcdefg{Enter}{Enter}x99{Enter}{Esc}");
    f.entry.Read();
    SCOPED_TRACE(on);
    // The f rings because it fills the sixth and last cell, and the g because it is typed there
    // again. Two Enters then reach the date, which turns down the x at once but 99 as a month only
    // on Enter.
    EXPECT_EQ(bells, on ? 4 : 0);  // f, g, x, the invalid 99/05/92
    // With the status line off the dots on row 0 must all survive; with it on, some must be
    // overwritten.
    EXPECT_EQ(f.hp.screen().TextAt(0, 0) == std::string(80, '.'), !on);
  }
}

// A scrolling field of 5 cells at (5, 10) over a text of up to 8 characters: what the cells show
// and where the cursor stands after the keys, the bells rung (the bell setting is off), and the
// value stored after Enter.
TEST(FieldEntry, AScrollingFieldShowsThePartAroundTheCursorAndKeepsTheWholeText) {
  struct Case {
    const char* name;
    const char* value;
    const char* keys;
    const char* cells;
    // A screen column: 10 is the first cell and 14 the last, whatever part of the text is in view.
    int cursor_col;
    int bells;
    const char* stored;
  };
  // After "abcdefg" the cursor is at position 7, behind the g, so the cells show positions 3 to 7:
  // "defg" and a blank. Filling the eighth position leaves the cursor on it. Further keys ring and
  // are lost, where a plain field would overwrite its last character. From the end, the two
  // Backspaces remove g and then f, so the h moves left and "abcdeh" remains.
  const std::vector<Case> cases = {
      {"typing past the cells scrolls", "ab", "{End}cdefg", "defg ", 14, 0, "abcdefg"},
      {"the last position filled", "ab", "{End}cdefgh", "defgh", 14, 0, "abcdefgh"},
      {"a key at the limit rings and changes nothing", "ab", "{End}cdefghxy", "defgh", 14, 2,
       "abcdefgh"},
      {"overwriting inside a full text", "abcdefgh", "{Home}{Right}X", "aXcde", 12, 0,
       "aXcdefgh"},
      {"inserting into a full text rings", "abcdefgh", "{Home}{Ins}x", "abcde", 10, 1,
       "abcdefgh"},
      {"inserting while there is room, then at the limit", "abcdefg", "{Home}{Ins}xy", "xabcd", 11,
       1, "xabcdefg"},
      {"End, then Home", "abcdefgh", "{End}{Home}", "abcde", 10, 0, "abcdefgh"},
      {"Right scrolls at the right edge", "abcdefgh", "{Right}{Right}{Right}{Right}{Right}{Right}",
       "cdefg", 14, 0, "abcdefgh"},
      {"Left scrolls back at the left edge",
       "abcdefgh", "{End}{Left}{Left}{Left}{Left}{Left}{Left}", "bcdef", 10, 0, "abcdefgh"},
      {"a short text is blank-filled to the cells", "abcdefg", "{Home}{Ctrl-Y}z", "z    ", 11, 0,
       "z    "},
      {"Backspace from the end", "abcdefgh", "{End}{Bksp}{Bksp}", "deh  ", 12, 0, "abcdeh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs twice: without Enter to see the cells while Read waits, then from a new start
    // with Enter to see what is stored.
    for (const bool enter : {false, true}) {
      HeadlessPlatform hp;
      hp.screen().SetColour("W/N,N/W,N,,W+/N");
      int bells = 0;
      hp.screen().SetBell([&] { ++bells; });
      FieldEntry entry(hp.platform());
      std::string value = c.value;
      // The width in cells comes first, then the limit of the text.
      entry.GetScrolling(5, 10, value, 5, 8);
      hp.Type(std::string(c.keys) + (enter ? "{Enter}" : ""));
      if (!enter) {
        EXPECT_THROW(entry.Read(), ProgramQuit);  // waiting after the keys
        EXPECT_TRUE(TextAt(hp.screen(), 5, 10, c.cells, 0x70));
        EXPECT_TRUE(TextAt(hp.screen(), 5, 15, " "));  // nothing past the cells
        EXPECT_EQ(hp.screen().cursor_row(), 5);
        EXPECT_EQ(hp.screen().cursor_col(), c.cursor_col);
        EXPECT_EQ(bells, c.bells);
        continue;
      }
      EXPECT_EQ(entry.Read(), key::kEnter);
      EXPECT_EQ(value, c.stored);
      // Left, the field shows the start of its text.
      EXPECT_TRUE(TextAt(hp.screen(), 5, 10, std::string(c.stored).substr(0, 5), 0x0F));
    }
  }
}

TEST(FieldEntry, ConfirmOffLeavesAFullField) {
  Fixture f;
  // The f fills the last cell of A and the entry moves on by itself, so g and h land on the first
  // two cells of B.
  f.hp.platform().settings().confirm = false;
  f.hp.Type("abcdefgh{PgDn}");
  EXPECT_EQ(f.entry.Read(), 3);
  EXPECT_EQ(f.a, "abcdef");
  EXPECT_EQ(f.b, "ghbb");
}

TEST(FieldEntry, NoFieldsReturnsTheLastKeyAtOnce) {
  HeadlessPlatform hp;
  FieldEntry entry(hp.platform());
  // 42 is not the code of the x, so getting it back shows that the earlier last key was returned
  // and none was read.
  hp.keyboard().set_last_key(42);
  hp.Type("x");
  EXPECT_EQ(entry.Read(), 42);
  EXPECT_EQ(hp.keys().remaining(), 1u);
}

}  // namespace
}  // namespace tallimar
