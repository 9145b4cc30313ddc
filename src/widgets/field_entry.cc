/*
 * Edits a list of screen fields, each bound by pointer to a variable of the caller. The Get calls
 * add fields; Read draws them, runs Edit on one at a time and uses the Leave value it returns to
 * pick the next field or to finish. Edit keeps the typed text in a LineEditor and, on any exit but
 * Esc, stores a changed value and lets the validity test decide whether the field may be left. The
 * variables must outlive Read, which clears the list at its end.
 */
#include "widgets/field_entry.h"

#include <algorithm>

#include "base/keys.h"
#include "widgets/line_editor.h"

namespace tallimar {
namespace {

// Where the field editor would write its notices if the status line were on.
constexpr int kStatusRow = 0;
constexpr int kInsertCol = 60;
constexpr int kNoticeCol = 40;

// A date text that converts to no date but holds some digit other than 0. (All zeros or no
// digits at all are the empty date, which is accepted.)
bool RejectedDate(const std::string& text, Date converted) {
  if (!converted.blank()) return false;
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

}  // namespace

void FieldEntry::Get(int row, int col, std::string& var, std::string picture,
                     std::function<bool(const std::string&)> valid) {
  Field f;
  f.row = row;
  f.col = col;
  f.text = &var;
  f.picture = std::move(picture);
  f.valid_text = std::move(valid);
  fields_.push_back(std::move(f));
}

void FieldEntry::GetScrolling(int row, int col, std::string& var, int width, int capacity) {
  Field f;
  f.row = row;
  f.col = col;
  f.text = &var;
  // Both end up at least 1, and capacity is never below width: width 20 with capacity 10 gives 20
  // and 20. Other methods take a 0 in either as the sign of a field that does not scroll.
  f.width = std::max(width, 1);
  f.capacity = std::max(capacity, f.width);
  fields_.push_back(std::move(f));
}

void FieldEntry::GetDate(int row, int col, Date& var, std::function<bool(const Date&)> valid) {
  Field f;
  f.row = row;
  f.col = col;
  f.date = &var;
  f.valid_date = std::move(valid);
  fields_.push_back(std::move(f));
}

// A scrolling field is cut or padded to exactly its capacity, so the editor can reach every
// position. The same form serves in Edit to tell whether the text was changed.
std::string FieldEntry::Shown(const Field& f) {
  if (f.date) return f.date->Display();
  if (f.capacity == 0) return *f.text;
  std::string text = f.text->substr(0, f.capacity);
  text.resize(f.capacity, ' ');
  return text;
}

std::string FieldEntry::Cells(const Field& f, const std::string& text, int offset) {
  if (f.width == 0) return text;
  // substr throws when its start lies past the end, hence the cap on the offset.
  std::string cells = text.substr(std::min<size_t>(offset, text.size()), f.width);
  cells.resize(f.width, ' ');
  return cells;
}

// Takes off the padding that Shown added, but keeps at least `width` characters: with width 10,
// "ABC" is stored with seven blanks after it, while a text of 30 characters stays 30 long.
std::string FieldEntry::Stored(const Field& f, const std::string& text) {
  if (f.capacity == 0) return text;
  const size_t end = text.find_last_not_of(' ');
  std::string value = end == std::string::npos ? std::string() : text.substr(0, end + 1);
  if (static_cast<int>(value.size()) < f.width) value.resize(f.width, ' ');
  return value;
}

void FieldEntry::Draw(const Field& f, const std::string& text, bool editing) {
  Screen& s = platform_.screen();
  s.Write(f.row, f.col, text, editing ? s.enhanced() : s.unselected());
}

void FieldEntry::Alarm() {
  if (platform_.settings().bell) Ring();
}

// Sounds whatever the bell setting says; Alarm is the variant that obeys it.
void FieldEntry::Ring() { platform_.screen().ConsoleText("\a"); }

int FieldEntry::Read() {
  Keyboard& kb = platform_.keyboard();
  if (fields_.empty()) return kb.last_key();
  Screen& s = platform_.screen();
  const bool cursor_was_visible = s.cursor_visible();
  insert_ = false;
  for (const Field& f : fields_) Draw(f, Cells(f, Shown(f), 0), false);

  const int last = size() - 1;
  int at = 0;
  // 0 means still running, so no key code that ends the read may be 0.
  int end_code = 0;
  while (end_code == 0) {
    int code = 0;
    const Leave how = Edit(at, code);
    // Redraws from the variable, not from the editor, and from the first character, so a scrolled
    // field returns to its start and Esc shows the restored value.
    Draw(fields_[at], Cells(fields_[at], Shown(fields_[at]), 0), false);
    switch (how) {
      case Leave::kNext:
        if (at == last) {
          end_code = key::kEnter;
        } else {
          ++at;
        }
        break;
      case Leave::kPrevious:
        // Needs no lower bound check, because Edit returns kPrevious only when index is above 0.
        --at;
        break;
      case Leave::kFirst:
        at = 0;
        break;
      case Leave::kEnd:
        end_code = code;
        break;
      case Leave::kEscape:
        end_code = key::kEsc;
        break;
      case Leave::kStay:
        break;
    }
  }
  // The key that was really pressed can differ: a character that fills the last field ends the
  // read as Enter.
  kb.set_last_key(end_code);
  fields_.clear();
  if (!cursor_was_visible) s.HideCursor();
  return end_code;
}

FieldEntry::Leave FieldEntry::Edit(int index, int& code) {
  Field& f = fields_[index];
  Screen& s = platform_.screen();
  const StartupSettings& settings = platform_.settings();
  const bool is_date = f.date != nullptr;
  // Kept because `accept` stores a new value before the validity test runs. If the test fails, the
  // variable already holds that value, and Esc must put the old one back.
  const std::string original_text = f.text ? *f.text : std::string();
  const Date original_date = is_date ? *f.date : Date();
  LineEditor editor(Shown(f), is_date ? LineEditor::Kind::kDate : LineEditor::Kind::kText,
                    f.picture);

  auto status = [&](int col, std::string_view text) {
    if (settings.status_line) s.Write(kStatusRow, col, text);
  };
  // Stores the typed text when it differs from the variable, then runs the validity test.
  auto accept = [&]() -> bool {
    const std::string& typed = editor.text();
    if (is_date) {
      const Date d = DateFromText(typed);
      if (RejectedDate(typed, d)) {
        status(kNoticeCol, "Invalid date");
        Alarm();
        return false;
      }
      // An unchanged field is not written.
      if (typed != Shown(f)) *f.date = d;
      // Lives until the validity test in the return statement has finished, so the whole test runs
      // inside the scope.
      EvaluationScope evaluating(platform_.failures(), Evaluating::kValid);
      return !f.valid_date || f.valid_date(*f.date);
    }
    // Comparing with the shown form also protects a text longer than the capacity: passing through
    // the field without typing does not cut it.
    if (typed != Shown(f)) *f.text = Stored(f, typed);
    EvaluationScope evaluating(platform_.failures(), Evaluating::kValid);
    return !f.valid_text || f.valid_text(*f.text);
  };
  // A scrolling field: how many characters are scrolled out to the left, so that the cursor
  // stays within the cells.
  int offset = 0;
  // A scrolling field that is full up to its capacity takes no character that would push one
  // past it.
  auto overflows = [&](int typed) {
    if (f.capacity == 0 || typed < 32 || typed > 255) return false;
    const std::string& text = editor.text();
    // A blank in the last position leaves room for one more character. Otherwise insert mode would
    // push the last one out, and with insert off only a cursor on the last position is refused.
    if (text.back() == ' ') return false;
    return insert_ || editor.cursor() == f.capacity - 1;
  };

  for (;;) {
    if (f.width > 0) {
      // The first step follows the cursor to the left, the second to the right. With width 10 and
      // cursor 12 the offset becomes 3; when the cursor then goes back to 2, the offset becomes 2.
      offset = std::min(offset, editor.cursor());
      offset = std::max(offset, editor.cursor() - f.width + 1);
    }
    Draw(f, Cells(f, editor.text(), offset), true);
    s.SetCursor(f.row, f.col + editor.cursor() - offset);
    s.ShowCursor();
    code = platform_.keyboard().Wait();
    Leave how = Leave::kStay;
    switch (code) {
      case key::kEsc:
        if (is_date) {
          *f.date = original_date;
        } else {
          *f.text = original_text;
        }
        // Returns without calling `accept`, so a bad date or a failing validity test cannot hold
        // the user in the field.
        return Leave::kEscape;
      case key::kEnter:
        how = Leave::kNext;
        break;
      case key::kDown:
        // Down on the last field does nothing, whereas Enter there ends the read.
        if (index < size() - 1) how = Leave::kNext;
        break;
      case key::kUp:
        if (index > 0) how = Leave::kPrevious;
        break;
      case key::kCtrlHome:
        if (index > 0) how = Leave::kFirst;
        break;
      case key::kPgUp:
      case key::kPgDn:
      case key::kCtrlW:
        how = Leave::kEnd;
        break;
      case key::kIns:
        // Date fields ignore the key. The mode is a member, so it carries over from field to field
        // until the next Read resets it.
        if (!is_date) {
          insert_ = !insert_;
          status(kInsertCol, insert_ ? "Ins" : "   ");
        }
        break;
      default:
        if (overflows(code)) {
          Ring();
          break;
        }
        switch (editor.Apply(code, insert_)) {
          case LineEditor::Outcome::kRejected:
            Alarm();
            break;
          case LineEditor::Outcome::kFilled:
            Alarm();
            // With confirm off, filling the field leaves it as Enter would; with it on, the cursor
            // waits for a key.
            if (!settings.confirm) {
              how = Leave::kNext;
              code = key::kEnter;
            }
            break;
          case LineEditor::Outcome::kIgnored:
          case LineEditor::Outcome::kEdited:
            break;
        }
    }
    // When `accept` fails the loop goes on with the typed text still in the editor, ready to be
    // corrected.
    if (how != Leave::kStay && accept()) return how;
  }
}

}  // namespace tallimar
