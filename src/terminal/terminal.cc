#include "terminal/terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/failure.h"
#include "terminal/bell.h"
#include "terminal/display.h"
#include "terminal/key_input.h"
#include "terminal/terminal_session.h"

namespace tallimar {
namespace {

// True for a row that shows no text: only blanks and the shade characters of a background fill.
bool ShowsNoText(const Screen& screen, int row) {
  for (int col = 0; col < Screen::kCols; ++col) {
    const unsigned char c = screen.CharAt(row, col);
    if (c != ' ' && c != 0 && (c < 0xB0 || c > 0xB2)) return false;
  }
  return true;
}

// The screen as text, without the blanks at the ends of its lines and without the rows below its
// last text, and at most one line fewer than the terminal has, so that the top row (where a
// failure's message stands) stays in view with the shell's prompt after it. To fit, rows that
// show no text go first, from the bottom up, then the rows above the last one: the top row and
// the last row with text (row 24, where a printer's own reason stands) are always kept.
void WriteScreenText(const Screen& screen, std::optional<std::pair<int, int>> terminal_size) {
  int last = Screen::kRows;
  while (last > 0 && ShowsNoText(screen, last - 1)) --last;
  std::vector<int> rows;
  for (int row = 0; row < last; ++row) rows.push_back(row);
  if (terminal_size && terminal_size->first > 1) {
    const size_t room = static_cast<size_t>(terminal_size->first - 1);
    for (size_t i = rows.size() - 1; rows.size() > room && i > 1; --i) {
      if (ShowsNoText(screen, rows[i - 1])) rows.erase(rows.begin() + static_cast<long>(i - 1));
    }
    while (rows.size() > room && rows.size() > 2) rows.erase(rows.end() - 2);
    if (rows.size() > room) rows.resize(room);
  }
  for (const int row : rows) {
    std::string line = screen.TextAt(row, 0);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

}  // namespace

int RunInTerminal(const std::function<void(Platform&)>& program) {
  try {
    TerminalSession session;
    SystemClock clock;
    TerminalKeys keys(session.in_fd(), session.decoder());
    TerminalDisplay* display_of_bell = nullptr;  // the display, once the screen it shows exists
    TerminalBell bell(BellAllowed(std::getenv(kBellVariable)), [&display_of_bell] {
      if (display_of_bell != nullptr) display_of_bell->Bell();
    });
    Platform platform(keys, clock, bell);
    TerminalDisplay display(
        platform.screen(), session.depth(),
        {.size = [&session] { return session.AskSize(); }, .watch_resizes = true, .ring = nullptr});
    display_of_bell = &display;
    keys.set_gate(&display);
    platform.keyboard().SetBeforeWait([&display] { display.Flush(); });
    platform.screen().SetBell([&bell] { bell.Ring(); });

    int status = 0;
    bool keep_screen = false;
    try {
      program(platform);
    } catch (const ProgramQuit& quit) {
      status = quit.status();
      keep_screen = !quit.clear_screen();
    } catch (const std::exception& e) {
      display.Stop();
      session.End();
      std::fprintf(stderr, "tallimar: %s\n", e.what());
      return 1;
    }
    // The last frame (the final clear after Exit, a failure's message) reaches the terminal
    // before the session ends: on a terminal without an alternate screen it stays there.
    display.Stop();
    session.End();
    if (keep_screen) WriteScreenText(platform.screen(), session.AskSize());
    return status;
  } catch (const TerminalError& e) {
    std::fprintf(stderr, "tallimar: %s\n", e.what());
    return 1;
  }
}

}  // namespace tallimar
