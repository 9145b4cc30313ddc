// The terminal as ncurses drives it, for the lifetime of one object.
//
// While a session is open the terminal is in raw mode: every control character reaches the
// program as a key (Ctrl-C, Ctrl-S, Ctrl-Q and Ctrl-Z too: no signal, no flow control, no
// suspend), nothing is echoed, Enter arrives as CR, escape sequences are decoded by ncurses with a
// short escape delay so that a lone Esc acts at once. Closing the session, by End() or the
// destructor, restores the terminal; so do the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTERM, SIGHUP, SIGINT, SIGQUIT), whose handlers restore it and then let the signal
// take its default course. One session at a time.
#pragma once

#include <cstdio>
#include <stdexcept>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/style.h"

struct screen;  // ncurses' SCREEN

namespace tallimar {

class TerminalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TerminalOptions {
  const char* term = nullptr;  // terminal type; nullptr: $TERM
  FILE* out = nullptr;         // nullptr: standard output, which must be a terminal
  FILE* in = nullptr;          // nullptr: standard input, which must be a terminal
  bool handle_signals = true;  // restore the terminal on a fatal signal
  int escape_delay_ms = 25;    // how long ncurses waits after Esc for the rest of a sequence
};

class TerminalSession {
 public:
  // Opens the terminal. Throws TerminalError when standard input or output is not a terminal, or
  // the terminal type is unknown.
  explicit TerminalSession(const TerminalOptions& options = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Restores the terminal and frees ncurses' screen; later calls do nothing.
  void End();
  bool active() const { return screen_ != nullptr; }

  // How many colours the terminal shows, as the renderer uses them.
  ColourDepth depth() const { return depth_; }
  // A key decoder that knows this terminal's extended key names.
  const KeyDecoder& decoder() const { return decoder_; }

 private:
  ::screen* screen_ = nullptr;
  bool signals_installed_ = false;
  ColourDepth depth_ = ColourDepth::kMonochrome;
  KeyDecoder decoder_;
};

}  // namespace tallimar
