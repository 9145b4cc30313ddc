// The editing of one entry field's text, without a screen or keys: a fixed-width text and a
// cursor, changed by the field editor's editing keys. The field entry reads the keys, draws the
// text and decides when a field is left; this is what a key does to the text.
//
// A text field is as wide as its text and takes the characters 32 to 255; a picture "!" at a
// position (or a picture beginning "@!") turns a-z typed there into A-Z. A date field is eight
// characters MM/DD/YY: it takes digits only, and the cursor skips the slashes at 2 and 5.
#pragma once

#include <string>

namespace tallimar {

class LineEditor {
 public:
  enum class Kind { kText, kDate };

  // What a key did to the text.
  enum class Outcome {
    kIgnored,   // not an editing key, or nothing to do
    kEdited,    // the text or the cursor moved
    kRejected,  // a character the field does not take (a non-digit in a date field)
    kFilled,    // a character typed into the last position: the cursor stays there
  };

  LineEditor(std::string text, Kind kind, std::string picture = {});

  // Applies one key code: typing (overwriting, or inserting when `insert` is on; a date field
  // always overwrites), Left, Right, Home, End, Ctrl-Left, Ctrl-Right, Backspace, Del, Ctrl-T
  // (deletes the word to the right), Ctrl-Y (blanks from the cursor), Ctrl-U (the text the
  // editor started with, the cursor at the start).
  Outcome Apply(int code, bool insert);

  const std::string& text() const { return text_; }
  int cursor() const { return pos_; }
  bool is_date() const { return kind_ == Kind::kDate; }

 private:
  // Blanks [from, to), keeping a date's slashes.
  void BlankFrom(int from, int to);
  // Removes `count` characters at `from`, blank-filling the end.
  void Erase(int from, int count);
  bool UpperAt(int pos) const;

  // The steps of Apply, one a key. A date field's cursor skips the slashes and its words are
  // the two-digit parts; Backspace, Del and Ctrl-T blank a date's digits instead of closing up.
  void StepLeft();
  void StepRight();
  void ToEnd();  // after the last non-blank character (the last position for a date)
  void WordLeft();
  void WordRight();
  void RemoveAtCursor();
  void DeleteWord();  // Ctrl-T: the word to the right and the blanks after it
  Outcome Type(int code, bool insert);

  const std::string entry_;
  const Kind kind_;
  const std::string picture_;
  const int width_;
  const int end_;  // the last position, 0 for an empty field
  std::string text_;
  int pos_ = 0;
};

}  // namespace tallimar
