/*
 * Runs a form of entry fields on the console: fields are queued first, then one blocking read lets
 * the user move among them until a key ends it. Get and GetDate keep pointers to the caller's
 * variables, so these must outlive Read, which empties the queue when it finishes. Read holds the
 * current index and turns the Leave result of Edit into a move or an end code. Edit works on a
 * copy of the field's text and writes the variable when a leaving key is pressed and the text is
 * acceptable, or puts the old value back on Esc.
 */
#include "platform/field_entry.h"

#include <algorithm>

#include "platform/keys.h"

namespace tallimar {
namespace {

constexpr int kCtrlT = key::Ctrl('T');
constexpr int kCtrlU = key::Ctrl('U');
constexpr int kCtrlY = key::Ctrl('Y');

// Where the field editor would write its notices if the status line were on.
constexpr int kStatusRow = 0;
constexpr int kInsertCol = 60;
constexpr int kNoticeCol = 40;

// A date field's text: MM/DD/YY, the slashes at 2 and 5.
constexpr int kDateWidth = 8;
bool IsSlash(int pos) { return pos == 2 || pos == 5; }

// A date text that converts to no date but holds some digit other than 0. (All zeros or no
// digits at all are the empty date, which is accepted.)
bool RejectedDate(const std::string& text, Date converted) {
  if (!converted.blank()) return false;
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// Whether a picture turns a-z into A-Z at `pos`: a "@" function part (up to the first blank)
// holding "!" does so everywhere; otherwise a "!" at that position of the template.
bool UpperAt(const std::string& picture, int pos) {
  std::string_view tmpl = picture;
  if (!tmpl.empty() && tmpl[0] == '@') {
    const size_t blank = tmpl.find(' ');
    const std::string_view functions = tmpl.substr(0, blank);
    if (functions.find('!') != std::string_view::npos) return true;
    // Without a blank the whole picture is functions and the template is empty. "@K !X" leaves
    // "!X": position 0 is converted, position 1 is not.
    tmpl = blank == std::string_view::npos ? std::string_view() : tmpl.substr(blank + 1);
  }
  // Positions beyond a short template keep the letter as typed.
  return pos < static_cast<int>(tmpl.size()) && tmpl[pos] == '!';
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

void FieldEntry::GetDate(int row, int col, Date& var, std::function<bool(const Date&)> valid) {
  Field f;
  f.row = row;
  f.col = col;
  // A non-null date pointer is what marks the field as a date from here on; text fields leave it
  // null.
  f.date = &var;
  f.valid_date = std::move(valid);
  fields_.push_back(std::move(f));
}

std::string FieldEntry::Shown(const Field& f) { return f.date ? f.date->Display() : *f.text; }

void FieldEntry::Draw(const Field& f, const std::string& text, bool editing) {
  Screen& s = platform_.screen();
  s.Write(f.row, f.col, text, editing ? s.enhanced() : s.unselected());
}

void FieldEntry::Alarm() {
  if (platform_.settings().bell) platform_.screen().ConsoleText("\a");
}

// Returns the code of the key that ended the form and records it as the last key. With no fields
// queued it waits for nothing and returns the last key unchanged.
int FieldEntry::Read() {
  Keyboard& kb = platform_.keyboard();
  if (fields_.empty()) return kb.last_key();
  Screen& s = platform_.screen();
  const bool cursor_was_visible = s.cursor_visible();
  // Insert mode starts off for each form, then carries over from field to field.
  insert_ = false;
  for (const Field& f : fields_) Draw(f, Shown(f), false);

  const int last = size() - 1;
  int at = 0;
  int end_code = 0;
  while (end_code == 0) {
    int code = 0;
    const Leave how = Edit(at, code);
    Draw(fields_[at], Shown(fields_[at]), false);
    switch (how) {
      case Leave::kNext:
        if (at == last) {
          end_code = key::kEnter;
        } else {
          ++at;
        }
        break;
      case Leave::kPrevious:
        // Cannot go below 0: Edit gives kPrevious only when the index is above 0.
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
  kb.set_last_key(end_code);
  fields_.clear();
  if (!cursor_was_visible) s.HideCursor();
  return end_code;
}

// Edits one field until a key leaves it. The reference into fields_ is held throughout, so a
// validity test must not queue fields or start another Read on this object.
FieldEntry::Leave FieldEntry::Edit(int index, int& code) {
  Field& f = fields_[index];
  Screen& s = platform_.screen();
  const StartupSettings& settings = platform_.settings();
  const bool is_date = f.date != nullptr;
  const std::string entry = Shown(f);
  const std::string original_text = f.text ? *f.text : std::string();
  const Date original_date = is_date ? *f.date : Date();
  // The text on entry fixes the width; every edit below keeps buf at that length. An empty text
  // gives width 0, where typing and Del do nothing.
  const int width = static_cast<int>(entry.size());
  const int end = std::max(width - 1, 0);
  std::string buf = entry;
  int pos = 0;

  auto status = [&](int col, std::string_view text) {
    if (settings.status_line) s.Write(kStatusRow, col, text);
  };
  auto blank_from = [&](int from, int to) {  // blanks [from, to), slashes kept
    for (int p = from; p < to && p < width; ++p) {
      if (!(is_date && IsSlash(p))) buf[p] = ' ';
    }
  };
  auto erase = [&](int from, int count) {  // removes characters, blank-filling the end
    buf.erase(from, count);
    buf.resize(width, ' ');
  };
  // Stores the typed text when it differs from the variable, then runs the validity test.
  auto accept = [&]() -> bool {
    if (is_date) {
      const Date d = DateFromText(buf);
      if (RejectedDate(buf, d)) {
        status(kNoticeCol, "Invalid date");
        Alarm();
        return false;
      }
      // Unchanged text is not converted back, so a date keeps whatever its two-digit year cannot
      // show, such as the century.
      if (buf != Shown(f)) *f.date = d;
      // Named so that it lives until the validity call in the return statement is done.
      EvaluationScope evaluating(platform_.failures(), Evaluating::kValid);
      return !f.valid_date || f.valid_date(*f.date);
    }
    // Stored before the test runs, so a refused value stays in the variable while editing goes on;
    // Esc brings back the one from entry.
    if (buf != *f.text) *f.text = buf;
    EvaluationScope evaluating(platform_.failures(), Evaluating::kValid);
    return !f.valid_text || f.valid_text(buf);
  };

  for (;;) {
    Draw(f, buf, true);
    s.SetCursor(f.row, f.col + pos);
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
        return Leave::kEscape;
      case key::kEnter:
        how = Leave::kNext;
        break;
      case key::kDown:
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
        if (!is_date) {
          insert_ = !insert_;
          status(kInsertCol, insert_ ? "Ins" : "   ");
        }
        break;
      case key::kLeft:
        if (pos > 0) --pos;
        // A slash is never a resting place: Left from 3 reaches 2 and goes on to 1.
        if (is_date && IsSlash(pos)) --pos;
        break;
      case key::kRight:
        if (pos < end) ++pos;
        if (is_date && IsSlash(pos)) ++pos;
        break;
      case key::kHome:
        pos = 0;
        break;
      case key::kEnd:
        if (is_date) {
          pos = end;
        } else {
          const size_t filled = buf.find_last_not_of(' ');
          // One past the last non-blank, held inside the field: "AB   " gives 2, a full "ABCDE"
          // gives 4.
          pos = filled == std::string::npos ? 0 : std::min(static_cast<int>(filled) + 1, end);
        }
        break;
      case key::kCtrlLeft:
        if (is_date) {
          // Date parts start at 0, 3 and 6: from 4 this goes to 3, from 3 to 0.
          pos = pos % 3 > 0 ? pos - pos % 3 : std::max(pos - 3, 0);
        } else if (pos > 0) {
          --pos;
          while (pos > 0 && buf[pos] == ' ') --pos;
          while (pos > 0 && buf[pos - 1] != ' ') --pos;
        }
        break;
      case key::kCtrlRight:
        if (is_date) {
          // The limit end - 1 is 6, the start of the year: 4 goes to 6, and 6 stays.
          pos = std::min(pos - pos % 3 + 3, end - 1);
        } else {
          int p = pos;
          while (p < width && buf[p] != ' ') ++p;
          while (p < width && buf[p] == ' ') ++p;
          pos = std::min(p, end);
        }
        break;
      case key::kBackspace:
        if (pos > 0) {
          --pos;
          if (is_date && IsSlash(pos)) --pos;
          if (is_date) {
            buf[pos] = ' ';
          } else {
            erase(pos, 1);
          }
        }
        break;
      case key::kDel:
        if (width == 0) break;
        if (is_date) {
          buf[pos] = ' ';
        } else {
          erase(pos, 1);
        }
        break;
      case kCtrlT:
        if (is_date) {
          // Blanks from the cursor to the end of its part only: at 3 it clears 3 and 4, at 4 just
          // 4.
          blank_from(pos, pos - pos % 3 + 2);
        } else {
          int q = pos;
          while (q < width && buf[q] != ' ') ++q;
          while (q < width && buf[q] == ' ') ++q;
          // Takes the blanks after the word too: at 0, "AB CD" becomes "CD" and three blanks.
          erase(pos, q - pos);
        }
        break;
      case kCtrlY:
        blank_from(pos, width);
        break;
      case kCtrlU:
        // Resets only the buffer; the variable is not touched until the field is left.
        buf = entry;
        pos = 0;
        break;
      default: {
        if (code < 32 || code > 255 || width == 0) break;
        if (is_date && (code < '0' || code > '9')) {
          Alarm();
          break;
        }
        char c = static_cast<char>(code);
        if (!is_date && c >= 'a' && c <= 'z' && UpperAt(f.picture, pos)) c = c - 'a' + 'A';
        if (insert_ && !is_date) {
          buf.insert(buf.begin() + pos, c);
          // Cuts off the character pushed past the end, keeping the width.
          buf.resize(width);
        } else {
          buf[pos] = c;
        }
        if (pos < end) {
          ++pos;
          if (is_date && IsSlash(pos)) ++pos;
        } else {
          // The last position was filled: the cursor stays there, and unless confirm is set the
          // field is left as if by Enter.
          Alarm();
          if (!settings.confirm) {
            how = Leave::kNext;
            code = key::kEnter;
          }
        }
      }
    }
    // Moves and end keys all pass through accept; a refusal keeps the user in the field with the
    // typed text and cursor as they are. Esc has returned earlier, untested.
    if (how != Leave::kStay && accept()) return how;
  }
}

}  // namespace tallimar
