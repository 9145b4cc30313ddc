#include "terminal/terminal_session.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <string>

#include "console/colour.h"
#include "terminal/terminfo_keys.h"

namespace tallimar {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                                 SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

struct sigaction g_previous[kSignalCount];
// True while a session is open, so a signal handler knows the terminal needs restoring.
std::atomic<bool> g_open{false};

// What the signal handlers write and set to restore the terminal, made ready while the session
// opens: the bytes that leave the program's screen (normal attributes and colours, a visible
// cursor, the keypad in its normal mode, the cursor on the last row, the shell's screen back)
// and the terminal modes the shell had.
char g_leave[512];
size_t g_leave_length = 0;
int g_leave_fd = -1;
termios g_shell_modes{};
int g_modes_fd = -1;  // -1: the input is no terminal

extern "C" void RestoreTerminalAndRaise(int sig) {
  // The handler was installed with SA_RESETHAND, so the signal's default action is back in
  // place; raising it again ends the process as the signal would have once this returns.
  if (g_open.exchange(false)) {
    size_t done = 0;
    while (done < g_leave_length) {
      const ssize_t n = write(g_leave_fd, g_leave + done, g_leave_length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (g_modes_fd >= 0) tcsetattr(g_modes_fd, TCSANOW, &g_shell_modes);
  }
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

int AppendLeaveByte(int c) {
  if (g_leave_length < sizeof g_leave) g_leave[g_leave_length++] = static_cast<char>(c);
  return c;
}

void AppendCapability(const char* value) {
  if (value != nullptr && value != reinterpret_cast<char*>(-1)) tputs(value, 1, AppendLeaveByte);
}

// The bytes that leave the program's screen, for the signal handlers (as endwin sends them).
void PrepareLeaveBytes(int out_fd) {
  g_leave_length = 0;
  g_leave_fd = out_fd;
  AppendCapability(tigetstr("sgr0"));
  AppendCapability(tigetstr("op"));
  AppendCapability(tigetstr("cnorm"));
  AppendCapability(tigetstr("rmkx"));
  const char* cup = tigetstr("cup");
  if (cup != nullptr && cup != reinterpret_cast<char*>(-1)) {
    AppendCapability(tiparm(cup, LINES > 0 ? LINES - 1 : 0, 0));
  }
  AppendCapability(tigetstr("rmcup"));
}

// ncurses needs a UTF-8 character type to show the code page 437 glyphs. Only LC_CTYPE is
// taken from the environment: number formatting stays in the "C" locale for the whole program.
void SetUtf8CharacterType() {
  setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
}

// Refuses a terminal type that terminfo does not know, or whose terminal cannot place the
// cursor (a full-screen program cannot run there), before anything is sent to the terminal.
void CheckTerminalType(const char* term, int out_fd) {
  int error = 0;
  if (setupterm(term, out_fd, &error) != OK) {
    throw TerminalError(std::string("unknown terminal type \"") + term + "\"");
  }
  const char* cup = tigetstr("cup");
  const bool can_place_cursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!can_place_cursor) {
    throw TerminalError(std::string("the terminal type \"") + term +
                        "\" cannot place the cursor; Tallimar needs a full-screen terminal "
                        "(set TERM to its type, xterm-256color for most)");
  }
}

// Terminals whose Shift-F1 to Shift-F10 are F11 to F20.
bool ShiftFAsF11ToF20(const char* term) {
  return std::strncmp(term, "linux", 5) == 0 || std::strncmp(term, "rxvt", 4) == 0;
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
  in_fd_ = fileno(in);
  out_fd_ = fileno(out);
  CheckTerminalType(term, out_fd_);

  SetUtf8CharacterType();
  g_modes_fd = tcgetattr(in_fd_, &g_shell_modes) == 0 ? in_fd_ : -1;
  StartCurses(term, out, in, options.handle_signals);
  SetInputModes();
  SetUpColours();
  decoder_ = KeyDecoder(KeyDecoderOptions{.shift_f_as_f11_to_f20 = ShiftFAsF11ToF20(term)});
  for (const auto& [sequence, code] : TerminfoKeySequences()) decoder_.AddSequence(sequence, code);

  PrepareLeaveBytes(out_fd_);
  g_open = true;
}

void TerminalSession::StartCurses(const char* term, FILE* out, FILE* in, bool handle_signals) {
  if (handle_signals) {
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
}

void TerminalSession::SetInputModes() {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // The keypad's transmit mode, so the keys send what the terminfo entry describes. No meta
  // mode: a terminal then sends Alt as an Esc prefix rather than as eight-bit characters.
  keypad(stdscr, TRUE);
  // Output is never cut short to look at the input: the keys are read elsewhere.
  typeahead(-1);
  termios modes{};
  if (tcgetattr(in_fd_, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // eight-bit bytes arrive whole
    tcsetattr(in_fd_, TCSANOW, &modes);
    def_prog_mode();
  }
}

void TerminalSession::SetUpColours() {
  // Without colour the attributes are drawn as a monochrome adapter shows them (reverse, bold).
  if (has_colors() && !ColourRefused()) {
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

std::optional<std::pair<int, int>> TerminalSession::AskSize() const {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return std::make_pair(static_cast<int>(size.ws_row), static_cast<int>(size.ws_col));
}

}  // namespace tallimar
