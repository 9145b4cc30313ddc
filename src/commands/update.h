// The Update command: imports the communication program's log into the transfer table.
#pragma once

#include "import/log_files.h"
#include "screen/session.h"

namespace tallimar {

void UpdateCommand(Session& s);

}  // namespace tallimar
