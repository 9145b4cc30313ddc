/*
 * Runs raw bytes through the whole input path: PipeTerminal feeds them to ncurses, and
 * TerminalKeys turns what ncurses reports into key codes with the session's decoder. NextKey takes
 * a timeout in milliseconds and returns no value when no key came in that time. The tests cover
 * the escape sequences, the handling of a lone Esc, characters that are skipped, and the resize
 * callback.
 */
#include "platform/terminal/key_input.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <chrono>
#include <string>

#include "platform/keys.h"
#include "platform/terminal/terminal_fixture.h"

namespace tallimar {
namespace {

using testing::PipeTerminal;

struct Sequence {
  const char* what;
  std::string bytes;
  int code;
};

// What xterm sends for each key (cursor keys in the application mode that ncurses sets), read
// through ncurses and its terminfo entry.
TEST(TerminalKeys, DecodesXtermSequences) {
  PipeTerminal terminal("xterm-256color");
  TerminalKeys keys(terminal.session().decoder(), nullptr);
  // In the modified sequences the number after the semicolon names the modifier: 2 is Shift, 3 is
  // Alt, 5 is Ctrl. The Esc prefix row holds two Esc bytes, the second of which begins F3, and
  // must come out as one key. The UTF-8 rows expect code page bytes: C3 A4 is U+00E4, which
  // becomes 0x84.
  const Sequence sequences[] = {
      {"Up", "\x1bOA", key::kUp},
      {"Down (application mode)", "\x1bOB", key::kDown},
      {"Home", "\x1bOH", key::kHome},
      {"End", "\x1bOF", key::kEnd},
      {"PgUp", "\x1b[5~", key::kPgUp},
      {"PgDn", "\x1b[6~", key::kPgDn},
      {"Ins", "\x1b[2~", key::kIns},
      {"Del", "\x1b[3~", key::kDel},
      {"Ctrl-Left", "\x1b[1;5D", key::kCtrlLeft},
      {"Ctrl-Right", "\x1b[1;5C", key::kCtrlRight},
      {"Ctrl-Home", "\x1b[1;5H", key::kCtrlHome},
      {"Ctrl-End", "\x1b[1;5F", key::kCtrlEnd},
      {"Ctrl-PgUp", "\x1b[5;5~", key::kCtrlPgUp},
      {"Ctrl-PgDn", "\x1b[6;5~", key::kCtrlPgDn},
      {"F1", "\x1bOP", key::F(1)},
      {"F5", "\x1b[15~", key::F(5)},
      {"F10", "\x1b[21~", key::F(10)},
      {"Shift-F1", "\x1b[1;2P", key::ShiftF(1)},
      {"Shift-F10", "\x1b[21;2~", key::ShiftF(10)},
      {"Ctrl-F2", "\x1b[1;5Q", key::CtrlF(2)},
      {"Ctrl-F9", "\x1b[20;5~", key::CtrlF(9)},
      {"Alt-F1", "\x1b[1;3P", key::AltF(1)},
      {"Alt-F10", "\x1b[21;3~", key::AltF(10)},
      {"Alt-F3 as an Esc prefix", "\x1b\x1bOR", key::AltF(3)},
      {"Backspace", "\x7f", key::kBackspace},
      {"Enter", "\r", key::kEnter},
      {"Ctrl-C", "\x03", 3},
      {"Ctrl-S", "\x13", 19},
      {"Ctrl-Q", "\x11", 17},
      {"Ctrl-Z", "\x1a", 26},
      {"a with umlaut (UTF-8)", "\xc3\xa4", 0x84},
      {"light shade (UTF-8)", "\xe2\x96\x91", 0xB0},
  };
  for (const Sequence& s : sequences) {
    terminal.Type(s.bytes);
    // Each sequence must be used up by one call, since leftover bytes would show up as the next
    // row's key.
    EXPECT_EQ(keys.NextKey(1000), s.code) << s.what;
  }
  EXPECT_EQ(keys.NextKey(0), std::nullopt);
}

TEST(TerminalKeys, EscActsAtOnceAndKeepsTheKeyAfterIt) {
  PipeTerminal terminal("xterm-256color");
  TerminalKeys keys(terminal.session().decoder(), nullptr);
  terminal.Type("\x1b");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keys.NextKey(-1), key::kEsc);
  // By default ncurses waits a full second after an Esc for the rest of a sequence; sitting that
  // out would break this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // An Esc prefix before a key that has no Alt form: Esc, then the key.
  terminal.Type("\x1bx");
  EXPECT_EQ(keys.NextKey(1000), key::kEsc);
  // With no waiting allowed, the x must still be there after the Esc was returned.
  EXPECT_EQ(keys.NextKey(0), 'x');
}

TEST(TerminalKeys, SkipsCharactersWithoutAGlyphAndHonoursTimeouts) {
  PipeTerminal terminal("xterm-256color");
  TerminalKeys keys(terminal.session().decoder(), nullptr);
  // The literal is split because a hex escape takes in every hex digit after it, and b is one.
  terminal.Type(
      "\xe2\x82\xac"
      "b");  // the euro sign has no glyph in code page 437
  // A single call must pass over the euro sign and go on to the b, even with a timeout of zero.
  EXPECT_EQ(keys.NextKey(0), 'b');
  EXPECT_EQ(keys.NextKey(0), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keys.NextKey(60), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(TerminalKeys, AResizeCallsBackAndIsNoKey) {
  PipeTerminal terminal("xterm-256color");
  int resizes = 0;
  TerminalKeys keys(terminal.session().decoder(), [&resizes] { ++resizes; });
  resizeterm(30, 100);  // queues KEY_RESIZE as a terminal resize does
  terminal.Type("k");
  // The one call must both run the callback for the queued resize and return the letter behind it.
  EXPECT_EQ(keys.NextKey(1000), 'k');
  EXPECT_EQ(resizes, 1);
}

}  // namespace
}  // namespace tallimar
