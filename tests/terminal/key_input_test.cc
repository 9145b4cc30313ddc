/*
 * Types raw key bytes into a PipeTerminal's pipe and checks the codes that TerminalKeys::NextKey
 * makes of them. KeysOf builds the reader from the session's input descriptor and decoder, so the
 * terminal is declared first and outlives the reader. The timeout passed to NextKey is in
 * milliseconds: 0 polls, and -1 appears where a key or the end of input must come. An empty
 * optional means no key came in time.
 */
#include "terminal/key_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/keys.h"
#include "terminal/terminal_session.h"
#include "terminal/terminal_fixture.h"

namespace tallimar {
namespace {

using testing::PipeTerminal;

TerminalKeys KeysOf(PipeTerminal& terminal, KeyGate* gate = nullptr) {
  return TerminalKeys(terminal.session().in_fd(), terminal.session().decoder(), gate);
}

struct Sequence {
  const char* what;
  // Filled from a C string literal, so a sequence containing a zero byte would be cut short there.
  std::string bytes;
  int code;
};

// What xterm and tmux send for each key, read from the terminal's input one key at a time.
TEST(TerminalKeys, ReadsKeysAsTerminalsSendThem) {
  PipeTerminal terminal("xterm-256color");
  TerminalKeys keys = KeysOf(terminal);
  const Sequence sequences[] = {
      {"Up (application mode)", "\x1bOA", key::kUp},
      {"Down", "\x1b[B", key::kDown},
      {"Home (xterm)", "\x1bOH", key::kHome},
      {"Home (tmux)", "\x1b[1~", key::kHome},
      {"End (tmux)", "\x1b[4~", key::kEnd},
      {"PgUp", "\x1b[5~", key::kPgUp},
      {"Ctrl-Left", "\x1b[1;5D", key::kCtrlLeft},
      {"F1", "\x1bOP", key::F(1)},
      {"F10", "\x1b[21~", key::F(10)},
      {"Alt-F10", "\x1b[21;3~", key::AltF(10)},
      {"Alt-F3 as an Esc prefix", "\x1b\x1bOR", key::AltF(3)},
      {"Alt-L as an Esc prefix", "\x1bl", key::Extended(0x26)},
      {"Backspace", "\x7f", key::kBackspace},
      {"Enter", "\r", key::kEnter},
      {"Ctrl-C", "\x03", 3},
      {"Ctrl-S", "\x13", 19},
      {"a with umlaut (UTF-8)", "\xc3\xa4", 0x84},
      {"light shade (UTF-8)", "\xe2\x96\x91", 0xB0},
  };
  // One reader serves the whole table, so bytes left over from one sequence would spoil the next.
  for (const Sequence& s : sequences) {
    terminal.Type(s.bytes);
    EXPECT_EQ(keys.NextKey(1000), s.code) << s.what;
  }
  EXPECT_EQ(keys.NextKey(0), std::nullopt);
}

TEST(TerminalKeys, ManyKeysInOneReadComeOneByOne) {
  PipeTerminal terminal("xterm-256color");
  TerminalKeys keys = KeysOf(terminal);
  terminal.Type("\x1b[A\x1b[99~x\x1b[6~");  // the unknown sequence gives no key
  EXPECT_EQ(keys.NextKey(1000), key::kUp);
  // A zero timeout is enough here because all the bytes were typed before the first call.
  EXPECT_EQ(keys.NextKey(0), 'x');
  EXPECT_EQ(keys.NextKey(0), key::kPgDn);
  EXPECT_EQ(keys.NextKey(0), std::nullopt);
}

TEST(TerminalKeys, ALoneEscIsEscAfterTheEscapeDelay) {
  PipeTerminal terminal("xterm-256color");
  TerminalKeys keys = KeysOf(terminal);
  terminal.Type("\x1b");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keys.NextKey(-1), key::kEsc);
  const auto took = std::chrono::steady_clock::now() - start;
  // Only a lower bound is checked, since a busy machine can make the wait longer but not shorter.
  EXPECT_GE(took, TerminalKeys::kEscapeDelay);
  // A key typed after the Esc is a key of its own.
  terminal.Type("x");
  EXPECT_EQ(keys.NextKey(1000), 'x');
  // Without waiting, the Esc stays pending until the delay has passed.
  terminal.Type("\x1b");
  // This poll must come before the sleep: it takes in the Esc that the later poll reports without
  // any new input.
  EXPECT_EQ(keys.NextKey(0), std::nullopt);
  std::this_thread::sleep_for(TerminalKeys::kEscapeDelay * 2);
  EXPECT_EQ(keys.NextKey(0), key::kEsc);
}

TEST(TerminalKeys, SkipsCharactersWithoutAGlyphAndHonoursTimeouts) {
  PipeTerminal terminal("xterm-256color");
  TerminalKeys keys = KeysOf(terminal);
  // The literal is split because b is a hex digit: joined, it would be read as part of the \xac
  // escape.
  terminal.Type(
      "\xe2\x82\xac"
      "b");  // the euro sign has no glyph in code page 437
  EXPECT_EQ(keys.NextKey(1000), 'b');
  EXPECT_EQ(keys.NextKey(0), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keys.NextKey(60), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

// A gate the test opens and closes.
class TestGate : public KeyGate {
 public:
  bool open = false;
  bool WaitUntilOpen(std::optional<TimePoint> deadline) override {
    // Without a deadline a closed gate returns false at once, so the test uses finite timeouts
    // while it is closed.
    if (!open && deadline) std::this_thread::sleep_until(*deadline);
    return open;
  }
};

TEST(TerminalKeys, KeysWaitWhileTheGateIsClosed) {
  PipeTerminal terminal("xterm-256color");
  TestGate gate;
  TerminalKeys keys = KeysOf(terminal, &gate);
  terminal.Type("e\x1b[B");
  EXPECT_EQ(keys.NextKey(50), std::nullopt);
  EXPECT_EQ(keys.NextKey(0), std::nullopt);
  gate.open = true;
  // Keys typed while the gate was closed are kept and come in the order typed.
  EXPECT_EQ(keys.NextKey(0), 'e');
  EXPECT_EQ(keys.NextKey(0), key::kDown);
}

TEST(TerminalKeys, TheEndOfTheInputEndsTheProgram) {
  PipeTerminal terminal("xterm-256color");
  TerminalKeys keys = KeysOf(terminal);
  terminal.Type("k");
  terminal.Hangup();
  EXPECT_EQ(keys.NextKey(-1), 'k');
  // Bytes already in the pipe outlive the hangup, so k arrives first and only the next call
  // throws.
  EXPECT_THROW(keys.NextKey(-1), TerminalError);
}

}  // namespace
}  // namespace tallimar
