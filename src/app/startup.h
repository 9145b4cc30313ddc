// Start-up (with the first-run questions) and the main menu loop.
#pragma once

#include "screen/session.h"

namespace tallimar {

// The main procedure's name, as the failure handlers report it during start-up and the loop.
inline constexpr const char* kMainProc = "TALLIMAR";

// Everything between the program's start and the first main menu: start-up settings, the colour
// scheme, the first-run questions and settings files, DRV and the saved background.
void StartUp(Session& s);
// The main menu loop; returns when the user leaves with Exit or Esc, the screen cleared.
void CommandLoop(Session& s);
// Start-up followed by the command loop: the whole program.
void RunTallimar(Platform& p);

}  // namespace tallimar
