/*
 * Checks how terminfo and curses keys become the program's key codes. CodeOfCursesKey maps curses
 * key numbers, ExtendedKeyNames covers Ctrl-cursor keys that are looked up by name, and
 * TerminfoKeySequences lists the byte sequences of the current terminal's entry. That function
 * takes no argument, so a PipeTerminal has to be alive when it is called. The last test checks
 * that the session's decoder combines the entry with sequences it knows anyway.
 */
#include "terminal/terminfo_keys.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <algorithm>
#include <string>

#include "base/keys.h"
#include "terminal/terminal_fixture.h"

namespace tallimar {
namespace {

using testing::PipeTerminal;

TEST(TerminfoKeys, CursesKeysGiveTheKeyTablesCodes) {
  struct Case {
    const char* what;
    int curses_key;
    std::optional<int> code;
  };
  // Function keys come in groups of twelve: plain, Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift.
  // KEY_F(34) is 24 + 10, so Ctrl-F10, and KEY_F(63) is 60 + 3, which gives the code of Alt-F3.
  const Case cases[] = {
      {"Up", KEY_UP, key::kUp},
      {"Shift-Down", KEY_SF, key::kDown},
      {"Shift-Left is Left", KEY_SLEFT, key::kLeft},
      {"Home", KEY_HOME, key::kHome},
      {"VT220 Find is Home", KEY_FIND, key::kHome},
      {"VT220 Select is End", KEY_SELECT, key::kEnd},
      {"keypad 9 is PgUp", KEY_A3, key::kPgUp},
      {"Shift-Del is Del", KEY_SDC, key::kDel},
      {"Backspace key", KEY_BACKSPACE, key::kBackspace},
      {"keypad Enter", KEY_ENTER, key::kEnter},
      {"Shift-Tab", KEY_BTAB, key::Extended(0x0F)},
      {"F1", KEY_F(1), 28},
      {"F10", KEY_F(10), -9},
      {"F12", KEY_F(12), 256 + 0x86},
      {"Shift-F1", KEY_F(13), -10},
      {"Shift-F12", KEY_F(24), 256 + 0x88},
      {"Ctrl-F10", KEY_F(34), -29},
      {"Ctrl-Shift-F5 as Ctrl-F5", KEY_F(41), -24},
      {"Alt-F1", KEY_F(49), -30},
      {"Alt-F12", KEY_F(60), 256 + 0x8C},
      {"Alt-Shift-F3 as Alt-F3", KEY_F(63), -32},
      {"resize is no key", KEY_RESIZE, std::nullopt},
      {"mouse is no key", KEY_MOUSE, std::nullopt},
      {"keypad 5 is no key", KEY_B2, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOfCursesKey(c.curses_key), c.code) << c.what;
}

TEST(TerminfoKeys, NamesEveryCtrlCursorKeyOfTheKeyTable) {
  auto named = [](const std::string& name) -> std::optional<int> {
    for (const ExtendedKeyName& k : ExtendedKeyNames()) {
      if (name == k.name) return k.code;
    }
    // A missing name gives an empty optional, which equals no code, so the expectation fails
    // instead of reading a wrong entry.
    return std::nullopt;
  };
  EXPECT_EQ(named("kLFT5"), key::kCtrlLeft);
  EXPECT_EQ(named("kRIT5"), key::kCtrlRight);
  EXPECT_EQ(named("kHOM5"), key::kCtrlHome);
  EXPECT_EQ(named("kEND5"), key::kCtrlEnd);
  EXPECT_EQ(named("kPRV5"), key::kCtrlPgUp);
  EXPECT_EQ(named("kNXT5"), key::kCtrlPgDn);
}

bool Has(const std::vector<std::pair<std::string, int>>& sequences, const std::string& bytes,
         int code) {
  // Bytes and code must match in the same entry; the right sequence with another key's code does
  // not count.
  return std::find(sequences.begin(), sequences.end(), std::make_pair(bytes, code)) !=
         sequences.end();
}

TEST(TerminfoKeys, ReadsTheTerminalsEntry) {
  {
    PipeTerminal terminal("xterm-256color");
    const auto sequences = TerminfoKeySequences();
    EXPECT_TRUE(Has(sequences, "\x1bOP", key::F(1)));
    EXPECT_TRUE(Has(sequences, "\x1b[1;5D", key::kCtrlLeft));  // an extended name, kLFT5
    // Keys that send a single control byte, such as 0x7f, are therefore not in this list.
    for (const auto& [bytes, code] : sequences) EXPECT_EQ(bytes[0], '\x1b') << code;
  }
  {
    PipeTerminal terminal("linux");
    const auto sequences = TerminfoKeySequences();
    EXPECT_TRUE(Has(sequences, "\x1b[[A", key::F(1)));
    EXPECT_TRUE(Has(sequences, "\x1b\t", key::Extended(0x0F)));  // its Shift-Tab
  }
}

TEST(TerminfoKeys, TheSessionsDecoderKnowsTheTerminal) {
  {
    // The Linux console: its Shift-F1 is its F11, and ESC Tab its Shift-Tab (not Alt-Tab).
    PipeTerminal terminal("linux");
    // The decoder belongs to the session, so this reference is good only inside the block.
    const KeyDecoder& d = terminal.session().decoder();
    EXPECT_EQ(d.Decode("\x1b[23~", false).code, key::ShiftF(1));
    // The terminal's own entry wins over reading ESC as an Alt prefix.
    EXPECT_EQ(d.Decode("\x1b\t", false).code, key::Extended(0x0F));
    EXPECT_EQ(d.Decode("\x1b[1~", false).code, key::kHome);
  }
  {
    // xterm's entry names Home ESC O H, yet tmux's ESC [ 1 ~ is Home as well.
    PipeTerminal terminal("xterm-256color");
    const KeyDecoder& d = terminal.session().decoder();
    // The same bytes that are Shift-F1 on the Linux console are F11 here, code 256 + 0x85.
    EXPECT_EQ(d.Decode("\x1b[23~", false).code, key::Extended(0x85));
    EXPECT_EQ(d.Decode("\x1b[1~", false).code, key::kHome);
    // This entry does not claim ESC Tab, so the prefix rule applies and gives Alt-Tab.
    EXPECT_EQ(d.Decode("\x1b\t", false).code, key::Extended(0xA5));
  }
}

}  // namespace
}  // namespace tallimar
