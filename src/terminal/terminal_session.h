// The terminal as ncurses drives it, for the lifetime of one object.
//
// While a session is open the terminal is in raw mode: every control character reaches the
// program as a key (Ctrl-C, Ctrl-S, Ctrl-Q and Ctrl-Z too: no signal, no flow control, no
// suspend), nothing is echoed, Enter arrives as CR, and eight-bit bytes arrive whole. ncurses
// does the output; the keys are read from the input's descriptor and decoded by the session's
// key decoder (terminal/key_decoder.h), which knows the sequences of the terminal's terminfo
// entry besides the forms every terminal sends. Closing the session, by End() or the
// destructor, restores the terminal; so do the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTERM, SIGHUP, SIGINT, SIGQUIT), whose handlers restore it with async-signal-safe
// calls only (whatever thread is writing to the terminal) and then let the signal take its
// default course. One session at a time.
#pragma once

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "terminal/key_decoder.h"
#include "terminal/style.h"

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
};

class TerminalSession {
 public:
  // Opens the terminal. Throws TerminalError when standard input or output is not a terminal,
  // the terminal type is unknown, or the terminal cannot place the cursor (TERM=dumb).
  explicit TerminalSession(const TerminalOptions& options = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Restores the terminal and frees ncurses' screen; later calls do nothing.
  void End();
  bool active() const { return screen_ != nullptr; }

  // How many colours the terminal shows, as the renderer uses them.
  ColourDepth depth() const { return depth_; }
  // A key decoder that knows this terminal's sequences.
  const KeyDecoder& decoder() const { return decoder_; }
  // The descriptor the keys come from.
  int in_fd() const { return in_fd_; }
  // The terminal's size, rows and columns, as the terminal tells it; nullopt where the output
  // is no terminal.
  std::optional<std::pair<int, int>> AskSize() const;

 private:
  // The steps of the constructor after the checks. StartCurses installs the signal handlers
  // when asked (before curses, which leaves handled signals alone) and opens the curses screen;
  // SetInputModes makes the keys arrive raw and whole; SetUpColours defines a colour pair for
  // every attribute the terminal can show (none when colour is refused) and sets depth_.
  void StartCurses(const char* term, FILE* out, FILE* in, bool handle_signals);
  void SetInputModes();
  void SetUpColours();

  ::screen* screen_ = nullptr;
  bool signals_installed_ = false;
  int in_fd_ = -1, out_fd_ = -1;
  ColourDepth depth_ = ColourDepth::kMonochrome;
  KeyDecoder decoder_;
};

}  // namespace tallimar
