// The screen browse of the transfer table in key order, with locate.
#pragma once

#include "screen/session.h"
#include "store/transfer.h"

namespace tallimar {

// Shows the transfers twenty to a page until Esc. Returns at once, touching nothing, when the
// table has no visible transfer. The table must be open with its index.
void BBPRNT1(Session& s);

// A page row's text from column 2: board, date, time, and the file in the upload or download
// column.
std::string BrowseRow(const Transfer& transfer);

}  // namespace tallimar
