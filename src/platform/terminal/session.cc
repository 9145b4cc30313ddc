#include "platform/terminal/session.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <string>

namespace tallimar {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                                 SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

struct sigaction g_previous[kSignalCount];
// True while a session is open, so a signal handler knows the terminal needs restoring.
std::atomic<bool> g_open{false};

extern "C" void RestoreTerminalAndRaise(int sig) {
  // The handler was installed with SA_RESETHAND, so the signal's default action is back in
  // place; raising it again ends the process as the signal would have once this returns.
  if (g_open.exchange(false)) endwin();
  raise(sig);
}

void InstallSignalHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndRaise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(kFatalSignals[i], &action, &g_previous[i]);
  }
}

void RestoreSignalHandlers() {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
}

// ncurses needs a UTF-8 character type to show the code page 437 glyphs. Only LC_CTYPE is
// taken from the environment: number formatting stays in the "C" locale for the whole program.
void SetUtf8CharacterType() {
  setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

TerminalSession::TerminalSession(const TerminalOptions& options) {
  FILE* out = options.out != nullptr ? options.out : stdout;
  FILE* in = options.in != nullptr ? options.in : stdin;
  if (options.out == nullptr && !isatty(fileno(out))) {
    throw TerminalError("standard output is not a terminal");
  }
  if (options.in == nullptr && !isatty(fileno(in))) {
    throw TerminalError("standard input is not a terminal");
  }
  const char* term = options.term != nullptr ? options.term : std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw TerminalError("TERM is not set");
  if (g_open.load()) throw TerminalError("a terminal session is already open");

  SetUtf8CharacterType();
  if (options.handle_signals) {
    // Before newterm: ncurses leaves alone the signals that already have a handler.
    InstallSignalHandlers();
    signals_installed_ = true;
  }
  screen_ = newterm(term, out, in);
  if (screen_ == nullptr) {
    if (signals_installed_) RestoreSignalHandlers();
    signals_installed_ = false;
    throw TerminalError(std::string("unknown terminal type \"") + term + "\"");
  }
  set_term(screen_);
  g_open = true;

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(options.escape_delay_ms);

  if (has_colors()) {
    start_color();
    depth_ = DepthFor(true, COLORS, COLOR_PAIRS);
  }
  if (depth_ == ColourDepth::kEight) {
    // Pair 0 stands for attribute 07h.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  }
  for (int pair = 1; pair < PairCount(depth_); ++pair) {
    const PairColours colours = ColoursOfPair(pair, depth_);
    init_pair(static_cast<short>(pair), static_cast<short>(colours.foreground),
              static_cast<short>(colours.background));
  }

  for (const ExtendedKeyName& name : ExtendedKeyNames()) {
    const char* sequence = tigetstr(name.name);
    if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1)) continue;
    const int code = key_defined(sequence);
    if (code > 0) decoder_.AddExtended(code, name.code);
  }
}

TerminalSession::~TerminalSession() { End(); }

void TerminalSession::End() {
  if (screen_ == nullptr) return;
  if (g_open.exchange(false)) endwin();
  delscreen(screen_);
  screen_ = nullptr;
  if (signals_installed_) RestoreSignalHandlers();
  signals_installed_ = false;
}

}  // namespace tallimar
