// The key sequences that a terminal's terminfo entry describes, as the key decoder learns them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tallimar {

// A terminfo extended key name ("kLFT5": Ctrl-Left) and the key code it gives the program.
struct ExtendedKeyName {
  const char* name;
  int code;
};

// The extended key names a terminal may define for modified cursor and editing keys (terminfo's
// modifier digits: 3 Alt, 5 Ctrl, 6 Ctrl-Shift).
std::span<const ExtendedKeyName> ExtendedKeyNames();

// The program's key code for an ncurses key code (KEY_UP, KEY_F(13), ...), or nullopt for a key
// the program has no code for (a mouse event, a resize, KEY_B2). ncurses numbers function keys
// in blocks of twelve, one block per modifier combination, the order xterm and terminfo use:
// plain, Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift; Ctrl wins over Shift.
std::optional<int> CodeOfCursesKey(int curses_key);

// Every key sequence of the current curses terminal that begins with ESC, with the program's
// key code: its standard key capabilities and the extended names above. Needs an open session.
std::vector<std::pair<std::string, int>> TerminfoKeySequences();

}  // namespace tallimar
