/*
 * Checks how one terminal input, a flag plus a number, becomes the program's integer key code, or
 * no value when it stands for no key. The flag decides whether the number is read as a character
 * or as a curses key code. A table of inputs runs through a decoder in its initial state; further
 * tests teach a decoder new codes, look up extended key names and turn function key codes into
 * their Alt forms. No terminal is opened.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <string>

#include "platform/keys.h"

namespace tallimar {
namespace {

// An empty code means the input must yield no key; what only labels a failing row.
struct Case {
  const char* what;
  TerminalInput input;
  std::optional<int> code;
};

// The number is a Unicode code point, not a code page byte: 0x00E9 goes in and 130 is expected
// out.
TerminalInput Char(int c) { return {false, c}; }
TerminalInput Key(int k) { return {true, k}; }

TEST(KeyDecoder, DecodesTheKeyTable) {
  // Characters and keys share one range of results, so some rows guard against clashes. Character
  // 28 must give nothing because 28 is the code of F1, and the smiley must not come out as 1,
  // which is Ctrl-A. Curses numbers function keys in blocks of twelve per modifier: KEY_F(41) is
  // 41 - 36 = 5 in the Ctrl-Shift block and is expected as Ctrl-F5, -20 - 4 = -24.
  const Case cases[] = {
      {"letter", Char('a'), 'a'},
      {"blank", Char(' '), ' '},
      {"tilde", Char('~'), '~'},
      {"e acute is byte 130", Char(0x00E9), 130},
      {"light shade is byte 176", Char(0x2591), 176},
      {"pound sign", Char(0x00A3), 0x9C},
      {"no-break space is byte 255", Char(0x00A0), 255},
      {"house glyph is byte 127", Char(0x2302), 127},
      {"euro sign has no glyph", Char(0x20AC), std::nullopt},
      {"CJK has no glyph", Char(0x4E2D), std::nullopt},
      {"smiley glyph is not Ctrl-A", Char(0x263A), std::nullopt},
      {"Ctrl-A", Char(1), key::Ctrl('A')},
      {"Ctrl-C", Char(3), 3},
      {"Ctrl-J stays Ctrl-J", Char(10), key::kCtrlJ},
      {"Enter (CR)", Char(13), key::kEnter},
      {"Ctrl-Q", Char(17), 17},
      {"Ctrl-S", Char(19), 19},
      {"Ctrl-Z", Char(26), 26},
      {"Tab", Char(9), key::kTab},
      {"Backspace as ^H", Char(8), key::kBackspace},
      {"Backspace as DEL", Char(127), key::kBackspace},
      {"Esc", Char(27), key::kEsc},
      {"Ctrl-@ has no key", Char(0), std::nullopt},
      {"Ctrl-backslash has no key", Char(28), std::nullopt},
      {"Ctrl-underscore has no key", Char(31), std::nullopt},
      {"Up", Key(KEY_UP), key::kUp},
      {"Down", Key(KEY_DOWN), key::kDown},
      {"Left", Key(KEY_LEFT), key::kLeft},
      {"Right", Key(KEY_RIGHT), key::kRight},
      {"Home", Key(KEY_HOME), key::kHome},
      {"End", Key(KEY_END), key::kEnd},
      {"VT220 Find is Home", Key(KEY_FIND), key::kHome},
      {"VT220 Select is End", Key(KEY_SELECT), key::kEnd},
      {"PgUp", Key(KEY_PPAGE), key::kPgUp},
      {"PgDn", Key(KEY_NPAGE), key::kPgDn},
      {"Ins", Key(KEY_IC), key::kIns},
      {"Del", Key(KEY_DC), key::kDel},
      {"Shift-Del is Del", Key(KEY_SDC), key::kDel},
      {"Shift-Left is Left", Key(KEY_SLEFT), key::kLeft},
      {"Backspace key", Key(KEY_BACKSPACE), key::kBackspace},
      {"keypad Enter", Key(KEY_ENTER), key::kEnter},
      {"keypad 9 is PgUp", Key(KEY_A3), key::kPgUp},
      {"Shift-Tab", Key(KEY_BTAB), key::Extended(0x0F)},
      {"F1", Key(KEY_F(1)), 28},
      {"F2", Key(KEY_F(2)), -1},
      {"F10", Key(KEY_F(10)), -9},
      {"F11", Key(KEY_F(11)), 256 + 0x85},
      {"F12", Key(KEY_F(12)), 256 + 0x86},
      {"Shift-F1", Key(KEY_F(13)), -10},
      {"Shift-F10", Key(KEY_F(22)), -19},
      {"Shift-F12", Key(KEY_F(24)), 256 + 0x88},
      {"Ctrl-F1", Key(KEY_F(25)), -20},
      {"Ctrl-F10", Key(KEY_F(34)), -29},
      {"Ctrl-Shift-F5 as Ctrl-F5", Key(KEY_F(41)), -24},
      {"Alt-F1", Key(KEY_F(49)), -30},
      {"Alt-F10", Key(KEY_F(58)), -39},
      {"Alt-F12", Key(KEY_F(60)), 256 + 0x8C},
      {"Alt-Shift-F3 as Alt-F3", Key(KEY_F(63)), -32},
      {"resize is no key", Key(KEY_RESIZE), std::nullopt},
      {"mouse is no key", Key(KEY_MOUSE), std::nullopt},
  };
  const KeyDecoder decoder;
  for (const Case& c : cases) {
    EXPECT_EQ(decoder.Decode(c.input), c.code) << c.what;
  }
}

TEST(KeyDecoder, LearnsTheTerminalsExtendedKeys) {
  // Codes above KEY_MAX, as ncurses hands them out to a terminal's extended key names.
  KeyDecoder decoder;
  // KEY_MAX + 3 is left out on purpose, so that the lookup below shows an unregistered code giving
  // no key.
  decoder.AddExtended(KEY_MAX + 1, key::kCtrlLeft);
  decoder.AddExtended(KEY_MAX + 2, key::kCtrlPgDn);
  EXPECT_EQ(decoder.Decode(Key(KEY_MAX + 1)), key::kCtrlLeft);
  EXPECT_EQ(decoder.Decode(Key(KEY_MAX + 2)), key::kCtrlPgDn);
  EXPECT_EQ(decoder.Decode(Key(KEY_MAX + 3)), std::nullopt);
  // A character with the same number is still a character.
  EXPECT_EQ(KeyDecoder().Decode(Char(KEY_MAX + 1)), decoder.Decode(Char(KEY_MAX + 1)));
}

TEST(KeyDecoder, NamesEveryCtrlCursorKeyOfTheKeyTable) {
  // Compares the text of the names; a name absent from the list gives no value, which fails the
  // expectation that asked for it.
  auto named = [](const std::string& name) -> std::optional<int> {
    for (const ExtendedKeyName& k : ExtendedKeyNames()) {
      if (name == k.name) return k.code;
    }
    return std::nullopt;
  };
  EXPECT_EQ(named("kLFT5"), key::kCtrlLeft);
  EXPECT_EQ(named("kRIT5"), key::kCtrlRight);
  EXPECT_EQ(named("kHOM5"), key::kCtrlHome);
  EXPECT_EQ(named("kEND5"), key::kCtrlEnd);
  EXPECT_EQ(named("kPRV5"), key::kCtrlPgUp);
  EXPECT_EQ(named("kNXT5"), key::kCtrlPgDn);
}

// Works on decoded key codes, not on terminal input. F1 is 28 while F2 to F10 run from -1 to -9,
// so both sides of that break are checked, and F11 (256 + 0x85) lies in a third range. A key
// already shifted, a letter and Esc have no Alt form.
TEST(KeyDecoder, AltOfAFunctionKeyAfterAnEscPrefix) {
  EXPECT_EQ(AltOfFunctionKey(key::F(1)), key::AltF(1));
  EXPECT_EQ(AltOfFunctionKey(key::F(2)), key::AltF(2));
  EXPECT_EQ(AltOfFunctionKey(key::F(10)), key::AltF(10));
  EXPECT_EQ(AltOfFunctionKey(256 + 0x85), 256 + 0x8B);
  EXPECT_EQ(AltOfFunctionKey(key::ShiftF(1)), std::nullopt);
  EXPECT_EQ(AltOfFunctionKey('x'), std::nullopt);
  EXPECT_EQ(AltOfFunctionKey(key::kEsc), std::nullopt);
}

}  // namespace
}  // namespace tallimar
