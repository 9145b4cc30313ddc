// Start-up, the first-run questions, the Setup command and the main menu loop.
#pragma once

#include <string>

#include "screen/session.h"

namespace tallimar {

// The main procedure's name, as the failure handlers report it during start-up and the loop.
inline constexpr const char* kMainProc = "TALLIMAR";

// `DRV` from the log directory as typed: trailing blanks removed, then "\" unless the text
// already ends in "\" or ":" (so an empty entry gives "\", the root of the current drive).
std::string DeriveDrv(const std::string& XZDRV);

// Everything between the program's start and the first main menu: start-up settings, the colour
// scheme, the first-run questions and settings files, DRV and the saved background.
void StartUp(Session& s);
// Repeats the three setup questions from the main menu and rewrites both settings files.
void SetupCommand(Session& s);
// The main menu loop; returns when the user leaves with Exit or Esc, the screen cleared.
void CommandLoop(Session& s);
// Start-up followed by the command loop: the whole program.
void RunTallimar(Platform& p);

}  // namespace tallimar
