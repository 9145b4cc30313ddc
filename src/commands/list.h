// The List command: the destination dialog, then the browse or the paged listing.
#pragma once

#include "screen/session.h"

namespace tallimar {

void PRTLST(Session& s);

}  // namespace tallimar
