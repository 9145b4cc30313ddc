// A small flow that shows the question box on its own, for driving the real terminal.
#pragma once

#include "screen/session.h"

namespace tallimar {

// Fills the screen with SHAD in MENUCOLOR, asks MSG("Are you using a color monitor?", "", true,
// 12, 1) and writes the answer, "YES" or "NO", at row 20, column 0.
void RunQuestionDemo(Session& session);

}  // namespace tallimar
