#include "platform/terminal.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/terminal_bell.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_renderer.h"
#include "platform/terminal_session.h"

namespace tallimar {
namespace {

// The screen as text, without the blanks at the ends of its lines and without the blank lines
// below its last text, so that as little as possible scrolls away when the shell's prompt follows.
void WriteScreenText(const Screen& screen) {
  std::vector<std::string> lines;
  for (int row = 0; row < Screen::kRows; ++row) {
    std::string line = screen.TextAt(row, 0);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (const std::string& line : lines) {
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
    TerminalRenderer* shown = nullptr;  // the renderer, once the platform it draws exists
    TerminalKeys keys(session.decoder(), [&shown] {
      if (shown != nullptr) {
        shown->Invalidate();
        shown->Render();
      }
    });
    TerminalBell bell(BellAllowed(std::getenv(kBellVariable)), [] { beep(); });
    Platform platform(keys, clock, bell);
    TerminalRenderer renderer(platform.screen(), session.depth());
    shown = &renderer;
    platform.keyboard().SetBeforeWait([&renderer] { renderer.Render(); });
    platform.screen().SetConsoleHook([&renderer] { renderer.RenderThrottled(); });
    platform.screen().SetBell([&bell] { bell.Ring(); });

    int status = 0;
    bool keep_screen = false;
    try {
      program(platform);
    } catch (const ProgramQuit& quit) {
      status = quit.status();
      keep_screen = !quit.clear_screen();
    } catch (const std::exception& e) {
      session.End();
      std::fprintf(stderr, "tallimar: %s\n", e.what());
      return 1;
    }
    session.End();
    if (keep_screen) WriteScreenText(platform.screen());
    return status;
  } catch (const TerminalError& e) {
    std::fprintf(stderr, "tallimar: %s\n", e.what());
    return 1;
  }
}

}  // namespace tallimar
