/*
 * Changes one fixed-width text and its cursor, one key code at a time. Apply sends each code to a
 * cursor step, a deletion or, for everything else, Type, and the Outcome tells the caller what
 * came of it. Two rules hold between calls: text_ keeps the length width_, and a date's cursor
 * never rests on a slash. The helpers index text_ at pos_ without checking, so they rely on both.
 * entry_ stays as constructed, which is what Ctrl-U goes back to.
 */
#include "widgets/line_editor.h"

#include <algorithm>
#include <string_view>

#include "base/keys.h"

namespace tallimar {
namespace {

constexpr int kCtrlT = key::Ctrl('T');
constexpr int kCtrlU = key::Ctrl('U');
constexpr int kCtrlY = key::Ctrl('Y');

bool IsSlash(int pos) { return pos == 2 || pos == 5; }

}  // namespace

// entry_ copies the text before text_ takes it by move, and width_ is measured on entry_, so it
// doesn't depend on the moved-from argument.
LineEditor::LineEditor(std::string text, Kind kind, std::string picture)
    : entry_(text),
      kind_(kind),
      picture_(std::move(picture)),
      width_(static_cast<int>(entry_.size())),
      end_(std::max(width_ - 1, 0)),
      text_(std::move(text)) {}

// Whether the picture turns a-z into A-Z at `pos`: a "@" function part (up to the first blank)
// holding "!" does so everywhere; otherwise a "!" at that position of the template.
bool LineEditor::UpperAt(int pos) const {
  std::string_view tmpl = picture_;
  if (!tmpl.empty() && tmpl[0] == '@') {
    const size_t blank = tmpl.find(' ');
    const std::string_view functions = tmpl.substr(0, blank);
    if (functions.find('!') != std::string_view::npos) return true;
    // Past the function part, positions count from after the blank: in "@X !" the "!" belongs to
    // position 0.
    tmpl = blank == std::string_view::npos ? std::string_view() : tmpl.substr(blank + 1);
  }
  return pos < static_cast<int>(tmpl.size()) && tmpl[pos] == '!';
}

void LineEditor::BlankFrom(int from, int to) {
  for (int p = from; p < to && p < width_; ++p) {
    if (!(is_date() && IsSlash(p))) text_[p] = ' ';
  }
}

void LineEditor::Erase(int from, int count) {
  text_.erase(from, count);
  text_.resize(width_, ' ');
}

void LineEditor::StepLeft() {
  if (pos_ > 0) --pos_;
  // The slashes are never adjacent or first, so one more step always lands on a digit: from 3 to 2
  // to 1.
  if (is_date() && IsSlash(pos_)) --pos_;
}

void LineEditor::StepRight() {
  if (pos_ < end_) ++pos_;
  if (is_date() && IsSlash(pos_)) ++pos_;
}

void LineEditor::ToEnd() {
  if (is_date()) {
    pos_ = end_;
    return;
  }
  const size_t filled = text_.find_last_not_of(' ');
  // With width 4, "AB" and two blanks gives 2, while a full "ABCD" gives 3, not 4.
  pos_ = filled == std::string::npos ? 0 : std::min(static_cast<int>(filled) + 1, end_);
}

void LineEditor::WordLeft() {
  if (is_date()) {
    pos_ = pos_ % 3 > 0 ? pos_ - pos_ % 3 : std::max(pos_ - 3, 0);
  } else if (pos_ > 0) {
    // Stepping back first lets a cursor already at a word's start reach the word before: in "AB
    // CD", 3 goes to 0.
    --pos_;
    while (pos_ > 0 && text_[pos_] == ' ') --pos_;
    while (pos_ > 0 && text_[pos_ - 1] != ' ') --pos_;
  }
}

void LineEditor::WordRight() {
  if (is_date()) {
    // Parts start at 0, 3 and 6; end_ - 1 is 6, so the last part has no successor.
    pos_ = std::min(pos_ - pos_ % 3 + 3, end_ - 1);
    return;
  }
  int p = pos_;
  while (p < width_ && text_[p] != ' ') ++p;
  while (p < width_ && text_[p] == ' ') ++p;
  pos_ = std::min(p, end_);
}

void LineEditor::RemoveAtCursor() {
  if (is_date()) {
    text_[pos_] = ' ';
  } else {
    Erase(pos_, 1);
  }
}

void LineEditor::DeleteWord() {
  if (is_date()) {
    // Stops before the part's slash: at 4 only position 4 is blanked, at 3 both 3 and 4.
    BlankFrom(pos_, pos_ - pos_ % 3 + 2);
    return;
  }
  int q = pos_;
  while (q < width_ && text_[q] != ' ') ++q;
  while (q < width_ && text_[q] == ' ') ++q;
  Erase(pos_, q - pos_);
}

LineEditor::Outcome LineEditor::Type(int code, bool insert) {
  const bool date = is_date();
  if (code < 32 || code > 255 || width_ == 0) return Outcome::kIgnored;
  if (date && (code < '0' || code > '9')) return Outcome::kRejected;
  char c = static_cast<char>(code);
  if (!date && c >= 'a' && c <= 'z' && UpperAt(pos_)) c = static_cast<char>(c - 'a' + 'A');
  if (insert && !date) {
    text_.insert(text_.begin() + pos_, c);
    // The insertion made the text one longer; this drops the character pushed off the end.
    text_.resize(width_);
  } else {
    text_[pos_] = c;
  }
  // Tested before the cursor moves, so pos_ can't run past the text.
  if (pos_ == end_) return Outcome::kFilled;
  ++pos_;
  if (date && IsSlash(pos_)) ++pos_;
  return Outcome::kEdited;
}

LineEditor::Outcome LineEditor::Apply(int code, bool insert) {
  switch (code) {
    case key::kLeft:
      StepLeft();
      return Outcome::kEdited;
    case key::kRight:
      StepRight();
      return Outcome::kEdited;
    case key::kHome:
      pos_ = 0;
      return Outcome::kEdited;
    case key::kEnd:
      ToEnd();
      return Outcome::kEdited;
    case key::kCtrlLeft:
      WordLeft();
      return Outcome::kEdited;
    case key::kCtrlRight:
      WordRight();
      return Outcome::kEdited;
    case key::kBackspace:
      if (pos_ == 0) return Outcome::kIgnored;
      StepLeft();
      RemoveAtCursor();
      return Outcome::kEdited;
    case key::kDel:
      // An empty field has no character at pos_ to remove.
      if (width_ == 0) return Outcome::kIgnored;
      RemoveAtCursor();
      return Outcome::kEdited;
    case kCtrlT:
      DeleteWord();
      return Outcome::kEdited;
    case kCtrlY:
      BlankFrom(pos_, width_);
      return Outcome::kEdited;
    case kCtrlU:
      text_ = entry_;
      pos_ = 0;
      return Outcome::kEdited;
    default:
      return Type(code, insert);
  }
}

}  // namespace tallimar
