// Field entry: character and date fields defined one by one, then edited in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "base/date.h"

namespace tallimar {

class FieldEntry {
 public:
  explicit FieldEntry(Console& console) : platform_(console) {}

  // A character field at (row, col), as wide as `var`'s value, accepting the characters 32 to
  // 255. `picture` is a template: a "!" at a position turns a-z typed there into A-Z (a picture
  // beginning "@!" does so for every position); other positions take what is typed unchanged.
  // `valid` is the field's validity test; it gets the field's text as typed. `var` must outlive
  // the next Read.
  void Get(int row, int col, std::string& var, std::string picture = {},
           std::function<bool(const std::string&)> valid = {});
  // A character field at (row, col) that shows `width` cells of a text of up to `capacity`
  // characters and scrolls sideways over it: the cursor keys, Home and End move through the
  // whole text, and the cells show the part around the cursor. A character that would push a
  // character past `capacity` (typed onto a filled last position, or inserted while the last
  // position is filled) rings the bell and changes nothing, whatever the bell setting, so no
  // typed character is ever lost. The variable gets the whole text, blank-filled to `width`
  // characters when shorter, never cut.
  void GetScrolling(int row, int col, std::string& var, int width, int capacity);
  // A date field at (row, col), shown MM/DD/YY: digits only, the slashes skipped. A text that
  // converts to no date is not accepted (the cursor stays); an empty field is the blank date.
  void GetDate(int row, int col, Date& var, std::function<bool(const Date&)> valid = {});

  // Edits the fields in definition order, in the current colour string: the field being edited
  // in its enhanced colour, the others in its unselected colour, the cursor shown where the
  // user types. Each Read starts in overwrite mode.
  //
  // Editing: typing overwrites (Ins toggles insert); Left, Right, Home, End, Ctrl-Left,
  // Ctrl-Right move; Backspace, Del delete; Ctrl-T deletes the word to the right; Ctrl-Y blanks
  // from the cursor; Ctrl-U restores the value the field had when the cursor entered it. With the
  // confirm setting on, a full field keeps the cursor on its last position.
  //
  // Leaving a field: Enter (the next field; on the last one the entry ends), Down, Up (the next,
  // the previous; none past the ends), Ctrl-Home (the first field), PgUp, PgDn, Ctrl-W (end the
  // entry; Ctrl-End shares Ctrl-W's code). On each of these the typed text, when changed, is
  // stored in the variable and then the validity test runs; while it fails the cursor stays in
  // the field with the text as typed. Esc ends at once without a test and gives the field being
  // edited back its value from when the cursor entered it; fields left earlier keep theirs.
  //
  // Returns the last key, also set on the keyboard: 27 Esc, 13 Enter, 3 PgDn, 18 PgUp, 23 Ctrl-W.
  // With no field defined it returns the keyboard's last key at once. The definitions are
  // discarded afterwards.
  int Read();

  // Discards the field definitions.
  void Clear() { fields_.clear(); }
  int size() const { return static_cast<int>(fields_.size()); }

 private:
  struct Field {
    int row = 0, col = 0;
    std::string* text = nullptr;  // a character field's variable, or
    Date* date = nullptr;         // a date field's
    std::string picture;
    std::function<bool(const std::string&)> valid_text;
    std::function<bool(const Date&)> valid_date;
    int width = 0;     // a scrolling field's cells, else 0: as wide as its value
    int capacity = 0;  // a scrolling field's longest text
  };
  enum class Leave { kStay, kNext, kPrevious, kFirst, kEnd, kEscape };

  // The field's variable as the field edits it (a scrolling field's blank-filled to its
  // capacity).
  static std::string Shown(const Field& f);
  // The cells of the field for `text` when `offset` characters are scrolled out to the left.
  static std::string Cells(const Field& f, const std::string& text, int offset);
  // The variable's value for the edited `text`.
  static std::string Stored(const Field& f, const std::string& text);
  void Draw(const Field& f, const std::string& text, bool editing);
  // Edits field `index` until a key leaves it; returns how, with the key that did it in `code`.
  Leave Edit(int index, int& code);
  void Alarm();
  // The terminal bell, whatever the bell setting.
  void Ring();

  Console& platform_;
  std::vector<Field> fields_;
  bool insert_ = false;
};

}  // namespace tallimar
