#include "platform/terminal.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/terminal_bell.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_renderer.h"
#include "platform/terminal_session.h"

namespace tallimar {
namespace {

// The screen as text, without the blanks at the ends of its lines.
void WriteScreenText(const Screen& screen) {
  const std::string dump = screen.Dump();
  std::string_view rest = dump;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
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
