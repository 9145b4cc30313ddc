// The destination dialog of the List command and its file-name check.
#pragma once

#include <string>

#include "screen/session.h"

namespace tallimar {

// Asks where the listing goes. On return PRNTR is 1 (screen), 2 (printer) or 3 (file, named by
// FILNME). A dialog left with Esc shows as Esc in the keyboard's last key. A name of one of the
// program's own files (ProgramFileNamed) is refused with a notice, as a rejected character is,
// and the name entry comes back with the name as typed; such a name left with Esc cancels (PRNTR
// 1, Esc the last key).
void SIPRNT(Session& s, int& PRNTR, std::string& FILNME);

// True when Z holds one of the 27 refused characters or a blank inside its text; the error
// notice has then been shown.
bool BADCHR(Session& s, const std::string& Z);

}  // namespace tallimar
