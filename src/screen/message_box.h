// The message box MSG and the title box SBOX: centred, double-framed, shadowed boxes.
//
// Both centre on the boundary between columns 39 and 40. Lengths are those of the texts as
// passed, blanks included. Neither checks that its box fits; what would fall outside the screen
// is not drawn.
#pragma once

#include <string>

#include "screen/session.h"

namespace tallimar {

// The message box: XMSG1 and, when it holds a non-blank character, XMSG2, in a box whose top row
// is XRW brought into 1 to 19, as wide as the longer line (XMSG2 counts even when all blank)
// rounded up to even, at least 12, plus 4 inside.
//
// XYN true, the question box, in MSGCOLOR after two tones (800, 700 Hz): a bar menu " YES "
// " NO  " on the row after the text, starting on YES when XRSP is 1, else on NO; arrows move,
// Enter chooses, Y or N (either case) choose at once. Returns true for YES, false for NO or Esc.
//
// XYN false, the notice box, in ERRCOLOR after three tones (1000, 750, 900 Hz): waits at most
// three seconds for a key, which it takes and drops (a key typed ahead ends it at once). Returns
// true.
//
// Afterwards the screen (characters, colours, cursor) and the colour string are as before.
bool MSG(Session& session, const std::string& XMSG1, const std::string& XMSG2, bool XYN, int XRW,
         int XRSP);

// The title box: M1 and, when not empty, M2 on the rows below XR1, in a box drawn by SHADEBOX
// with the double-line frame in XXCLR, its inside exactly as wide as the longer line. M1 starts
// at 40 - ceil(length / 2); M2 at 39 - floor(length / 2). The box stays on the screen; the colour
// string is the caller's again afterwards. Returns true.
bool SBOX(Session& session, int XR1, const std::string& XXCLR, const std::string& M1,
          const std::string& M2);

}  // namespace tallimar
