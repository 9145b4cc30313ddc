// The spare dialog kit: dialogs that belong to the screen kit for reuse by later commands.
#pragma once

#include <string>

#include "base/date.h"
#include "screen/session.h"

namespace tallimar {

// The three one-row command bars of record screens, on row 23 in SELCOLOR inside a single-line
// frame on rows 22 to 24, each entry's message centred on row 24. The message row is left set
// to row 24, centred; rows 22 to 24 and the colour string are restored. X is the entry
// highlighted first (as for the bar menu).
//
// EMENU: Forward, Back, Change, Delete, Locate, Exit (1 to 6); Esc gives 6, as Exit does.
int EMENU(Session& session, int X);
// AMENU: Add, Change, Exit & Save, Quit & Don't Save (1 to 4); Esc gives 4, as Quit does.
int AMENU(Session& session, int X);
// SMENU: Forward, Back, Locate, Select, Exit (1 to 5); Esc gives 6, one more than Exit's 5.
int SMENU(Session& session, int X);

// A boxed question with three answers: M1 and, when not empty, M2 and M3, centred in an ERRCOLOR
// single-line box at least 21 wide with its top at XLN and a solid black shadow, after two
// tones (800, 700 Hz); " Add ", " Re-enter ", " Exit " on the row after the last line, DF
// highlighted first. Returns 1 or 2 for the first two, 3 for Exit and Esc. The screen and the
// colour string are restored.
int AMSG(Session& session, const std::string& M1, const std::string& M2, const std::string& M3,
         int XLN, int DF);

// A centred headline box of up to three lines (the last two may be empty) from row XLN, moved up
// so that it ends on row 24 at the latest: BX 1 a single-line shadowed frame, BX > 1 a
// double-line one, BX <= 0 a blank panel without frame or shadow. In SELCOLOR, the third line in
// EDITCOLOR; the box stays, the caller's colour string is current again. Returns true.
bool DISPHD(Session& session, const std::string& XMSG1, const std::string& XMSG2,
            const std::string& XMSG3, int XLN, int BX);

// The date XNUM months after XDTE (before it when negative) on day XDAY of that month, the day
// capped at the month's end, February always at 28. XDAY 0 gives the blank date.
Date NXDATE(const Date& XDTE, int XDAY, int XNUM);

// Waits for a movement or function key and returns its code: F1 to F10, Up, Down, Left, Right,
// Esc, Home, End. Every other key is ignored.
int GETMVE(Session& session);

// The empty function: does nothing.
void JTFUNC();

}  // namespace tallimar
