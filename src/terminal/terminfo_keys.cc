/*
 * Builds the list of key sequences that the session feeds to its key decoder. TerminfoKeySequences
 * runs through the curses key codes, translates each with CodeOfCursesKey and asks ncurses which
 * sequences are bound to it, then looks up the extended names as terminfo capabilities. A code
 * that is neither a known function key nor a known editing key gives nullopt and is skipped. Both
 * lookups read the current curses terminal, so the session calls this after newterm.
 */
#include "terminal/terminfo_keys.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#include <cstdlib>

#include "base/keys.h"

namespace tallimar {
namespace {

// The number 1-12 of a function key in a block of twelve, or 0.
int FunctionNumber(int value, int first) {
  // With `first` 13, KEY_F(13) gives 1 and KEY_F(24) gives 12, while KEY_F(25) gives 13 and so
  // becomes 0. No key has number 0, which lets callers use the result directly as a condition.
  const int n = value - KEY_F(first) + 1;
  return n >= 1 && n <= 12 ? n : 0;
}

// F1-F10 by `ten`, F11 and F12 as the extended keys `f11` and `f12`.
int FunctionKey(int n, int (*ten)(int), int f11, int f12) {
  if (n <= 10) return ten(n);
  // Anything past 10 that is not 11 counts as F12, which relies on FunctionNumber never giving
  // more than 12.
  return key::Extended(n == 11 ? f11 : f12);
}

}  // namespace

std::span<const ExtendedKeyName> ExtendedKeyNames() {
  // Static storage keeps the returned span valid after the call. The Ctrl-Shift names repeat the
  // Ctrl codes, so Shift makes no difference there.
  static constexpr ExtendedKeyName kNames[] = {
      {"kLFT5", key::kCtrlLeft},
      {"kLFT6", key::kCtrlLeft},
      {"kRIT5", key::kCtrlRight},
      {"kRIT6", key::kCtrlRight},
      {"kHOM5", key::kCtrlHome},
      {"kHOM6", key::kCtrlHome},
      {"kEND5", key::kCtrlEnd},
      {"kEND6", key::kCtrlEnd},
      {"kPRV5", key::kCtrlPgUp},
      {"kPRV6", key::kCtrlPgUp},
      {"kNXT5", key::kCtrlPgDn},
      {"kNXT6", key::kCtrlPgDn},
      {"kUP", key::kUp},
      {"kDN", key::kDown},
      {"kUP5", key::Extended(key::kScanCtrlUp)},
      {"kDN5", key::Extended(key::kScanCtrlDown)},
      {"kIC5", key::Extended(key::kScanCtrlIns)},
      {"kDC5", key::Extended(key::kScanCtrlDel)},
      {"kHOM3", key::Extended(key::kScanAltHome)},
      {"kUP3", key::Extended(key::kScanAltUp)},
      {"kPRV3", key::Extended(key::kScanAltPgUp)},
      {"kLFT3", key::Extended(key::kScanAltLeft)},
      {"kRIT3", key::Extended(key::kScanAltRight)},
      {"kEND3", key::Extended(key::kScanAltEnd)},
      {"kDN3", key::Extended(key::kScanAltDown)},
      {"kNXT3", key::Extended(key::kScanAltPgDn)},
      {"kIC3", key::Extended(key::kScanAltIns)},
      {"kDC3", key::Extended(key::kScanAltDel)},
  };
  return kNames;
}

namespace {

// The function keys of the blocks of twelve, and Alt-Shift F1 to F3 past them.
std::optional<int> CodeOfCursesFunctionKey(int value) {
  if (int n = FunctionNumber(value, 1)) return FunctionKey(n, key::F, key::kScanF11, key::kScanF12);
  if (int n = FunctionNumber(value, 13)) {
    return FunctionKey(n, key::ShiftF, key::kScanShiftF11, key::kScanShiftF12);
  }
  if (int n = FunctionNumber(value, 25)) {
    return FunctionKey(n, key::CtrlF, key::kScanCtrlF11, key::kScanCtrlF12);
  }
  if (int n = FunctionNumber(value, 37)) {  // Ctrl wins over Shift, as on the PC
    return FunctionKey(n, key::CtrlF, key::kScanCtrlF11, key::kScanCtrlF12);
  }
  if (int n = FunctionNumber(value, 49)) {
    return FunctionKey(n, key::AltF, key::kScanAltF11, key::kScanAltF12);
  }
  // KEY_F(61) - KEY_F(60) is 1, so these three become Alt-F1 to Alt-F3, with Shift dropped. The
  // range ends at 63 because curses reserves codes for no higher function key.
  if (value >= KEY_F(61) && value <= KEY_F(63)) return key::AltF(value - KEY_F(60));
  return std::nullopt;
}

// The cursor and editing keys, with Shift or without, and the keypad's corners.
std::optional<int> CodeOfCursesEditingKey(int value) {
  switch (value) {
    case KEY_UP:
    case KEY_SR:  // Shift-Up
      return key::kUp;
    case KEY_DOWN:
    case KEY_SF:  // Shift-Down
      return key::kDown;
    case KEY_LEFT:
    case KEY_SLEFT:
      return key::kLeft;
    case KEY_RIGHT:
    case KEY_SRIGHT:
      return key::kRight;
    case KEY_HOME:
    case KEY_SHOME:
    case KEY_A1:    // keypad 7
    case KEY_FIND:  // the VT220 key in Home's place
      return key::kHome;
    case KEY_END:
    case KEY_SEND:
    case KEY_C1:      // keypad 1
    case KEY_SELECT:  // the VT220 key in End's place
      return key::kEnd;
    case KEY_PPAGE:
    case KEY_SPREVIOUS:
    case KEY_A3:  // keypad 9
      return key::kPgUp;
    case KEY_NPAGE:
    case KEY_SNEXT:
    case KEY_C3:  // keypad 3
      return key::kPgDn;
    case KEY_IC:
    case KEY_SIC:
      return key::kIns;
    case KEY_DC:
    case KEY_SDC:
      return key::kDel;
    case KEY_BACKSPACE:
      return key::kBackspace;
    case KEY_ENTER:
      return key::kEnter;
    case KEY_BTAB:
      return key::Extended(key::kScanShiftTab);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<int> CodeOfCursesKey(int value) {
  if (const std::optional<int> code = CodeOfCursesFunctionKey(value)) return code;
  return CodeOfCursesEditingKey(value);
}

std::vector<std::pair<std::string, int>> TerminfoKeySequences() {
  std::vector<std::pair<std::string, int>> sequences;
  auto add = [&sequences](const char* sequence, int code) {
    // Single bytes, such as a Backspace that sends 7Fh or a lone ESC, are left out: only ESC
    // followed by something else is a sequence here. Testing the first byte first keeps an empty
    // string from being read past its end.
    if (sequence != nullptr && sequence[0] == '\x1b' && sequence[1] != '\0') {
      sequences.emplace_back(sequence, code);
    }
  };
  for (int curses_key = KEY_MIN; curses_key <= KEY_MAX; ++curses_key) {
    const std::optional<int> code = CodeOfCursesKey(curses_key);
    if (!code) continue;
    for (int i = 0;; ++i) {
      // One key may have several sequences; keybound numbers them from 0 and returns null after
      // the last.
      char* sequence = keybound(curses_key, i);
      if (sequence == nullptr) break;
      add(sequence, *code);
      // keybound allocates its result for the caller; `add` has already copied it into a
      // std::string.
      std::free(sequence);
    }
  }
  for (const ExtendedKeyName& name : ExtendedKeyNames()) {
    const char* sequence = tigetstr(name.name);
    // tigetstr returns -1 for a name that is not a string capability, and `add` would dereference
    // it. Null, for an absent capability, is left to `add`.
    if (sequence == reinterpret_cast<char*>(-1)) continue;
    add(sequence, name.code);
  }
  return sequences;
}

}  // namespace tallimar
