// Terminal input to key codes: what ncurses reads (a key code for a decoded escape sequence, or a
// typed character) becomes the one integer the program compares (platform/keys.h).
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tallimar {

// One read from ncurses: `is_key` when wget_wch returned KEY_CODE_YES (then `value` is a KEY_*
// code), otherwise `value` is a Unicode character.
struct TerminalInput {
  bool is_key = false;
  int value = 0;
};

// A terminfo extended key name ("kLFT5": Ctrl-Left) and the key code it gives the program.
struct ExtendedKeyName {
  const char* name;
  int code;
};

// The extended key names a terminal may define for modified cursor and editing keys. ncurses
// gives their sequences key codes only at run time, so a decoder learns them from the terminal.
std::span<const ExtendedKeyName> ExtendedKeyNames();

class KeyDecoder {
 public:
  // Teaches the decoder that ncurses reports the key `code` (from ExtendedKeyNames) as
  // `ncurses_code` on this terminal.
  void AddExtended(int ncurses_code, int code);

  // The program's key code for one read, or nullopt for input the program has no key for (a
  // character without a code page 437 glyph, a resize, a mouse event, an unknown key).
  //   characters 32-126 and every other character with a code page 437 glyph: its byte (32-255);
  //   control characters 1-26 as themselves (13 Enter, 9 Tab, 8 Backspace, 10 Ctrl-J);
  //   127 (DEL, the usual Backspace) as 8; 27 as Esc;
  //   cursor and editing keys, F1-F12 and their Shift, Ctrl and Alt forms by the key table.
  std::optional<int> Decode(TerminalInput input) const;

 private:
  std::vector<std::pair<int, int>> extended_;
};

// The Alt form of a function key read right after an Esc (terminals that send Alt as an Esc
// prefix): F1..F10 give Alt-F1..Alt-F10; nullopt for every other key.
std::optional<int> AltOfFunctionKey(int code);

}  // namespace tallimar
