// The program on a real terminal: a platform whose screen is drawn by ncurses and whose keys come
// from the terminal, set up and torn down around one run of a program body.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace tallimar {

// Opens the terminal, builds a Platform on it (the system clock, the terminal's keys, the bell as
// the speaker) and runs `program`, while the display (terminal/display.h) shows the screen on
// the terminal from a thread of its own, whatever the program does. The terminal is restored
// however `program` ends, after its last frame is drawn. When it ends by a ProgramQuit whose
// clear_screen() is false, the last screen is then written to standard output as text, so that a
// message on it stays readable.
//
// Returns the exit status: 0 when `program` returns, the ProgramQuit's status when it quits,
// 1 (with a message on standard error) when the terminal cannot be opened or `program` throws
// anything else.
int RunInTerminal(const std::function<void(Platform&)>& program);

}  // namespace tallimar
