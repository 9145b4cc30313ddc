/*
 * Runs a menu that holds control until a key chooses an entry or cancels. Prompt collects the
 * entries; Run draws them all, then moves one highlight, redrawing just the entry it leaves and
 * the one it reaches, followed by the message and the cursor. Run empties the list at its end, so
 * each menu has to be defined again.
 */
#include "widgets/bar_menu.h"

#include <algorithm>

#include "base/keys.h"

namespace tallimar {
namespace {

int FoldCase(int code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }

}  // namespace

void BarMenu::Prompt(int row, int col, std::string text, std::string message) {
  if (size() >= kMaxEntries) return;
  entries_.push_back({row, col, std::move(text), std::move(message)});
}

void BarMenu::Draw(int index, bool highlighted) {
  Screen& s = platform_.screen();
  const Entry& e = entries_[index];
  s.Write(e.row, e.col, e.text, highlighted ? s.enhanced() : s.standard());
}

void BarMenu::ShowMessage(const std::string& message) {
  MessageRow& m = platform_.message_row();
  if (m.row < 0 || message.empty()) return;
  Screen& s = platform_.screen();
  const std::string text = message.substr(0, Screen::kCols - 1);
  const int length = static_cast<int>(text.size());
  // A longer old message would stick out beyond the new one, so it is blanked first; an equal or
  // shorter one is covered by the write if `centre` has not changed.
  if (m.shown_row == m.row && m.shown_length > length) {
    s.Blank(m.row, m.shown_col, m.row, m.shown_col + m.shown_length - 1);
  }
  const int col = m.centre ? (Screen::kCols - 1 - length) / 2 : 0;
  s.Write(m.row, col, text);
  // Kept in the console's message row, not in this object, so the record outlasts the menu.
  m.shown_row = m.row;
  m.shown_col = col;
  m.shown_length = length;
}

void BarMenu::PlaceCursor(int index) {
  Screen& s = platform_.screen();
  const Entry& e = entries_[index];
  const size_t first = e.text.find_first_not_of(' ');
  s.SetCursor(e.row, e.col + (first == std::string::npos ? 0 : static_cast<int>(first)));
  s.ShowCursor();
}

int BarMenu::EntryForKey(int code) const {
  // Control codes and keys beyond one byte never select an entry by its first character.
  if (code < 32 || code > 255) return -1;
  for (int i = 0; i < size(); ++i) {
    const std::string& t = entries_[i].text;
    const size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (FoldCase(static_cast<unsigned char>(t[first])) == FoldCase(code)) return i;
  }
  return -1;
}

int BarMenu::Run(int current) {
  if (entries_.empty()) return 0;
  const int last = size() - 1;
  const bool wrap = platform_.settings().wrap;
  // `current` counts from 1 and `at` from 0: with three entries, 5 is capped to 3 and gives index
  // 2.
  int at = current <= 0 ? 0 : std::min(current, size()) - 1;

  for (int i = 0; i < size(); ++i) Draw(i, i == at);
  ShowMessage(entries_[at].message);
  PlaceCursor(at);

  auto move_to = [&](int to) {
    if (to == at) return;
    Draw(at, false);
    at = to;
    Draw(at, true);
    ShowMessage(entries_[at].message);
    PlaceCursor(at);
  };

  // -1 means still running, since 0 is the real result of Esc.
  int result = -1;
  while (result < 0) {
    const int code = platform_.keyboard().Wait();
    switch (code) {
      case key::kUp:
      case key::kLeft:
        move_to(at > 0 ? at - 1 : (wrap ? last : 0));
        break;
      case key::kDown:
      case key::kRight:
      case key::kCtrlJ:
        move_to(at < last ? at + 1 : (wrap ? 0 : last));
        break;
      case key::kHome:
        move_to(0);
        break;
      case key::kEnd:
        move_to(last);
        break;
      case key::kEnter:
      case key::kPgUp:
      case key::kPgDn:
      case key::kCtrlW:
        result = at + 1;
        break;
      case key::kEsc:
        result = 0;
        break;
      default:
        if (const int chosen = EntryForKey(code); chosen >= 0) {
          // Moves the highlight first, so the screen shows the chosen entry when the menu ends.
          move_to(chosen);
          result = chosen + 1;
        }
    }
  }
  entries_.clear();
  platform_.screen().HideCursor();
  return result;
}

}  // namespace tallimar
