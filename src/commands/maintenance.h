// The ReIndex and Purge commands of the main menu.
#pragma once

#include "screen/session.h"

namespace tallimar {

// Throws the index away and builds it again from the table; the table stays open with it.
void ReindexCommand(Session& s);
// Asks for a date range and, after a warning, removes every transfer dated within it.
void PurgeCommand(Session& s);

}  // namespace tallimar
