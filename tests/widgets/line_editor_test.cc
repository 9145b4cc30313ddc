/*
 * Tests LineEditor by itself, without a screen or a keyboard: key codes go straight to Apply, and
 * the text, the cursor and the outcome are read back. Each case builds an editor from a text, a
 * kind and a picture, applies its keys in order and judges the outcome of the last one. The text
 * keeps its length throughout: what is pushed off the end is lost, and what is deleted is made up
 * with blanks.
 */
#include "widgets/line_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/keys.h"

namespace tallimar {
namespace {

using Outcome = LineEditor::Outcome;
using Kind = LineEditor::Kind;

// Rows of the table are filled by position, so a new field belongs at the end or every row has to
// change.
struct Case {
  // Appears only in failure output through PrintTo. The table has no name generator, so GoogleTest
  // numbers the tests and this need not be a valid test name.
  const char* name;
  const char* text;
  // kDate brings its own rules: the cursor skips the slashes, only digits are taken and insert
  // mode has no effect.
  Kind kind;
  // Applies position by position. With "!" the x at position 0 becomes X, while the y at position
  // 1, beyond the picture, stays as typed.
  const char* picture;
  // Insert mode is handed to Apply with every key instead of being set in the editor, so it is the
  // same for all keys of a case.
  bool insert;
  // Codes, not key names: a character stands for itself, and other keys come from the key
  // namespace.
  std::vector<int> keys;
  const char* want_text;
  // Counted from 0. In a date the slashes count as positions, so the last digit of the year is at
  // 7.
  int want_cursor;
  // kEdited also covers a key that only moves the cursor, such as End. kFilled means that the last
  // position was written, kRejected that the field does not take the character, and kIgnored that
  // the key had nothing to do, such as Backspace at the start.
  Outcome want_last;  // what the last key did
};
// GoogleTest calls this to describe a case when its test fails; it is found only in the namespace
// of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// This name ties the class, the TEST_P below and the table together, so all three must be renamed
// at once.
class LineEditorKeys : public ::testing::TestWithParam<Case> {};

TEST_P(LineEditorKeys, TextCursorAndOutcome) {
  const Case& c = GetParam();
  // A new editor for each case, so no cursor or text carries over. The text given here is also the
  // one that Ctrl-U brings back.
  LineEditor editor(c.text, c.kind, c.picture);
  // Overwritten by each key, so an earlier outcome is not checked. A case without keys would have
  // to expect kIgnored.
  Outcome last = Outcome::kIgnored;
  for (int code : c.keys) last = editor.Apply(code, c.insert);
  // EXPECT rather than ASSERT, so that one failure does not hide the other two results.
  EXPECT_EQ(editor.text(), c.want_text);
  EXPECT_EQ(editor.cursor(), c.want_cursor);
  EXPECT_EQ(last, c.want_last);
}

// Apply takes codes, so the {Ctrl-T} notation that the widget tests type is of no use here.
constexpr int kCtrlT = key::Ctrl('T');
constexpr int kCtrlU = key::Ctrl('U');
constexpr int kCtrlY = key::Ctrl('Y');

// With x, y, z and w in three positions, z fills position 2 and w replaces it: "xyw", cursor still
// 2. In "one two  six", Ctrl-Right goes to 4 and Ctrl-T deletes "two" with its two blanks, so
// "six" moves to 4 and five blanks follow. In an empty date, 1 and 2 fill positions 0 and 1, and 3
// goes to position 3, past the slash, leaving the cursor at 4. From position 3, Backspace goes
// back over the slash and blanks position 1. Ctrl-U restores the text and also puts the cursor at
// 0.
INSTANTIATE_TEST_SUITE_P(Table, LineEditorKeys,
                         ::testing::Values(Case{"TypingOverwritesAndMoves",
                                                "abcd",
                                                Kind::kText,
                                                "",
                                                false,
                                                {'x', 'y'},
                                                "xycd",
                                                2,
                                                Outcome::kEdited},
                                           Case{"TheLastPositionKeepsTheCursorAndSaysFilled",
                                                "abc",
                                                Kind::kText,
                                                "",
                                                false,
                                                {'x', 'y', 'z', 'w'},
                                                "xyw",
                                                2,
                                                Outcome::kFilled},
                                           Case{"InsertShiftsRightAndDropsTheLast",
                                                "abcd",
                                                Kind::kText,
                                                "",
                                                true,
                                                {'x'},
                                                "xabc",
                                                1,
                                                Outcome::kEdited},
                                           Case{"PictureUppersOnlyItsPositions",
                                                "abcd",
                                                Kind::kText,
                                                "!",
                                                false,
                                                {'x', 'y'},
                                                "Xycd",
                                                2,
                                                Outcome::kEdited},
                                           Case{"ControlCodesAndOtherKeysAreIgnored",
                                                "ab",
                                                Kind::kText,
                                                "",
                                                false,
                                                {31, key::kUp},
                                                "ab",
                                                0,
                                                Outcome::kIgnored},
                                           Case{"BackspaceAtTheStartDoesNothing",
                                                "ab",
                                                Kind::kText,
                                                "",
                                                false,
                                                {key::kBackspace},
                                                "ab",
                                                0,
                                                Outcome::kIgnored},
                                           Case{"EndGoesPastTheLastFilledCharacter",
                                                "ab  ",
                                                Kind::kText,
                                                "",
                                                false,
                                                {key::kEnd},
                                                "ab  ",
                                                2,
                                                Outcome::kEdited},
                                           Case{"CtrlRightThenCtrlTDeletesTheNextWord",
                                                "one two  six",
                                                Kind::kText,
                                                "",
                                                false,
                                                {key::kCtrlRight, kCtrlT},
                                                "one six     ",
                                                4,
                                                Outcome::kEdited},
                                           Case{"CtrlYBlanksFromTheCursorAndCtrlURestores",
                                                "abcd",
                                                Kind::kText,
                                                "",
                                                false,
                                                {key::kRight, kCtrlY, kCtrlU},
                                                "abcd",
                                                0,
                                                Outcome::kEdited},
                                           Case{"AnEmptyFieldTakesNothing",
                                                "",
                                                Kind::kText,
                                                "",
                                                false,
                                                {'x', key::kDel},
                                                "",
                                                0,
                                                Outcome::kIgnored},
                                           Case{"DateSkipsItsSlashes",
                                                "  /  /  ",
                                                Kind::kDate,
                                                "",
                                                false,
                                                {'1', '2', '3'},
                                                "12/3 /  ",
                                                4,
                                                Outcome::kEdited},
                                           Case{"DateRefusesANonDigit",
                                                "03/05/92",
                                                Kind::kDate,
                                                "",
                                                false,
                                                {'x'},
                                                "03/05/92",
                                                0,
                                                Outcome::kRejected},
                                           Case{"DateNeverInserts",
                                                "03/05/92",
                                                Kind::kDate,
                                                "",
                                                true,
                                                {'1'},
                                                "13/05/92",
                                                1,
                                                Outcome::kEdited},
                                           Case{"DateBackspaceBlanksAcrossTheSlash",
                                                "03/05/92",
                                                Kind::kDate,
                                                "",
                                                false,
                                                {key::kRight, key::kRight, key::kBackspace},
                                                "0 /05/92",
                                                1,
                                                Outcome::kEdited},
                                           Case{"DateLastDigitIsFilled",
                                                "03/05/92",
                                                Kind::kDate,
                                                "",
                                                false,
                                                {key::kEnd, '7'},
                                                "03/05/97",
                                                7,
                                                Outcome::kFilled}));

}  // namespace
}  // namespace tallimar
